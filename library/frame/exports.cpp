// Definitions of the exported routines: thin wrappers over the frame's
// internal routines. Nothing inside throws; nothing crosses the boundary.
#include "valdrin.h"

#include "frame_state.hpp"
#include "model_lifecycle.hpp"
#include "package_file.hpp"
#include "parameter_codes.hpp"
#include "run_control.hpp"

using namespace valdrin::frame;

extern "C" {

// Arguments arrive by address, and nval is read here before the call, so it must point to a count.
void SETPARAMETER(const int32_t* nval, const int32_t* typ, const int32_t* indices, const double* values) {
  set_parameters(*nval, typ, indices, values);
}

void GETPARAMETER(const int32_t* nval, const int32_t* typ, const int32_t* indices, double* values) {
  get_parameters(*nval, typ, indices, values);
}

void PCSAFTUCMAT(const int32_t* iopt, double* ucmat) { dispersion_constant_matrix(*iopt, ucmat); }

// file_len comes by value, unlike the other integers, and goes with file to boundary_text. nc and
// ierr are bound to references, so both must point to writable storage.
void SETUPPPKG_FROMFILE(const char* file, int32_t* nc, int32_t* ierr, int32_t file_len) {
  setup_package_from_file(boundary_text(file, file_len), *nc, *ierr);
}

void PREPARE_PACKAGE(void) { prepare_package(); }

// Hands out setup_ok alone; calculations_ready() tests calculation_setup and model_ready instead,
// so the two answers can differ.
int32_t ISSETUPOK(void) { return setup_ok; }

void FINISHUP(void) { finish_up(); }

void CHANGEPACKAGEDIRECTORY(const char* dir, int32_t dir_len) {
  change_package_directory(boundary_text(dir, dir_len));
}

void CHANGEWORKINGDIRECTORY(const char* dir, int32_t dir_len) {
  change_working_directory(boundary_text(dir, dir_len));
}

void ISPRINT_DIAGNOSISINFO(const int32_t* flag) { set_diagnosis_output(*flag); }

void ISPLOT_USINGGNUPLOT(const int32_t* flag) { set_plot_flag(*flag); }

}  // extern "C"
