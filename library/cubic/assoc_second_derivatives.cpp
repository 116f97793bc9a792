// Second derivatives of the site fractions in V, n and T.
//
// With G_A = p n_A (1/X_A - 1) - (D X)_A (p = V - 0.475 B, n_A the site
// amount, D the strength matrix, D_AB proportional to n_A n_B), the second
// derivative of G(X(x, y); x, y) = 0 gives H X_xy = r_xy with
//   r_xy,A = p_xy n_A u_A + p_x n_A,y u_A + p_y n_A,x u_A - (D_xy X)_A
//            - (p_x n_A + p n_A,x) X_A,y / X_A^2 - (D_x X_y)_A
//            - (p_y n_A + p n_A,y) X_A,x / X_A^2 - (D_y X_x)_A
//            + w_A X_A,x X_A,y,
// u_A = 1/X_A - 1, w_A = 2 p n_A / X_A^3. The derivatives of p follow from
// the ratios of cpa_rdf (p = 1/q): p_V = -p q_V/q, p_k = -p q_k/q,
// p_VV = p (2 (q_V/q)^2 - q_VV/q), p_Vk = p (2 (q_V/q)(q_k/q) - q_Vk/q),
// p_jk = p (2 (q_j/q)(q_k/q) - q_jk/q); p does not depend on T. The site
// amounts depend only on the amount of the owning species (n_A,k = m_A for a
// site of species k); dD_AB/dn_k = D_AB ([A in k] + [B in k]) / n_k.
#include <cmath>

#include "association.hpp"

namespace valdrin::cubic {

namespace {

int owner(int A) { return site_component[static_cast<size_t>(A - 1)]; }
double multiplicity(int A) { return site_multiplicity[static_cast<size_t>(A - 1)]; }

// out := M y for a site matrix M (columns contiguous).
void site_product(int ns, CMat M, const double* y, double* out) {
  for (int A = 0; A < ns; ++A) out[A] = 0.0;
  for (int B = 1; B <= ns; ++B) {
    const double yb = y[B - 1];
    if (yb == 0.0) continue;
    const double* m = &M(1, B);
    for (int A = 0; A < ns; ++A) out[A] += m[A] * yb;
  }
}

// (d M / d n_k  y)_A = ([A in k] (M y)_A + sum_{B in k} M_AB y_B) / n_k for a
// matrix M proportional to n_A n_B, with My = M y given.
double dn_product(CMat M, int A, int k, double ik, const double* My, const double* y) {
  const int k0 = first_site[static_cast<size_t>(k - 1)], k1 = first_site[static_cast<size_t>(k)];
  double v = owner(A) == k ? My[A - 1] : 0.0;
  for (int B = k0; B < k1; ++B) v += M(A, B) * y[B - 1];
  return v * ik;
}

}  // namespace

void assoc_site_volume_derivatives(CVec n_site, CVec Xinv, double p, double qV, double qVV, CVec dXdV, CMat H, Vec w,
                                   Vec d2XdV2) {
  const int ns = cpa_site_count;
  if (ns == 0) return;
  const double pV = -p * qV;
  const double pVV = p * (2.0 * qV * qV - qVV);
  for (int A = 1; A <= ns; ++A) {
    const double xi = Xinv(A), nA = n_site(A), xv = dXdV(A);
    w(A) = 2.0 * p * nA * xi * xi * xi;
    d2XdV2(A) = pVV * nA * (xi - 1.0) - 2.0 * pV * nA * xv * xi * xi + w(A) * xv * xv;
  }
  triangular_solve(ns, H, d2XdV2);
}

void assoc_composition_derivatives_ecpa(CVec n_site, CVec inv_n, CVec X, CVec Xinv, double p, double qV, CVec qk,
                                        CVec qVk, CMat qjk, CVec dXdV, CMat dXdn, CMat D, CMat H, CVec w, Mat d2XdVdn,
                                        double* d2Xdndn, double* DXv, Mat DXn) {
  const int ns = cpa_site_count;
  const int nc = cpa_n_components;
  if (ns == 0) return;
  const double pV = -p * qV;
  site_product(ns, D, &dXdV(1), DXv);
  for (int k = 1; k <= nc; ++k) site_product(ns, D, &dXdn(1, k), &DXn(1, k));

  // Volume and composition.
  for (int k = 1; k <= nc; ++k) {
    const double pk = -p * qk(k);
    const double pVk = p * (2.0 * qV * qk(k) - qVk(k));
    const double ik = inv_n(k);
    const double* xk = &dXdn(1, k);
    for (int A = 1; A <= ns; ++A) {
      const double xi = Xinv(A), xi2 = xi * xi, nA = n_site(A), u = xi - 1.0;
      const double mA = owner(A) == k ? multiplicity(A) : 0.0;
      const double DkXv = dn_product(D, A, k, ik, DXv, &dXdV(1));
      d2XdVdn(A, k) = pVk * nA * u + pV * mA * u - pV * nA * xk[A - 1] * xi2 - (pk * nA + p * mA) * dXdV(A) * xi2 -
                      DkXv + w(A) * dXdV(A) * xk[A - 1];
    }
    triangular_solve(ns, H, d2XdVdn.col(k));
  }

  // Composition and composition (symmetric in j and k: the lower triangle is
  // solved and mirrored).
  const size_t sns = static_cast<size_t>(ns), snc = static_cast<size_t>(nc);
  for (int k = 1; k <= nc; ++k) {
    const double pk = -p * qk(k);
    const double ik = inv_n(k);
    const double* xk = &dXdn(1, k);
    for (int j = k; j <= nc; ++j) {
      const double pj = -p * qk(j);
      const double pjk = p * (2.0 * qk(j) * qk(k) - qjk(j, k));
      const double ij = inv_n(j);
      const double* xj = &dXdn(1, j);
      double* r = d2Xdndn + (static_cast<size_t>(j - 1) + static_cast<size_t>(k - 1) * snc) * sns;
      for (int A = 1; A <= ns; ++A) {
        const double xi = Xinv(A), xi2 = xi * xi, nA = n_site(A), u = xi - 1.0;
        const int o = owner(A);
        const double mj = o == j ? multiplicity(A) : 0.0;
        const double mk = o == k ? multiplicity(A) : 0.0;
        // (d2D/dn_j dn_k X)_A
        double DjkX = 0.0;
        if (o == j) {
          const int k0 = first_site[static_cast<size_t>(k - 1)], k1 = first_site[static_cast<size_t>(k)];
          for (int B = k0; B < k1; ++B) DjkX += D(A, B) * X(B);
        }
        if (o == k) {
          const int j0 = first_site[static_cast<size_t>(j - 1)], j1 = first_site[static_cast<size_t>(j)];
          for (int B = j0; B < j1; ++B) DjkX += D(A, B) * X(B);
        }
        DjkX *= ij * ik;
        const double DjXk = dn_product(D, A, j, ij, &DXn(1, k), xk);
        const double DkXj = dn_product(D, A, k, ik, &DXn(1, j), xj);
        r[A - 1] = pjk * nA * u + (pj * mk + pk * mj) * u - DjkX - (pj * nA + p * mj) * xk[A - 1] * xi2 - DjXk -
                   (pk * nA + p * mk) * xj[A - 1] * xi2 - DkXj + w(A) * xj[A - 1] * xk[A - 1];
      }
      triangular_solve(ns, H, Vec(r));
      if (j != k) {
        double* m = d2Xdndn + (static_cast<size_t>(k - 1) + static_cast<size_t>(j - 1) * snc) * sns;
        for (int A = 0; A < ns; ++A) m[A] = r[A];
      }
    }
  }
}

void assoc_temperature_derivatives_ecpa(CVec n_site, CVec inv_n, double tau, CVec X, CVec Xinv, double p, double qV,
                                        CVec qk, CVec dXdV, CMat dXdn, CVec dXdT, CMat D, CMat dDdT, CMat H, CVec w,
                                        Mat D_TT, double* scratch, Vec d2XdT2, Vec d2XdTdV, Mat d2XdTdn) {
  const int ns = cpa_site_count;
  const int nc = cpa_n_components;
  if (ns == 0) return;
  const double pV = -p * qV;

  // Second temperature derivative of the strength: with E = eps tau (+ b +
  // c tau^2), D = n_A n_B v (exp(E) - 1) and D_TT = n_A n_B v exp(E) (E'^2 + E'').
  const double* bv = site_bond_volume.data();
  const double* eps = site_energy.data();
  const double* eb = site_energy_b.data();
  const double* ec = site_energy_c.data();
  const bool tdep = assoc_energy_tdep != 0;
  const double tau2 = tau * tau, tau3 = tau2 * tau;
  for (int B = 1; B <= ns; ++B)
    for (int A = 1; A <= ns; ++A) {
      const size_t m = static_cast<size_t>((A - 1) + (B - 1) * ns);
      if (bv[m] == 0.0) {
        D_TT(A, B) = 0.0;
        continue;
      }
      const double c = tdep ? ec[m] : 0.0;
      const double E = tdep ? eps[m] * tau + eb[m] + c * tau2 : eps[m] * tau;
      const double E1 = -tau2 * (eps[m] + 2.0 * c * tau);
      const double E2 = 2.0 * tau3 * (eps[m] + 3.0 * c * tau);
      D_TT(A, B) = n_site(A) * n_site(B) * bv[m] * std::exp(E) * (E1 * E1 + E2);
    }

  double* DTX = scratch;            // dD/dT X
  double* DXT = scratch + ns;       // D dX/dT
  double* DTXt = scratch + 2 * ns;  // dD/dT dX/dT, later dD/dT dX/dV
  site_product(ns, dDdT, &X(1), DTX);
  site_product(ns, D, &dXdT(1), DXT);

  // T and T.
  site_product(ns, dDdT, &dXdT(1), DTXt);
  site_product(ns, D_TT, &X(1), &d2XdT2(1));
  for (int A = 1; A <= ns; ++A) d2XdT2(A) = -d2XdT2(A) - 2.0 * DTXt[A - 1] + w(A) * dXdT(A) * dXdT(A);
  triangular_solve(ns, H, d2XdT2);

  // T and V.
  site_product(ns, dDdT, &dXdV(1), DTXt);
  for (int A = 1; A <= ns; ++A) {
    const double xi = Xinv(A);
    d2XdTdV(A) = -DTXt[A - 1] - pV * n_site(A) * dXdT(A) * xi * xi + w(A) * dXdT(A) * dXdV(A);
  }
  triangular_solve(ns, H, d2XdTdV);

  // T and composition.
  for (int k = 1; k <= nc; ++k) {
    const double pk = -p * qk(k);
    const double ik = inv_n(k);
    const double* xk = &dXdn(1, k);
    site_product(ns, dDdT, xk, DTXt);
    for (int A = 1; A <= ns; ++A) {
      const double xi = Xinv(A);
      const double mA = owner(A) == k ? multiplicity(A) : 0.0;
      const double DTkX = dn_product(dDdT, A, k, ik, DTX, &X(1));
      const double DkXT = dn_product(D, A, k, ik, DXT, &dXdT(1));
      d2XdTdn(A, k) = -DTkX - DTXt[A - 1] - (pk * n_site(A) + p * mA) * dXdT(A) * xi * xi - DkXT +
                      w(A) * dXdT(A) * xk[A - 1];
    }
    triangular_solve(ns, H, d2XdTdn.col(k));
  }
}

}  // namespace valdrin::cubic
