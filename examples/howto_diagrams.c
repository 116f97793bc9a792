/* How-to: a binary P-x-y diagram and a ternary diagram.
 *
 * 1. Methane + n-butane with SRK (methane_butane_srk.dat): the P-x-y
 *    diagram at 300 K with ISOTDIAGRAM. Every point of its vapour-liquid
 *    line is a bubble point: BUBBLEPOINTPRESSURE of the liquid x gives the
 *    line's pressure.
 * 2. Water + ethanol + n-hexane with CPA (water_ethanol_hexane_cpa.dat): the
 *    ternary diagram at 298.15 K and 1.01325 bar with TRIANGLEMAP, a
 *    liquid-liquid region of tie lines that closes at a plait point.
 *
 * Usage: valdrin_howto_diagrams [binary package file] [ternary package file].
 * Exits with 1 when a calculation fails or a check does not hold. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "valdrin.h"

#define ROOM 100 /* npmax: the room of each line, 1 to 1000 */

static int load(const char* file, int32_t expected) {
  int32_t nc = 0, ierr = 0;
  SETUPPPKG_FROMFILE(file, &nc, &ierr, (int32_t)strlen(file));
  if (ierr != 0 || nc != expected) {
    printf("Could not read %s as a %d-component package (status %d)\n", file, (int)expected, (int)ierr);
    return 0;
  }
  PREPARE_PACKAGE();
  return ISSETUPOK();
}

static int binary_diagram(const char* file) {
  const double T = 300.0, smax = 0.5;
  const int32_t npmax = ROOM, nc = 2;
  double X1[ROOM], W1[ROOM], P1[ROOM], XL[ROOM], WL[ROOM], PL[ROOM], X2[ROOM], W2[ROOM], P2[ROOM];
  double X3 = 0, Y3 = 0, W3 = 0;
  int32_t n1 = 0, nl = 0, n2 = 0, nscrit = 0, ires = 0;
  double worst = 0.0;
  if (!load(file, 2)) return 0;
  ISOTDIAGRAM(&T, &n1, X1, W1, P1, &nl, XL, WL, PL, &n2, X2, W2, P2, &X3, &Y3, &W3, &nscrit, &ires, &smax, &npmax);
  /* x: methane in the liquid, w: in the vapour, P in bar. */
  printf("P-x-y diagram at %.1f K: status %d, %d points on the vapour-liquid line, nscrit %d\n", T, (int)ires,
         (int)n1, (int)nscrit);
  printf("  %8s %8s %10s\n", "x1", "y1", "P (bar)");
  for (int k = 0; k < n1; k += n1 / 8 > 0 ? n1 / 8 : 1) printf("  %8.4f %8.4f %10.4f\n", X1[k], W1[k], P1[k]);
  printf("  %8.4f %8.4f %10.4f  (last point)\n", X1[n1 - 1], W1[n1 - 1], P1[n1 - 1]);
  for (int k = 0; k < n1; ++k) {
    /* Skip the pure-component end and the point at the critical end. */
    if (X1[k] < 1e-6 || fabs(X1[k] - W1[k]) < 0.05) continue;
    double t = T, P = 0.0, lnK[2];
    const double x[2] = {X1[k], 1.0 - X1[k]};
    int32_t ierr = 0;
    BUBBLEPOINTPRESSURE(&nc, &t, &P, x, &ierr, lnK);
    if (ierr != 0) return 0;
    if (fabs(P - P1[k]) / P1[k] > worst) worst = fabs(P - P1[k]) / P1[k];
  }
  /* The difference is rounding (about 1e-13 to 1e-11, by compiler and
     machine): the bound is printed, not the figure. */
  if (worst < 1e-10)
    printf("largest relative difference to the bubble pressures: below 1e-10\n");
  else
    printf("largest relative difference to the bubble pressures: %.2e\n", worst);
  FINISHUP();
  return ires == 0 && n1 > 2 && worst < 1e-5;
}

static int ternary_diagram(const char* file) {
  const double T = 298.15, P = 1.01325;
  double p1[3 * 10], p2[3 * 10], p3[3 * 10], tl1[3 * 200], tl2[3 * 200];
  int32_t n3p = 0, ntl = 0, idx[10];
  if (!load(file, 3)) return 0;
  TRIANGLEMAP(&T, &P, &n3p, p1, p2, p3, &ntl, idx, tl1, tl2);
  printf("ternary diagram at %.2f K, %.5f bar: %d three-phase triangles, %d tie-line regions\n", T, P, (int)n3p,
         (int)ntl);
  if (n3p < 0 || ntl < 1) return 0;
  for (int r = 0; r < ntl; ++r) {
    /* Region r holds the tie lines idx[r] .. idx[r+1] - 1 (1-based columns). */
    const int first = idx[r], last = idx[r + 1] - 1;
    const double* a = &tl1[3 * (last - 1)];
    const double* b = &tl2[3 * (last - 1)];
    printf("  region %d: tie lines %d to %d\n", r + 1, first, last);
    printf("    first: (%.4f %.4f %.4f) -- (%.4f %.4f %.4f)\n", tl1[3 * (first - 1)], tl1[3 * (first - 1) + 1],
           tl1[3 * (first - 1) + 2], tl2[3 * (first - 1)], tl2[3 * (first - 1) + 1], tl2[3 * (first - 1) + 2]);
    printf("    last:  (%.4f %.4f %.4f) -- (%.4f %.4f %.4f)\n", a[0], a[1], a[2], b[0], b[1], b[2]);
  }
  FINISHUP();
  return 1;
}

int main(int argc, char** argv) {
  const char* binary = argc > 1 ? argv[1] : "methane_butane_srk.dat";
  const char* ternary = argc > 2 ? argv[2] : "water_ethanol_hexane_cpa.dat";
  int ok = binary_diagram(binary);
  ok = ternary_diagram(ternary) && ok;
  return ok ? 0 : 1;
}
