// Derivatives of the association site fractions by implicit differentiation
// of the mass-action balance at the solved fractions: every derivative is one
// solve with the factors of the symmetric site matrix that the solver left.
#pragma once

#include <cstdint>

namespace valdrin::saft {

// mode 0: dX/dV'; mode 1: dX/dn_i for species 1..nc; other modes: dX/dn_i,
// then dX/dbeta. After a failed solve every derivative array is set to 0.
void saft_site_fraction_derivatives(int mode, int nc);
// d2X/dV'2; mode 1 also d2X/dn_i dV'; mode 2 also d2X/dn_i dn_j; mode 3 also
// d2X/dbeta2, d2X/dbeta dV' and d2X/dn_i dbeta; mode 4 as mode 3 but for
// d2X/dbeta2 (first temperature derivatives alone). Needs a preceding
// saft_site_fraction_derivatives call at the same state with mode 1 (or
// above) for modes 1 and 2, with mode 2 or 3 for the others. With
// wanted (per species, element i-1 nonzero for a species wanted) only the
// derivatives in the amounts of wanted species are formed: the others hold
// values without meaning.
void saft_site_fraction_extra_derivatives(int mode, int nc, const int32_t* wanted = nullptr);
// The second derivatives of saft_site_fraction_extra_derivatives (modes 1 to
// 4 as there) in the reduced variables of the permittivity: tau at fixed h,
// the contact factor h = g/V' itself and the amounts of the wanted species at
// fixed h, with X(tau, V', n) = X~(tau, h(tau, V', n), n). They are written to
// the same arrays (h in the V' places, those of unwanted species without
// meaning) and saft_site_seconds_reduced is set; the first derivatives are
// left as they are. Needs the preceding saft_site_fraction_derivatives call
// that the extra derivatives need. False, with nothing formed, after a failed
// solve, for mode 0, when dh/dV' is not negative or when a group has no
// amount: the caller then forms them in tau, V' and n.
bool saft_site_fraction_reduced_derivatives(int mode, int nc, const int32_t* wanted);

}  // namespace valdrin::saft
