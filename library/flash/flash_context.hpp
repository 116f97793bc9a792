// The explicit context of one flash: its own copy of the options, the flash
// work storage, the stability context its stability tests and phase
// evaluations run on, and the scalars of the running flash. flash_entry
// builds one per call and passes it by reference to every routine below it;
// a routine's inputs are its arguments and this context, never process-wide
// variables, and options changed for part of a flash are changed in this
// copy only.
#pragma once

#include <cstdint>

#include "flash_options.hpp"
#include "stability/stability_context.hpp"

namespace valdrin::flash {

struct FlashContext {
  // Copies the options and binds the process-wide work storage, component
  // kinds, capacity and print unit, for a flash at T [K] and P [bar]: the
  // conditions that its stability context holds and T() and P() return.
  FlashContext(const FlashOptions& opts, double T, double P);
  // The same without conditions (T and P NaN), for routines that read
  // neither (the multiphase mass balance).
  explicit FlashContext(const FlashOptions& opts);
  FlashContext(const FlashContext&) = delete;
  FlashContext& operator=(const FlashContext&) = delete;

  // This flash's options (the stability context reads the same object).
  FlashOptions options;
  FlashWorkStorage& work;
  // The stability test and the phase evaluation: T, P, the component
  // counts and the reduced set of the loaded feed live here.
  stability::StabilityContext stability;

  // The flash's temperature [K] and pressure [bar].
  double T() const { return stability.T; }
  double P() const { return stability.P; }

  // ---- scalars of the running flash ----
  int32_t phase_count = 0;
  double phase_beta[MAX_PHASES] = {};
  double phase_zfactor[MAX_PHASES + 1] = {};  // element 6: the feed's
  double phase_volume[MAX_PHASES] = {};
  double split_zfactor[MAX_PHASES] = {};
  int32_t mass_balance_mode = 0;
  // Phases the phase check removed for their amount (check_phases).
  int32_t amount_removals = 0;
  // What the open-structure and multiphase drivers leave for the entry: a
  // stability test at the flash's T and P found the feed alone unstable
  // (never cleared: the feed alone is then no result of this flash); the
  // last driver ended with its phase set still unstable after its split
  // removed, for its amount, the phase its last test had added.
  bool feed_unstable = false;
  bool small_phase_lost = false;
  // Whether the feed alone has a root: 0 not evaluated yet, 1 yes, -1 no
  // (the entry's judgement of a route's -2).
  int32_t feed_root = 0;
  // How the driver that ran last tested the phase set it returns, for the
  // entry's closing stage (FinalTest below).
  int32_t final_test = 0;
  // The open-structure and multiphase drivers' final results left the ln phi
  // of every phase they return, every component present included, in the
  // stability work's phase_lnphi (full order, leading dimension nc), for the
  // closing stage's check of ln f; cleared by whoever reads or changes them.
  bool result_evaluated = false;
};

// The last stability test a driver made of the phase set it returns: none
// (the fixed-structure flash, or a driver that ended otherwise); the
// open-structure test, the test TANGENTCHECK runs, in the pressure form at
// the flash's P or in the volume form; or the multiphase flash's own test,
// whose lowest distance and trial the stability context records.
enum FinalTest : int32_t {
  FINAL_TEST_NONE = 0,
  FINAL_TEST_OPEN_PRESSURE = 1,
  FINAL_TEST_OPEN_VOLUME = 2,
  FINAL_TEST_MULTIPHASE = 3,
};

// A stability context on the process-wide stability storage with the given
// options, at T [K] and P [bar] (TANGENTCHECK runs on one of these).
stability::StabilityContext stability_context(const stability::StabilityOptions& options, double T, double P);

}  // namespace valdrin::flash
