// PC-SAFT fugacity evaluator at T, P and amounts: density root, compressibility
// factor, ln phi with its composition, pressure and temperature derivatives,
// and the residual properties.
#include <cmath>

#include "association_sites.hpp"
#include "association_term.hpp"
#include "dispersion_term.hpp"
#include "frame/aux_slots.hpp"
#include "frame/evaluation_checks.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "hard_chain.hpp"
#include "ion_terms.hpp"
#include "pcsaft_evaluation.hpp"
#include "pcsaft_family.hpp"
#include "permittivity/permittivity_state.hpp"
#include "segment_basis.hpp"
#include "site_fraction_derivatives.hpp"
#include "site_fractions.hpp"

namespace valdrin::saft {

namespace {

DerivativeOrders orders_of_jobtype(int jobtype) {
  if (jobtype <= 0) return {0, 0};
  if (jobtype <= 2) return {1, 0};
  if (jobtype == 3) return {2, 0};
  if (jobtype == 4) return {2, 1};
  if (jobtype == 5) return {2, 2};
  return {2, 3};
}

numerics::Mat scratch_matrix(TermScratch& s, int nc) { return numerics::col_major(s.fnn.data(), nc); }

}  // namespace

void add_term(DerivativeOrders o, int nc, double F1, double FV1, double FVV1, double FT1, double FVT1, double FTT1,
              const TermScratch& t, double& F, double& FV, double& FVV, double& FT, double& FVT, double& FTT,
              numerics::Vec FN, numerics::Vec FVN, numerics::Vec FTN, numerics::Mat FNN) {
  F += F1;
  FV += FV1;
  FVV += FVV1;
  for (int i = 1; i <= nc; ++i) {
    FN(i) += t.fn[static_cast<std::size_t>(i - 1)];
    FVN(i) += t.fvn[static_cast<std::size_t>(i - 1)];
  }
  if (o.temperature_order >= 1) {
    FT += FT1;
    FVT += FVT1;
    for (int i = 1; i <= nc; ++i) FTN(i) += t.ftn[static_cast<std::size_t>(i - 1)];
  }
  if (o.temperature_order >= 2) FTT += FTT1;
  if (o.composition_order >= 2)
    for (int i = 1; i <= nc; ++i)
      for (int j = 1; j <= i; ++j) FNN(j, i) += t.fnn[species_pair_index(j, i, nc)];
}

namespace {

}  // namespace

void saft_temperature_stage(int nc, double T) {
  segment_temperature_terms(nc, T);
  dispersion_temperature_terms(nc, T);
  saft_assoc_temperature_terms(nc, T);
}

void saft_composition_stage(int nc, const double* n) {
  segment_composition_sums(nc, n);
  dispersion_composition_terms(nc, n);
  saft_assoc_composition_terms(nc, n);
}

void pcsaft_derivatives(DerivativeOrders o, int nc, double T, double Vs, const double* n, double& F, double& FV,
                        double& FT, numerics::Vec FN, double& FVV, double& FVT, double& FTT, numerics::Vec FVN,
                        numerics::Vec FTN, numerics::Mat FNN, const int32_t* ion_switch, bool volume_derivatives) {
  TermScratch& hc = evaluator_hc_scratch;
  TermScratch& as = evaluator_assoc_scratch;
  double Fh, FVh, FVVh, FTh, FVTh, FTTh;
  hard_chain_full(o, nc, n, T, Vs, Fh, FVh, FVVh, FTh, FVTh, FTTh, numerics::Vec(hc.fn.data()),
                  scratch_matrix(hc, nc), numerics::Vec(hc.fvn.data()), numerics::Vec(hc.ftn.data()));
  double Fa, FVa, FVVa, FTa = 0, FVTa = 0, FTTa = 0;
  saft_assoc_full(o, nc, n, T, Vs, Fa, FVa, FVVa, FTa, FVTa, FTTa, numerics::Vec(as.fn.data()),
                  scratch_matrix(as, nc), numerics::Vec(as.fvn.data()), numerics::Vec(as.ftn.data()));
  dispersion_full(o, nc, n, T, Vs, F, FV, FVV, FT, FVT, FTT, FN, FVN, FNN, FTN);
  if (ions_requested(ion_switch)) {
    TermScratch& is = evaluator_ion_scratch;
    double Fi, FVi, FVVi, FTi, FVTi, FTTi;
    ion_terms_full(o, nc, n, T, Vs, Fi, FVi, FVVi, FTi, FVTi, FTTi, numerics::Vec(is.fn.data()),
                   scratch_matrix(is, nc), numerics::Vec(is.fvn.data()), numerics::Vec(is.ftn.data()),
                   saft_assoc_full_formed_site_derivatives(o), volume_derivatives);
    add_term(o, nc, Fi, FVi, FVVi, FTi, FVTi, FTTi, is, F, FV, FVV, FT, FVT, FTT, FN, FVN, FTN, FNN);
  }

  F += Fh + Fa;
  FV += FVh + FVa;
  FVV += FVVh + FVVa;
  for (int i = 1; i <= nc; ++i) {
    FN(i) += hc.fn[i - 1] + as.fn[i - 1];
    FVN(i) += hc.fvn[i - 1] + as.fvn[i - 1];
  }
  if (o.temperature_order >= 1) {
    FT += FTh + FTa;
    FVT += FVTh + FVTa;
    for (int i = 1; i <= nc; ++i) FTN(i) += hc.ftn[i - 1] + as.ftn[i - 1];
  }
  if (o.temperature_order >= 2) FTT += FTTh + FTTa;
  if (o.composition_order >= 2) {
    for (int i = 1; i <= nc; ++i)
      for (int j = 1; j <= i; ++j) {
        const std::size_t ji = species_pair_index(j, i, nc);
        FNN(j, i) += hc.fnn[ji] + as.fnn[ji];
      }
  }
}

namespace {

// What the derivatives of a job type above 1 read besides the sums of
// evaluator_sum_scratch.
struct RootTerms {
  double F = 0, FV = 0, FT = 0, FVV = 0, FVT = 0, FTT = 0;
};

// The state at the root V' of the last composition stage: the site
// fractions (solved from the search's own, start -1, or afresh), Z and,
// from job type 1, ln phi with the terms in evaluator_sum_scratch and t.
// False where the state cannot be evaluated.
bool evaluate_at_root(int jobtype, int nc, double T, double P, const double* n, double Vs, int start, bool restored,
                      const int32_t* ion_switch, double& Z, double* lnphi, RootTerms& t) {
  const DerivativeOrders o = orders_of_jobtype(jobtype);
  packing_fraction_terms(o, nc, Vs);
  saft_solve_site_fractions(o, nc, Vs, start, 0.0);
  // Derivatives of the site fractions come from the matrix at the solved
  // fractions of this root. A kept vapour-side root brought back its own
  // fractions and matrix; their volume derivative must be that of this root too.
  if (jobtype >= 1)
    saft_site_jacobian_refresh(nc);
  else if (restored && saft_site_count > 0)
    saft_site_fraction_derivatives(0, nc);
  // The association term of a root whose site fractions could not be solved
  // is not known: the state cannot be evaluated.
  if (saft_site_count > 0 && saft_assoc_status < 0) return false;
  Z = Vs * saft_inverse_temperature * saft_inverse_total_moles * P;
  if (!frame::positive_finite(Z)) return false;
  if (jobtype <= 0) return true;

  TermScratch& sum = evaluator_sum_scratch;
  numerics::Vec FN(sum.fn.data()), FVN(sum.fvn.data()), FTN(sum.ftn.data());
  numerics::Mat FNN = scratch_matrix(sum, nc);
  // ln phi alone (job type 1) needs no derivative in V'.
  pcsaft_derivatives(o, nc, T, Vs, n, t.F, t.FV, t.FT, FN, t.FVV, t.FVT, t.FTT, FVN, FTN, FNN, ion_switch,
                     jobtype != 1);

  const double lnZ = std::log(Z);
  bool finite = std::isfinite(t.F);
  for (int i = 1; i <= nc; ++i) finite = finite && std::isfinite(FN(i));
  if (!finite) return false;
  for (int i = 1; i <= nc; ++i) lnphi[i - 1] = FN(i) - lnZ;
  return true;
}

}  // namespace

void pcsaft_fugacity(int jobtype, int reqph, int mode, int nc, double T, double P, const double* n,
                     int32_t& retroot, double& Z, double* lnphi, double* dlnphidn, double* dlnphidT,
                     double* dlnphidP, double* aux, const int32_t* ion_switch) {
  auto fail = [&]() { frame::fugacity_failure(jobtype, nc, retroot, Z, lnphi, dlnphidn, dlnphidT, dlnphidP, aux); };
  if (!frame::positive_finite(T) || !frame::positive_finite(P) || !frame::amounts_usable(nc, n) ||
      (mode >= 2 && !frame::positive_finite(Z))) {
    fail();
    return;
  }
  const DerivativeOrders o = orders_of_jobtype(jobtype);
  if (temperature_changed(T)) saft_temperature_stage(nc, T);
  saft_composition_stage(nc, n);

  double Vs;
  int start;
  bool restored = false;
  if (mode >= 2) {
    Vs = saft_total_moles * T * Z / P;
    start = 0;
  } else {
    const DensityRoot root = pcsaft_density_root(reqph, mode, nc, T, P, Z, n, ion_switch);
    if (root.retroot == 0) {
      fail();
      return;
    }
    Vs = root.Vs;
    retroot = root.retroot;
    restored = root.restored;
    start = -1;
  }
  RootTerms t;
  if (!evaluate_at_root(jobtype, nc, T, P, n, Vs, start, restored, ion_switch, Z, lnphi, t)) {
    fail();
    return;
  }
  if (jobtype <= 1) return;

  TermScratch& sum = evaluator_sum_scratch;
  numerics::Vec FTN(sum.ftn.data());
  numerics::Mat FNN = scratch_matrix(sum, nc);
  const double F = t.F, FT = t.FT, FVV = t.FVV, FVT = t.FVT, FTT = t.FTT;
  const double lnZ = std::log(Z);
  const double N = saft_total_moles;
  const double iV = 1.0 / Vs;
  const double PV = -T * (N * iV * iV + FVV);
  // q_i = d(P/T)/dn_i at T and V' (overwrites F_Vn); w_i = -q_i/P_V is the
  // partial volume over R T.
  double* q = sum.fvn.data();
  for (int i = 0; i < nc; ++i) q[i] = iV - q[i];
  for (int i = 1; i <= nc; ++i) dlnphidP[i - 1] = -q[i - 1] / PV - 1.0 / P;
  if (jobtype == 2) return;

  if (o.composition_order >= 2) {
    for (int i = 1; i <= nc; ++i) {
      const double wi = -q[i - 1] / PV;
      for (int j = 1; j <= i; ++j) {
        const double v = 1.0 + N * (FNN(j, i) - T * wi * q[j - 1]);
        dlnphidn[species_pair_index(i, j, nc)] = v;
        dlnphidn[species_pair_index(j, i, nc)] = v;
      }
    }
  }
  if (o.temperature_order >= 1) {
    const double PT = (P + FVT) / T;
    for (int i = 1; i <= nc; ++i) {
      const double wi = -q[i - 1] / PV;
      dlnphidT[i - 1] = 1.0 / T - FTN(i) / (T * T) - PT * wi;
    }
  }
  if (o.temperature_order >= 2) {
    using namespace frame;
    const double PT = (P + FVT) / T;
    const double UR = FT / T;
    const double HR = UR + N * (Z - 1.0);
    const double AR = F - N * lnZ;
    const double SR = UR - AR;
    const double CVR = -FTT / (T * T);
    aux[AUX_UR - 1] = UR;
    aux[AUX_HR - 1] = HR;
    aux[AUX_AR - 1] = AR;
    aux[AUX_GR - 1] = HR - SR;
    aux[AUX_SR - 1] = SR;
    aux[AUX_CPR - 1] = CVR - N - T * PT * PT / PV;
    aux[AUX_CVR - 1] = CVR;
    aux[AUX_DPDV - 1] = PV / R_GAS;
    aux[AUX_DPDT - 1] = PT;
    // Slots 15 and 16: the static permittivity and the squared refractive
    // index of this state when the ion terms ran (they evaluate the
    // permittivity); without them the model has no permittivity, and a value
    // left by an earlier evaluation must not appear here.
    const bool ions = ions_requested(ion_switch);
    aux[AUX_STPM - 1] = ions ? permittivity::saft_static_permittivity : 0.0;
    aux[AUX_SRI - 1] = ions ? permittivity::saft_squared_refractive_index : 0.0;
  }
}

void pcsaft_trial_roots(int nc, double T, double P, const double* n, const bool* want, int32_t* found, double* Z,
                        double* lnphi_liquid, double* lnphi_vapour) {
  found[0] = found[1] = 0;
  if (!frame::positive_finite(T) || !frame::positive_finite(P) || !frame::amounts_usable(nc, n)) return;
  if (temperature_changed(T)) saft_temperature_stage(nc, T);
  saft_composition_stage(nc, n);
  double* out[2] = {lnphi_liquid, lnphi_vapour};
  for (int kind = 0; kind < 2; ++kind) {
    if (!want[kind]) continue;
    const DensityRoot root = pcsaft_density_root_of_kind(kind == 0 ? 1 : -1, nc, T, P, n, nullptr);
    if (root.retroot != 1) continue;
    RootTerms t;
    if (evaluate_at_root(1, nc, T, P, n, root.Vs, -1, false, nullptr, Z[kind], out[kind], t)) found[kind] = 1;
  }
}

}  // namespace valdrin::saft
