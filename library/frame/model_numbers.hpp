// The model ids (what GETPARAMETER code 0 reads) and the shape of a row of
// the model-number table: a number a caller may choose (parameter code 0, the
// model record of a package file, CHOOSEAMODEL), the model it selects and its
// variant settings. The rows themselves belong to the model families, each
// beside its own folder's code (cubic/cubic_model_numbers.hpp,
// saft/saft_model_numbers.hpp); api/model_numbers.hpp lists them all.
// Header-only and free of process-wide state, so that the plug-ins read the
// same rows as the library when they check a number before passing it on.
#pragma once

#include <cstdint>
#include <string_view>

namespace valdrin::frame {

enum ModelId : int32_t {
  MODEL_CPA = 1,
  MODEL_SRK = 2,
  MODEL_PR = 3,
  MODEL_ECPA = 10,
  MODEL_PCSAFT = 100,
  MODEL_EPCSAFT = 600,
};

struct ModelRow {
  int number;
  int32_t id;
  std::string_view name;
  int32_t cubic_kind;
  int32_t derive;
  int constant_set;  // -1: leave the SAFT switches
  int variant;
};

// The model of a package at load and after a release (also what a number
// selects while no family has registered its rows).
inline constexpr ModelRow MODEL_AT_LOAD = {0, MODEL_ECPA, "eCPA", 0, 0, -1, -1};

}  // namespace valdrin::frame
