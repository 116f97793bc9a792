// Derivatives of the association site fractions by implicit differentiation
// of the mass-action balance at the solved fractions: every derivative is one
// solve with the factors of the symmetric site matrix that the solver left.
#pragma once

namespace valdrin::saft {

// mode 0: dX/dV'; mode 1: dX/dn_i for species 1..nc; other modes: dX/dn_i,
// then dX/dbeta. After a failed solve every derivative array is set to 0.
void saft_site_fraction_derivatives(int mode, int nc);
// d2X/dV'2; with a mode other than 0 also d2X/dbeta2, d2X/dbeta dV',
// d2X/dn_i dbeta, d2X/dn_i dV' and d2X/dn_i dn_j. Needs a preceding
// saft_site_fraction_derivatives call with mode 2 or 3 at the same state.
void saft_site_fraction_extra_derivatives(int mode, int nc);

}  // namespace valdrin::saft
