/* The package-file sequence of the user's reference, run as a host runs it:
 * a package read from a file is calculated on at once, while ISSETUPOK
 * still reads 0; PREPARE_PACKAGE after the read changes no result; a
 * parameter changed after the read makes the calculations refuse until
 * PREPARE_PACKAGE, after which they use the new value.
 *
 * Usage: docs_read_then_calculate <natural_gas_srk.dat>. Exits with 1 when a
 * check does not hold. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "valdrin.h"

#define NC 4

struct flash {
  int32_t nfas, type[5], iretc;
  double beta[5], x[NC * 5];
};

static struct flash flash_feed(void) {
  const int32_t nc = NC;
  const double T = 250.0, P = 40.0;                   /* K, bar */
  const double z[NC] = {0.80, 0.10, 0.06, 0.04};      /* methane, ethane, propane, n-butane */
  struct flash f;
  memset(&f, 0, sizeof f);
  ISOSPLIT(&nc, &T, &P, z, &f.nfas, f.beta, f.x, f.type, &f.iretc);
  return f;
}

static int same(const struct flash* a, const struct flash* b) {
  return a->nfas == b->nfas && a->iretc == b->iretc && memcmp(a->beta, b->beta, sizeof a->beta) == 0 &&
         memcmp(a->x, b->x, sizeof a->x) == 0 && memcmp(a->type, b->type, sizeof a->type) == 0;
}

static void show(const char* when, const struct flash* f, int setup_flag) {
  printf("%s: status %d, %d phases", when, (int)f->iretc, (int)f->nfas);
  if (f->nfas >= 1) printf(", vapour %.6f mol, x(methane) %.6f", f->beta[0], f->x[0]);
  printf(", ISSETUPOK %d\n", setup_flag);
}

int main(int argc, char** argv) {
  const char* file = argc > 1 ? argv[1] : "natural_gas_srk.dat";
  const int32_t n = 1, code = 103, entry = 1; /* kij of entry 1: methane + propane */
  const double kij = 0.08;
  int32_t nc = 0, ierr = 0;

  SETUPPPKG_FROMFILE(file, &nc, &ierr, (int32_t)strlen(file));
  if (ierr != 0 || nc != NC) return 1;
  struct flash first = flash_feed();      /* calculates at once; ISSETUPOK() reads 0 */
  int flag_read = ISSETUPOK();
  PREPARE_PACKAGE();                      /* ISSETUPOK() reads 1; no result changes */
  struct flash prepared = flash_feed();
  int flag_prepared = ISSETUPOK();
  SETPARAMETER(&n, &code, &entry, &kij);  /* a parameter batch after the read */
  struct flash stale = flash_feed();      /* refused: iretc -4, no phases */
  int flag_stale = ISSETUPOK();
  PREPARE_PACKAGE();
  struct flash changed = flash_feed();    /* calculates with the new kij */

  show("after the read", &first, flag_read);
  show("after PREPARE_PACKAGE", &prepared, flag_prepared);
  show("after a new kij", &stale, flag_stale);
  show("after PREPARE_PACKAGE", &changed, ISSETUPOK());
  const int failed = first.iretc != 0 || first.nfas != 2 || flag_read != 0 || flag_prepared != 1 ||
                     !same(&first, &prepared) || flag_stale != 0 || stale.iretc != -4 || stale.nfas != 0 || !isnan(stale.beta[0]) ||
                     changed.iretc != 0 || changed.nfas != 2 || changed.beta[0] == first.beta[0];
  FINISHUP();
  printf("%s\n", failed ? "a check failed" : "all checks passed");
  return failed ? 1 : 0;
}
