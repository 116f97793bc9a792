/* A small host program written in C: it loads a property-package file with
 * the exported routines of Valdrin, sets the package up, prints what it
 * holds, evaluates an equimolar mixture at two pressures and releases it.
 * Exits with 1 when the file cannot be read, the package is not set up or a
 * state has no root. Usage: valdrin_example <package file> */
#include <stdio.h>
#include <string.h>

#include "valdrin.h"

static double get_parameter(int32_t code, int32_t index) {
  const int32_t n = 1;
  double value = 0.0;
  GETPARAMETER(&n, &code, &index, &value);
  return value;
}

int main(int argc, char** argv) {
  const char* file = argc > 1 ? argv[1] : "example_package.dat";
  int32_t nc = 0, ierr = 0;
  int status = 0;
  SETUPPPKG_FROMFILE(file, &nc, &ierr, (int32_t)strlen(file));
  if (ierr != 0) {
    printf("Could not read the package file %s (status %d)\n", file, ierr);
    return 1;
  }
  PREPARE_PACKAGE();
  printf("Package file      : %s\n", file);
  printf("Model id          : %d\n", (int)get_parameter(0, 0));
  printf("Species           : %d\n", nc);
  printf("Association sites : %d\n", (int)get_parameter(60, 0));
  printf("Set up            : %s\n", ISSETUPOK() ? "yes" : "no");
  printf("\n%-8s %10s %10s %8s %12s\n", "species", "Tc (K)", "Pc (bar)", "omega", "b0 (cm3/mol)");
  for (int32_t i = 1; i <= nc; ++i)
    printf("%-8d %10.2f %10.2f %8.4f %12.4f\n", i, get_parameter(16, i), get_parameter(17, i),
           get_parameter(18, i), get_parameter(30, i));

  if (!ISSETUPOK()) {
    FINISHUP();
    return 1;
  }
  if (nc > 64) {
    printf("\nThis example evaluates at most 64 species.\n");
    FINISHUP();
    return 1;
  }
  {
    /* Fugacity coefficients and residual properties of an equimolar feed. */
    double n[64], lnphi[64], dlnphidT[64], dlnphidP[64], dlnphidn[64 * 64], aux[16];
    const int32_t jobtype = 6;
    const double T = 450.0;
    for (int32_t i = 0; i < nc; ++i) n[i] = 1.0 / nc;
    printf("\nEquimolar mixture at %.2f K\n", T);
    printf("%10s %8s %8s %10s %12s %12s %10s\n", "P (bar)", "request", "retroot", "Z", "Cp (J/molK)", "w (m/s)",
           "JT (K/bar)");
    for (int k = 0; k < 2; ++k) {
      const double P = k == 0 ? 1.0 : 200.0;
      const int32_t reqph = k == 0 ? -1 : 1;
      int32_t retroot = 0;
      double Z = 0.0;
      FUGACITY(&nc, &jobtype, &reqph, &retroot, &T, &P, n, &Z, lnphi, dlnphidT, dlnphidP, dlnphidn, aux);
      /* retroot 0: no root at this state, and every output is NaN. */
      if (retroot == 0) {
        printf("%10.2f %8s %8d   no root: nothing to print\n", P, reqph < 0 ? "vapour" : "liquid", (int)retroot);
        status = 1;
        continue;
      }
      printf("%10.2f %8s %8d %10.5f %12.3f %12.2f %10.4f\n", P, reqph < 0 ? "vapour" : "liquid", (int)retroot, Z,
             aux[10], aux[12], aux[13]);
      printf("%28s ln phi:", "");
      for (int32_t i = 0; i < nc; ++i) printf(" %9.4f", lnphi[i]);
      printf("\n");
    }
  }
  FINISHUP();
  return status;
}
