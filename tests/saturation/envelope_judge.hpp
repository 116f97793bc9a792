// An independent judge of the entries of an envelope trace, through the
// exports alone (FUGACITY, GETPARAMETER): it shares no code with the tracer.
//
// At an entry (T, P) the feed, on its root of lower Gibbs energy, sets the
// tangent plane d_i = ln z_i + ln phi_i. The incipient phase is followed
// from entry to entry: Newton's method on ln W_i + ln phi_i(W) = d_i from
// the incipient phase of the entry before (from the stationary trials of
// the substitution below at the first entry, or where that fails), on the
// root it was found on. Its distance from the plane is 1 - sum W at a
// stationary point. Trial phases: each component pure (traces of the
// others) on the liquid and on the vapour root, carried by successive
// substitution (up to 400 passes).
//
// Beside those, the general starts of tangent_judge.hpp (each pure
// component, the feed and the incipient phase, their blends with each
// other and with each component, Wilson's estimates, on both roots) are
// carried by substitution against the plane of the feed and the incipient
// phase; trials that end at either are not counted.
//
// A trial below the plane splits the feed into a vapour and a liquid
// unless the feed is clearly the liquid of the entry (at least half again
// as dense as its incipient phase, in moles and by mass) and the trial a
// second liquid: one not on the vapour's
// side of both means of the feed and the incipient phase, its Z (on its
// root of lower Gibbs energy for the pure trials, on the root it runs on
// for the general ones) above the mean of theirs and its mass density below
// the mean of theirs. Mass densities at one T and P go as M / Z.
#pragma once

#include <vector>

namespace valdrin::testing {

struct EntryVerdict {
  bool tested = false;            // the feed could be evaluated
  bool incipient_found = false;   // a stationary phase other than the feed was found
  double incipient_tm = 1e10;     // its distance from the plane (1 - sum W)
  double incipient_apart = 0.0;   // the largest |x_i - z_i| between it and the feed
  bool incipient_convex = false;  // its scaled Hessian is positive definite (a phase of its own)
  double split_tm = 1e10;         // the lowest trial that splits the feed into a vapour and a liquid
  double lowest_tm = 1e10;        // the lowest trial of any kind
  std::vector<double> incipient;  // the incipient phase found (mole fractions; empty: none)
  int incipient_root = 0;         // the root it was found on (1 liquid, -1 vapour)
};

class EnvelopeJudge {
 public:
  // The feed z (any positive scale) of the package that is set up.
  explicit EnvelopeJudge(const std::vector<double>& z);

  // The verdict at the entry (T [K], P [bar]); call in trace order, the
  // incipient phase is followed from the call before (a converged entry
  // before: grid crossings and marked points lie on the tracer's cubics,
  // not on the curve).
  EntryVerdict judge(double T, double P);

 private:
  std::vector<double> z_, molar_mass_;
  std::vector<double> incipient_;  // ln W of the incipient phase of the last entry (empty: none)
  int incipient_root_ = 0;
};

}  // namespace valdrin::testing
