#include "model_lifecycle.hpp"

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "component_store.hpp"
#include "frame_state.hpp"
#include "fugacity_dispatch.hpp"
#include "interaction_tables.hpp"
#include "model_families.hpp"
#include "model_numbers.hpp"
#include "parameter_codes.hpp"
#include "registration.hpp"
#include "run_control.hpp"
#include "text_channels.hpp"

namespace valdrin::frame {

namespace {

// The row of the number in the family table; for a number no row lists,
// the default model's fallback row (with a diagnosis message naming it).
const ModelRow& find_model_row(int number) {
  const ModelFamily* default_family = nullptr;
  for (const ModelFamily* family : model_family_rows()) {
    for (const ModelRow& row : family->numbers)
      if (row.number == number) return row;
    if (family->fallback) default_family = family;
  }
  if (!default_family) return MODEL_AT_LOAD;
  diagnose("Model number " + std::to_string(number) + " is unknown; " + default_family->name +
           ", the default model, is used.");
  return *default_family->fallback;
}

// Every family's clean-up, each once (rows of one family share theirs): the
// model may have changed since the last set-up, and each clean-up is
// harmless when its family holds nothing.
void cleanup_all_families() {
  const std::span<const ModelFamily* const> rows = model_family_rows();
  for (std::size_t k = 0; k < rows.size(); ++k) {
    bool seen = false;
    for (std::size_t j = 0; j < k; ++j) seen = seen || rows[j]->cleanup == rows[k]->cleanup;
    if (!seen) rows[k]->cleanup();
  }
}

}  // namespace

void select_model(int model_number) {
  derive_cubic_params = 0;
  const ModelRow& row = find_model_row(model_number);
  model_id = row.id;
  model_name = std::string(row.name);
  cubic_kind = row.cubic_kind;
  derive_cubic_params = row.derive;
  if (const ModelFamily& family = model_family(row.id); family.select) family.select(row);
}

int current_model_id() { return model_id; }

void refuse_setup(int species, int code, std::string reason) {
  if (!setup_refusal.reason.empty()) return;
  setup_refusal = {species, code, std::move(reason)};
}

namespace {

// Every value of the codes the family takes is a finite number; otherwise
// the set-up is refused with the species or table entry, the code and the
// value (a NaN kij, volume shift or Huron-Vidal energy was set up and every
// calculation then failed without a word).
bool taken_values_finite(const ModelFamily& family) {
  NonFiniteValue bad;
  if (!find_non_finite(family.taken_codes, bad) && !find_non_finite(family.taken_ion_codes, bad)) return true;
  char value[32];
  std::snprintf(value, sizeof value, "%g", bad.value);
  const std::string why = "the " + std::string(code_label(bad.code)) + " " + value + " (code " +
                          std::to_string(bad.code) + ") is not a finite number";
  const char* table = bad.code <= PARAM_KIJ_D      ? "kij"
                      : bad.code <= PARAM_HV_ALPHAJI ? "Huron-Vidal/NRTL"
                      : bad.code <= PARAM_XA_ENERGY_C ? "cross-association"
                                                      : "cross hydrogen-bond";
  const std::string where = bad.species ? "Species " + std::to_string(bad.index)
                                        : "Entry " + std::to_string(bad.index) + " of the " + table + " table";
  diagnose(where + ": " + why + "; the " + family.name + " set-up is refused.");
  refuse_setup(bad.species ? bad.index : 0, bad.code, why);
  return false;
}

}  // namespace

bool model_setup() {
  // The species classed as water may have changed with the package.
  water_index = find_water_index();
  model_ready = 0;
  setup_refusal = {};
  setup_diagnosis.clear();
  const ModelFamily& family = active_family();
  // What the family diagnoses while it sets up is kept: it says why a
  // set-up failed. The keeping ends with the set-up, also when it throws
  // (the caller then tells what stopped it).
  struct KeepDiagnosis {
    KeepDiagnosis() { setup_diagnosis_kept = true; }
    ~KeepDiagnosis() { setup_diagnosis_kept = false; }
  };
  bool ok = false;
  {
    const KeepDiagnosis keep;
    ok = taken_values_finite(family) && family.setup();
    // A set-up that leaves no component to calculate on has set nothing up.
    if (ok && composition_length() < 1) {
      diagnose("The " + std::string(family.name) + " set-up leaves the package without a component; it is refused.");
      ok = false;
    }
  }
  if (ok) setup_diagnosis.clear();
  n_sites = ok ? family.site_count() : 0;
  if (!ok) {
    ionic_component_flags.clear();
    component_species_table.clear();
  }
  if (ok) {
    // The dispatch's work storage for the model's composition vectors.
    reserve_dispatch_scratch(composition_length());
    record_ionic_components();
    model_ready = 1;
  }
  return ok;
}

void release_package() {
  cleanup_all_families();
  release_package_state();
}

void prepare_package() {
  calculation_setup = 0;
  // What a failed package-file read left is no package to set up: its
  // reason stays, with what the caller can do.
  if (!failed_read_reason.empty()) {
    setup_ok = 0;
    const std::string what =
        "The package is not set up: the last package file read failed (the reason above); read a good file, or "
        "release the package (FINISHUP) and give it again.";
    diagnose(what);
    setup_diagnosis = failed_read_reason + what + '\n';
    return;
  }
  const int nc = component_count();
  if (nc <= 0) {
    setup_ok = 0;
    setup_diagnosis = "The package has no species (code 10 is 0): there is nothing to set up.\n";
    return;
  }
  default_apparent_components();
  if (!model_setup()) {
    setup_ok = 0;
    return;
  }
  run_set_up_steps();
  setup_ok = 1;
  calculation_setup = 1;
}

void finish_up() {
  run_finish_steps();
  release_package();
  close_units();
  setup_ok = 0;
}

}  // namespace valdrin::frame
