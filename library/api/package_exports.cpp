// The parameter, lifecycle and run-control exports: thin wrappers over the
// frame's internal routines, each run through the guard (export_guard.hpp).
// A routine stopped by an internal failure leaves the package usable (a
// package whose set-up or tables may be incomplete is marked not set up).
#include "valdrin.h"

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "export_guard.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/model_families.hpp"
#include "frame/model_lifecycle.hpp"
#include "frame/package_file.hpp"
#include "frame/parameter_codes.hpp"
#include "frame/run_control.hpp"
#include "frame/text_channels.hpp"
#include "saft/dispersion_constants.hpp"

using namespace valdrin::frame;
using namespace valdrin::api;

namespace valdrin::api {

// The parameter is tell here, not tell_caller as in the header, because that name would hide the
// function tell_caller() called in the body.
void report_exception(const char* routine, const char* what, bool tell) noexcept {
  // Joining the text can itself throw when memory is exhausted, and an exception leaving a
  // noexcept function ends the process; the message is given up instead.
  try {
    const std::string text =
        std::string(routine) + ": stopped by an internal failure (" + what + "); its outputs are not results.";
    if (tell)
      tell_caller(text);
    else
      diagnose(text);
  } catch (...) {
  }
}

void report_null_argument(const char* routine, const char* name) noexcept {
  try {
    diagnose(std::string(routine) + ": the argument " + name + " is a null pointer; the call is refused.");
  } catch (...) {
  }
}

bool package_accepts(const char* routine, int nc) {
  if (!calculations_ready()) {
    diagnose(std::string(routine) + ": the package is not set up (call PREPARE_PACKAGE first)");
    return false;
  }
  if (!count_agrees(nc)) {
    diagnose(std::string(routine) + ": " + std::to_string(nc) + " components given, the package has " +
             std::to_string(composition_length()));
    return false;
  }
  return true;
}

// The test for at least 1 refuses a count of 0 even where composition_length() is 0 too, which
// equality alone would accept.
bool count_agrees(int nc) { return nc >= 1 && nc == composition_length(); }

}  // namespace valdrin::api

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The arrays of a batch may be null when it holds no entries.
bool batch_missing(const char* routine, const int32_t* nval, const int32_t* typ, const int32_t* indices,
                   const double* values) {
  // nval is tested before it is read. With *nval 0 or negative a null typ passes the check; with
  // *nval 2 it is refused.
  const bool entries = nval != nullptr && *nval > 0;
  return argument_missing(routine, {{nval, "nval"},
                                    {typ, "typ", entries},
                                    {indices, "indices", entries},
                                    {values, "values", entries}});
}

// After a failure half way through a change of the package: nothing set up
// can be trusted, and the family releases what it may have half made.
void package_not_set_up() noexcept {
  // The flags go down before the cleanup, so that they stay down when cleanup() throws.
  setup_ok = 0;
  model_ready = 0;
  calculation_setup = 0;
  try {
    active_family().cleanup();
  } catch (...) {
  }
}

}  // namespace

extern "C" {

// There is no status argument: a refused batch leaves a message on the diagnosis file, while an
// exception marks the whole package not set up, since part of the batch may already be in place.
void SETPARAMETER(const int32_t* nval, const int32_t* typ, const int32_t* indices, const double* values) {
  guarded(
      "SETPARAMETER",
      [&] {
        if (batch_missing("SETPARAMETER", nval, typ, indices, values)) return;
        set_parameters(*nval, typ, indices, values);
      },
      package_not_set_up);
}

void GETPARAMETER(const int32_t* nval, const int32_t* typ, const int32_t* indices, double* values) {
  guarded(
      "GETPARAMETER",
      [&] {
        if (batch_missing("GETPARAMETER", nval, typ, indices, values)) return;
        get_parameters(*nval, typ, indices, values);
      },
      [&] {
        // Both pointers are tested again because the body can stop before its own check, as when
        // test_export_fault throws. The package's flags are left alone, unlike after SETPARAMETER.
        if (nval && values)
          for (int k = 0; k < *nval; ++k) values[k] = kNaN;
      });
}

void PCSAFTUCMAT(const int32_t* iopt, double* ucmat) {
  guarded(
      "PCSAFTUCMAT",
      [&] {
        if (argument_missing("PCSAFTUCMAT", {{iopt, "iopt"}, {ucmat, "ucmat"}})) return;
        valdrin::saft::dispersion_constant_matrix(*iopt, ucmat);
      },
      [&] {
        // With *iopt 1 this handler leaves the caller's matrix alone; with another value all 42
        // entries become NaN.
        if (iopt && ucmat && *iopt != 1)
          for (int k = 0; k < 42; ++k) ucmat[k] = kNaN;
      });
}

void SETUPPPKG_FROMFILE(const char* file, int32_t* nc, int32_t* ierr, int32_t file_len) {
  guarded(
      "SETUPPPKG_FROMFILE",
      [&] {
        if (argument_missing("SETUPPPKG_FROMFILE", {{file, "file", file_len > 0}, {nc, "nc"}, {ierr, "ierr"}})) {
          if (ierr) *ierr = NULL_ARGUMENT;
          return;
        }
        setup_package_from_file(boundary_text(file, file_len), *nc, *ierr);
      },
      [&] {
        package_not_set_up();
        // The status is written before the text below, whose assignment may throw when memory is
        // short; guarded() swallows that and the caller still gets the status.
        if (ierr) *ierr = PKG_INTERNAL_FAILURE;
        setup_diagnosis =
            "SETUPPPKG_FROMFILE was stopped by an internal failure (the diagnosis file names it); the package is "
            "not set up.\n";
        // A read stopped after it began to change the package (read_total
        // marks it): nothing is set up from what it left.
        if (!failed_read_reason.empty()) failed_read_reason = setup_diagnosis;
      },
      {.tell_caller = true});
}

void PREPARE_PACKAGE(void) {
  // With no status argument, a failure is seen through ISSETUPOK, which then gives 0, and through
  // the text of SETUPDIAGNOSIS.
  guarded("PREPARE_PACKAGE", [] { prepare_package(); },
          [] {
            package_not_set_up();
            // What the set-up diagnosed before it stopped does not say why.
            setup_diagnosis =
                "PREPARE_PACKAGE was stopped by an internal failure (the diagnosis file names it); the package is "
                "not set up.";
          });
}

int32_t ISSETUPOK(void) {
  int32_t ok = 0;
  guarded("ISSETUPOK", [&] { ok = setup_ok; }, [&] { ok = 0; });
  return ok;
}

void SETUPDIAGNOSIS(char* text, int32_t text_len) {
  // Fills the whole buffer with spaces and writes no terminating zero. It is the failure output
  // too and may then run before the null check, so it tests text itself.
  const auto blank = [&] {
    for (int32_t k = 0; text && k < text_len; ++k) text[k] = ' ';
  };
  guarded(
      "SETUPDIAGNOSIS",
      [&] {
        if (argument_missing("SETUPDIAGNOSIS", {{text, "text", text_len > 0}})) return;
        std::string_view lines = setup_diagnosis;
        if (!lines.empty() && lines.back() == '\n') lines.remove_suffix(1);
        blank();
        // Copies what fits: with text_len 10, a text of 4 characters leaves 6 spaces after it, and
        // one of 15 is cut after 10.
        for (int32_t k = 0; k < text_len && static_cast<std::size_t>(k) < lines.size(); ++k)
          text[k] = lines[static_cast<std::size_t>(k)];
      },
      blank);
}

// A release that throws may have stopped half way, so the failure path clears the flags and calls
// the family's cleanup().
void FINISHUP(void) { guarded("FINISHUP", [] { finish_up(); }, package_not_set_up); }

// The routine has no output to write, so its failure handler is empty.
void CHANGEPACKAGEDIRECTORY(const char* dir, int32_t dir_len) {
  guarded(
      "CHANGEPACKAGEDIRECTORY",
      [&] {
        if (argument_missing("CHANGEPACKAGEDIRECTORY", {{dir, "dir", dir_len > 0}})) return;
        change_package_directory(boundary_text(dir, dir_len));
      },
      [] {});
}

void CHANGEWORKINGDIRECTORY(const char* dir, int32_t dir_len) {
  guarded(
      "CHANGEWORKINGDIRECTORY",
      [&] {
        if (argument_missing("CHANGEWORKINGDIRECTORY", {{dir, "dir", dir_len > 0}})) return;
        change_working_directory(boundary_text(dir, dir_len));
      },
      [] {});
}

void ISPRINT_DIAGNOSISINFO(const int32_t* flag) {
  guarded(
      "ISPRINT_DIAGNOSISINFO",
      [&] {
        // A null flag leaves the setting unchanged; another value is handed on as given, with no
        // range check here.
        if (argument_missing("ISPRINT_DIAGNOSISINFO", {{flag, "flag"}})) return;
        set_diagnosis_output(*flag);
      },
      [] {});
}

void ISPLOT_USINGGNUPLOT(const int32_t* flag) {
  guarded(
      "ISPLOT_USINGGNUPLOT",
      [&] {
        if (argument_missing("ISPLOT_USINGGNUPLOT", {{flag, "flag"}})) return;
        set_plot_flag(*flag);
      },
      [] {});
}

}  // extern "C"
