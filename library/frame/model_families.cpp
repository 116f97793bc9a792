// The table of model families: one row per family. The dispatch, the package
// lifecycle and the parameter codes read the row of the chosen model.
//
// Adding a family: write its set-up, clean-up, site table, fugacity,
// Helmholtz and per-term Helmholtz functions to the signatures of
// ModelFamily (K, bar, cm3, mol and true derivatives across them, the
// failure contract of model_families.hpp) in the family's own folder, and
// put its row in kRows below for its model id.
#include "model_families.hpp"

#include "cubic/cubic_family.hpp"
#include "frame_state.hpp"
#include "fugacity_dispatch.hpp"
#include "helmholtz_dispatch.hpp"
#include "saft/pcsaft_family.hpp"
#include "text_channels.hpp"

namespace valdrin::frame {

namespace {

// ---- the row of a model whose family is not part of this build ----

bool unavailable_setup() {
  diagnose("The chosen model is not available in this build of the library.");
  return false;
}

void unavailable_cleanup() {}

int no_sites() { return 0; }

void no_site(int /*k*/, int32_t& component, int32_t& sign, double& fraction) {
  component = 0;
  sign = 0;
  fraction = 0.0;
}

void unavailable_fugacity(int jobtype, int /*reqph*/, int /*mode*/, int nc, double /*T*/, double /*P*/,
                          const double* /*n*/, int32_t& retroot, double& Z, double* lnphi, double* dlnphidn,
                          double* dlnphidT, double* dlnphidP, double* aux) {
  diagnose("No evaluator of the chosen model is available in this build.");
  fugacity_failure(jobtype, nc, retroot, Z, lnphi, dlnphidn, dlnphidT, dlnphidP, aux);
}

int unavailable_helmholtz(int order, int nc, double /*T*/, double /*V*/, const double* /*n*/, double& F, double& FV,
                          double& FT, double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN,
                          double* FNN, double* /*aux*/) {
  diagnose("No evaluator of the chosen model is available in this build.");
  helmholtz_failure(order, nc, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
  return HELMHOLTZ_REFUSED;
}

int unavailable_terms(int nc, double /*T*/, double /*V*/, const double* /*n*/, double* F, double* FV, double* FT,
                      double* FN, double* FVV, double* FVT, double* FTT, double* FVN, double* FTN, double* FNN) {
  diagnose("No evaluator of the chosen model is available in this build.");
  helmholtz_terms_failure(nc, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
  return HELMHOLTZ_REFUSED;
}

// ---- the rows ----

constexpr ModelFamily kCubicFamily{
    "SRK, PR and CPA",
    &cubic::cubic_setup,
    &cubic::cubic_cleanup,
    &cubic::cubic_family_site_count,
    &cubic::cubic_family_site,
    &cubic::cubic_family_fugacity,
    &cubic::cubic_family_helmholtz,
    &cubic::cubic_family_helmholtz_terms,
    false,
};

constexpr ModelFamily kEcpaFamily{
    "eCPA",
    &cubic::ecpa_setup,
    &cubic::ecpa_cleanup,
    &cubic::cubic_family_site_count,
    &cubic::cubic_family_site,
    &cubic::ecpa_family_fugacity,
    &cubic::ecpa_family_helmholtz,
    &cubic::ecpa_family_helmholtz_terms,
    true,
};

constexpr ModelFamily kPcSaftFamily{
    "PC-SAFT",
    &saft::saft_family_setup,
    &saft::saft_family_cleanup,
    &saft::pcsaft_family_site_count,
    &saft::pcsaft_family_site,
    &saft::pcsaft_family_fugacity,
    &saft::pcsaft_family_helmholtz,
    &saft::pcsaft_family_helmholtz_terms,
    false,
};

// The row of a family that is not part of this build.
constexpr ModelFamily unavailable_family(const char* name, bool user_level) {
  return {name,         &unavailable_setup,     &unavailable_cleanup, &no_sites, &no_site, &unavailable_fugacity,
          &unavailable_helmholtz, &unavailable_terms, user_level};
}

// ePC-SAFT: the PC-SAFT site tables, evaluations on user-level components
// mapped to ions and neutral species.
constexpr ModelFamily kEpcSaftFamily{
    "ePC-SAFT",
    &saft::epcsaft_setup,
    &saft::epcsaft_cleanup,
    &saft::pcsaft_family_site_count,
    &saft::pcsaft_family_site,
    &saft::epcsaft_fugacity,
    &saft::epcsaft_helmholtz,
    &saft::epcsaft_helmholtz_terms,
    true,
};
constexpr ModelFamily kUnavailableFamily = unavailable_family("not available", false);

struct Row {
  int32_t model_id;
  const ModelFamily* family;
};

constexpr Row kRows[] = {
    {MODEL_CPA, &kCubicFamily},       {MODEL_SRK, &kCubicFamily},       {MODEL_PR, &kCubicFamily},
    {MODEL_ECPA, &kEcpaFamily},       {MODEL_PCSAFT, &kPcSaftFamily},   {MODEL_EPCSAFT, &kEpcSaftFamily},
};

}  // namespace

const ModelFamily& model_family(int id) {
  for (const Row& r : kRows)
    if (r.model_id == id) return *r.family;
  return kUnavailableFamily;
}

}  // namespace valdrin::frame
