// Model selection and the package lifecycle: set-up and release.
#pragma once

#include <cstdint>

namespace valdrin::frame {

// Applies one row of the model-number table (never fails; an unknown number
// gives eCPA, with a message on the diagnosis file).
void select_model(int model_number);
int current_model_id();

// Runs the set-up of the family of model_id (its row in model_families.hpp),
// records n_sites, sizes the dispatch's work storage and sets model_ready.
// Returns false when the family refused its parameters or is not available
// in this build.
bool model_setup();
void release_package();

void prepare_package();
void finish_up();

}  // namespace valdrin::frame
