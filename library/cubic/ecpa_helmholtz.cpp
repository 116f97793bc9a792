// Residual reduced Helmholtz energy F = A_res/(R T) of eCPA at given T, total
// volume and amounts: on the species (ecpa_helmholtz_core), on the user
// components (ecpa_helmholtz) and split into term slots
// (ecpa_helmholtz_terms).
//
// On the user components the residual energy is referred to the ideal gas of
// the user components instead of that of the species, which adds
//   sum_s n_s (ln n_s - 1 + L) - sum_u n_u (ln n_u - 1 + L),  L = ln(R T/V),
// to F (slot 4 of the per-term split).
#include <algorithm>
#include <cmath>
#include <limits>

#include "cubic_family.hpp"
#include "association.hpp"
#include "ecpa_stages.hpp"
#include "frame/aux_slots.hpp"
#include "frame/evaluation_checks.hpp"
#include "frame/frame_state.hpp"
#include "frame/helmholtz_dispatch.hpp"
#include "volume_root.hpp"

namespace valdrin::cubic {

namespace {

constexpr double R = frame::R_SI;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The species-level state at (T, V, n) up to stage (1: F and dF/dn; 2: + the
// composition stage; 3: + the temperature stage). The site fractions are
// solved tightly from their start values. False when the state cannot be
// evaluated: T, V or the amounts not usable, V not above the co-volume, or
// site fractions that could not be solved.
bool species_state(EcpaState& st, int stage, double T, double V, const double* n) {
  if (!frame::positive_finite(T) || !frame::positive_finite(V) || !ecpa_amounts(st, n)) return false;
  const double invV = 1.0 / V;
  const double s = st.B / V;
  if (!(s >= 0.0 && s < 1.0)) return false;
  ecpa_temperature_stage(st, T, stage >= 3, stage >= 2);
  ecpa_volume_stage(st, V, invV, s, START_FRESH, V, 50, 1e-10, 0.0);
  if (st.assoc_failed) return false;
  ecpa_refine_sites(st);
  if (st.assoc_failed) return false;
  ecpa_electrostatic_volume(st);
  if (st.permittivity_refused) return false;
  ecpa_lnphi_stage(st);
  if (stage >= 2) ecpa_composition_stage(st);
  if (stage >= 3) ecpa_temperature_derivative_stage(st);
  return true;
}

int order_stage(int order) { return order == 1 ? 1 : order == 2 ? 2 : 3; }

// NaN in every output that the stage writes (the stages are the orders of
// the frame's Helmholtz routines).
void fail(int stage, int n, double& F, double& FV, double& FT, double* FN, double& FVV, double& FVT, double& FTT,
          double* FVN, double* FTN, double* FNN) {
  frame::helmholtz_failure(stage, n, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
}

// User amounts with their floor (below 1e-100 of the total) into ecpa_work.u_n,
// the species amounts with the species floor into ecpa_work.sp_n. Returns
// false when the user total is not a positive finite number.
bool map_amounts(const double* n_user, double& Nu, double& Ns) {
  const int nu = ecpa_n_user;
  const int nc = cpa_n_components;
  EcpaWork& e = ecpa_work;
  const double* M = ecpa_stoichiometry.data();
  if (nc < 1 || !frame::amounts_usable(nu, n_user)) return false;
  double N0 = 0.0;
  for (int u = 0; u < nu; ++u) N0 += std::max(n_user[u], 0.0);
  Nu = 0.0;
  for (int u = 0; u < nu; ++u) {
    e.u_n[static_cast<size_t>(u)] = n_user[u] < 1e-100 ? 1e-100 * N0 : n_user[u];
    Nu += e.u_n[static_cast<size_t>(u)];
  }
  double total = 0.0;
  for (int s = 0; s < nc; ++s) {
    double v = 0.0;
    for (int u = 0; u < nu; ++u)
      v += M[static_cast<size_t>(u) + static_cast<size_t>(s) * static_cast<size_t>(nu)] * e.u_n[static_cast<size_t>(u)];
    e.sp_n[static_cast<size_t>(s)] = v;
    total += v;
  }
  if (total == 0.0) total = 1.0;
  Ns = 0.0;
  for (int s = 0; s < nc; ++s) {
    double& v = e.sp_n[static_cast<size_t>(s)];
    if (v < 9.9e-101) v = 1e-100 * total;
    Ns += v;
  }
  return true;
}

double Mus(int u, int s) {
  return ecpa_stoichiometry[static_cast<size_t>(u) + static_cast<size_t>(s) * static_cast<size_t>(ecpa_n_user)];
}

// out_u = sum_s M(u, s) v_s (out with stride 1).
void map_vector(const double* v, double* out) {
  const int nu = ecpa_n_user, nc = cpa_n_components;
  for (int u = 0; u < nu; ++u) out[u] = 0.0;
  for (int s = 0; s < nc; ++s) {
    const double vs = v[s];
    for (int u = 0; u < nu; ++u) out[u] += Mus(u, s) * vs;
  }
}

// out = M A M^T for a symmetric species matrix A (out nu x nu, leading
// dimension nu); uses ecpa_work.map_su.
void map_matrix(const double* A, double* out) {
  const int nu = ecpa_n_user, nc = cpa_n_components;
  double* W = ecpa_work.map_su.data();  // nc x nu: W(s, v) = sum_k A(s, k) M(v, k)
  for (int v = 0; v < nu; ++v) {
    double* Wv = W + static_cast<size_t>(v) * static_cast<size_t>(nc);
    for (int s = 0; s < nc; ++s) Wv[s] = 0.0;
    for (int k = 0; k < nc; ++k) {
      const double m = Mus(v, k);
      if (m == 0.0) continue;
      const double* Ak = A + static_cast<size_t>(k) * static_cast<size_t>(nc);
      for (int s = 0; s < nc; ++s) Wv[s] += Ak[s] * m;
    }
  }
  for (int v = 0; v < nu; ++v) {
    const double* Wv = W + static_cast<size_t>(v) * static_cast<size_t>(nc);
    for (int u = v; u < nu; ++u) {
      double x = 0.0;
      for (int s = 0; s < nc; ++s) x += Mus(u, s) * Wv[s];
      out[u + v * nu] = x;
      out[v + u * nu] = x;
    }
  }
}

// Ideal-gas difference between species and user components at (T, V):
// the ten quantities of slot 4 (vectors with stride 1, FNN nu x nu added to
// or written by `add`).
struct IdealDifference {
  double F = 0, FV = 0, FT = 0, FVV = 0, FVT = 0, FTT = 0;
};

IdealDifference ideal_difference(double T, double V, double Nu, double Ns) {
  const int nu = ecpa_n_user, nc = cpa_n_components;
  const EcpaWork& e = ecpa_work;
  const double dN = Ns - Nu;
  const double L = std::log(R * T / V) - 1.0;
  IdealDifference d;
  for (int s = 0; s < nc; ++s) d.F += e.sp_n[static_cast<size_t>(s)] * std::log(e.sp_n[static_cast<size_t>(s)]);
  for (int u = 0; u < nu; ++u) d.F -= e.u_n[static_cast<size_t>(u)] * std::log(e.u_n[static_cast<size_t>(u)]);
  d.F += dN * L;
  d.FV = -dN / V;
  d.FT = dN / T;
  d.FVV = dN / (V * V);
  d.FTT = -dN / (T * T);
  return d;
}

// Per user component: FN, FVN, FTN of the ideal-gas difference (written with
// stride 1) and, when FNN is not null, FNN (nu x nu, written).
void ideal_difference_vectors(double T, double V, double* FN, double* FVN, double* FTN, double* FNN, bool add) {
  const int nu = ecpa_n_user, nc = cpa_n_components;
  const EcpaWork& e = ecpa_work;
  const double L = std::log(R * T / V) - 1.0;
  for (int u = 0; u < nu; ++u) {
    double fn = 0.0, cu = 0.0;
    for (int s = 0; s < nc; ++s) {
      const double m = Mus(u, s);
      if (m == 0.0) continue;
      cu += m;
      fn += m * (std::log(e.sp_n[static_cast<size_t>(s)]) + 1.0);
    }
    const double nuu = e.u_n[static_cast<size_t>(u)];
    fn += (cu - 1.0) * L - (std::log(nuu) + 1.0);
    const double fvn = -(cu - 1.0) / V, ftn = (cu - 1.0) / T;
    if (add) {
      if (FN) FN[u] += fn;
      if (FVN) FVN[u] += fvn;
      if (FTN) FTN[u] += ftn;
    } else {
      if (FN) FN[u] = fn;
      if (FVN) FVN[u] = fvn;
      if (FTN) FTN[u] = ftn;
    }
  }
  if (!FNN) return;
  for (int v = 0; v < nu; ++v)
    for (int u = v; u < nu; ++u) {
      double x = 0.0;
      for (int s = 0; s < nc; ++s) {
        const double m = Mus(u, s) * Mus(v, s);
        if (m != 0.0) x += m / e.sp_n[static_cast<size_t>(s)];
      }
      if (u == v) x -= 1.0 / e.u_n[static_cast<size_t>(u)];
      if (add) {
        FNN[u + v * nu] += x;
        if (u != v) FNN[v + u * nu] += x;
      } else {
        FNN[u + v * nu] = x;
        FNN[v + u * nu] = x;
      }
    }
}

}  // namespace

int ecpa_helmholtz_core(int order, double T, double V, const double* n, double& F, double& FV, double& FT, double* FN,
                        double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN, double* aux) {
  const int nc = cpa_n_components;
  const int stage = order_stage(order);
  const CubicWork& w = cubic_work;
  const EcpaWork& e = ecpa_work;
  EcpaState st;
  if (!species_state(st, stage, T, V, n)) {
    fail(stage, nc, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
    if (aux) aux[frame::AUX_STPM - 1] = aux[frame::AUX_SRI - 1] = NaN;
    return 1;
  }
  const double nv = st.n_tot * st.invV;
  const double Zr = st.Zc - 1.0 + st.Za;
  FV = st.Fe_dV - nv * Zr;
  FVV = nv * (Zr * st.invV - (st.dZc + st.dZa)) + st.Fe_dVV;
  F = st.Fc + st.Fa + st.Fe;
  for (int i = 0; i < nc; ++i) {
    const size_t m = static_cast<size_t>(i);
    FN[i] = w.fc_n[m] + w.fa_n[m] + e.fe_dn[m];
  }
  if (aux) {
    aux[frame::AUX_STPM - 1] = st.eps;
    aux[frame::AUX_SRI - 1] = st.einf;
  }
  if (stage == 1) return 0;
  for (int i = 0; i < nc; ++i) {
    const size_t m = static_cast<size_t>(i);
    FVN[i] = w.fc_nv[m] + w.fa_nv[m] + e.fe_dvn[m];
  }
  for (int k = 0; k < nc * nc; ++k) {
    const size_t m = static_cast<size_t>(k);
    FNN[k] = w.fc_nn[m] + w.fa_nn[m] + e.fe_dnn[m];
  }
  if (stage == 2) return 0;
  FT = st.FcT + st.FaT + st.Fe_dT;
  FVT = st.FcTV + st.FaTV + st.Fe_dTV;
  FTT = st.FcTT + st.FaTT + st.Fe_dTT;
  for (int i = 0; i < nc; ++i) {
    const size_t m = static_cast<size_t>(i);
    FTN[i] = w.fc_tn[m] + w.fa_tn[m] + e.fe_dtn[m];
  }
  assoc_save_site_fractions();
  return 0;
}

int ecpa_helmholtz(int order, double T, double V, const double* n, double& F, double& FV, double& FT, double* FN,
                   double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN, double* aux) {
  const int nu = ecpa_n_user;
  const int stage = order_stage(order);
  EcpaWork& e = ecpa_work;
  double Nu = 0.0, Ns = 0.0;
  double sF = 0, sFV = 0, sFT = 0, sFVV = 0, sFVT = 0, sFTT = 0;
  if (!map_amounts(n, Nu, Ns) ||
      ecpa_helmholtz_core(order, T, V, e.sp_n.data(), sF, sFV, sFT, e.sp_fn.data(), sFVV, sFVT, sFTT,
                          e.sp_fvn.data(), e.sp_ftn.data(), e.sp_mat.data(), aux) != 0) {
    fail(stage, nu, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
    if (aux) aux[frame::AUX_STPM - 1] = aux[frame::AUX_SRI - 1] = NaN;
    return 1;
  }
  const IdealDifference d = ideal_difference(T, V, Nu, Ns);
  F = sF + d.F;
  FV = sFV + d.FV;
  FVV = sFVV + d.FVV;
  map_vector(e.sp_fn.data(), FN);
  if (stage >= 2) {
    map_vector(e.sp_fvn.data(), FVN);
    map_matrix(e.sp_mat.data(), FNN);
  }
  if (stage >= 3) {
    FT = sFT + d.FT;
    FVT = sFVT + d.FVT;
    FTT = sFTT + d.FTT;
    map_vector(e.sp_ftn.data(), FTN);
  }
  ideal_difference_vectors(T, V, FN, stage >= 2 ? FVN : nullptr, stage >= 3 ? FTN : nullptr,
                           stage >= 2 ? FNN : nullptr, true);
  return 0;
}

int ecpa_helmholtz_terms(double T, double V, const double* n, double* F, double* FV, double* FT, double* FN,
                         double* FVV, double* FVT, double* FTT, double* FVN, double* FTN, double* FNN) {
  const int nu = ecpa_n_user;
  const size_t snu = static_cast<size_t>(nu), snn = snu * snu;
  const CubicWork& w = cubic_work;
  EcpaWork& e = ecpa_work;
  double Nu = 0.0, Ns = 0.0;
  EcpaState st;
  const bool ok = map_amounts(n, Nu, Ns) && species_state(st, 3, T, V, e.sp_n.data());
  // Slot 5 is not used by this model: zero everywhere (NaN on failure).
  const double none = ok ? 0.0 : NaN;
  F[4] = FV[4] = FT[4] = FVV[4] = FVT[4] = FTT[4] = none;
  for (size_t u = 0; u < snu; ++u) FN[u + 4 * snu] = FVN[u + 4 * snu] = FTN[u + 4 * snu] = none;
  for (size_t k = 0; k < snn; ++k) FNN[k + 4 * snn] = none;
  if (!ok) {
    for (int t = 0; t < 4; ++t) {
      F[t] = FV[t] = FT[t] = FVV[t] = FVT[t] = FTT[t] = NaN;
      const size_t o = static_cast<size_t>(t) * snu;
      for (size_t u = 0; u < snu; ++u) FN[o + u] = FVN[o + u] = FTN[o + u] = NaN;
      for (size_t k = 0; k < snn; ++k) FNN[static_cast<size_t>(t) * snn + k] = NaN;
    }
    return 1;
  }
  const double nv = st.n_tot * st.invV;
  F[0] = st.Fc;
  F[1] = st.Fa;
  F[2] = st.Fe;
  FV[0] = -nv * (st.Zc - 1.0);
  FV[1] = -nv * st.Za;
  FV[2] = st.Fe_dV;
  FVV[0] = nv * ((st.Zc - 1.0) * st.invV - st.dZc);
  FVV[1] = nv * (st.Za * st.invV - st.dZa);
  FVV[2] = st.Fe_dVV;
  FT[0] = st.FcT;
  FT[1] = st.FaT;
  FT[2] = st.Fe_dT;
  FVT[0] = st.FcTV;
  FVT[1] = st.FaTV;
  FVT[2] = st.Fe_dTV;
  FTT[0] = st.FcTT;
  FTT[1] = st.FaTT;
  FTT[2] = st.Fe_dTT;
  const double* vn[3] = {w.fc_n.data(), w.fa_n.data(), e.fe_dn.data()};
  const double* vvn[3] = {w.fc_nv.data(), w.fa_nv.data(), e.fe_dvn.data()};
  const double* vtn[3] = {w.fc_tn.data(), w.fa_tn.data(), e.fe_dtn.data()};
  const double* vnn[3] = {w.fc_nn.data(), w.fa_nn.data(), e.fe_dnn.data()};
  for (int t = 0; t < 3; ++t) {
    const size_t o = static_cast<size_t>(t) * snu;
    map_vector(vn[t], FN + o);
    map_vector(vvn[t], FVN + o);
    map_vector(vtn[t], FTN + o);
    map_matrix(vnn[t], FNN + static_cast<size_t>(t) * snn);
  }
  const IdealDifference d = ideal_difference(T, V, Nu, Ns);
  F[3] = d.F;
  FV[3] = d.FV;
  FT[3] = d.FT;
  FVV[3] = d.FVV;
  FVT[3] = d.FVT;
  FTT[3] = d.FTT;
  ideal_difference_vectors(T, V, FN + 3 * snu, FVN + 3 * snu, FTN + 3 * snu, FNN + 3 * snn, false);
  return 0;
}

}  // namespace valdrin::cubic
