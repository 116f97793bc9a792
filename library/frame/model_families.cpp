// The table of model families: one row per model id, registered by the
// families (their <family>_registration.cpp). The dispatch, the package
// lifecycle and the parameter codes read the row of the chosen model.
//
// Adding a family: write its set-up, clean-up, site table, fugacity,
// Helmholtz and per-term Helmholtz functions to the signatures of
// ModelFamily (K, bar, cm3, mol and true derivatives across them, the
// failure contract of model_families.hpp) in the family's own folder, with
// a row for each of its model ids, and register the rows.
#include "model_families.hpp"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "frame_state.hpp"
#include "fugacity_dispatch.hpp"
#include "helmholtz_dispatch.hpp"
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

// The row of a family that is not part of this build.
constexpr ModelFamily kUnavailableFamily{
    0,           "not available", &unavailable_setup,    &unavailable_cleanup, &no_sites,
    &no_site,    &unavailable_fugacity, &unavailable_helmholtz, &unavailable_terms, false,
};

// Room for every row a build registers.
constexpr std::size_t kTableRoom = 16;
std::array<const ModelFamily*, kTableRoom> table{};
std::size_t table_rows = 0;

}  // namespace

void register_model_family(const ModelFamily& row) {
  // The cached row of the active model may be the one replaced, or the
  // unavailable row of an id registered only now.
  active_family_id = -1;
  active_family_row = nullptr;
  for (std::size_t k = 0; k < table_rows; ++k)
    if (table[k]->id == row.id) {
      table[k] = &row;
      return;
    }
  if (table_rows == kTableRoom) {
    std::fprintf(stderr, "valdrin: the table of model families is full\n");
    std::abort();
  }
  table[table_rows++] = &row;
}

std::span<const ModelFamily* const> model_family_rows() { return {table.data(), table_rows}; }

const ModelFamily& model_family(int id) {
  for (std::size_t k = 0; k < table_rows; ++k)
    if (table[k]->id == id) return *table[k];
  return kUnavailableFamily;
}

}  // namespace valdrin::frame
