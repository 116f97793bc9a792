/*
 * Evaluates the active model's residual Helmholtz energy at temperature, volume and amounts, and
 * builds the totals, fugacities, per-term splits and site fractions on top of it. eos_helmholtz
 * selects the family from model_id and hides its volume unit, so its callers work in cm3. The
 * total and fugacity routines add the ideal-gas part to that residual, using the work arrays of
 * dispatch_scratch for the pieces the caller does not receive. Site fractions are copied out of
 * the family's own arrays, so an evaluation of the state has to run before the copy.
 */
#include "helmholtz_dispatch.hpp"

#include <cmath>

#include "cubic/cubic_family.hpp"
#include "dispatch_scratch.hpp"
#include "frame_state.hpp"
#include "fugacity_dispatch.hpp"
#include "saft/pcsaft_family.hpp"
#include "text_channels.hpp"

namespace valdrin::frame {

namespace {

// Ideal-gas part; FVT is left to the caller.
void ideal_part(int nc, double T, double V, const double* n, double& F, double& FV, double& FT, double* FN,
                double& FVV, double& FTT, double* FVN, double* FTN, double* FNN) {
  // With R in cm3 bar/(mol K), n_i RT/V is the ideal partial pressure in bar, so the logarithm is
  // that of a pressure in bar. One mole in a volume numerically equal to rt gives L = 0, hence F =
  // -1 and FN = 0.
  const double rt = R_CM3_BAR * T;
  double total = 0.0;
  F = 0.0;
  for (int i = 0; i < nc; ++i) {
    // A zero amount would send the logarithm to minus infinity; L = 0 keeps F and FN finite, and
    // the term n(L - 1) is then zero.
    const double L = n[i] > 0 ? std::log(n[i] * rt / V) : 0.0;
    total += n[i];
    F += n[i] * (L - 1.0);
    FN[i] = L;
    FVN[i] = -1.0 / V;
    FTN[i] = 1.0 / T;
    for (int j = 0; j < nc; ++j) FNN[i + j * nc] = 0.0;
    FNN[i + i * nc] = 1.0 / n[i];
  }
  // These follow from F = sum n_i (ln(n_i RT/V) - 1): V and T enter only through the logarithm, so
  // each derivative depends on the total amount alone and the mixed V-T derivative vanishes.
  FV = -total / V;
  FVV = total / (V * V);
  FT = total / T;
  FTT = -total / (T * T);
}

// Status of an evaluation from its Helmholtz energy: the cubic family marks
// a state outside its domain with a huge sentinel.
int evaluated(double F) { return std::isfinite(F) && std::fabs(F) < 1e29 ? 0 : 1; }

}  // namespace

// The residual comes straight from the family's routine. The SAFT families take V in cm3 as it
// stands; the cubic ones take m3, so their volume derivatives are scaled back afterwards. The
// status is judged from F, except for the electrolyte SAFT model, which reports its own.
int eos_helmholtz(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                  double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN,
                  double* aux) {
  switch (model_id) {
    case MODEL_PCSAFT:
      saft::pcsaft_helmholtz(order, nc, T, V, n, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
      return evaluated(F);
    case MODEL_EPCSAFT:
      return saft::epcsaft_helmholtz(order, nc, T, V, n, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN, aux);
    default:
      if (model_id == MODEL_ECPA)
        cubic::ecpa_helmholtz(order, T, V * 1e-6, n, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN, aux);
      else
        cubic::cubic_helmholtz(order, T, V * 1e-6, n, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
      // Per m3 becomes per cm3: one factor 1e-6 for each differentiation by V, so FVV takes 1e-12.
      // F, FT, FTT, FN, FTN and FNN hold no volume derivative and stay as they are.
      FV *= 1e-6;
      FVT *= 1e-6;
      FVV *= 1e-12;
      for (int i = 0; i < nc; ++i) FVN[i] *= 1e-6;
      return evaluated(F);
  }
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
  // The ideal part goes directly into the caller's outputs and the residual into scratch, so the
  // sums below need no further copy.
  ideal_part(nc, T, V, n, F, FV, FT, FN, FVV, FTT, FVN, FTN, FNN);
  DispatchScratch s = dispatch_scratch(nc);
  double rF = 0, rFV = 0, rFT = 0, rFVV = 0, rFVT = 0, rFTT = 0;
  const int status = eos_helmholtz(order, nc, T, V, n, rF, rFV, rFT, s.v[0], rFVV, rFVT, rFTT, s.v[1], s.v[2], s.m);
  F += rF;
  FV += rFV;
  FT += rFT;
  FVV += rFVV;
  // Assigned, not added: ideal_part never writes FVT, so the caller's variable holds nothing to
  // add to.
  FVT = rFVT;
  FTT += rFTT;
  for (int i = 0; i < nc; ++i) {
    FN[i] += s.v[0][i];
    FVN[i] += s.v[1][i];
    FTN[i] += s.v[2][i];
  }
  for (int k = 0; k < nc * nc; ++k) FNN[k] += s.m[k];
  return status;
}

int eos_tv_fugacity(int flag, int nc, double T, double V, const double* n, double& p_rt, double* lnf,
                    double* dlnfdn) {
  // The flag maps to a Helmholtz order: below 1 gives order 1, anything else order 2, the lowest
  // that has FNN. Temperature derivatives are not requested.
  const int order = flag < 1 ? 1 : 2;
  if (order == 1)
    ++tv_eval_count_0;
  else
    ++tv_eval_count_1;
  DispatchScratch s = dispatch_scratch(nc);
  double F = 0, FV = 0, FT = 0, FVV = 0, FVT = 0, FTT = 0;
  const int status = eos_helmholtz(order, nc, T, V, n, F, FV, FT, s.v[0], FVV, FVT, FTT, s.v[1], s.v[2], dlnfdn);
  const double rt = R_CM3_BAR * T;
  double total = 0.0;
  for (int i = 0; i < nc; ++i) {
    total += n[i];
    // ln f_i is the n_i derivative of the total Helmholtz energy, ideal logarithm plus residual
    // FN. Its own n_j derivative is therefore the residual FNN, already in dlnfdn, plus 1/n_i on
    // the diagonal.
    lnf[i] = (n[i] > 0 ? std::log(n[i] * rt / V) : 0.0) + s.v[0][i];
    dlnfdn[i + i * nc] += 1.0 / n[i];
  }
  // P/(RT) is minus the V derivative of the total: the ideal part gives total/V, the residual part
  // -FV.
  p_rt = total / V - FV;
  return status;
}

int eos_helmholtz_terms(int nc, double T, double V, const double* n, double* F, double* FV, double* FT, double* FN,
                        double* FVV, double* FVT, double* FTT, double* FVN, double* FTN, double* FNN) {
  switch (model_id) {
    case MODEL_PCSAFT:
      saft::pcsaft_helmholtz_terms(nc, T, V, n, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
      return evaluated(F[0]);
    case MODEL_EPCSAFT:
      return saft::epcsaft_helmholtz_terms(nc, T, V, n, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
    default:
      if (model_id == MODEL_ECPA)
        cubic::ecpa_helmholtz_terms(T, V * 1e-6, n, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
      else
        cubic::cubic_helmholtz_terms(T, V * 1e-6, n, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
      // Scales each of the five term slots as eos_helmholtz scales its single set. FVN is one
      // block of nc x 5 values, hence the flat loop.
      for (int t = 0; t < 5; ++t) {
        FV[t] *= 1e-6;
        FVT[t] *= 1e-6;
        FVV[t] *= 1e-12;
      }
      for (int k = 0; k < nc * 5; ++k) FVN[k] *= 1e-6;
      return evaluated(F[0]);
  }
}

int site_fractions(int nc, double T, double P_or_V, const double* n, int32_t* comp_idx, int32_t* site_sign,
                   double* site_frac, const int32_t* reqph) {
  // 1.0 means that no site is bonded; it stands until the copy below replaces it.
  for (int k = 0; k < n_sites; ++k) site_frac[k] = 1.0;
  DispatchScratch s = dispatch_scratch(nc);
  int status = 0;
  // The presence of reqph decides how P_or_V is read. Only the site fractions matter here, so the
  // other results go to scratch and are dropped.
  if (reqph) {
    int32_t retroot = 0;
    double Z = 0.0;
    const int32_t mode = 0;
    eos_fugacity(5, *reqph, nc, T, P_or_V, n, retroot, Z, s.v[0], s.m, s.v[1], s.v[2], s.aux, &mode);
    status = retroot == 0 ? 1 : 0;
  } else {
    double F = 0, FV = 0, FT = 0, FVV = 0, FVT = 0, FTT = 0;
    status = eos_helmholtz(5, nc, T, P_or_V, n, F, FV, FT, s.v[0], FVV, FVT, FTT, s.v[1], s.v[2], s.m);
  }
  if (n_sites <= 0) return status;
  const bool saft_family = model_id == MODEL_PCSAFT || model_id == MODEL_EPCSAFT;
  for (int k = 0; k < n_sites; ++k) {
    const size_t u = static_cast<size_t>(k);
    if (saft_family) {
      comp_idx[k] = saft::saft_site_component[u];
      site_sign[k] = saft::saft_site_sign[u];
      site_frac[k] = saft::saft_site_fractions[u];
    } else {
      comp_idx[k] = cubic::site_component[u];
      site_sign[k] = cubic::site_sign[u];
      site_frac[k] = cubic::site_fractions_last[u];
    }
  }
  return status;
}

// At T = tc the second term is zero and lnK is ln(pc/P); with omega = 0, T = tc/2 and P = pc it is
// 5.373 (1 - 2) = -5.373. Component records count from 1, lnK from 0.
void wilson_lnk(double T, double P, int nc, double* lnK) {
  for (int i = 1; i <= nc; ++i) {
    const ComponentRecord& r = component(i);
    lnK[i - 1] = std::log(r.pc / P) + 5.373 * (1.0 + r.omega) * (1.0 - r.tc / T);
  }
}

}  // namespace valdrin::frame
