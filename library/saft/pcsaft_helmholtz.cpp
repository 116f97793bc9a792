// PC-SAFT residual Helmholtz energy A_res/(RT) at T, V and amounts with its
// derivatives in T (K), V (cm3) and the amounts: in total and per term.
#include <algorithm>

#include <limits>

#include "association_term.hpp"
#include "dispersion_term.hpp"
#include "frame/evaluation_checks.hpp"
#include "frame/helmholtz_dispatch.hpp"
#include "hard_chain.hpp"
#include "ion_terms.hpp"
#include "pcsaft_evaluation.hpp"
#include "pcsaft_family.hpp"
#include "segment_basis.hpp"
#include "site_fractions.hpp"

namespace valdrin::saft {

namespace {

constexpr DerivativeOrders FULL_ORDERS{2, 3};

// Orders 1 and below give F, FV, FVV and FN; 2 adds FVN and FNN; 3 and above
// everything.
DerivativeOrders orders_of_helmholtz(int order) {
  if (order <= 1) return {1, 0};
  if (order == 2) return {2, 0};
  return {2, 2};
}

// Every stage at (T, n, V'), the site fractions from a cold start. False when
// the state cannot be evaluated: T, V or the amounts not usable, a packing
// fraction not below 1 (the volume is not above the volume of the segments),
// or site fractions that could not be solved.
bool evaluate_stages(int nc, double T, double Vs, const double* n) {
  if (!frame::positive_finite(T) || !frame::positive_finite(Vs) || !frame::amounts_usable(nc, n)) return false;
  saft_temperature_stage(nc, T);
  saft_composition_stage(nc, n);
  if (!(saft_zeta[3] / Vs < 1.0)) return false;
  packing_fraction_terms(FULL_ORDERS, nc, Vs);
  saft_solve_site_fractions(FULL_ORDERS, nc, Vs, 0, 0.0);
  saft_site_jacobian_refresh(nc);
  return saft_site_count < 1 || saft_assoc_status >= 0;
}

// From (V', beta) derivatives to (V, T) derivatives.
void convert(int nc, double T, double& FV, double& FT, double& FVV, double& FVT, double& FTT, numerics::Vec FVN,
             numerics::Vec FTN) {
  const double T2 = T * T;
  FV /= R_GAS;
  FVV /= R_GAS_SQ;
  const double FTb = FT;
  FT = -FTb / T2;
  FVT = -FVT / (R_GAS * T2);
  FTT = FTT / (T2 * T2) - 2.0 * FT / T;
  for (int i = 1; i <= nc; ++i) {
    FVN(i) /= R_GAS;
    FTN(i) = -FTN(i) / T2;
  }
}

void mirror(int nc, numerics::Mat FNN) {
  for (int i = 1; i <= nc; ++i)
    for (int j = i + 1; j <= nc; ++j) FNN(j, i) = FNN(i, j);
}

}  // namespace

int pcsaft_helmholtz(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                     double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN,
                     const int32_t* ion_switch) {
  const DerivativeOrders o = orders_of_helmholtz(order);
  const double Vs = V / R_GAS;
  if (!evaluate_stages(nc, T, Vs, n)) {
    frame::helmholtz_failure(order, nc, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
    return 1;
  }

  // The sum of the terms goes straight to the outputs of the order; what the
  // terms form beyond it goes to the evaluator scratch.
  TermScratch& hc = evaluator_hc_scratch;
  TermScratch& as = evaluator_assoc_scratch;
  TermScratch& sum = evaluator_sum_scratch;
  numerics::Mat hcnn = numerics::col_major(hc.fnn.data(), nc);
  numerics::Mat asnn = numerics::col_major(as.fnn.data(), nc);
  double Fh, FVh, FVVh, FTh = 0, FVTh = 0, FTTh = 0;
  hard_chain_full(o, nc, n, T, Vs, Fh, FVh, FVVh, FTh, FVTh, FTTh, numerics::Vec(hc.fn.data()), hcnn,
                  numerics::Vec(hc.fvn.data()), numerics::Vec(hc.ftn.data()));
  double Fa, FVa, FVVa, FTa = 0, FVTa = 0, FTTa = 0;
  saft_assoc_full(o, nc, n, T, Vs, Fa, FVa, FVVa, FTa, FVTa, FTTa, numerics::Vec(as.fn.data()), asnn,
                  numerics::Vec(as.fvn.data()), numerics::Vec(as.ftn.data()));
  numerics::Vec fn(FN), fvn(order >= 2 ? FVN : sum.fvn.data()), ftn(order >= 3 ? FTN : sum.ftn.data());
  numerics::Mat fnn = numerics::col_major(order >= 2 ? FNN : sum.fnn.data(), nc);
  double sF = 0, sFV = 0, sFVV = 0, sFT = 0, sFVT = 0, sFTT = 0;
  dispersion_full(o, nc, n, T, Vs, sF, sFV, sFVV, sFT, sFVT, sFTT, fn, fvn, fnn, ftn);
  if (ions_requested(ion_switch)) {
    TermScratch& is = evaluator_ion_scratch;
    double Fi, FVi, FVVi, FTi, FVTi, FTTi;
    ion_terms_full(o, nc, n, T, Vs, Fi, FVi, FVVi, FTi, FVTi, FTTi, numerics::Vec(is.fn.data()),
                   numerics::col_major(is.fnn.data(), nc), numerics::Vec(is.fvn.data()),
                   numerics::Vec(is.ftn.data()), saft_assoc_full_formed_site_derivatives(o));
    add_term(o, nc, Fi, FVi, FVVi, FTi, FVTi, FTTi, is, sF, sFV, sFVV, sFT, sFVT, sFTT, fn, fvn, ftn, fnn);
  }

  sF += Fh + Fa;
  sFV += FVh + FVa;
  sFVV += FVVh + FVVa;
  for (int i = 1; i <= nc; ++i) {
    fn(i) += hc.fn[i - 1] + as.fn[i - 1];
    fvn(i) += hc.fvn[i - 1] + as.fvn[i - 1];
  }
  if (o.temperature_order >= 1) {
    sFT += FTh + FTa;
    sFVT += FVTh + FVTa;
    for (int i = 1; i <= nc; ++i) ftn(i) += hc.ftn[i - 1] + as.ftn[i - 1];
  }
  if (o.temperature_order >= 2) sFTT += FTTh + FTTa;
  if (o.composition_order >= 2) {
    for (int i = 1; i <= nc; ++i)
      for (int j = 1; j <= i; ++j) fnn(j, i) += hcnn(j, i) + asnn(j, i);
    mirror(nc, fnn);
  }
  convert(nc, T, sFV, sFT, sFVV, sFVT, sFTT, fvn, ftn);

  F = sF;
  FV = sFV;
  FVV = sFVV;
  if (order >= 3) {
    FT = sFT;
    FVT = sFVT;
    FTT = sFTT;
  }
  return 0;
}

int pcsaft_helmholtz_terms(int nc, double T, double V, const double* n, double* F, double* FV, double* FT,
                           double* FN, double* FVV, double* FVT, double* FTT, double* FVN, double* FTN, double* FNN,
                           const int32_t* ion_switch) {
  const double Vs = V / R_GAS;
  const std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(nc) * nc;
  if (!evaluate_stages(nc, T, Vs, n)) {
    // Slots 1 to 4 are this routine's (see slot 5 below).
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double* a : {F, FV, FT, FVV, FVT, FTT}) std::fill_n(a, 4, nan);
    for (double* a : {FN, FVN, FTN}) std::fill_n(a, 4 * nc, nan);
    std::fill_n(FNN, 4 * nn, nan);
    return 1;
  }
  auto slot_vec = [nc](double* base, int slot) { return numerics::Vec(base + static_cast<std::ptrdiff_t>(slot) * nc); };
  auto slot_mat = [nc, nn](double* base, int slot) { return numerics::col_major(base + slot * nn, nc); };

  hard_chain_full(FULL_ORDERS, nc, n, T, Vs, F[0], FV[0], FVV[0], FT[0], FVT[0], FTT[0], slot_vec(FN, 0),
                  slot_mat(FNN, 0), slot_vec(FVN, 0), slot_vec(FTN, 0));
  saft_assoc_full(FULL_ORDERS, nc, n, T, Vs, F[2], FV[2], FVV[2], FT[2], FVT[2], FTT[2], slot_vec(FN, 2),
                  slot_mat(FNN, 2), slot_vec(FVN, 2), slot_vec(FTN, 2));
  dispersion_full(FULL_ORDERS, nc, n, T, Vs, F[1], FV[1], FVV[1], FT[1], FVT[1], FTT[1], slot_vec(FN, 1),
                  slot_vec(FVN, 1), slot_mat(FNN, 1), slot_vec(FTN, 1));
  // Slot 4 holds the ion terms of ePC-SAFT when the ion switch is on;
  // without them it is zero. Slot 5 is not written here: PC-SAFT has no term
  // for it (its family row clears it), and ePC-SAFT puts the difference of
  // the ideal gases of species and user components there.
  if (ions_requested(ion_switch)) {
    ion_terms_full(FULL_ORDERS, nc, n, T, Vs, F[3], FV[3], FVV[3], FT[3], FVT[3], FTT[3], slot_vec(FN, 3),
                   slot_mat(FNN, 3), slot_vec(FVN, 3), slot_vec(FTN, 3),
                   saft_assoc_full_formed_site_derivatives(FULL_ORDERS));
  } else {
    F[3] = FV[3] = FVV[3] = FT[3] = FVT[3] = FTT[3] = 0.0;
    std::fill_n(FN + 3 * nc, nc, 0.0);
    std::fill_n(FVN + 3 * nc, nc, 0.0);
    std::fill_n(FTN + 3 * nc, nc, 0.0);
    std::fill_n(FNN + 3 * nn, nn, 0.0);
  }

  for (int s = 0; s < 4; ++s) {
    convert(nc, T, FV[s], FT[s], FVV[s], FVT[s], FTT[s], slot_vec(FVN, s), slot_vec(FTN, s));
    mirror(nc, slot_mat(FNN, s));
  }
  return 0;
}

int pcsaft_family_site_count() { return saft_site_count; }

void pcsaft_family_site(int k, int32_t& component, int32_t& sign, double& fraction) {
  const std::size_t u = static_cast<std::size_t>(k);
  component = saft_site_component[u];
  sign = saft_site_sign[u];
  fraction = saft_site_fractions[u];
}

void pcsaft_family_fugacity(int jobtype, int reqph, int mode, int nc, double T, double P, const double* n,
                            int32_t& retroot, double& Z, double* lnphi, double* dlnphidn, double* dlnphidT,
                            double* dlnphidP, double* aux) {
  pcsaft_fugacity(jobtype, reqph, mode, nc, T, P, n, retroot, Z, lnphi, dlnphidn, dlnphidT, dlnphidP, aux);
}

int pcsaft_family_helmholtz(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                            double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN,
                            double* /*aux*/) {
  return pcsaft_helmholtz(order, nc, T, V, n, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
}

int pcsaft_family_helmholtz_terms(int nc, double T, double V, const double* n, double* F, double* FV, double* FT,
                                  double* FN, double* FVV, double* FVT, double* FTT, double* FVN, double* FTN,
                                  double* FNN) {
  const int status = pcsaft_helmholtz_terms(nc, T, V, n, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
  // PC-SAFT has no term for slot 5: 0, or NaN with the others on a failure.
  const double v = status == 0 ? 0.0 : std::numeric_limits<double>::quiet_NaN();
  const std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(nc) * nc;
  F[4] = FV[4] = FVV[4] = FT[4] = FVT[4] = FTT[4] = v;
  std::fill_n(FN + 4 * nc, nc, v);
  std::fill_n(FVN + 4 * nc, nc, v);
  std::fill_n(FTN + 4 * nc, nc, v);
  std::fill_n(FNN + 4 * nn, nn, v);
  return status;
}

}  // namespace valdrin::saft
