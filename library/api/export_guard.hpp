// The boundary of the exported routines: nothing crosses it as an exception.
#pragma once

#include <exception>

#include "library_registration.hpp"

namespace valdrin::api {

// A message on the diagnosis file that routine stopped on an internal failure
// (what: the exception's text); never throws.
void report_exception(const char* routine, const char* what) noexcept;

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

// Runs body; an exception it throws is reported and answered with fail()
// (the routine's failure outputs), which must not throw either way.
template <class Body, class Fail>
void guarded(const char* routine, Body&& body, Fail&& fail) noexcept {
  register_library();
  try {
    body();
    return;
  } catch (const std::exception& e) {
    report_exception(routine, e.what());
  } catch (...) {
    report_exception(routine, "unknown exception");
  }
  try {
    fail();
  } catch (...) {
  }
}

}  // namespace valdrin::api
