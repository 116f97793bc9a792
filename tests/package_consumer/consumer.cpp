// Sets up one-species SRK methane through the parameter codes and checks that
// the installed library answers: a root near the ideal gas at 300 K and 1 bar.
// Exits with 0 when it does.
#include <cmath>
#include <cstdio>

#include "valdrin.h"

int main() {
  const int32_t n_entries = 5;
  const int32_t codes[] = {0, 10, 16, 17, 18};  // model, species count, Tc, Pc, omega
  const int32_t index[] = {0, 0, 1, 1, 1};
  const double values[] = {2, 1, 190.56, 45.99, 0.011};
  SETPARAMETER(&n_entries, codes, index, values);
  PREPARE_PACKAGE();
  if (ISSETUPOK() != 1) {
    std::printf("package not set up\n");
    return 1;
  }
  const int32_t nc = 1, jobtype = 1, reqph = -1;
  int32_t retroot = 0;
  const double T = 300.0, P = 1.0, n = 1.0;
  double Z = 0, lnphi = 0, dT = 0, dP = 0, dn = 0, aux[16] = {};
  FUGACITY(&nc, &jobtype, &reqph, &retroot, &T, &P, &n, &Z, &lnphi, &dT, &dP, &dn, aux);
  FINISHUP();
  const bool ok = retroot != 0 && std::fabs(Z - 1.0) < 0.01 && std::fabs(lnphi) < 0.01;
  std::printf("SRK methane at 300 K and 1 bar: retroot %d, Z %.6f, ln phi %.6f: %s\n", static_cast<int>(retroot), Z,
              lnphi, ok ? "ok" : "wrong");
  return ok ? 0 : 1;
}
