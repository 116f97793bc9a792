/* How-to: bubble and dew points and the phase envelope of a feed.
 *
 * Loads a package file (natural_gas_srk.dat by default), computes the bubble
 * and dew pressures of a natural gas at 220 K and its bubble and dew
 * temperatures at 20 bar, checks that each pair of routes agrees (the bubble
 * temperature at the bubble pressure is the temperature given), and traces
 * the phase envelope from the dew point at 1 bar through the critical point.
 *
 * Usage: valdrin_howto_saturation [package file]. Exits with 1 when a
 * calculation fails or a check does not hold. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "valdrin.h"

#define NC 4
#define ROOM 500 /* BOUNDARYTRACE writes up to 500 points */

int main(int argc, char** argv) {
  const char* file = argc > 1 ? argv[1] : "natural_gas_srk.dat";
  const double z[NC] = {0.80, 0.10, 0.06, 0.04}; /* methane, ethane, propane, n-butane */
  int32_t nc = 0, ierr = 0;
  double lnK[NC];

  SETUPPPKG_FROMFILE(file, &nc, &ierr, (int32_t)strlen(file));
  if (ierr != 0 || nc != NC) {
    printf("Could not read %s as a %d-component package (status %d)\n", file, NC, (int)ierr);
    return 1;
  }
  PREPARE_PACKAGE();

  /* ---- pressures at a given temperature ----
   * The unknown is an input too: a positive value is the start estimate, 0
   * or below asks for Wilson's estimate. */
  {
    double T = 220.0, Pbub = 0.0, Pdew = 0.0, Tback = 0.0;
    int32_t e1 = 0, e2 = 0, e3 = 0;
    BUBBLEPOINTPRESSURE(&nc, &T, &Pbub, z, &e1, lnK);
    DEWPOINTPRESSURE(&nc, &T, &Pdew, z, &e2, lnK);
    printf("at %.2f K: bubble pressure %.4f bar (status %d), dew pressure %.4f bar (status %d)\n", T, Pbub, (int)e1,
           Pdew, (int)e2);
    /* The bubble temperature at that pressure is the temperature given. */
    BUBBLEPOINTTEMPERATURE(&nc, &Tback, &Pbub, z, &e3, lnK);
    printf("bubble temperature at %.4f bar: %.4f K (status %d)\n", Pbub, Tback, (int)e3);
    if (e1 != 0 || e2 != 0 || e3 != 0 || !(Pdew < Pbub) || fabs(Tback - T) > 1e-4) return 1;
  }

  /* ---- temperatures at a given pressure ---- */
  {
    const double P = 20.0; /* bar */
    double Tbub = 0.0, Tdew = 0.0;
    int32_t e1 = 0, e2 = 0;
    BUBBLEPOINTTEMPERATURE(&nc, &Tbub, &P, z, &e1, lnK);
    DEWPOINTTEMPERATURE(&nc, &Tdew, &P, z, &e2, lnK);
    printf("at %.1f bar: bubble temperature %.4f K (status %d), dew temperature %.4f K (status %d)\n", P, Tbub,
           (int)e1, Tdew, (int)e2);
    /* ln K = ln(y/x): at the dew point the liquid is richer in n-butane. */
    printf("ln K at the dew point:");
    for (int i = 0; i < NC; ++i) printf(" %.4f", lnK[i]);
    printf("\n");
    if (e1 != 0 || e2 != 0 || !(Tbub < Tdew)) return 1;
  }

  /* ---- the phase envelope ----
   * beta 1: the dew curve, traced from the low-pressure side at Pinit, on
   * through the critical point onto the bubble curve. Point types in C:
   * 1 critical, 2 temperature maximum, 3 pressure maximum, 4 ordinary. */
  {
    double beta = 1.0, Pinit = 1.0, T[ROOM], P[ROOM];
    int32_t npoints = 0, type[ROOM], status = 0;
    int found_critical = 0;
    BOUNDARYTRACE(&nc, &beta, z, &Pinit, &npoints, T, P, type, &status);
    printf("envelope: %d points, status %d\n", (int)npoints, (int)status);
    for (int k = 0; k < npoints; ++k) {
      const char* label = type[k] == 1 ? "critical point" : type[k] == 2 ? "cricondentherm" : type[k] == 3 ? "cricondenbar" : 0;
      if (label) printf("  %-15s %8.2f K %9.3f bar\n", label, T[k], P[k]);
      found_critical |= type[k] == 1;
    }
    if (status != 0 || !found_critical) return 1;
  }
  FINISHUP();
  return 0;
}
