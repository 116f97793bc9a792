// The model numbers a caller may choose (parameter code 0, the model record
// of a package file, CHOOSEAMODEL) and what each selects. Header-only and
// free of process-wide state, so that the plug-ins read the same table as
// the library when they check a number before passing it on.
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

inline constexpr ModelRow MODEL_ROWS[] = {
    {1, MODEL_CPA, "CPA", 0, 0, -1, -1},
    {2, MODEL_SRK, "SRK", 0, -1, -1, -1},
    {3, MODEL_PR, "PR", 1, -1, -1, -1},
    {11, MODEL_ECPA, "eCPA", 0, 0, -1, -1},
    {4, MODEL_PCSAFT, "PC-SAFT (original UC with simplified both hard sphere & RDF)", 0, 0, 0, 0},
    {40, MODEL_PCSAFT, "PC-SAFT (original UC with simplified both hard sphere & RDF)", 0, 0, 0, 0},
    {400, MODEL_PCSAFT, "PC-SAFT (original UC with simplified both hard sphere & RDF)", 0, 0, 0, 0},
    {401, MODEL_PCSAFT, "PC-SAFT (original UC with simplified RDF)", 0, 0, 0, 1},
    {402, MODEL_PCSAFT, "PC-SAFT (original PC-SAFT only with simplified RDF for association term)", 0, 0, 0, 2},
    {41, MODEL_PCSAFT, "PC-SAFT (new UC with simplified both hard sphere & RDF)", 0, 0, 1, 0},
    {410, MODEL_PCSAFT, "PC-SAFT (new UC with simplified both hard sphere & RDF)", 0, 0, 1, 0},
    {411, MODEL_PCSAFT, "PC-SAFT (new UC with simplified RDF)", 0, 0, 1, 1},
    {412, MODEL_PCSAFT, "PC-SAFT (new UC only with simplified RDF for association term)", 0, 0, 1, 2},
    {6, MODEL_EPCSAFT, "ePC-SAFT (original UC with simplified both hard sphere & RDF)", 0, 0, 0, 0},
    {60, MODEL_EPCSAFT, "ePC-SAFT (original UC with simplified both hard sphere & RDF)", 0, 0, 0, 0},
    {600, MODEL_EPCSAFT, "ePC-SAFT (original UC with simplified both hard sphere & RDF)", 0, 0, 0, 0},
    {601, MODEL_EPCSAFT, "ePC-SAFT (original UC with simplified RDF)", 0, 0, 0, 1},
    {602, MODEL_EPCSAFT, "ePC-SAFT (original PC-SAFT only with simplified RDF for association term)", 0, 0, 0, 2},
    {61, MODEL_EPCSAFT, "ePC-SAFT (new UC with simplified both hard sphere & RDF)", 0, 0, 1, 0},
    {610, MODEL_EPCSAFT, "ePC-SAFT (new UC with simplified both hard sphere & RDF)", 0, 0, 1, 0},
    {611, MODEL_EPCSAFT, "ePC-SAFT (new UC with simplified RDF)", 0, 0, 1, 1},
    {612, MODEL_EPCSAFT, "ePC-SAFT (new UC only with simplified RDF for association term)", 0, 0, 1, 2},
};

// What an unknown number selects.
inline constexpr ModelRow MODEL_DEFAULT_ROW = {10, MODEL_ECPA, "eCPA is the default model", 0, 0, -1, -1};

// The row of a listed number; null for a number the table does not list.
constexpr const ModelRow* listed_model(int number) {
  for (const ModelRow& row : MODEL_ROWS)
    if (row.number == number) return &row;
  return nullptr;
}

}  // namespace valdrin::frame
