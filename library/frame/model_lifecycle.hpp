// Model selection and the package lifecycle: set-up and release.
#pragma once

#include <cstdint>

namespace valdrin::frame {

// Applies one row of the model-number table (never fails; unknown numbers give eCPA).
void select_model(int model_number);
int current_model_id();

// Runs the set-up of the family of model_id and records n_sites. Returns false
// when the family refused its parameters or is not available in this build.
bool model_setup();
void release_package();

void prepare_package();
void finish_up();

// The family plug-in points: every model family registers its set-up, clean-up
// and site count here (model_families.cpp).
bool family_setup(int model);
void family_cleanup_all();
int family_site_count(int model);

}  // namespace valdrin::frame
