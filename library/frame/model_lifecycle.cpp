#include "model_lifecycle.hpp"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>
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

// The state at which the set-up checks that the model can evaluate the
// package: its equimolar mixture (one mole of each component) at 298.15 K
// and 1 bar, on its root of lower Gibbs energy, with ln phi, its pressure,
// composition and temperature derivatives and the residual properties (job
// type 5).
constexpr double PROBE_T = 298.15;
constexpr double PROBE_P = 1.0;

// Whether the model evaluates the probe state to a result (the dispatch's
// failure contract: a root whose outputs are all finite numbers). The
// evaluation leaves the call counters, and the property trace, as they were.
bool package_evaluates() {
  const int nc = composition_length();
  const size_t m = static_cast<size_t>(nc);
  std::vector<double> n(m, 1.0), lnphi(m), dlnphidT(m), dlnphidP(m), dlnphidn(m * m), aux(AUX_SIZE);
  const int32_t counters[] = {density_step_count, lnphi_eval_count, deriv_eval_count, eos_fugacity_calls,
                              property_trace_on};
  property_trace_on = 0;
  int32_t retroot = 0;
  double Z = 0.0;
  eos_fugacity(5, 0, nc, PROBE_T, PROBE_P, n.data(), retroot, Z, lnphi.data(), dlnphidn.data(), dlnphidT.data(),
               dlnphidP.data(), aux.data());
  density_step_count = counters[0], lnphi_eval_count = counters[1], deriv_eval_count = counters[2];
  eos_fugacity_calls = counters[3], property_trace_on = counters[4];
  return retroot != 0;
}

// The size of a value of an interaction entry in the model at the probe's
// temperature: kij = kija + kijb T + kijc/T + kijd ln T takes its
// coefficients by these factors, every other value as it is.
double size_at_probe(int code, double value) {
  switch (code) {
    case PARAM_KIJ_B: return std::abs(value * PROBE_T);
    case PARAM_KIJ_C: return std::abs(value / PROBE_T);
    case PARAM_KIJ_D: return std::abs(value * std::log(PROBE_T));
    default: return std::abs(value);
  }
}

// A finite value can still leave the model unable to evaluate anything (a
// kij of 1e308 makes the energy of its pair overflow, and every FUGACITY
// then fails). Where the model cannot evaluate the package's probe state,
// each entry of the interaction tables whose values the family takes is
// tried with those values at 0 (set up again, the probe again): an entry
// without which the probe succeeds is refused, naming its value of largest
// size (size_at_probe) with its code. Where no entry is to blame, the
// set-up stands as before (the probe state is one state, not the package's
// range). True when the set-up stands.
bool interaction_entries_evaluate(const ModelFamily& family) {
  bool any = false;
  for (const int32_t code : family.taken_codes) any = any || pair_entry_count(code) > 0;
  for (const int32_t code : family.taken_ion_codes) any = any || pair_entry_count(code) > 0;
  if (!any || package_evaluates()) return true;
  for (int table = 1; table <= 4; ++table) {
    std::vector<int32_t> codes;
    for (std::span<const int32_t> taken : {family.taken_codes, family.taken_ion_codes})
      for (const int32_t code : taken)
        if (pair_table_of(code) == table) codes.push_back(code);
    if (codes.empty()) continue;
    const int entries = pair_entry_count(codes[0]);
    for (int entry = 1; entry <= entries; ++entry) {
      if (!entry_names_pair(codes[0], entry)) continue;
      std::vector<double> kept;
      for (const int32_t code : codes) {
        kept.push_back(entry_value(code, entry));
        set_entry_value(code, entry, 0.0);
      }
      const bool without = family.setup() && package_evaluates();
      for (size_t c = 0; c < codes.size(); ++c) set_entry_value(codes[c], entry, kept[c]);
      if (!without) continue;
      size_t worst = 0;
      for (size_t c = 1; c < codes.size(); ++c)
        if (size_at_probe(codes[c], kept[c]) > size_at_probe(codes[worst], kept[worst])) worst = c;
      char value[32];
      std::snprintf(value, sizeof value, "%g", kept[worst]);
      const char* name = table == 1 ? "kij" : table == 2 ? "Huron-Vidal/NRTL" : table == 3 ? "cross-association"
                                                                                         : "cross hydrogen-bond";
      const std::string why = "with the " + std::string(code_label(codes[worst])) + " " + value + " (code " +
                              std::to_string(codes[worst]) +
                              ") the model cannot evaluate the package (its equimolar mixture at 298.15 K and 1 "
                              "bar), which it can with the entry's values at 0";
      diagnose("Entry " + std::to_string(entry) + " of the " + name + " table: " + why + "; the " + family.name +
               " set-up is refused.");
      refuse_setup(0, codes[worst], why);
      return false;
    }
  }
  // No entry is to blame: the tables as they are, set up again.
  return family.setup();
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
    const KeepDiagnosis keep;
    if (!interaction_entries_evaluate(family)) {
      model_ready = 0;
      n_sites = 0;
      ionic_component_flags.clear();
      component_species_table.clear();
      return false;
    }
    setup_diagnosis.clear();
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
