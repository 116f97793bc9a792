// An independent judge of phase stability, for checking the stability test
// and the flash from outside: it evaluates phases through the FUGACITY export
// alone and shares no code with the library's stability test. From each pure
// component present, on the liquid root and on the vapour root, it runs
// plain successive substitution on the tangent-plane distance of the tested
// phase (W_i := x_i phi_i(x) / phi_i(W), the tested phase on its root of
// lower Gibbs energy), up to 400 passes (and from further starts the caller
// gives), and reports the lowest modified
// distance tm = 1 + sum_i W_i (ln W_i + ln phi_i(W) - ln x_i - ln phi_i(x) - 1)
// that it met. A distance below -1e-6 proves the phase unstable.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace valdrin::testing {

inline constexpr double kJudgeUnstable = -1e-6;

struct JudgedTrial {
  double tm = 1e10;       // lowest distance met (1e10: no trial could be evaluated)
  std::vector<double> x;  // the trial's mole fractions there
  double Z = 0.0;         // its compressibility factor
  int root = 0;           // the root it was evaluated on (1 liquid, -1 vapour)
  bool tested = false;    // the tested phase could be evaluated
};

// The lowest trial against the phase x (any positive scale) at T [K] and
// P [bar], with the package that is set up.
JudgedTrial lowest_trial(double T, double P, const std::vector<double>& x);

// The same with further starts beside the pure components: each given
// composition (the phases of another answer, or a phase of the tested set
// on its other root: a nearly pure vapour's liquid lies there) on the
// liquid and on the vapour root.
JudgedTrial lowest_trial(double T, double P, const std::vector<double>& x,
                         const std::vector<std::vector<double>>& starts);

// The lowest trial against a set of phases (each any positive scale) that
// share one tangent plane, as the phases of an equilibrium do: the plane is
// that of the lowest ln f of each component among the phases. The starts
// are the general set: each pure component, each phase, the blends of each
// pair of phases (at 0.1, 0.25, 0.5, 0.75 and 0.9), each phase blended
// with each pure component (at 1/4, 1/2 and 3/4), Wilson's vapour-like and liquid-like
// estimates from each phase (where the package gives critical data for its
// components), and the caller's starts, each on the liquid and on the
// vapour root. Trials that end at one of the given phases (within
// kJudgeSamePhase in every mole fraction, on its root) are not reported:
// the lowest of the others is.
inline constexpr double kJudgeSamePhase = 1e-4;
JudgedTrial lowest_trial_of_set(double T, double P, const std::vector<std::vector<double>>& phases,
                                const std::vector<std::vector<double>>& starts = {});

// The same, reporting only the trials that counts accepts (given the
// lowest iterate of a run, its mole fractions and its compressibility
// factor on the root the run is on): a narrower question than stability,
// such as whether a phase splits a liquid feed into a vapour and a liquid.
using TrialFilter = std::function<bool(const std::vector<double>& x, double Z)>;
JudgedTrial lowest_trial_of_set(double T, double P, const std::vector<std::vector<double>>& phases,
                                const std::vector<std::vector<double>>& starts, const TrialFilter& counts);

// ---- binaries ----

// The lowest tangent-plane distance of a binary at T [K], P [bar] from the
// plane d (ln f_i of the phases that make it): the distance of every
// composition of a grid in ln(z1/z2), from 1e-15 to 1 - 1e-15, on the liquid
// and on the vapour root, each low local minimum refined by golden section.
// z1 receives the mole fraction of component 1 of the lowest, root its root.
double binary_lowest_distance(double T, double P, const double* d, double* z1 = nullptr, int* root = nullptr);

// The two-phase splits of a binary at T, P: the stretches of the lower
// convex hull of the Gibbs energy of mixing (each composition of that grid
// on its root of lower Gibbs energy) that leave the grid by more than 1e-6,
// as pairs of mole fractions of component 1 (a < b).
std::vector<std::pair<double, double>> binary_splits(double T, double P);

// ln f_i = ln x_i + ln phi_i of the phase x on its root of lower Gibbs energy
// (empty when it cannot be evaluated); Z receives its compressibility factor.
std::vector<double> ln_fugacities(double T, double P, const std::vector<double>& x, double* Z = nullptr);

// ---- splits made here ----

// G/RT per mole of the phase x (any positive scale), sum_i x_i ln f_i, on
// whichever of its two roots gives the lower value, both evaluated here
// (the model's own choice of root takes Gibbs energies within 1e-9 for a
// tie, where a nearly pure feed's split lowers them by less); NaN where it
// has neither root. root receives the root taken (1 liquid, -1 vapour) and
// lnf its ln f there (both where not null).
double lower_root_gibbs(double T, double P, const std::vector<double>& x, int* root = nullptr,
                        std::vector<double>* lnf = nullptr);

// A split of the feed z into a phase of the feed's side on root_feed and a
// trial phase y on root_trial (1 liquid, -1 vapour), converged here by
// successive substitution from the feed and the trial: ln K from the two
// phases' ln phi on their roots, the amounts from the Rachford-Rice
// equation solved by bisection in long double (a nearly pure feed's
// amounts rest on ln K of the main component of 1e-9), until ln f of every
// component present agree within 1e-13 (1e-11 after 50 passes), at most
// 20,000 passes. converged: so, with the trial phase's share of the feed
// strictly between 0 and 1.
struct JudgedSplit {
  bool converged = false;
  double trial_share = 0.0;
  std::vector<double> feed_side, trial_side;  // mole fractions
  double gibbs = 0.0;                         // G/RT per mole of feed, each phase on its root
};
JudgedSplit split_with_trial(double T, double P, const std::vector<double>& z, const std::vector<double>& y,
                             int root_feed, int root_trial);

}  // namespace valdrin::testing
