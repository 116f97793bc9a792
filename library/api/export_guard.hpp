// The boundary of the exported routines: every export runs its body through
// guarded(), so that nothing crosses the boundary as an exception. An
// exception stops the body; the routine then writes its internal-failure
// outputs (valdrin.h documents them with each routine: its internal-failure
// status and NaN in the values it owns) and a message naming the routine goes
// to the diagnosis file. Nothing else needs putting back: a flash or a
// stability test changes options only in the copy its own context holds.
#pragma once

#include <cstdint>
#include <exception>

#include "library_registration.hpp"

namespace valdrin::api {

// The status of a routine stopped by an internal failure (memory exhausted),
// for the routines whose status has no code of its own for it.
inline constexpr int32_t INTERNAL_FAILURE = -7;

struct Guard {
  // The message goes to standard output too, as the routine's other messages do.
  bool tell_caller = false;
};

// Test support: called with the routine's name at the start of every guarded
// body, so that a test can make any export's body throw. Null in every
// program but the tests.
inline void (*test_export_fault)(const char* routine) = nullptr;

// A message that routine stopped on an internal failure (what: the
// exception's text); never throws.
void report_exception(const char* routine, const char* what, bool tell_caller) noexcept;

// The check every calculation export makes before it reads or writes the
// caller's arrays: the package is ready for calculations (calculations_ready)
// and nc is its composition length. Otherwise a message on the diagnosis file
// naming the routine, and false.
bool package_accepts(const char* routine, int nc);

// True when the caller's count is the package's composition length. Only such
// a count may size a write into the caller's arrays, the NaN of a refused call
// included: the caller sized them for its count, which need not be the
// package's.
bool count_agrees(int nc);

// Runs body once the subsystems are registered; an exception it throws is
// reported and the routine's internal-failure outputs are written by fail(),
// which must not throw either way.
template <class Body, class Fail>
void guarded(const char* routine, Body&& body, Fail&& fail, Guard guard = {}) noexcept {
  register_library();
  try {
    if (test_export_fault) test_export_fault(routine);
    body();
    return;
  } catch (const std::exception& e) {
    report_exception(routine, e.what(), guard.tell_caller);
  } catch (...) {
    report_exception(routine, "unknown exception", guard.tell_caller);
  }
  try {
    fail();
  } catch (...) {
  }
}

}  // namespace valdrin::api
