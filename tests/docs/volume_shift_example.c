/* The worked example of the model reference (docs/models.md): an SRK package
 * with volume shifts, one state through FUGACITY, and RESIDFREE at the
 * volume FUGACITY returns (the translated one) and at that volume less the
 * shifts (the model's own). Only the second reproduces the pressure and the
 * ln phi of FUGACITY, with the shift term P c_i/(R T) added.
 *
 * Prints the numbers the reference shows; exits with 1 when a calculation
 * fails or the untranslated volume does not reproduce FUGACITY. */
#include <math.h>
#include <stdio.h>

#include "valdrin.h"

#define NC 4

static const double R = 83.14462159275439; /* cm3 bar/(mol K), as the library holds it */

static void set_parameter(int32_t code, int32_t index, double value) {
  const int32_t n = 1;
  SETPARAMETER(&n, &code, &index, &value);
}

/* RESIDFREE at the total volume V [cm3]: the pressure of the model there,
 * P = R T (n/V - dF/dV) [bar], and dF/dn_i - ln Z + P_shift c_i/(R T) for the
 * compressibility factor Z given. */
static double residfree_at(double T, double V, const double* n, double Z, const double* shift, double P_shift,
                           double* lnphi) {
  const int32_t nc = NC;
  double F, FV, FT, FVV, FVT, FTT, FN[NC], FVN[NC], FTN[NC], FNN[NC * NC], aux[16];
  double total = 0.0;
  RESIDFREE(&nc, &T, &V, n, &F, &FV, &FT, FN, &FVV, &FVT, &FTT, FVN, FTN, FNN, aux);
  for (int i = 0; i < NC; ++i) total += n[i];
  for (int i = 0; i < NC; ++i) lnphi[i] = FN[i] - log(Z) + P_shift * shift[i] / (R * T);
  return R * T * (total / V - FV);
}

static void print_row(const char* label, const double* v) {
  printf("%s", label);
  for (int i = 0; i < NC; ++i) printf(" %10.6f", v[i]);
  printf("\n");
}

int main(void) {
  /* SRK: methane, propane, n-hexane, carbon dioxide (Tc [K], Pc [bar], omega)
   * with volume shifts c_i [cm3/mol] (code 35) and five kij. */
  const double critical[NC][3] = {{190.56, 45.99, 0.011}, {369.83, 42.48, 0.152}, {507.6, 30.25, 0.301},
                                  {304.13, 73.77, 0.225}};
  const double shift[NC] = {-3.1, 2.7, 12.5, -1.9};
  const int32_t kij_i[5] = {1, 1, 1, 2, 3}, kij_j[5] = {2, 3, 4, 4, 4};
  const double kij[5] = {0.01, 0.03, 0.0919, 0.13, 0.11};
  set_parameter(0, 0, 2); /* model number 2: SRK */
  set_parameter(10, 0, NC);
  for (int i = 1; i <= NC; ++i) {
    set_parameter(16, i, critical[i - 1][0]);
    set_parameter(17, i, critical[i - 1][1]);
    set_parameter(18, i, critical[i - 1][2]);
    set_parameter(35, i, shift[i - 1]);
  }
  set_parameter(100, 0, 5);
  for (int e = 1; e <= 5; ++e) {
    set_parameter(101, e, kij_i[e - 1]);
    set_parameter(102, e, kij_j[e - 1]);
    set_parameter(103, e, kij[e - 1]);
  }
  PREPARE_PACKAGE();
  if (ISSETUPOK() != 1) return 1;

  const int32_t nc = NC, jobtype = 1, reqph = 0;
  const double T = 300.0, P = 20.0;          /* K, bar */
  const double n[NC] = {0.1, 0.2, 0.6, 0.1}; /* mol */
  int32_t retroot = 0;
  double Z, lnphi[NC];
  FUGACITY(&nc, &jobtype, &reqph, &retroot, &T, &P, n, &Z, lnphi, NULL, NULL, NULL, NULL);
  if (retroot == 0) return 1;
  double total = 0.0, shifted = 0.0;
  for (int i = 0; i < NC; ++i) {
    total += n[i];
    shifted += n[i] * shift[i];
  }
  const double V = Z * total * R * T / P; /* the translated volume */
  const double V_model = V - shifted;     /* the model's own volume */
  printf("FUGACITY at %.1f K, %.1f bar: Z %.12f, V = Z n R T/P = %.6f cm3, sum n_i c_i = %.2f cm3\n", T, P, Z, V,
         shifted);
  print_row("  ln phi (FUGACITY):                 ", lnphi);

  /* At V the model is at another state; with FUGACITY's Z its ln phi miss. */
  double at_V[NC], at_model[NC];
  const double P_V = residfree_at(T, V, n, Z, shift, 0.0, at_V);
  printf("RESIDFREE at V = %.6f cm3: P = R T (n/V - dF/dV) = %.4f bar\n", V, P_V);
  print_row("  dF/dn_i - ln Z:                    ", at_V);
  /* At V - sum n_i c_i the model is at T and P; its Z, and the shift term. */
  const double Z_model = P * V_model / (total * R * T);
  const double P_model = residfree_at(T, V_model, n, Z_model, shift, P, at_model);
  printf("RESIDFREE at V - sum n_i c_i = %.6f cm3: P = %.10f bar, Z = P V/(n R T) = %.12f\n", V_model, P_model,
         Z_model);
  print_row("  dF/dn_i - ln Z + P c_i/(R T):      ", at_model);

  double apart = 0.0, worst = 0.0;
  for (int i = 0; i < NC; ++i) {
    apart = fmax(apart, fabs(at_V[i] - lnphi[i]));
    worst = isfinite(at_model[i]) ? fmax(worst, fabs(at_model[i] - lnphi[i])) : INFINITY;
  }
  printf("largest difference from FUGACITY's ln phi: %.2f at V, %s at V - sum n_i c_i\n", apart,
         worst < 1e-12 ? "below 1e-12" : "above 1e-12");
  FINISHUP();
  return fabs(P_model - P) <= 1e-9 * P && worst < 1e-12 ? 0 : 1;
}
