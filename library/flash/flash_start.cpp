/*
 * Loads the feed into the stability work storage, then lays out the phases to start from, either
 * one or two equal copies of the feed or the caller's own beta and x, as each component's share
 * per phase (theta).
 */
#include "flash_start.hpp"

#include <cstddef>

namespace valdrin::flash {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

}  // namespace

int flash_initialise(FlashContext& ctx, int start, int nc, const double* z, int32_t& nfas, double* beta, double* x,
                     double& feed_total, double& feed_zfactor, double& feed_gibbs) {
  stability::StabilityContext& sc = ctx.stability;
  const int status = stability::load_feed(sc, nc, z, feed_total, feed_zfactor, feed_gibbs);
  // Any other status still gets its starting phases and is returned at the end.
  if (status == EVAL_CAPACITY) return status;
  const stability::StabilityWork& w = sc.work;
  const int r = sc.reduced_nc;
  const size_t ld = at(nc);
  // theta in reduced order: the feed arrays already are (feed_z[q] is the
  // normalised amount of full component reduced_to_full[q]).
  double* theta = ctx.work.phase_distribution.data();
  if (start == -1 || start == 0) {
    const int np = start == -1 ? 1 : 2;
    ctx.phase_count = np;
    nfas = np;
    for (int k = 0; k < MAX_PHASES; ++k) beta[k] = k < np ? 1.0 / np : 0.0;
    for (int k = 0; k < MAX_PHASES; ++k) {
      for (int i = 0; i < nc; ++i) x[at(i) + at(k) * ld] = k < np ? z[i] : 0.0;
      // theta is packed by r, x by nc: with nc 3 and r 2, phase 1 begins at theta[2] but x[3].
      for (int q = 0; q < r; ++q) theta[at(q) + at(k) * at(r)] = k < np ? 1.0 / np : 0.0;
    }
  } else if (nfas >= 1) {
    const int np = nfas > MAX_PHASES ? MAX_PHASES : nfas;
    ctx.phase_count = np;
    for (int k = 0; k < np; ++k)
      for (int q = 0; q < r; ++q) {
        const size_t i = r == nc ? at(q) : at(w.reduced_to_full[at(q)] - 1);
        const double zi = w.feed_z[at(q)];
        // Beta 0.4, x 0.5 and feed 0.25 give 0.8; the threshold avoids dividing by a vanishing
        // feed amount.
        theta[at(q) + at(k) * at(r)] = zi >= 1e-30 ? beta[k] * x[i + at(k) * ld] / zi : 0.0;
      }
  }
  if (r < nc)
    for (size_t k = at(r) * at(ctx.phase_count); k < ld * MAX_PHASES; ++k) theta[k] = 0.0;
  return status;
}

}  // namespace valdrin::flash
