// Segment basis of the SAFT family: the segment parameters of the package,
// the temperature-dependent segment diameters, the composition sums zeta_k and
// the packing-fraction block. Every evaluation runs the temperature stage, the
// composition stage and the density stage in this order, then the terms.
#pragma once

#include "saft_state.hpp"

namespace valdrin::saft {

// Grows the segment arrays to nc species if needed and copies the segment
// parameters from the component store; forgets the last temperature.
void segment_setup(int nc);
// Grows the segment arrays without copying.
void segment_alloc(int nc);
void segment_dealloc();

// True when the temperature stage must run again for T.
bool temperature_changed(double T);

// Temperature stage: diameters d_i and the products m_i d_i^k with their
// beta derivatives.
void segment_temperature_terms(int nc, double T);
// Composition stage: total amount, zeta_k and the mean segment number.
void segment_composition_sums(int nc, const double* n);
// Density stage at the scaled volume Vs: the packing-fraction block.
void packing_fraction_terms(DerivativeOrders orders, int nc, double Vs);
// The same at the volume of the last density stage, after a new composition stage.
void packing_fraction_refresh(DerivativeOrders orders, int nc);

}  // namespace valdrin::saft
