// Temperature stage of the cubic term: alpha functions, kij(T), the default
// HV/NRTL interaction matrix that reproduces the one-fluid rule, and the
// HV/NRTL pairs with their own tau(T).
#include <cmath>
#include <limits>

#include "cubic_terms.hpp"

namespace valdrin::cubic {

void cubic_temperature_stage_forget() {
  cubic_stage_T = std::numeric_limits<double>::quiet_NaN();
  cubic_stage_deriv_T = std::numeric_limits<double>::quiet_NaN();
}

void cubic_temperature_terms(double T, double invT, Mat G, Mat tau, Mat dtau_dT, Mat d2tau_dT2, Mat alpha) {
  const int nc = cpa_n_components;
  if (nc < 1) return;
  CubicWork& w = cubic_work;
  // The matrices depend on T and the parameters alone: when they are the work
  // storage's and were formed there at this very T (with the derivative
  // matrices when these are asked for), they are still what this call would
  // write.
  const bool deriv = dtau_dT.base != nullptr;
  auto stored = [nc](const Mat& m, std::vector<double>& v) { return m.base == v.data() && m.rs == 1 && m.cs == nc; };
  const bool own = stored(G, w.G) && stored(tau, w.tau) &&
                   (!deriv || (stored(dtau_dT, w.dtau) && stored(d2tau_dT2, w.d2tau) && stored(alpha, w.alpha)));
  if (own && cubic_temperature_stage_formed(T, deriv)) return;
  // Until this call has finished, the storage holds nothing reusable.
  cubic_temperature_stage_forget();
  double* rho = w.mix_a.data();   // y'/y
  double* rho2 = w.mix_b.data();  // y''/y
  double* e = w.mix_c.data();     // y sqrt(lambda Gamma b)
  const double rT = std::sqrt(T);

  for (int c = 1; c <= nc; ++c) {
    const size_t m = static_cast<size_t>(c - 1);
    double y, y1, y2;
    if (T >= cubic_tc[m]) {
      const double s0 = sqrt_alpha_soave[2 * m], s1 = sqrt_alpha_soave[2 * m + 1];
      y = s0 + s1 * rT;
      y1 = s1 / (2.0 * rT);
      y2 = -s1 / (4.0 * T * rT);
    } else {
      const double p0 = sqrt_alpha_mc[4 * m], p1 = sqrt_alpha_mc[4 * m + 1];
      const double p2 = sqrt_alpha_mc[4 * m + 2], p3 = sqrt_alpha_mc[4 * m + 3];
      y = p0 + p1 * rT + p2 * T + p3 * T * rT;
      y1 = p1 / (2.0 * rT) + p2 + 1.5 * p3 * rT;
      y2 = -p1 / (4.0 * T * rT) + 0.75 * p3 / rT;
    }
    rho[m] = y1 / y;
    rho2[m] = y2 / y;
    e[m] = y * cubic_sqrt_a[m];
  }

  // E (in tau), E' (in dtau_dT), E'' (in d2tau_dT2): the van der Waals energy
  // matrix with the row species' co-volume as divisor, E(r, c) = e_r e_c / b_r.
  double* f = w.mix_w.data();  // e_r / b_r
  for (int r = 0; r < nc; ++r) f[r] = e[r] * cubic_inv_b[static_cast<size_t>(r)];
  const double* bmix = cubic_b_mix.data();
  for (int c = 1; c <= nc; ++c) {
    const double ec = e[c - 1];
    double* t = &tau(1, c);
    double* g = &G(1, c);
    for (int r = 0; r < nc; ++r) {
      t[r] = f[r] * ec;
      g[r] = bmix[r];
    }
    g[c - 1] = 0.0;
    if (!deriv) continue;
    const double rc = rho[c - 1], r2c = rho2[c - 1];
    double* d1 = &dtau_dT(1, c);
    double* d2 = &d2tau_dT2(1, c);
    double* al = &alpha(1, c);
    for (int r = 0; r < nc; ++r) {
      d1[r] = (rc + rho[r]) * t[r];
      d2[r] = (2.0 * rc * rho[r] + r2c + rho2[r]) * t[r];
      al[r] = 0.0;
    }
  }

  // Binary parameters kij(T): each listed pair multiplies both elements by
  // (1 - kij(T)), with the product rule for the derivatives.
  const double lnT = std::log(T);
  for (int m = 0; m < n_kij_pairs; ++m) {
    const KijPair& p = kij_pairs[static_cast<size_t>(m)];
    const double k0 = 1.0 - (p.kija + p.kijb * T + p.kijc * invT + p.kijd * lnT);
    const double k1 = -(p.kijb - p.kijc * invT * invT + p.kijd * invT);
    const double k2 = -(2.0 * p.kijc * invT * invT * invT - p.kijd * invT * invT);
    for (int pass = 0; pass < 2; ++pass) {
      const int a = pass == 0 ? p.i : p.j;
      const int b = pass == 0 ? p.j : p.i;
      if (deriv) {
        const double E = tau(a, b), E1 = dtau_dT(a, b), E2 = d2tau_dT2(a, b);
        d2tau_dT2(a, b) = E2 * k0 + 2.0 * E1 * k1 + E * k2;
        dtau_dT(a, b) = E1 * k0 + E * k1;
      }
      tau(a, b) *= k0;
    }
  }

  // Off-diagonal elements become the diagonal of their column minus the
  // element; then divide by T.
  const double invT2 = invT * invT, invT3 = invT2 * invT;
  for (int c = 1; c <= nc; ++c) {
    double* t = &tau(1, c);
    const double E = t[c - 1];
    if (deriv) {
      double* d1 = &dtau_dT(1, c);
      double* d2 = &d2tau_dT2(1, c);
      const double E1 = d1[c - 1], E2 = d2[c - 1];
      for (int r = 0; r < nc; ++r) {
        const double X = E - t[r], X1 = E1 - d1[r], X2 = E2 - d2[r];
        d1[r] = X1 * invT - X * invT2;
        d2[r] = X2 * invT - 2.0 * X1 * invT2 + 2.0 * X * invT3;
      }
      d1[c - 1] = E1 * invT - E * invT2;
      d2[c - 1] = E2 * invT - 2.0 * E1 * invT2 + 2.0 * E * invT3;
    }
    for (int r = 0; r < nc; ++r) t[r] = (E - t[r]) * invT;
    t[c - 1] = E * invT;
  }

  // HV/NRTL pairs with their own interaction energies.
  for (int m = 0; m < n_hv_pairs; ++m) {
    const HvPair& p = hv_pairs[static_cast<size_t>(m)];
    const int i = p.i, j = p.j;
    tau(j, i) = p.u0ji * invT + p.utji + p.uttji * T;
    tau(i, j) = p.u0ij * invT + p.utij + p.uttij * T;
    if (deriv) {
      alpha(i, j) = p.alphaij;
      alpha(j, i) = p.alphaji;
      dtau_dT(j, i) = -p.u0ji * invT2 + p.uttji;
      d2tau_dT2(j, i) = 2.0 * p.u0ji * invT3;
      dtau_dT(i, j) = -p.u0ij * invT2 + p.uttij;
      d2tau_dT2(i, j) = 2.0 * p.u0ij * invT3;
    }
    G(j, i) = cubic_b_mix[static_cast<size_t>(j - 1)] * std::exp(-p.alphaji * tau(j, i));
    G(i, j) = cubic_b_mix[static_cast<size_t>(i - 1)] * std::exp(-p.alphaij * tau(i, j));
  }
  if (own) {
    cubic_stage_T = T;
    if (deriv) cubic_stage_deriv_T = T;
  }
}

}  // namespace valdrin::cubic
