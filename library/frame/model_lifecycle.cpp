#include "model_lifecycle.hpp"

#include <string>
#include <string_view>

#include "component_store.hpp"
#include "flash/flash_options.hpp"
#include "frame_state.hpp"
#include "fugacity_dispatch.hpp"
#include "interaction_tables.hpp"
#include "model_families.hpp"
#include "model_numbers.hpp"
#include "run_control.hpp"
#include "saft/dispersion_constants.hpp"
#include "text_channels.hpp"

namespace valdrin::frame {

namespace {

const ModelRow& find_model_row(int number) {
  if (const ModelRow* row = listed_model(number)) return *row;
  diagnose("Model number " + std::to_string(number) + " is unknown; eCPA, the default model, is used.");
  return MODEL_DEFAULT_ROW;
}

// Every family's clean-up, each once: the model may have changed since the
// last set-up, and each clean-up is harmless when its family holds nothing.
void cleanup_all_families() {
  const ModelFamily* done[8] = {};
  int count = 0;
  for (int32_t id : {MODEL_CPA, MODEL_SRK, MODEL_PR, MODEL_ECPA, MODEL_PCSAFT, MODEL_EPCSAFT}) {
    const ModelFamily* f = &model_family(id);
    bool seen = false;
    for (int k = 0; k < count; ++k) seen = seen || done[k] == f;
    if (seen) continue;
    f->cleanup();
    done[count++] = f;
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
  if (row.id == MODEL_PCSAFT || row.id == MODEL_EPCSAFT) {
    saft::select_dispersion_constants(row.constant_set);
    saft::set_hard_chain_variant(row.variant);
  }
}

int current_model_id() { return model_id; }

bool model_setup() {
  // The species classed as water may have changed with the package.
  water_index = find_water_index();
  model_ready = 0;
  const ModelFamily& family = active_family();
  const bool ok = family.setup();
  n_sites = ok ? family.site_count() : 0;
  if (ok) {
    // The dispatch's work storage for the model's composition vectors.
    reserve_dispatch_scratch(composition_length());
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
  const int nc = component_count();
  if (nc <= 0) {
    setup_ok = 0;
    return;
  }
  default_apparent_components();
  if (!model_setup()) {
    setup_ok = 0;
    return;
  }
  flash::flash_storage_setup();
  setup_ok = 1;
  calculation_setup = 1;
}

void finish_up() {
  flash::flash_storage_release(1);
  release_package();
  close_units();
  setup_ok = 0;
}

}  // namespace valdrin::frame
