// Every model number the library takes, in the order of the family table:
// the number lists of the families' own headers, which the families' rows
// also point to. Header-only and free of process-wide state, so that the
// plug-in CHOOSEAMODEL can check a number against the library's own list
// before it passes the number on.
#pragma once

#include <span>

#include "cubic/cubic_model_numbers.hpp"
#include "saft/saft_model_numbers.hpp"

namespace valdrin::api {

// In the order in which register_library() registers the families' rows.
inline constexpr std::span<const frame::ModelRow> MODEL_NUMBER_LISTS[] = {
    cubic::CPA_NUMBERS, cubic::SRK_NUMBERS,     cubic::PR_NUMBERS,
    cubic::ECPA_NUMBERS, saft::PCSAFT_NUMBERS, saft::EPCSAFT_NUMBERS,
};

// The row of a listed number; null for a number no family lists.
constexpr const frame::ModelRow* listed_model(int number) {
  for (std::span<const frame::ModelRow> list : MODEL_NUMBER_LISTS)
    for (const frame::ModelRow& row : list)
      if (row.number == number) return &row;
  return nullptr;
}

}  // namespace valdrin::api
