/* How-to: an interfacial tension with a fitted influence parameter.
 *
 * Density-gradient theory needs one influence parameter c per component
 * (parameter code 501, J m5 mol-2). The tension of a pure fluid grows as
 * sqrt(c), so one measured tension fixes c: compute the tension with a
 * first guess c0, then c = c0 (measured / computed)^2. Here: n-hexane with
 * PC-SAFT (hexane_pcsaft.dat) fitted to 17.89 mN/m at 298.15 K, then the
 * tension predicted at higher temperatures.
 *
 * Usage: valdrin_howto_tension [package file]. Exits with 1 when a
 * calculation fails or the fit does not reproduce the measured tension. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "valdrin.h"

/* Path points: at least 3 for the equal-step geometric-mean path, whose
 * tension is low by about 1.2/(NPMAX - 1)^2 of it (5e-6 at 500). */
#define NPMAX 500

static void set_influence_parameter(double c) {
  const int32_t n = 1, code = 501, index = 1;
  SETPARAMETER(&n, &code, &index, &c);
  /* 501 is a parameter code: the batch clears the set-up, so set up again. */
  PREPARE_PACKAGE();
}

/* The tension (mN/m) at T of the saturated fluid; P <= 0 asks for the
 * bubble point of the feed, and receives its pressure (bar). */
static double tension(double T, double* Psat, int32_t* ierr) {
  const int32_t nc = 1, iopt = 11, npmax = NPMAX; /* 11: equal-step geometric-mean path */
  const double n[1] = {1.0};
  double P = 0.0, st = 0.0, denpath[2 * NPMAX];    /* (nc + 1) x npmax */
  int32_t npcal = 0;
  CAPILLARY(&nc, &T, &P, n, &st, &iopt, &npmax, &npcal, denpath, ierr);
  *Psat = P;
  return st;
}

int main(int argc, char** argv) {
  const char* file = argc > 1 ? argv[1] : "hexane_pcsaft.dat";
  const double T_exp = 298.15, st_exp = 17.89; /* n-hexane, K and mN/m */
  double c0 = 1e-18, c, st0, st, Psat;
  int32_t nc = 0, ierr = 0;

  SETUPPPKG_FROMFILE(file, &nc, &ierr, (int32_t)strlen(file));
  if (ierr != 0 || nc != 1) {
    printf("Could not read %s as a one-component package (status %d)\n", file, (int)ierr);
    return 1;
  }
  set_influence_parameter(c0);
  st0 = tension(T_exp, &Psat, &ierr);
  printf("c0 = %.4e J m5/mol2: %.4f mN/m at %.2f K (status %d, vapour pressure %.5f bar)\n", c0, st0, T_exp,
         (int)ierr, Psat);
  if (ierr != 0 || !(st0 > 0.0)) return 1;

  c = c0 * (st_exp / st0) * (st_exp / st0);
  set_influence_parameter(c);
  st = tension(T_exp, &Psat, &ierr);
  printf("fitted c = %.4e J m5/mol2: %.4f mN/m at %.2f K (measured %.2f)\n", c, st, T_exp, st_exp);
  if (ierr != 0 || fabs(st - st_exp) > 1e-3 * st_exp) return 1;

  for (double T = 320.0; T <= 400.0; T += 40.0) {
    st = tension(T, &Psat, &ierr);
    printf("  %.2f K: %.4f mN/m (status %d)\n", T, st, (int)ierr);
    if (ierr != 0) return 1;
  }
  FINISHUP();
  return 0;
}
