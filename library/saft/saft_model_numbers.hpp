// The model numbers of PC-SAFT and ePC-SAFT with their variant settings: the
// dispersion constants (0 the published set, 1 the refitted one) and the
// hard-chain form (0 simplified hard sphere and RDF, 1 simplified RDF, 2
// simplified RDF in the association term only). The rows of the family table
// (saft_registration.cpp) list them; header-only, so that the plug-ins can
// read them (api/model_numbers.hpp).
#pragma once

#include "frame/model_numbers.hpp"

namespace valdrin::saft {

inline constexpr frame::ModelRow PCSAFT_NUMBERS[] = {
    {4, frame::MODEL_PCSAFT, "PC-SAFT (original UC with simplified both hard sphere & RDF)", 0, 0, 0, 0},
    {40, frame::MODEL_PCSAFT, "PC-SAFT (original UC with simplified both hard sphere & RDF)", 0, 0, 0, 0},
    {400, frame::MODEL_PCSAFT, "PC-SAFT (original UC with simplified both hard sphere & RDF)", 0, 0, 0, 0},
    {401, frame::MODEL_PCSAFT, "PC-SAFT (original UC with simplified RDF)", 0, 0, 0, 1},
    {402, frame::MODEL_PCSAFT, "PC-SAFT (original PC-SAFT only with simplified RDF for association term)", 0, 0, 0, 2},
    {41, frame::MODEL_PCSAFT, "PC-SAFT (new UC with simplified both hard sphere & RDF)", 0, 0, 1, 0},
    {410, frame::MODEL_PCSAFT, "PC-SAFT (new UC with simplified both hard sphere & RDF)", 0, 0, 1, 0},
    {411, frame::MODEL_PCSAFT, "PC-SAFT (new UC with simplified RDF)", 0, 0, 1, 1},
    {412, frame::MODEL_PCSAFT, "PC-SAFT (new UC only with simplified RDF for association term)", 0, 0, 1, 2},
};

inline constexpr frame::ModelRow EPCSAFT_NUMBERS[] = {
    {6, frame::MODEL_EPCSAFT, "ePC-SAFT (original UC with simplified both hard sphere & RDF)", 0, 0, 0, 0},
    {60, frame::MODEL_EPCSAFT, "ePC-SAFT (original UC with simplified both hard sphere & RDF)", 0, 0, 0, 0},
    {600, frame::MODEL_EPCSAFT, "ePC-SAFT (original UC with simplified both hard sphere & RDF)", 0, 0, 0, 0},
    {601, frame::MODEL_EPCSAFT, "ePC-SAFT (original UC with simplified RDF)", 0, 0, 0, 1},
    {602, frame::MODEL_EPCSAFT, "ePC-SAFT (original PC-SAFT only with simplified RDF for association term)", 0, 0, 0, 2},
    {61, frame::MODEL_EPCSAFT, "ePC-SAFT (new UC with simplified both hard sphere & RDF)", 0, 0, 1, 0},
    {610, frame::MODEL_EPCSAFT, "ePC-SAFT (new UC with simplified both hard sphere & RDF)", 0, 0, 1, 0},
    {611, frame::MODEL_EPCSAFT, "ePC-SAFT (new UC with simplified RDF)", 0, 0, 1, 1},
    {612, frame::MODEL_EPCSAFT, "ePC-SAFT (new UC only with simplified RDF for association term)", 0, 0, 1, 2},
};

}  // namespace valdrin::saft
