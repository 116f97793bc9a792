// Closed-form volume roots of SRK and PR without association.
//
// Without association the pressure equation of the cubic term is a cubic
// polynomial in the reduced density s = B/V. With q = (Q/n)(delta1 - delta2)
// and beta = P B/(n R T),
//   Z(s) = 1/(1 - s) - q s/((1 + delta1 s)(1 + delta2 s)),   Z(s) s = beta,
// which, multiplied out, is
//   (w (1 + beta) + q) s^3 + (u - q + beta (u - w)) s^2 + (1 + beta (1 - u)) s - beta = 0
// with u = delta1 + delta2 and w = delta1 delta2. The polynomial is -beta < 0
// at s = 0 and (1 + delta1)(1 + delta2) > 0 at s = 1, so it has one or three
// roots in 0 < s < 1 (two only at a tangency).
//
// cubic_root_choice picks among these roots the root, and the root kind
// (retroot), that the iterative search of volume_root.hpp returns for the
// same request. Where that search's outcome depends on the path of its
// iteration rather than on the roots alone (a single root of the other kind
// than requested in some density ranges, nearly coincident roots, two roots
// of equal Gibbs energy to rounding), it declines, and the caller runs the
// search itself.
#pragma once

#include <cmath>
#include <cstdint>

namespace valdrin::cubic {

// L(s) = ln((1 + delta2 s)/(1 + delta1 s)), the attraction integral of the
// two-parameter form, in one logarithm (SRK: delta2 = 0).
inline double attraction_log(double s, double delta1, double delta2) {
  return delta2 != 0.0 ? std::log((1.0 + delta2 * s) / (1.0 + delta1 * s)) : -std::log(1.0 + delta1 * s);
}

// Roots of the polynomial above in 0 < s < 1, ascending, into s[0..count-1].
// Returns the count (1 or 3), or 0 when the roots could not be separated
// reliably (two roots, or a complex pair, within 1e-3 of each other in s;
// a root that would not polish). steps counts the polynomial evaluations.
int cubic_density_roots(double q, double beta, double delta1, double delta2, double s[3], int& steps);

// The smallest q at which the cubic form has a van der Waals loop (dP/dV > 0
// on some interval): the minimum over s of (1 + u s + w s^2)^2/((1 - s)^2 s (2 + u s)).
double cubic_loop_onset(double delta1, double delta2);
// The density s at which that minimum lies: the unstable densities of any
// q > cubic_loop_onset form an interval around it.
double cubic_loop_center(double delta1, double delta2);

struct CubicRootChoice {
  double s = 0;         // reduced density of the chosen root
  int32_t retroot = 0;  // as volume_root_search: 1, -1, 2, -2
  bool liquid = false;  // the search that would have returned it started dense
  // When positive: the choice holds only if the search from the dilute side
  // (probe_dilute_volume_root) fails at a density below this value.
  double probe_below = 0;
};

// The root that volume_root_search returns for (jobtype, reqph) when the
// model is the cubic term alone; q_loop is cubic_loop_onset of the form.
// Returns false when the choice is left to the search (see above); steps
// counts the polynomial evaluations either way. s_loop is
// cubic_loop_center of the form (0 leaves single roots above a loop to the
// search).
bool cubic_root_choice(int jobtype, int reqph, double q, double beta, double delta1, double delta2, double q_loop,
                       CubicRootChoice& out, int& steps, double s_loop = 0.0);
// The same choice among the roots s[0..n-1] that cubic_density_roots
// returned for q and beta (n its count), so that two requests on one
// composition solve the polynomial once.
bool cubic_root_choice_of(int jobtype, int reqph, double q, double beta, double delta1, double delta2, double q_loop,
                          double s_loop, const double s[3], int n, CubicRootChoice& out);

}  // namespace valdrin::cubic
