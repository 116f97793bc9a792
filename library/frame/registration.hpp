// What the subsystems above the frame register with it, so that the frame
// runs their parts without knowing them: the handlers of their parameter and
// option codes and their steps in the package lifecycle (the rows of the
// model families are registered through model_families.hpp). Each subsystem
// registers itself in its register_with_frame(); api::register_library()
// calls those once, in the layer order, before any export does its work.
//
// The steps of one kind run in the order of registration.
#pragma once

#include <cstdint>

namespace valdrin::frame {

// ---- parameter and option codes (SETPARAMETER, GETPARAMETER) ----

enum class CodeValue {
  NONE,     // not a code of the handler
  REAL,     // a finite double (NaN and +-inf are refused), within the handler's range
  INTEGER,  // a whole number within 32 bits (truncated toward zero; other values are refused)
};

struct CodeHandler {
  // The codes first..last (first <= last) that the handler is asked about.
  int32_t first;
  int32_t last;
  // Option or counter codes: a SETPARAMETER batch holding one keeps the set-up flag.
  bool option;
  // What the handler takes for a code of its range.
  CodeValue (*value)(int code);
  // For codes that address a table entry, whether index names one; null
  // when no code of the handler takes an index.
  bool (*index_valid)(int code, int index) = nullptr;
  // For REAL codes: why a finite value cannot be taken (it lies outside
  // what the code means, as a tolerance that is not positive), or null
  // when it can; null where every finite value can.
  const char* (*refusal)(int code, double value) = nullptr;
  // Stores an entry (iv: the value as an integer for INTEGER codes).
  void (*set)(int code, int index, double value, int32_t iv);
  double (*get)(int code, int index);
};

// A handler in place of one with the same range (so registering twice changes nothing).
void register_code_handler(const CodeHandler& handler);
// The handler that takes code; null when none does.
const CodeHandler* code_handler(int code);

// ---- the package lifecycle ----

struct PackageSteps {
  // Who registers the steps (a handler with the same owner is replaced).
  const char* owner;
  // SETPARAMETER code 0 has chosen a model.
  void (*model_chosen)() = nullptr;
  // The model set-up succeeded: PREPARE_PACKAGE, and a package-file read
  // once it has built the user-level table.
  void (*set_up)() = nullptr;
  // FINISHUP, before the package is released.
  void (*finish)() = nullptr;
  // close_units (FINISHUP, a failed package-file read), before the files close.
  void (*units_closed)() = nullptr;
};

void register_package_steps(const PackageSteps& steps);

void run_model_chosen_steps();
void run_set_up_steps();
void run_finish_steps();
void run_units_closed_steps();

}  // namespace valdrin::frame
