// Association term stages. F_assoc equals Q(X) at the site fractions, a
// stationary point of Q, so first derivatives are partial derivatives of Q at
// fixed X, and second derivatives add the response of X:
//   F_xy = Q_xy + Q_xX . X_y,  X_y = H^-1 (p Q_Xy).
// At the solution p n_A (1/X_A - 1) = (D X)_A, and q X^T D X = S with
// S = sum_A n_A (1 - X_A), which the formulas below use.
#include <cmath>

#include "association.hpp"

namespace valdrin::cubic {

namespace {

// r := D X.
void multiply(int ns, CMat D, CVec X, double* r) {
  for (int A = 1; A <= ns; ++A) r[A - 1] = 0.0;
  for (int B = 1; B <= ns; ++B) {
    const double xb = X(B);
    if (xb == 0.0) continue;
    for (int A = 1; A <= ns; ++A) r[A - 1] += D(A, B) * xb;
  }
}

double unbonded_sum(int ns, CVec n_site, CVec X) {
  double S = 0.0;
  for (int A = 1; A <= ns; ++A) S += n_site(A) * (1.0 - X(A));
  return S;
}

int owner(int A) { return site_component[static_cast<size_t>(A - 1)]; }

}  // namespace

void assoc_lnphi_terms(CVec n_site, CVec inv_n, CVec X, double q, CVec qk, CMat D, double& F, Vec mu) {
  const int ns = cpa_site_count;
  const int nc = cpa_n_components;
  F = 0.0;
  if (ns == 0) {
    for (int k = 1; k <= nc; ++k) mu(k) = 0.0;
    return;
  }
  double* r = cubic_work.site_r.data();
  multiply(ns, D, X, r);
  const double S = unbonded_sum(ns, n_site, X);
  for (int k = 1; k <= nc; ++k) mu(k) = -0.5 * S * qk(k);
  for (int A = 1; A <= ns; ++A) {
    const double lx = std::log(X(A));
    F += n_site(A) * (lx - 0.5 * X(A) + 0.5);
    const int k = owner(A);
    mu(k) += site_multiplicity[static_cast<size_t>(A - 1)] * (1.0 + lx - X(A)) - q * inv_n(k) * X(A) * r[A - 1];
  }
}

void assoc_composition_derivatives(CVec n_site, CVec inv_n, CVec X, CVec Xinv, double q, double p, double qV, CVec qk,
                                   CVec qVk, CMat qjk, CMat D, CMat H, CVec h, Vec F_Vn, Mat F_nn, Mat Q_Xn, Mat dXdn) {
  const int ns = cpa_site_count;
  const int nc = cpa_n_components;
  if (ns == 0) {
    for (int k = 1; k <= nc; ++k) {
      F_Vn(k) = 0.0;
      for (int j = 1; j <= nc; ++j) F_nn(j, k) = 0.0;
    }
    return;
  }
  double* r = cubic_work.site_r.data();
  double* xdx = cubic_work.sp_a.data();  // sum over the sites of k of X_A (D X)_A
  multiply(ns, D, X, r);
  const double S = unbonded_sum(ns, n_site, X);
  for (int k = 1; k <= nc; ++k) xdx[k - 1] = 0.0;
  for (int A = 1; A <= ns; ++A) xdx[owner(A) - 1] += X(A) * r[A - 1];

  // A species without sites acts on X only through q: its column of Q_Xn is
  // -q_k n_A u_A, so its column of dX/dn is -q_k y with one shared solve
  // y = H^-1 (p n u), and the block of F_nn between two such species is
  // -(S/2) q_jk + q_j q_k (n u . y).
  double* y = cubic_work.site_s.data();
  for (int A = 1; A <= ns; ++A) y[A - 1] = p * n_site(A) * (Xinv(A) - 1.0);
  triangular_solve(ns, H, Vec(y));
  double nuy = 0.0;
  for (int A = 1; A <= ns; ++A) nuy += n_site(A) * (Xinv(A) - 1.0) * y[A - 1];

  for (int k = 1; k <= nc; ++k) {
    const double qik = q * inv_n(k);
    const int k0 = first_site[static_cast<size_t>(k - 1)], k1 = first_site[static_cast<size_t>(k)];
    if (k0 == k1) {
      double hx = 0.0;
      for (int A = 1; A <= ns; ++A) {
        Q_Xn(A, k) = -qk(k) * n_site(A) * (Xinv(A) - 1.0);
        dXdn(A, k) = -qk(k) * y[A - 1];
        hx += h(A) * dXdn(A, k);
      }
      F_Vn(k) = -0.5 * S * qVk(k) + hx;
      continue;
    }
    for (int A = 1; A <= ns; ++A) {
      double dk = 0.0;
      for (int B = k0; B < k1; ++B) dk += D(A, B) * X(B);
      Q_Xn(A, k) = -qk(k) * n_site(A) * (Xinv(A) - 1.0) - qik * dk;
    }
    for (int A = k0; A < k1; ++A)
      Q_Xn(A, k) += site_multiplicity[static_cast<size_t>(A - 1)] * (Xinv(A) - 1.0) - qik * r[A - 1];
    for (int A = 1; A <= ns; ++A) dXdn(A, k) = p * Q_Xn(A, k);
    triangular_solve(ns, H, dXdn.col(k));
    double hx = 0.0;
    for (int A = 1; A <= ns; ++A) hx += h(A) * dXdn(A, k);
    F_Vn(k) = -0.5 * S * qVk(k) - qV * qik * xdx[k - 1] + hx;
  }

  for (int k = 1; k <= nc; ++k) {
    const double qik = q * inv_n(k);
    const int k0 = first_site[static_cast<size_t>(k - 1)], k1 = first_site[static_cast<size_t>(k)];
    for (int j = k; j <= nc; ++j) {
      const int j0 = first_site[static_cast<size_t>(j - 1)], j1 = first_site[static_cast<size_t>(j)];
      double v;
      if (k0 == k1 && j0 == j1) {
        v = -0.5 * S * qjk(j, k) + qk(j) * qk(k) * nuy;
      } else {
        const double qij = q * inv_n(j);
        double xdxjk = 0.0;
        for (int B = k0; B < k1; ++B)
          for (int A = j0; A < j1; ++A) xdxjk += X(A) * D(A, B) * X(B);
        v = -0.5 * S * qjk(j, k) - qk(j) * qik * xdx[k - 1] - qk(k) * qij * xdx[j - 1] -
            q * inv_n(j) * inv_n(k) * xdxjk;
        for (int A = 1; A <= ns; ++A) v += Q_Xn(A, j) * dXdn(A, k);
      }
      F_nn(j, k) = v;
      F_nn(k, j) = v;
    }
  }
}

void assoc_temperature_derivatives(CVec inv_n, double tau, CVec X, double q, double p, double qV, CVec qk, CMat dDdT,
                                   CMat H, CVec h, CMat Q_Xn, Vec Q_XT, Vec dXdT, double& F_T, double& F_TV,
                                   double& F_TT, Vec F_Tn) {
  const int ns = cpa_site_count;
  const int nc = cpa_n_components;
  F_T = F_TV = F_TT = 0.0;
  if (ns == 0) {
    for (int k = 1; k <= nc; ++k) F_Tn(k) = 0.0;
    return;
  }
  double* r = cubic_work.site_r.data();
  multiply(ns, dDdT, X, r);
  double xr = 0.0;
  for (int A = 1; A <= ns; ++A) {
    Q_XT(A) = -q * r[A - 1];
    dXdT(A) = p * Q_XT(A);
    xr += X(A) * r[A - 1];
  }
  triangular_solve(ns, H, dXdT);
  F_T = -0.5 * q * xr;

  // Second temperature derivative of the strength, from the site tables.
  const double* bv = site_bond_volume.data();
  const double* eps = site_energy.data();
  const double* eb = site_energy_b.data();
  const double* ec = site_energy_c.data();
  const bool tdep = assoc_energy_tdep != 0;
  const double tau2 = tau * tau, tau3 = tau2 * tau;
  double Q_TT = 0.0;
  for (int B = 1; B <= ns; ++B) {
    const double nB = site_multiplicity[static_cast<size_t>(B - 1)] / inv_n(owner(B));
    for (int A = 1; A <= ns; ++A) {
      const size_t m = static_cast<size_t>((A - 1) + (B - 1) * ns);
      if (bv[m] == 0.0) continue;
      const double nA = site_multiplicity[static_cast<size_t>(A - 1)] / inv_n(owner(A));
      const double c = tdep ? ec[m] : 0.0;
      const double E = tdep ? eps[m] * tau + eb[m] + c * tau2 : eps[m] * tau;
      const double E1 = -tau2 * (eps[m] + 2.0 * c * tau);
      const double E2 = 2.0 * tau3 * (eps[m] + 3.0 * c * tau);
      Q_TT += X(A) * X(B) * nA * nB * bv[m] * std::exp(E) * (E1 * E1 + E2);
    }
  }
  Q_TT *= -0.5 * q;

  double hx = 0.0, qx = 0.0;
  for (int A = 1; A <= ns; ++A) {
    hx += h(A) * dXdT(A);
    qx += Q_XT(A) * dXdT(A);
  }
  F_TV = qV * F_T + hx;
  F_TT = Q_TT + qx;
  for (int k = 1; k <= nc; ++k) F_Tn(k) = qk(k) * F_T;
  for (int A = 1; A <= ns; ++A) {
    const int k = owner(A);
    F_Tn(k) -= q * inv_n(k) * X(A) * r[A - 1];
  }
  for (int k = 1; k <= nc; ++k) {
    double v = 0.0;
    for (int A = 1; A <= ns; ++A) v += Q_Xn(A, k) * dXdT(A);
    F_Tn(k) += v;
  }
}

}  // namespace valdrin::cubic
