// Shared pieces of the PC-SAFT evaluators: the stages of one evaluation, the
// sum of the full term forms, and the packing-fraction root search.
#pragma once

#include <cstdint>

#include "numerics/array_view.hpp"
#include "saft_state.hpp"

namespace valdrin::saft {

// The temperature stage of every module, and the composition stage.
void saft_temperature_stage(int nc, double T);
void saft_composition_stage(int nc, const double* n);

// True when the optional ion switch asks for the ion terms.
inline bool ions_requested(const int32_t* ion_switch) { return ion_switch != nullptr && *ion_switch == 1; }

// Sum of the full forms of every term at the state of the last stages, with
// derivatives in V' and beta. F_nn is formed on its upper triangle only.
// volume_derivatives false with orders (1, 0): the ion terms add nothing to
// FV, FVV and FVN, which then hold no meaning (F and FN are unchanged).
void pcsaft_derivatives(DerivativeOrders orders, int nc, double T, double Vs, const double* n, double& F, double& FV,
                        double& FT, numerics::Vec FN, double& FVV, double& FVT, double& FTT, numerics::Vec FVN,
                        numerics::Vec FTN, numerics::Mat FNN, const int32_t* ion_switch = nullptr,
                        bool volume_derivatives = true);

// Adds the full-form results of one term (F1.., vectors and the upper
// triangle of the Hessian in t) to the sums, as far as the orders ask.
void add_term(DerivativeOrders orders, int nc, double F1, double FV1, double FVV1, double FT1, double FVT1,
              double FTT1, const TermScratch& t, double& F, double& FV, double& FVV, double& FT, double& FVT,
              double& FTT, numerics::Vec FN, numerics::Vec FVN, numerics::Vec FTN, numerics::Mat FNN);

// Result of the root search of pcsaft_fugacity.
struct DensityRoot {
  double Vs = 0;            // scaled volume of the returned root (NaN without one)
  int32_t retroot = 1;      // root indicator; 0: no search converged
  bool restored = false;    // the state of the first (vapour-side) root was brought back
};

// Packing-fraction root at T, P for the amounts of the last composition stage
// (the temperature and composition stages must have run). A search counts as
// converged when its Newton step fell below 1e-12 within the step limit at a
// packing fraction in (0, 0.99); when neither the first search nor the one
// after it converged, retroot is 0.
DensityRoot pcsaft_density_root(int reqph, int mode, int nc, double T, double P, double Z, const double* n,
                                const int32_t* ion_switch);

// The root of one kind (reqph 1 the liquid, -1 the vapour) where
// pcsaft_density_root without a warm start returns it with retroot 1: the
// search of that kind alone, without the fall-back to the other kind
// (retroot 0 where it would have been made, or where the root found is not
// of the kind asked for).
DensityRoot pcsaft_density_root_of_kind(int reqph, int nc, double T, double P, const double* n,
                                        const int32_t* ion_switch);

// The root search alone: V' of the chosen root, its indicator, and status 0
// (-1 when no root was found, retroot 0).
void pcsaft_density_solve(int reqph, int mode, int nc, double T, double P, double Z, const double* n, double& Vs,
                          int32_t& retroot, int32_t& status, const int32_t* ion_switch = nullptr);

}  // namespace valdrin::saft
