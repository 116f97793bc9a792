// The boundary of the exported routines: nothing crosses it as an exception.
#pragma once

#include <exception>

namespace valdrin::frame {

// A message on the diagnosis file that routine stopped on an internal failure
// (what: the exception's text); never throws.
void report_exception(const char* routine, const char* what) noexcept;

// Runs body; an exception it throws is reported and answered with fail()
// (the routine's failure outputs), which must not throw either way.
template <class Body, class Fail>
void guarded(const char* routine, Body&& body, Fail&& fail) noexcept {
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

}  // namespace valdrin::frame
