// Model selection and the package lifecycle: set-up and release.
#pragma once

#include <cstdint>
#include <string>

namespace valdrin::frame {

// Applies the row of the number in the family table (never fails; a number
// no family lists gives the default model's fallback row, eCPA, with a
// message on the diagnosis file): the model id and name, the cubic kind and
// derive switch, and the family's own variant switches.
void select_model(int model_number);
int current_model_id();

// Runs the set-up of the family of model_id (its row in model_families.hpp),
// records n_sites, sizes the dispatch's work storage and sets model_ready.
// Returns false when the family refused its parameters or is not available
// in this build; setup_refusal then holds the reason the family told.
bool model_setup();
// A family's set-up tells why it refuses the package: species i (0: none in
// particular), the parameter code of the value at fault (0: none) and what
// is wrong with it. The first reason told during a set-up is kept in
// setup_refusal; the family writes its own diagnosis message.
void refuse_setup(int species, int code, std::string reason);
void release_package();

void prepare_package();
void finish_up();

}  // namespace valdrin::frame
