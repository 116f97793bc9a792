// Association contribution to the reduced residual Helmholtz energy,
// F = sum_A n_A (ln X_A - X_A/2 + 1/2), and its derivatives in the reduced
// forms that follow from the stationarity of the mass-action balance.
// Reads the solver state of the last density stage.
#pragma once

#include "numerics/array_view.hpp"
#include "saft_state.hpp"

namespace valdrin::saft {

// Light form: dF/dV' and d2F/dV'2 (the value comes from saft_assoc_helmholtz).
void saft_assoc_pressure(double Vs, double& FV, double& FVV);

// Full form. After a failed solve, or without sites, every output is 0.
// FN and FVN are always written; FT, FVT, FTT and FTN for temperature_order
// >= 1; FNN (upper triangle, the rest 0) for composition_order >= 2.
void saft_assoc_full(DerivativeOrders orders, int nc, const double* n, double T, double Vs, double& F, double& FV,
                     double& FVV, double& FT, double& FVT, double& FTT, numerics::Vec FN, numerics::Mat FNN,
                     numerics::Vec FVN, numerics::Vec FTN);

// True when saft_assoc_full, just called with these orders at the current
// state, left the first site-fraction derivatives there: dX/dn for
// composition_order >= 2, with dX/dbeta for temperature_order >= 1 (a
// converged solve with sites only).
inline bool saft_assoc_full_formed_site_derivatives(DerivativeOrders orders) {
  return (orders.temperature_order >= 1 || orders.composition_order >= 2) && saft_assoc_status >= 0 &&
         saft_site_count >= 1;
}

// The composition block and the beta block of the full form on their own;
// the caller brings the site-fraction derivatives up to date.
void saft_assoc_composition_part(DerivativeOrders orders, int nc, numerics::Vec FN, numerics::Vec FTN,
                                 numerics::Vec FVN, numerics::Mat FNN);
void saft_assoc_temperature_part(double& FT, double& FTT, double& FVT);

}  // namespace valdrin::saft
