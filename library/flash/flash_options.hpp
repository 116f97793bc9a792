// Options of the flash and the stability test, and the flash work storage
// that package set-up sizes and package release frees.
#pragma once

#include <cstdint>
#include <vector>

namespace valdrin::flash {

struct FlashOptions {
  int32_t iopt_alg = 4;
  int32_t iapp_start = -1;
  int32_t maxit_ss = 4;
  int32_t maxit_2nd = 150;
  double gibbs_dec_crite = 1e-10;
  double tolerance = 1e-7;
  int32_t nsteptoacc = 100;
  int32_t ispecialcomps = 0;
  int32_t stab_linesearch = 1;
  int32_t stab_level = 3;
  int32_t stab_maxit_ss = 7;
  int32_t stab_maxit_2nd = 150;
  double stab_tm_unstable = -1e-8;
  double stab_tm_switch = -0.01;
  double stab_tolerance = 1e-7;
  int32_t stab_nsteptoacc = 100;
  double stab_tm_margin = 1e-10;   // no parameter code
  int32_t mass_balance_maxit = 50; // no parameter code
};

inline FlashOptions flash_options;

// Per user-level component kind (code -18); exists only while the storage is allocated.
inline std::vector<int32_t> special_component_kind;
// Component count the storage was last allocated for; 0 = nothing allocated.
inline int32_t flash_capacity = 0;
// Output channel of the flash and stability diagnostics; they write only when >= 1.
inline int32_t flash_print_unit = -1;

void flash_storage_setup();
void flash_storage_allocate(int n);
// Frees the storage; mode 1 (a release of the package) also restores the
// options to their load values, all but ispecialcomps.
void flash_storage_release(int mode);

// Every variable above back to its value at load (the storage freed, all
// options restored).
void reset_flash_options();

}  // namespace valdrin::flash
