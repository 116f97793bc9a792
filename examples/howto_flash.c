/* How-to: build a package in C without a file, and flash a feed.
 *
 * Methane and n-butane with SRK, given code by code through SETPARAMETER:
 * the model (code 0), the species count (10), Tc, Pc and omega (16, 17, 18)
 * and one binary interaction parameter (codes 100 to 103). b0, Gamma and c1
 * are not given: SRK and PR derive them from Tc, Pc and omega. The feed is
 * flashed at 300 K and 40 bar; the liquid found is checked against its own
 * bubble pressure, which must be the flash pressure.
 *
 * Usage: valdrin_howto_flash. Exits with 1 when a check fails. */
#include <math.h>
#include <stdio.h>

#include "valdrin.h"

/* One coded entry: SETPARAMETER takes batches of any length. */
static void set_parameter(int32_t code, int32_t index, double value) {
  const int32_t n = 1;
  SETPARAMETER(&n, &code, &index, &value);
}

static double get_parameter(int32_t code, int32_t index) {
  const int32_t n = 1;
  double value = 0.0;
  GETPARAMETER(&n, &code, &index, &value);
  return value;
}

int main(void) {
  /* ---- the package ---- */
  /* A batch is applied entry by entry, so the count (code 10) comes before
   * the species entries it makes room for. Units: K and bar. */
  const int32_t n = 8;
  const int32_t codes[8] = {0, 10, 16, 17, 18, 16, 17, 18};
  const int32_t index[8] = {0, 0, 1, 1, 1, 2, 2, 2};
  const double values[8] = {2,                       /* model number: 2 SRK */
                            2,                       /* two species */
                            190.56, 45.99, 0.011,    /* methane: Tc [K], Pc [bar], omega */
                            425.12, 37.96, 0.200};   /* n-butane */
  SETPARAMETER(&n, codes, index, values);
  /* The kij table: its count first (code 100), then entry 1. */
  set_parameter(100, 0, 1);
  set_parameter(101, 1, 1);    /* species i */
  set_parameter(102, 1, 2);    /* species j */
  set_parameter(103, 1, 0.02); /* kij (constant part) */
  PREPARE_PACKAGE();

  /* GETPARAMETER code 0 gives the model family in use (2 SRK); an unknown
   * model number would have selected eCPA (10). */
  printf("model in use: %d, set up: %d\n", (int)get_parameter(0, 0), (int)ISSETUPOK());
  if (get_parameter(0, 0) != 2 || !ISSETUPOK()) return 1;

  /* ---- a flash at 300 K and 40 bar ---- */
  {
    const int32_t nc = 2;
    const double T = 300.0, P = 40.0;        /* K, bar (not Pa) */
    const double z[2] = {0.3, 0.7};          /* mol, any scale */
    int32_t nfas = 0, type[5], iretc = 0;
    double beta[5], x[2 * 5];                /* x(i, phase) column-major, nc x 5 */
    ISOSPLIT(&nc, &T, &P, z, &nfas, beta, x, type, &iretc);
    if (iretc != 0) {
      printf("flash failed: iretc %d\n", (int)iretc);
      return 1;
    }
    printf("flash at %.1f K, %.1f bar: %d phases\n", T, P, (int)nfas);
    for (int k = 0; k < nfas; ++k)
      printf("  phase %d: %-6s %.5f mol, x(methane) = %.5f\n", k + 1, type[k] < 0 ? "vapour" : "liquid", beta[k],
             x[0 + 2 * k]);

    /* The liquid of a two-phase split is at its bubble point. */
    if (nfas == 2) {
      const double* liquid = &x[2 * 1];
      double Tb = T, Pb = 0.0, lnK[2];
      int32_t ierr = 0;
      BUBBLEPOINTPRESSURE(&nc, &Tb, &Pb, liquid, &ierr, lnK);
      printf("bubble pressure of the liquid: %.4f bar (status %d)\n", Pb, (int)ierr);
      if (ierr != 0 || fabs(Pb - P) > 1e-4 * P) return 1;
    } else {
      return 1;
    }
  }
  FINISHUP();
  return 0;
}
