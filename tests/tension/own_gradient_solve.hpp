// An independent density-gradient solve of a planar interface, built on the
// exports alone (RESIDFREE for every chemical potential and pressure,
// FUGACITY and ISOSPLIT only for start values), to judge the library's
// tension routines.
//
// Bulk phases: re-solved at T and P on RESIDFREE in log densities, a
// component absent from the vapour (a salt) at its equilibrium density there
// (which may lie far below the smallest double: only its logarithm is
// kept). Path: the geometric-mean path mu_i - mu_i,bulk = sqrt(c_i) lambda
// with s = sum_i sqrt(c_i) rho_i, each point solved by Newton's method in
// (ln rho, lambda) from its neighbour, marching from the liquid to the
// vapour. Tension: the integral of sqrt(2 dOmega) ds by composite
// Gauss-Legendre panels (8 nodes each), the panel count doubled until two
// counts agree.
#pragma once

#include <cstdint>
#include <vector>

namespace valdrin::testing {

struct OwnPhases {
  bool ok = false;
  double P = 0.0;                  // bar (the bubble pressure on that route)
  std::vector<double> lnrho_v;     // vapour, ln(mol/m3)
  std::vector<double> lnrho_l;     // liquid
};

// The two phases of the feed z at T: at P (bar) from a flash start
// (ISOSPLIT), re-solved with the feed's mass balance; with P <= 0 the
// bubble point of z (the liquid is the feed). volatile_[i] false for a
// component absent from the vapour.
OwnPhases own_phases(double T, double P, const std::vector<double>& z, const std::vector<bool>& volatile_);

struct OwnTension {
  bool ok = false;
  double st = 0.0;       // mN/m, the finer of the last two panel counts
  double change = 0.0;   // relative change between the last two counts
  int nodes = 0;         // nodes of the finer count
};

// The tension between the phases with influence parameters c (J m5 mol-2,
// one per component of the composition vector). Converged when two panel
// counts agree within tol (relative).
OwnTension own_gradient_tension(double T, const OwnPhases& phases, const std::vector<double>& c, double tol = 1e-8);

// The geometric-mean path itself, followed by pseudo-arclength continuation
// in (ln rho, lambda) from the liquid to the vapour on RESIDFREE: each step
// a tangent predictor and a Newton corrector on the path equations and the
// arclength condition, halved until the corrector converges in a few passes
// and the tangent turns by less than 0.05 rad, so that a bend of the path is
// followed rather than stepped over. s = sum_i sqrt(c_i) rho_i is recorded
// along it: on a density profile of gradient theory it runs monotonically
// from the liquid's value to the vapour's (down, or up where the "vapour" is
// the denser liquid of a liquid-liquid split).
struct OwnPath {
  bool ok = false;          // the continuation reached the vapour
  bool turns_back = false;  // s rises somewhere on the way
  double s_fold_low = 0.0;   // where s first turns back
  double s_fold_high = 0.0;  // the farthest s reached back
  double s_liquid = 0.0, s_vapour = 0.0;
  int steps = 0;
};
OwnPath own_gm_path(double T, const OwnPhases& phases, const std::vector<double>& c);

// sqrt(c) of a component made of species with coefficients nu and
// influence parameters c_species: (sum_s nu_s sqrt(c_s))^2.
double component_influence(const std::vector<double>& nu, const std::vector<double>& c_species);

}  // namespace valdrin::testing
