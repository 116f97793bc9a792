// Pieces shared by the eCPA permittivity stages: access to the association
// arguments, the Clausius-Mossotti sum and the concentration correlation.
// Internal to the permittivity subsystem.
#pragma once

#include <cmath>
#include <cstddef>

#include "cpa_sites.hpp"
#include "frame/frame_state.hpp"
#include "permittivity_state.hpp"

namespace valdrin::permittivity::detail {

// N_A (1 Debye)^2/(eps0 k_B) for V in m3: the Kirkwood-Froehlich prefactor is
// G0 = KF_CONSTANT/(T V).
inline constexpr double KF_CONSTANT = 0.05481224440845402;

// A site x site argument (leading dimension ns) or site x species argument
// (site index fastest), 1-based.
struct SiteMat {
  const double* base;
  std::ptrdiff_t ld;
  double operator()(int a, int b) const { return base[(a - 1) + (b - 1) * ld]; }
  // Column b as a pointer to its element 1.
  const double* col(int b) const { return base + (b - 1) * ld; }
};

// Site x species x species argument, indices (A, i, j).
struct SiteCube {
  const double* base;
  std::ptrdiff_t ns;
  std::ptrdiff_t nc;
  double operator()(int a, int i, int j) const { return base[(a - 1) + (i - 1) * ns + (j - 1) * ns * nc]; }
};

inline double polarizability(int i) { return cpa_dielectric_polarizability[static_cast<std::size_t>(i - 1)]; }
inline double dipole(int i) { return cpa_dielectric_dipole[static_cast<std::size_t>(i - 1)]; }

// S = sum of n_i a_i over the current species.
inline double polarizability_sum(int nc, const double* n) {
  double s = 0.0;
  for (int i = 1; i <= nc; ++i) s += n[i - 1] * polarizability(i);
  return s;
}

inline bool correlation_selected() { return frame::permittivity_correlation_switch == 1; }

// The concentration correlation eps = c0 + c1 y + c15 y^1.5 + c25 y^2.5 with
// y = n_last/(1000 V), the amount of the last species per litre, with its
// derivatives in V and in n_last.
struct CorrelationValues {
  double eps = 0;
  double eps_v = 0, eps_vv = 0;
  double eps_n = 0, eps_vn = 0, eps_nn = 0;  // derivatives in n_last
};

inline CorrelationValues correlation_permittivity(double V, double n_last) {
  const double c0 = frame::permittivity_corr_c0;
  const double c1 = frame::permittivity_corr_c1;
  const double c15 = frame::permittivity_corr_c15;
  const double c25 = frame::permittivity_corr_c25;
  const double y = n_last / (1000.0 * V);
  const double ry = std::sqrt(y);
  const double y15 = y * ry;
  const double y25 = y15 * y;
  CorrelationValues c;
  c.eps = c0 + c1 * y + c15 * y15 + c25 * y25;
  c.eps_v = -(c1 * y + 1.5 * c15 * y15 + 2.5 * c25 * y25) / V;
  c.eps_vv = (2.0 * c1 * y + 3.75 * c15 * y15 + 8.75 * c25 * y25) / (V * V);
  const double f1 = c1 + 1.5 * c15 * ry + 2.5 * c25 * y15;  // d eps/dy
  c.eps_n = f1 / (1000.0 * V);
  c.eps_vn = -(c1 + 2.25 * c15 * ry + 6.25 * c25 * y15) / (1000.0 * V * V);
  // d2 eps/dy2 = 0.75 c15 y^-0.5 + 3.75 c25 y^0.5. The y^1.5 term has no
  // finite second derivative at y = 0; there (last species absent) it is left
  // out, as is any term whose coefficient is 0.
  double f2 = 3.75 * c25 * ry;
  if (c15 != 0.0 && y > 0.0) f2 += 0.75 * c15 / ry;
  c.eps_nn = f2 / (1.0e6 * V * V);
  return c;
}

}  // namespace valdrin::permittivity::detail
