// The property exports. Each one checks its pointer arguments, that the
// package is ready for calculations and that the caller's composition length
// is the model's before it lets an evaluator read the caller's arrays: a
// mismatch would read or write past the ends of the buffers. Every output
// slot an export owns is written on every call (NaN when the call is refused
// or fails; arrays of nc entries only when nc is the package's count; nothing
// through a null argument), and nothing crosses the boundary as an
// exception.
#include <cmath>
#include <limits>
#include <string>

#include "export_guard.hpp"
#include "frame/aux_slots.hpp"
#include "frame/evaluation_checks.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/helmholtz_dispatch.hpp"
#include "frame/model_families.hpp"
#include "frame/text_channels.hpp"
#include "valdrin.h"

using namespace valdrin::frame;
using namespace valdrin::api;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The refusals below write NaN into the outputs given; a null one is left
// alone (a refused call may have been refused for it).
void fill(double* a, long count) {
  if (!a) return;
  for (long k = 0; k < count; ++k) a[k] = kNaN;
}

long length(const int32_t* n) { return n && *n > 0 ? *n : 0; }

// Entries per component that a refused call may write: none when nc is not
// the package's count (the caller's arrays may be shorter than either).
long component_length(const int32_t* nc) { return nc && count_agrees(*nc) ? *nc : 0; }

// The level of FUGACITY's job type: the outputs it owns (-1 for a job type
// outside 0..6, which owns none and writes NaN into every output given).
int fugacity_level(const int32_t* jobtype) {
  return jobtype && jobtype_valid(*jobtype) ? *jobtype : -1;
}

void fugacity_refused(const int32_t* nc, int32_t* retroot, double* ZFact, double* lnphi, double* dlnphidT,
                      double* dlnphidP, double* dlnphidn, double* aux) {
  if (!retroot) return;
  const long m = component_length(nc);
  *retroot = 0;
  fill(ZFact, 1);
  fill(lnphi, m);
  fill(dlnphidT, m);
  fill(dlnphidP, m);
  fill(dlnphidn, m * m);
  fill(aux, AUX_SIZE);
}

void residual_refused(const int32_t* nc, double* F, double* FV, double* FT, double* FN, double* FVV, double* FVT,
                      double* FTT, double* FVN, double* FTN, double* FNN, double* aux) {
  const long m = component_length(nc);
  for (double* s : {F, FV, FT, FVV, FVT, FTT}) fill(s, 1);
  fill(FN, m);
  fill(FVN, m);
  fill(FTN, m);
  fill(FNN, m * m);
  if (aux) aux[AUX_STPM - 1] = aux[AUX_SRI - 1] = kNaN;
}

void terms_refused(const int32_t* nc, double* F, double* FV, double* FT, double* FN, double* FVV, double* FVT,
                   double* FTT, double* FVN, double* FTN, double* FNN) {
  const long m = component_length(nc);
  for (double* s : {F, FV, FT, FVV, FVT, FTT}) fill(s, 5);
  fill(FN, 5 * m);
  fill(FVN, 5 * m);
  fill(FTN, 5 * m);
  fill(FNN, 5 * m * m);
}

void sites_refused(int32_t* comp_idx, int32_t* site_sign, double* site_frac) {
  for (int k = 0; k < n_sites; ++k) {
    if (comp_idx) comp_idx[k] = 0;
    if (site_sign) site_sign[k] = 0;
  }
  fill(site_frac, n_sites);
}

// Solute columns of GAMMA and VAPP that a refused ACTIVITY may write: none
// when nsolutes is more than the package's user-level components after the
// water (solute j is component j + 1), since the caller's arrays may be
// shorter than that count.
long solute_columns(const int32_t* nsolutes) {
  return nsolutes && *nsolutes >= 0 && *nsolutes < composition_length() ? *nsolutes : 0;
}

void activity_refused(const int32_t* npts, const int32_t* nsolutes, double* AW, double* PHI, double* GAMMA,
                      double* VAPP) {
  const long np = length(npts), ns = solute_columns(nsolutes);
  fill(AW, np);
  fill(PHI, np);
  fill(GAMMA, np * ns);
  fill(VAPP, np * ns);
}

void contributions_refused(double* C_cubic, double* C_assoc, double* C_elec, double* C_perm, double* Z_term) {
  const long nu = n_apparent > 0 ? n_apparent : 0;
  for (double* c : {C_cubic, C_assoc, C_elec, C_perm}) fill(c, nu);
  fill(Z_term, 1);
}

}  // namespace

extern "C" {

void FUGACITY(const int32_t* nc, const int32_t* jobtype, const int32_t* reqph, int32_t* retroot, const double* T,
              const double* P, const double* n, double* ZFact, double* lnphi, double* dlnphidT, double* dlnphidP,
              double* dlnphidn, double* aux) {
  auto refused = [&] { fugacity_refused(nc, retroot, ZFact, lnphi, dlnphidT, dlnphidP, dlnphidn, aux); };
  guarded(
      "FUGACITY",
      [&] {
        // Outputs above the job type's level may be null.
        const int level = fugacity_level(jobtype);
        if (argument_missing("FUGACITY", {{nc, "nc"},
                                          {jobtype, "jobtype"},
                                          {reqph, "reqph"},
                                          {retroot, "retroot"},
                                          {T, "T"},
                                          {P, "P"},
                                          {n, "n"},
                                          {ZFact, "ZFact"},
                                          {lnphi, "lnphi", level >= 1},
                                          {dlnphidT, "dlnphidT", level >= 4},
                                          {dlnphidP, "dlnphidP", level >= 2},
                                          {dlnphidn, "dlnphidn", level >= 3},
                                          {aux, "aux", level >= 5}}) ||
            !package_accepts("FUGACITY", *nc)) {
          refused();
          return;
        }
        eos_fugacity(*jobtype, *reqph, *nc, *T, *P, n, *retroot, *ZFact, lnphi, dlnphidn, dlnphidT, dlnphidP, aux);
      },
      refused);
}

void RESIDFREE(const int32_t* nc, const double* T, const double* V, const double* n, double* F, double* FV,
               double* FT, double* FN, double* FVV, double* FVT, double* FTT, double* FVN, double* FTN, double* FNN,
               double* aux) {
  auto refused = [&] { residual_refused(nc, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN, aux); };
  guarded(
      "RESIDFREE",
      [&] {
        if (argument_missing("RESIDFREE", {{nc, "nc"},
                                           {T, "T"},
                                           {V, "V"},
                                           {n, "n"},
                                           {F, "F"},
                                           {FV, "FV"},
                                           {FT, "FT"},
                                           {FN, "FN"},
                                           {FVV, "FVV"},
                                           {FVT, "FVT"},
                                           {FTT, "FTT"},
                                           {FVN, "FVN"},
                                           {FTN, "FTN"},
                                           {FNN, "FNN"},
                                           {aux, "aux"}}) ||
            !package_accepts("RESIDFREE", *nc)) {
          refused();
          return;
        }
        eos_helmholtz(3, *nc, *T, *V, n, *F, *FV, *FT, FN, *FVV, *FVT, *FTT, FVN, FTN, FNN, aux);
      },
      refused);
}

void HELMHOLTZTERMS(const int32_t* nc, const double* T, const double* V, const double* n, double* F, double* FV,
                    double* FT, double* FN, double* FVV, double* FVT, double* FTT, double* FVN, double* FTN,
                    double* FNN) {
  auto refused = [&] { terms_refused(nc, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN); };
  guarded(
      "HELMHOLTZTERMS",
      [&] {
        if (argument_missing("HELMHOLTZTERMS", {{nc, "nc"},
                                                {T, "T"},
                                                {V, "V"},
                                                {n, "n"},
                                                {F, "F"},
                                                {FV, "FV"},
                                                {FT, "FT"},
                                                {FN, "FN"},
                                                {FVV, "FVV"},
                                                {FVT, "FVT"},
                                                {FTT, "FTT"},
                                                {FVN, "FVN"},
                                                {FTN, "FTN"},
                                                {FNN, "FNN"}}) ||
            !package_accepts("HELMHOLTZTERMS", *nc)) {
          refused();
          return;
        }
        eos_helmholtz_terms(*nc, *T, *V, n, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
      },
      refused);
}

void UNBONDED(const int32_t* mt, const int32_t* nc, const double* T, const double* P_or_V, const double* n,
              int32_t* comp_idx, int32_t* site_sign, double* site_frac) {
  auto refused = [&] { sites_refused(comp_idx, site_sign, site_frac); };
  guarded(
      "UNBONDED",
      [&] {
        if (argument_missing("UNBONDED", {{mt, "mt"},
                                          {nc, "nc"},
                                          {T, "T"},
                                          {P_or_V, "P_or_V"},
                                          {n, "n"},
                                          {comp_idx, "comp_idx"},
                                          {site_sign, "site_sign"},
                                          {site_frac, "site_frac"}}) ||
            !package_accepts("UNBONDED", *nc)) {
          refused();
          return;
        }
        site_fractions(*nc, *T, *P_or_V, n, comp_idx, site_sign, site_frac, *mt <= 1 ? mt : nullptr);
      },
      refused);
}

// The electrolyte exports exist for the families whose row has them (eCPA).
// Under another model, or before set-up, their outputs are NaN rather than
// the caller's earlier contents.
void ACTIVITY(const int32_t* npts, const int32_t* nsolutes, const double* T, const double* P, const double* molality,
              double* AW, double* PHI, double* GAMMA, double* VAPP) {
  auto refused = [&] { activity_refused(npts, nsolutes, AW, PHI, GAMMA, VAPP); };
  guarded(
      "ACTIVITY",
      [&] {
        // The arrays of no solutions may be null.
        const bool points = npts && *npts > 0;
        if (argument_missing("ACTIVITY", {{npts, "npts"},
                                          {nsolutes, "nsolutes"},
                                          {T, "T"},
                                          {P, "P"},
                                          {molality, "molality", points},
                                          {AW, "AW", points},
                                          {PHI, "PHI", points},
                                          {GAMMA, "GAMMA", points},
                                          {VAPP, "VAPP", points}})) {
          refused();
          return;
        }
        const ModelFamily& family = active_family();
        if (!family.activity || !calculations_ready()) {
          diagnose("ACTIVITY: the electrolyte activities need the eCPA model, set up");
          refused();
          return;
        }
        family.activity(*npts, *nsolutes, *T, *P, molality, AW, PHI, GAMMA, VAPP);
      },
      refused);
}

void CONTRIBUTIONS(const int32_t* /*unused*/, const int32_t* nsolute, const double* T, const double* P,
                   const double* M, double* C_cubic, double* C_assoc, double* C_elec, double* C_perm,
                   double* Z_term) {
  auto refused = [&] { contributions_refused(C_cubic, C_assoc, C_elec, C_perm, Z_term); };
  guarded(
      "CONTRIBUTIONS",
      [&] {
        // The first argument is not read; M may be null when it holds no molality.
        if (argument_missing("CONTRIBUTIONS", {{nsolute, "nsolute"},
                                               {T, "T"},
                                               {P, "P"},
                                               {M, "M", nsolute && *nsolute > 0},
                                               {C_cubic, "C_cubic"},
                                               {C_assoc, "C_assoc"},
                                               {C_elec, "C_elec"},
                                               {C_perm, "C_perm"},
                                               {Z_term, "Z_term"}})) {
          refused();
          return;
        }
        const ModelFamily& family = active_family();
        if (!family.contributions || !calculations_ready()) {
          diagnose("CONTRIBUTIONS: the electrolyte contributions need the eCPA model, set up");
          refused();
          return;
        }
        family.contributions(*nsolute, *T, *P, M, C_cubic, C_assoc, C_elec, C_perm, *Z_term);
      },
      refused);
}

}  // extern "C"
