#include "helmholtz_dispatch.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "aux_slots.hpp"
#include "dispatch_scratch.hpp"
#include "evaluation_checks.hpp"
#include "frame_state.hpp"
#include "fugacity_dispatch.hpp"
#include "model_families.hpp"

namespace valdrin::frame {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void fill(double* a, int count, double value) {
  if (a)
    for (int k = 0; k < count; ++k) a[k] = value;
}

// Ideal-gas part; FVT (zero) is left to the caller.
void ideal_part(int nc, double T, double V, const double* n, double& F, double& FV, double& FT, double* FN,
                double& FVV, double& FTT, double* FVN, double* FTN, double* FNN) {
  const double rt = R_CM3_BAR * T;
  double total = 0.0;
  F = 0.0;
  for (int i = 0; i < nc; ++i) {
    const double L = n[i] > 0 ? std::log(n[i] * rt / V) : 0.0;
    total += n[i];
    F += n[i] * (L - 1.0);
    FN[i] = L;
    FVN[i] = -1.0 / V;
    FTN[i] = 1.0 / T;
    for (int j = 0; j < nc; ++j) FNN[i + j * nc] = 0.0;
    FNN[i + i * nc] = 1.0 / n[i];
  }
  FV = -total / V;
  FVV = total / (V * V);
  FT = total / T;
  FTT = -total / (T * T);
}

// The shape of a call at (T, V, n) is checked here, the state by the family,
// which refuses what it cannot evaluate: the amounts as the family takes
// them, or null.
const double* accepted_amounts(int nc, const double* n) {
  if (model_ready != 1 || nc != composition_length()) return nullptr;
  // The work storage holds the amounts vector once the model is set up.
  return amounts_for_family(nc, n, dispatch_buffer.data() + dispatch_amounts_offset(nc));
}

}  // namespace

void helmholtz_failure(int order, int nc, double& F, double& FV, double& FT, double* FN, double& FVV, double& FVT,
                       double& FTT, double* FVN, double* FTN, double* FNN) {
  const int m = nc > 0 ? nc : 0;
  F = FV = FVV = kNaN;
  fill(FN, m, kNaN);
  if (order >= 2) {
    fill(FVN, m, kNaN);
    fill(FNN, m * m, kNaN);
  }
  if (order >= 3) {
    FT = FVT = FTT = kNaN;
    fill(FTN, m, kNaN);
  }
}

void helmholtz_terms_failure(int nc, double* F, double* FV, double* FT, double* FN, double* FVV, double* FVT,
                             double* FTT, double* FVN, double* FTN, double* FNN) {
  const int m = nc > 0 ? nc : 0;
  for (double* a : {F, FV, FT, FVV, FVT, FTT}) fill(a, 5, kNaN);
  for (double* a : {FN, FVN, FTN}) fill(a, 5 * m, kNaN);
  fill(FNN, 5 * m * m, kNaN);
}

int eos_helmholtz(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                  double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN,
                  double* aux) {
  const double* amounts = accepted_amounts(nc, n);
  const int status = amounts ? active_family().helmholtz(order, nc, T, V, amounts, F, FV, FT, FN, FVV, FVT, FTT, FVN,
                                                         FTN, FNN, aux)
                             : HELMHOLTZ_REFUSED;
  if (status != 0) {
    helmholtz_failure(order, nc, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
    if (aux) aux[AUX_STPM - 1] = aux[AUX_SRI - 1] = kNaN;
  }
  return status;
}

void ideal_gas_helmholtz(int nc, double T, double V, const double* n, double& F, double& FV, double& FT, double* FN,
                         double& FVV, double& /*FVT*/, double& FTT, double* FVN, double* FTN, double* FNN) {
  ideal_part(nc, T, V, n, F, FV, FT, FN, FVV, FTT, FVN, FTN, FNN);
}

int eos_helmholtz_total(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                        double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN) {
  if (order == 1)
    ++tv_eval_count_0;
  else
    ++tv_eval_count_1;
  const int status = eos_helmholtz(order, nc, T, V, n, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
  if (status != 0) return status;
  // The ideal-gas part added to what the order wrote (its FVT is zero).
  const double* a = amounts_for_family(nc, n, dispatch_scratch(nc).amounts);
  const double rt = R_CM3_BAR * T;
  double total = 0.0;
  for (int i = 0; i < nc; ++i) {
    const double L = a[i] > 0 ? std::log(a[i] * rt / V) : 0.0;
    total += a[i];
    F += a[i] * (L - 1.0);
    FN[i] += L;
  }
  FV -= total / V;
  FVV += total / (V * V);
  if (order >= 2)
    for (int i = 0; i < nc; ++i) {
      FVN[i] -= 1.0 / V;
      FNN[i + i * nc] += 1.0 / a[i];
    }
  if (order >= 3) {
    FT += total / T;
    FTT -= total / (T * T);
    for (int i = 0; i < nc; ++i) FTN[i] += 1.0 / T;
  }
  return 0;
}

int eos_tv_fugacity(int flag, int nc, double T, double V, const double* n, double& p_rt, double* lnf,
                    double* dlnfdn) {
  const int order = flag < 1 ? 1 : 2;
  if (order == 1)
    ++tv_eval_count_0;
  else
    ++tv_eval_count_1;
  DispatchScratch s = dispatch_scratch(nc);
  double F = 0, FV = 0, FT = 0, FVV = 0, FVT = 0, FTT = 0;
  double* fnn = order >= 2 ? dlnfdn : nullptr;
  const int status = eos_helmholtz(order, nc, T, V, n, F, FV, FT, s.v[0], FVV, FVT, FTT, s.v[1], s.v[2], fnn);
  if (status != 0) {
    p_rt = kNaN;
    fill(lnf, nc, kNaN);
    fill(fnn, nc * nc, kNaN);
    return status;
  }
  const double* a = amounts_for_family(nc, n, s.amounts);
  const double rt = R_CM3_BAR * T;
  double total = 0.0;
  for (int i = 0; i < nc; ++i) {
    total += a[i];
    lnf[i] = (a[i] > 0 ? std::log(a[i] * rt / V) : 0.0) + s.v[0][i];
    if (fnn) fnn[i + i * nc] += 1.0 / a[i];
  }
  p_rt = total / V - FV;
  return 0;
}

int eos_helmholtz_terms(int nc, double T, double V, const double* n, double* F, double* FV, double* FT, double* FN,
                        double* FVV, double* FVT, double* FTT, double* FVN, double* FTN, double* FNN) {
  const double* amounts = accepted_amounts(nc, n);
  const int status =
      amounts ? active_family().helmholtz_terms(nc, T, V, amounts, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN)
              : HELMHOLTZ_REFUSED;
  if (status != 0) helmholtz_terms_failure(nc, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
  return status;
}

int site_fractions(int nc, double T, double P_or_V, const double* n, int32_t* comp_idx, int32_t* site_sign,
                   double* site_frac, const int32_t* reqph) {
  DispatchScratch s = dispatch_scratch(nc);
  int status = 0;
  if (reqph) {
    int32_t retroot = 0;
    double Z = 0.0;
    const int32_t mode = 0;
    eos_fugacity(5, *reqph, nc, T, P_or_V, n, retroot, Z, s.v[0], s.m, s.v[1], s.v[2], s.aux, &mode);
    status = retroot == 0 ? HELMHOLTZ_REFUSED : 0;
  } else {
    double F = 0, FV = 0, FT = 0, FVV = 0, FVT = 0, FTT = 0;
    status = eos_helmholtz(3, nc, T, P_or_V, n, F, FV, FT, s.v[0], FVV, FVT, FTT, s.v[1], s.v[2], s.m);
  }
  const ModelFamily& family = active_family();
  for (int k = 0; k < n_sites; ++k) {
    int32_t c = 0, sign = 0;
    double x = kNaN;
    if (model_ready == 1) family.site(k, c, sign, x);
    comp_idx[k] = c;
    site_sign[k] = sign;
    site_frac[k] = status == 0 ? x : kNaN;
  }
  return status;
}

void wilson_lnk(double T, double P, int nc, double* lnK) {
  auto wilson = [T, P](const ComponentRecord& r) {
    return std::log(r.pc / P) + 5.373 * (1.0 + r.omega) * (1.0 - r.tc / T);
  };
  if (!active_family().user_level) {
    for (int i = 1; i <= nc; ++i) lnK[i - 1] = wilson(component(i));
    return;
  }
  // User-level components: a neutral one takes the record of its species; a
  // salt (made of ions) is not volatile, and its ln K keeps it in the liquid.
  for (int u = 1; u <= nc; ++u) {
    int species = 0;
    bool salt = false;
    for (int s = 1; s <= n_components; ++s) {
      if (user_species_coefficient(u, s) == 0.0) continue;
      if (species == 0) species = s;
      if (std::abs(component(s).charge) >= 1e-30) salt = true;
    }
    lnK[u - 1] = salt ? SALT_WILSON_LNK : species > 0 ? wilson(component(species)) : kNaN;
  }
}

}  // namespace valdrin::frame
