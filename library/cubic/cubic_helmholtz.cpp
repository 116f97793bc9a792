// Residual reduced Helmholtz energy F = A_res/(R T) of CPA, SRK and PR at
// given T, total volume and amounts, with its derivatives, in total and split
// into the cubic (slot 1) and association (slot 2) terms.
#include <algorithm>
#include <cmath>
#include <limits>

#include "association.hpp"
#include "cubic_family.hpp"
#include "cubic_terms.hpp"
#include "frame/evaluation_checks.hpp"
#include "frame/helmholtz_dispatch.hpp"

namespace valdrin::cubic {

namespace {

// Scalars of both terms; the vector and matrix parts are in cubic_work
// (fc_* cubic, fa_* association).
struct HelmholtzParts {
  double F[2] = {0, 0}, FV[2] = {0, 0}, FVV[2] = {0, 0};
  double FT[2] = {0, 0}, FVT[2] = {0, 0}, FTT[2] = {0, 0};
};

// Evaluates both terms up to the stage of order (0: volume; 1: + ln phi;
// 2: + composition; 3: + temperature). Returns false when the state cannot be
// evaluated: T or V not finite and positive, amounts not usable, the volume
// not above the co-volume (s outside [0, 1)), or site fractions that could
// not be solved.
bool helmholtz_parts(int order, double T, double V, const double* n_in, HelmholtzParts& out) {
  const int nc = cpa_n_components;
  const int ns = cpa_site_count;
  CubicWork& w = cubic_work;
  if (!frame::positive_finite(T) || !frame::positive_finite(V) || !frame::amounts_usable(nc, n_in)) return false;
  double n_tot = 0.0, B = 0.0;
  for (int i = 0; i < nc; ++i) {
    const size_t m = static_cast<size_t>(i);
    const double ni = std::max(n_in[i], 0.0) + 1e-21;
    w.n[m] = ni;
    w.inv_n[m] = 1.0 / ni;
    n_tot += ni;
    B += cubic_b[m] * ni;
  }
  const double invT = 1.0 / T, invV = 1.0 / V, inv_n_tot = 1.0 / n_tot;
  const double s = B / V;
  if (!(s >= 0.0 && s < 1.0)) return false;

  const Mat G = numerics::col_major(w.G.data(), nc), tau = numerics::col_major(w.tau.data(), nc);
  const Mat dtau = numerics::col_major(w.dtau.data(), nc), d2tau = numerics::col_major(w.d2tau.data(), nc);
  const Mat alpha = numerics::col_major(w.alpha.data(), nc);
  const Mat Q_nn = numerics::col_major(w.Q_nn.data(), nc);
  double Q = 0.0;
  if (order >= 3)
    cubic_temperature_terms(T, invT, G, tau, dtau, d2tau, alpha);
  else
    cubic_temperature_terms(T, invT, G, tau, Mat(), Mat(), Mat());
  cubic_mixing(CVec(w.n.data()), G, tau, Q, Vec(w.Q_n.data()), order >= 2 ? Q_nn : Mat());
  double F_s, g, F_ss, inv_1ms, Zc, dZc;
  cubic_volume_terms(invV, n_tot, inv_n_tot, s, Q, F_s, g, F_ss, inv_1ms, Zc, dZc);
  out.FV[0] = n_tot * (1.0 - Zc) * invV;
  out.FVV[0] = -n_tot * (dZc + (1.0 - Zc) * invV) * invV;

  // Association: site fractions solved tightly from X = 1/3, then one more
  // Newton iteration and the Hessian factorised anew at the final X.
  const Mat D = numerics::col_major(w.D.data(), ns), dDdT = numerics::col_major(w.dDdT.data(), ns);
  const Mat H = numerics::col_major(w.H.data(), ns);
  double q = 0, p = 0, qV = 0, qVV = 0, Za = 0, dZa = 0;
  if (ns > 0) {
    assoc_strength(invT, CVec(w.n.data()), Vec(w.n_site.data()), D, dDdT);
    cpa_rdf(invV, B, q, p, qV, qVV, Vec(), Vec(), Mat());
    for (int A = 0; A < ns; ++A) w.X[static_cast<size_t>(A)] = 1.0 / 3.0;
    double step_sq = 0.0;
    assoc_start_values(Vec(w.X.data()), q, CVec(w.n_site.data()), D, 5);
    if (assoc_newton_step(Vec(w.X.data()), Vec(w.Xinv.data()), CVec(w.n_site.data()), p, D, H, 50, 0.9, 1e-10,
                          step_sq, 0.0) == -2)
      return false;
    if (assoc_finish_root(Vec(w.X.data()), Vec(w.Xinv.data()), CVec(w.n_site.data()), p, D, H, true) != 0)
      return false;
    assoc_volume_terms(V, inv_n_tot, CVec(w.X.data()), CVec(w.Xinv.data()), CVec(w.n_site.data()), H, p, qV, qVV, Za,
                       dZa, Vec(w.dXdV.data()), Vec(w.h.data()));
  }
  out.FV[1] = -n_tot * Za * invV;
  out.FVV[1] = -n_tot * (dZa - Za * invV) * invV;
  if (order == 0) return true;

  double L, mlog1ms;
  cubic_lnphi_terms(invV, n_tot, s, Q, CVec(w.Q_n.data()), F_s, L, mlog1ms, out.F[0], Vec(w.fc_n.data()));
  if (ns > 0) {
    cpa_rdf(invV, B, q, p, qV, qVV, Vec(w.q_n.data()), Vec(w.q_vn.data()), numerics::col_major(w.q_nn.data(), nc));
    assoc_lnphi_terms(CVec(w.n_site.data()), CVec(w.inv_n.data()), CVec(w.X.data()), q, CVec(w.q_n.data()), D, out.F[1],
                      Vec(w.fa_n.data()));
  } else {
    for (int i = 0; i < nc; ++i) w.fa_n[static_cast<size_t>(i)] = 0.0;
  }
  if (order == 1) return true;

  const Mat Q_Xn = numerics::col_major(w.Q_Xn.data(), ns), dXdn = numerics::col_major(w.dXdn.data(), ns);
  cubic_composition_derivatives(invV, s, CVec(w.Q_n.data()), Q_nn, F_s, g, F_ss, inv_1ms, L, Vec(w.fc_nv.data()),
                                numerics::col_major(w.fc_nn.data(), nc));
  assoc_composition_derivatives(CVec(w.n_site.data()), CVec(w.inv_n.data()), CVec(w.X.data()), CVec(w.Xinv.data()), q,
                                p, qV, CVec(w.q_n.data()), CVec(w.q_vn.data()), numerics::col_major(w.q_nn.data(), nc),
                                D, H, CVec(w.h.data()), Vec(w.fa_nv.data()), numerics::col_major(w.fa_nn.data(), nc),
                                Q_Xn, dXdn);
  if (order == 2) return true;

  cubic_temperature_derivatives(invV, CVec(w.n.data()), s, G, tau, dtau, d2tau, alpha, L, g, out.FT[0], out.FVT[0],
                                out.FTT[0], Vec(w.fc_tn.data()));
  assoc_temperature_derivatives(CVec(w.inv_n.data()), invT, CVec(w.X.data()), q, p, qV, CVec(w.q_n.data()), dDdT, H,
                                CVec(w.h.data()), Q_Xn, Vec(w.Q_XT.data()), Vec(w.dXdT.data()), out.FT[1], out.FVT[1],
                                out.FTT[1], Vec(w.fa_tn.data()));
  return true;
}

}  // namespace

int cubic_helmholtz(int order, double T, double V, const double* n, double& F, double& FV, double& FT, double* FN,
                    double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN) {
  const int nc = cpa_n_components;
  const int stage = (order >= 0 && order <= 2) ? order : 3;
  HelmholtzParts parts;
  if (!helmholtz_parts(stage, T, V, n, parts)) {
    if (stage == 0)
      FV = FVV = std::numeric_limits<double>::quiet_NaN();
    else
      frame::helmholtz_failure(stage, nc, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
    return 1;
  }
  const CubicWork& w = cubic_work;
  FV = parts.FV[0] + parts.FV[1];
  FVV = parts.FVV[0] + parts.FVV[1];
  if (stage == 0) return 0;
  F = parts.F[0] + parts.F[1];
  for (int i = 0; i < nc; ++i) FN[i] = w.fc_n[static_cast<size_t>(i)] + w.fa_n[static_cast<size_t>(i)];
  if (stage == 1) return 0;
  for (int i = 0; i < nc; ++i) FVN[i] = w.fc_nv[static_cast<size_t>(i)] + w.fa_nv[static_cast<size_t>(i)];
  for (int k = 0; k < nc * nc; ++k) FNN[k] = w.fc_nn[static_cast<size_t>(k)] + w.fa_nn[static_cast<size_t>(k)];
  if (stage == 2) return 0;
  FT = parts.FT[0] + parts.FT[1];
  FVT = parts.FVT[0] + parts.FVT[1];
  FTT = parts.FTT[0] + parts.FTT[1];
  for (int i = 0; i < nc; ++i) FTN[i] = w.fc_tn[static_cast<size_t>(i)] + w.fa_tn[static_cast<size_t>(i)];

  // The full evaluation also leaves its site fractions, so that the site
  // fractions of a state given by its volume can be read like those of a root.
  assoc_save_site_fractions();
  return 0;
}

int cubic_helmholtz_terms(double T, double V, const double* n, double* F, double* FV, double* FT, double* FN,
                          double* FVV, double* FVT, double* FTT, double* FVN, double* FTN, double* FNN) {
  const int nc = cpa_n_components;
  const size_t snc = static_cast<size_t>(nc > 0 ? nc : 0), nn = snc * snc;
  HelmholtzParts parts;
  const bool ok = helmholtz_parts(3, T, V, n, parts);
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const CubicWork& w = cubic_work;
  for (int t = 0; t < 5; ++t) {
    // Slots 3 to 5 hold terms this family does not have.
    const bool own = t < 2;
    const double none = ok ? 0.0 : NaN;
    F[t] = !own ? none : ok ? parts.F[t] : NaN;
    FV[t] = !own ? none : ok ? parts.FV[t] : NaN;
    FT[t] = !own ? none : ok ? parts.FT[t] : NaN;
    FVV[t] = !own ? none : ok ? parts.FVV[t] : NaN;
    FVT[t] = !own ? none : ok ? parts.FVT[t] : NaN;
    FTT[t] = !own ? none : ok ? parts.FTT[t] : NaN;
    const double* fn = t == 0 ? w.fc_n.data() : w.fa_n.data();
    const double* fnv = t == 0 ? w.fc_nv.data() : w.fa_nv.data();
    const double* ftn = t == 0 ? w.fc_tn.data() : w.fa_tn.data();
    const double* fnn = t == 0 ? w.fc_nn.data() : w.fa_nn.data();
    for (size_t i = 0; i < snc; ++i) {
      const size_t m = i + static_cast<size_t>(t) * snc;
      FN[m] = !own ? none : ok ? fn[i] : NaN;
      FVN[m] = !own ? none : ok ? fnv[i] : NaN;
      FTN[m] = !own ? none : ok ? ftn[i] : NaN;
    }
    for (size_t k = 0; k < nn; ++k) FNN[k + static_cast<size_t>(t) * nn] = !own ? none : ok ? fnn[k] : NaN;
  }
  return ok ? 0 : 1;
}

}  // namespace valdrin::cubic
