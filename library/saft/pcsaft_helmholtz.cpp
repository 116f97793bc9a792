// PC-SAFT residual Helmholtz energy A_res/(RT) at T, V and amounts with its
// derivatives in T (K), V (cm3) and the amounts: in total and per term.
#include <algorithm>

#include "association_term.hpp"
#include "dispersion_term.hpp"
#include "hard_chain.hpp"
#include "ion_terms.hpp"
#include "pcsaft_evaluation.hpp"
#include "pcsaft_family.hpp"
#include "segment_basis.hpp"
#include "site_fractions.hpp"

namespace valdrin::saft {

namespace {

constexpr DerivativeOrders FULL_ORDERS{2, 3};

DerivativeOrders orders_of_helmholtz(int order) {
  if (order <= 0) return {0, 0};
  if (order == 1) return {1, 0};
  if (order == 2) return {2, 0};
  return {2, 2};
}

// Every stage at (T, n, V'), the site fractions from a cold start.
void evaluate_stages(int nc, double T, double Vs, const double* n) {
  saft_temperature_stage(nc, T);
  saft_composition_stage(nc, n);
  packing_fraction_terms(FULL_ORDERS, nc, Vs);
  saft_solve_site_fractions(FULL_ORDERS, nc, Vs, 0, 0.0);
  saft_site_jacobian_refresh(nc);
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

void pcsaft_helmholtz(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                      double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN,
                      const int32_t* ion_switch) {
  const DerivativeOrders o = orders_of_helmholtz(order);
  const double Vs = V / R_GAS;
  evaluate_stages(nc, T, Vs, n);

  TermScratch& hc = evaluator_hc_scratch;
  TermScratch& as = evaluator_assoc_scratch;
  numerics::Mat hcnn = numerics::col_major(hc.fnn.data(), nc);
  numerics::Mat asnn = numerics::col_major(as.fnn.data(), nc);
  double Fh, FVh, FVVh, FTh = 0, FVTh = 0, FTTh = 0;
  hard_chain_full(o, nc, n, T, Vs, Fh, FVh, FVVh, FTh, FVTh, FTTh, numerics::Vec(hc.fn.data()), hcnn,
                  numerics::Vec(hc.fvn.data()), numerics::Vec(hc.ftn.data()));
  double Fa, FVa, FVVa, FTa = 0, FVTa = 0, FTTa = 0;
  saft_assoc_full(o, nc, n, T, Vs, Fa, FVa, FVVa, FTa, FVTa, FTTa, numerics::Vec(as.fn.data()), asnn,
                  numerics::Vec(as.fvn.data()), numerics::Vec(as.ftn.data()));
  numerics::Vec fn(FN), fvn(FVN), ftn(FTN);
  numerics::Mat fnn = numerics::col_major(FNN, nc);
  FT = FVT = FTT = 0.0;
  dispersion_full(o, nc, n, T, Vs, F, FV, FVV, FT, FVT, FTT, fn, fvn, fnn, ftn);
  if (ions_requested(ion_switch)) {
    TermScratch& is = evaluator_ion_scratch;
    double Fi, FVi, FVVi, FTi, FVTi, FTTi;
    ion_terms_full(o, nc, n, T, Vs, Fi, FVi, FVVi, FTi, FVTi, FTTi, numerics::Vec(is.fn.data()),
                   numerics::col_major(is.fnn.data(), nc), numerics::Vec(is.fvn.data()),
                   numerics::Vec(is.ftn.data()));
    add_term(o, nc, Fi, FVi, FVVi, FTi, FVTi, FTTi, is, F, FV, FVV, FT, FVT, FTT, fn, fvn, ftn, fnn);
  }

  F += Fh + Fa;
  FV += FVh + FVa;
  FVV += FVVh + FVVa;
  for (int i = 1; i <= nc; ++i) {
    fn(i) += hc.fn[i - 1] + as.fn[i - 1];
    fvn(i) += hc.fvn[i - 1] + as.fvn[i - 1];
  }
  if (o.temperature_order >= 1) {
    FT += FTh + FTa;
    FVT += FVTh + FVTa;
    for (int i = 1; i <= nc; ++i) ftn(i) += hc.ftn[i - 1] + as.ftn[i - 1];
  }
  if (o.temperature_order >= 2) FTT += FTTh + FTTa;
  if (o.composition_order >= 2) {
    for (int i = 1; i <= nc; ++i)
      for (int j = 1; j <= i; ++j) fnn(j, i) += hcnn(j, i) + asnn(j, i);
    mirror(nc, fnn);
  }
  if (o.temperature_order < 1) {
    for (int i = 1; i <= nc; ++i) ftn(i) = 0.0;
  }
  convert(nc, T, FV, FT, FVV, FVT, FTT, fvn, ftn);
}

void pcsaft_helmholtz_terms(int nc, double T, double V, const double* n, double* F, double* FV, double* FT,
                            double* FN, double* FVV, double* FVT, double* FTT, double* FVN, double* FTN,
                            double* FNN, const int32_t* ion_switch) {
  const double Vs = V / R_GAS;
  evaluate_stages(nc, T, Vs, n);
  const std::ptrdiff_t nn = static_cast<std::ptrdiff_t>(nc) * nc;
  auto slot_vec = [nc](double* base, int slot) { return numerics::Vec(base + static_cast<std::ptrdiff_t>(slot) * nc); };
  auto slot_mat = [nc, nn](double* base, int slot) { return numerics::col_major(base + slot * nn, nc); };

  hard_chain_full(FULL_ORDERS, nc, n, T, Vs, F[0], FV[0], FVV[0], FT[0], FVT[0], FTT[0], slot_vec(FN, 0),
                  slot_mat(FNN, 0), slot_vec(FVN, 0), slot_vec(FTN, 0));
  saft_assoc_full(FULL_ORDERS, nc, n, T, Vs, F[2], FV[2], FVV[2], FT[2], FVT[2], FTT[2], slot_vec(FN, 2),
                  slot_mat(FNN, 2), slot_vec(FVN, 2), slot_vec(FTN, 2));
  dispersion_full(FULL_ORDERS, nc, n, T, Vs, F[1], FV[1], FVV[1], FT[1], FVT[1], FTT[1], slot_vec(FN, 1),
                  slot_vec(FVN, 1), slot_mat(FNN, 1), slot_vec(FTN, 1));
  // Slot 4 holds the ion terms of ePC-SAFT when the ion switch is on;
  // without them it is zero.
  if (ions_requested(ion_switch)) {
    ion_terms_full(FULL_ORDERS, nc, n, T, Vs, F[3], FV[3], FVV[3], FT[3], FVT[3], FTT[3], slot_vec(FN, 3),
                   slot_mat(FNN, 3), slot_vec(FVN, 3), slot_vec(FTN, 3));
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
}

}  // namespace valdrin::saft
