// Hard-sphere plus chain contribution of PC-SAFT in its three variants
// (hard_chain_variant): one-fluid Carnahan-Starling with the simplified
// contact value; BMCSL hard spheres with the simplified contact value; BMCSL
// hard spheres with the BMCSL contact value of each species.
//
// Both routines read the module data of the three stages (segment_basis.hpp)
// for the same T, n and V'; T is not read. Temperature derivatives are with
// respect to beta = 1/T.
#pragma once

#include "numerics/array_view.hpp"
#include "saft_state.hpp"

namespace valdrin::saft {

// F, dF/dV' and d2F/dV'2 at fixed T and n.
void hard_chain_light(int nc, const double* n, double T, double Vs, double& F, double& FV, double& FVV);

// The two parts of the light form: F alone, and dF/dV' with d2F/dV'2 alone
// (which takes no logarithm; the pressure equation reads only these).
double hard_chain_value(int nc, const double* n, double Vs);
void hard_chain_pressure(int nc, const double* n, double Vs, double& FV, double& FVV);

// The value and its derivatives in V', beta and the amounts. FN and FVN are
// always written; FT, FVT and FTT always (defined for temperature_order >= 1);
// FTN only for temperature_order >= 1; FNN (upper triangle and diagonal) only
// for composition_order >= 2.
void hard_chain_full(DerivativeOrders orders, int nc, const double* n, double T, double Vs, double& F,
                     double& FV, double& FVV, double& FT, double& FVT, double& FTT, numerics::Vec FN,
                     numerics::Mat FNN, numerics::Vec FVN, numerics::Vec FTN);

}  // namespace valdrin::saft
