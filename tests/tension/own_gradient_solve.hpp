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

// sqrt(c) of a component made of species with coefficients nu and
// influence parameters c_species: (sum_s nu_s sqrt(c_s))^2.
double component_influence(const std::vector<double>& nu, const std::vector<double>& c_species);

}  // namespace valdrin::testing
