// Evaluation of a liquid and a vapour at one temperature and pressure for the
// saturation solvers, and the correction of the K-factors of nonvolatile
// components after a bubble point.
#pragma once

namespace valdrin::saturation {

// ln K_i = ln phi_i(liquid x, liquid root) - ln phi_i(vapour y, vapour root)
// at T [K] and P [bar]; x and y are amounts of any positive scale.
// Optional outputs (null when not wanted): d ln K/d ln T, d ln K/d ln P, and
// the composition-derivative matrices of the liquid and the vapour as the
// dispatch returns them (n_total d ln phi_i/d n_j, nc x nc column-major).
// status: 0 both phases evaluated on a root of their own kind; 1 the liquid
// was not (no liquid root, or a failed evaluation); 2 the vapour was not (2
// wins when both fail). Outputs are not to be used unless status is 0.
// While component i is nonvolatile (a liquid ln phi_i below -200, or a
// component that holds ions) ln K_i is set to -260 and nonvolatile_present
// is set.
void saturation_lnk(int nc, double T, double P, const double* x, const double* y, double* lnK, int& status,
                    double* dlnK_dlnT = nullptr, double* dlnK_dlnP = nullptr, double* liquid_dn = nullptr,
                    double* vapour_dn = nullptr);

// Whether component i (0-based) is nonvolatile by the last liquid evaluation
// of saturation_lnk: its ln phi there lies below -200, or it holds ions
// (SaturationWork::ionic).
bool nonvolatile_in_liquid(int i);

// Whether the liquid of the last saturation_lnk evaluation was the denser
// phase (the smaller compressibility factor at the same T and P). Near the
// critical point a single root can be reported for either request, so the
// roots asked for do not by themselves tell a bubble point from a dew point;
// the densities do.
bool last_liquid_denser();

// For the nonvolatile components present (liquid ln phi below -200, or
// holding ions), finds the trace amounts in the incipient vapour at which
// their vapour fugacities equal those of the liquid (to 1e-9 in ln f), all
// at once (salts that share an ion are coupled through it), and sets their
// ln K from there. lnK (in/out) holds the converged bubble point's ln
// K-factors; z the feed. Newton's method in the logarithms of the amounts:
// the vapour is evaluated with no such amount below 1e-60, and below that
// the amounts follow the trace law (at a trace, ln f of a component is the
// sum over its species of their coefficients times the logarithm of their
// amounts, plus a constant), so a K-factor far below the smallest double,
// or an amount below a model's floor (eCPA's 1e-100 of the total), is
// found as well: CaCl2 over its brine at 298 K lies near 1e-172. status 0,
// 1 (feed evaluation failed, fugacities that do not meet within the pass
// limit of code -20, or an amount that is no trace: one that moves the ln f
// of a volatile component in the vapour by more than 1e-6, which the point,
// solved without it, did not allow for; SaturationWork::nonvolatile_not_trace
// then set), 2 (a vapour evaluation failed).
void nonvolatile_k_update(int nc, double T, double P, const double* z, double* lnK, int& status);

}  // namespace valdrin::saturation
