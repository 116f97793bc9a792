// Site-fraction solver of the association term: the contact-value block, the
// mass-action equations X_A = 1/(1 + sum_B (n_B/V') K_AB g X_B) solved by damped
// successive substitution and Newton steps on a symmetric matrix, and the
// helpers that keep the solver state of one of two density roots.
#pragma once

#include <string>

#include <cstdint>

#include "saft_state.hpp"

namespace valdrin::saft {

// Start options of the solver: < 0 contact-value block only; 0 cold start;
// 1..3 stored values with 3..1 substitution passes; >= 4 stored values;
// PREDICTED_START stored values moved along dX/dV' by predicted_change.
inline constexpr int32_t PREDICTED_START = 100;

// The contact-value block and its composition derivatives, then the site
// fractions (unless start < 0), then dX/dV'. Returns at once without sites.
// Amounts below 1e-30 take no part in the Newton system; their groups get the
// value the mass-action equation gives them at the solved fractions of the others.
void saft_solve_site_fractions(DerivativeOrders orders, int nc, double Vs, int start, double predicted_change);
// The contact-value block alone.
void saft_assoc_rdf_terms(DerivativeOrders orders, int nc, double Vs);
// The solve alone, on the contact-value block of an earlier call; no derivatives.
void saft_site_fraction_iteration(int start, double predicted_change);

// The Newton matrix factorised anew at the solved fractions (and the
// reciprocals 1/X_A taken there), then dX/dV' from it. The last Newton step of
// a solve assembles its matrix before that step, so that derivatives taken
// with it are only as accurate as the step tolerance; evaluations that return
// derivatives refresh it once at the final state.
void saft_site_jacobian_refresh(int nc);

// sum_A n_A (ln X_A - X_A/2 + 1/2): the association part of A_res/(RT).
double saft_assoc_helmholtz(double& out);
// Keep and bring back X, the reciprocals, the factorised matrix and the status.
void save_site_fractions();
void restore_site_fractions();
// prod_A X_A^multiplicity.
double monomer_fraction(double& out);

// The message written on a failed solve while diagnosis output is on.
extern const std::string ASSOC_FAILURE_MESSAGE;

}  // namespace valdrin::saft
