// The boundary of the exported routines: every export runs its body through
// guarded(), so that nothing crosses the boundary as an exception. An
// exception stops the body; the routine then writes its internal-failure
// outputs (valdrin.h documents them with each routine: its internal-failure
// status and NaN in the values it owns) and a message naming the routine goes
// to the diagnosis file. Nothing else needs putting back: a flash or a
// stability test changes options only in the copy its own context holds.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>

#include "library_registration.hpp"

namespace valdrin::api {

// The status of a routine stopped by an internal failure (memory exhausted),
// for the routines whose status has no code of its own for it.
inline constexpr int32_t INTERNAL_FAILURE = -7;

// The status of the package-file and job exports refused for a null
// argument: their statuses are errno values where a file is concerned, and
// this is the one the system gives for a bad address (a null file name).
inline constexpr int32_t NULL_ARGUMENT = EFAULT;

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

// A pointer argument of an export, named as in valdrin.h. needed is false
// where the call reads and writes nothing through it: an output above the
// job type's level, an array of no entries, a text of length 0, an argument
// the routine does not read.
struct Argument {
  const void* pointer;
  const char* name;
  bool needed = true;
};

// A message on the diagnosis file that routine was given a null argument;
// never throws.
[[gnu::cold]] void report_null_argument(const char* routine, const char* name) noexcept;

// The check every export with pointer arguments makes first, before it reads
// or writes through any of them: true when a needed argument is null (the
// message names the first). The routine then reports its failure status
// without touching a null argument, or writes nothing at all when the
// argument its status goes to is the null one. The list is unrolled at
// compile time, so that on the property routines' hot path the check is a
// few compares and the names are only touched on the way to a message.
template <std::size_t N>
inline bool argument_missing(const char* routine, const Argument (&arguments)[N]) noexcept {
  return [&]<std::size_t... K>(std::index_sequence<K...>) {
    return ((arguments[K].needed && arguments[K].pointer == nullptr &&
             (report_null_argument(routine, arguments[K].name), true)) ||
            ...);
  }(std::make_index_sequence<N>{});
}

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
