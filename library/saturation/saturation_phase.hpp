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

// For each nonvolatile component (liquid ln phi below -200, or holding
// ions), finds by bracketing the trace amount in the incipient vapour at
// which its vapour fugacity equals its liquid fugacity, and sets its
// K-factor from there. K (in/out)
// holds the converged bubble point's K-factors; z the feed. status 0, 1
// (feed evaluation failed, or a nonvolatile component whose amount was not
// bracketed within the pass limit or whose K-factor is too small for a
// double), 2 (a vapour evaluation failed).
void nonvolatile_k_update(int nc, double T, double P, const double* z, double* K, int& status);

}  // namespace valdrin::saturation
