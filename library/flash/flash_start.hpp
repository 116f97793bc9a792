// Loading a flash into its context: the feed and its component set (through
// the stability-level loading) and the start phases of the split.
#pragma once

#include <cstdint>

#include "flash_context.hpp"
#include "stability/phase_evaluation.hpp"

namespace valdrin::flash {

using stability::EVAL_CAPACITY;
using stability::EVAL_NO_ROOT;
using stability::EVAL_OK;

// Loads the feed z (nc amounts, full order) into the context with
// stability::load_feed (nc, the normalised feed, its evaluation at the
// context's T and P, the reduced set; feed_total, feed_zfactor and feed_gibbs
// as there) and sets the start phases: start -1 one phase (the feed); 0 two
// phases equal to the feed (both written to beta and x, nc x 5, leading
// dimension nc); any other value the nfas phases of beta and x given. Their
// distribution theta is left in phase_distribution in reduced order. Returns
// the status of load_feed (EVAL_CAPACITY: nothing done).
int flash_initialise(FlashContext& ctx, int start, int nc, const double* z, int32_t& nfas, double* beta, double* x,
                     double& feed_total, double& feed_zfactor, double& feed_gibbs);

}  // namespace valdrin::flash
