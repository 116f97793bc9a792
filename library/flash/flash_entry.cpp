// The flash entry: input check, the routes of the algorithm option in their
// order, the last resort once after them, and the finishing of the result.
#include <cmath>
#include <string>

#include "flash.hpp"
#include "flash_context.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/text_channels.hpp"
#include "phase_split.hpp"
#include "stability/evaluation_memo.hpp"

namespace valdrin::flash {

namespace {

// A flash can be made: nc within the storage, T and P finite and positive,
// amounts finite and non-negative with a positive sum.
bool flash_input_ok(int nc, double T, double P, const double* z) {
  if (nc < 1 || nc > flash_capacity) return false;
  if (!(std::isfinite(T) && T > 0.0 && std::isfinite(P) && P > 0.0)) return false;
  double sum = 0.0;
  for (int i = 0; i < nc; ++i) {
    if (!std::isfinite(z[i]) || z[i] < 0.0) return false;
    sum += z[i];
  }
  return sum > 0.0 && std::isfinite(sum);
}

// What a failure status of a route says, for the diagnosis.
const char* failure_text(int iretc) {
  switch (iretc) {
    case FLASH_UNCONVERGED: return "no stable split";
    case FLASH_EVALUATION_FAILED: return "a phase could not be evaluated";
    case FLASH_STABILITY_FAILED: return "no stability test could be made";
    case FLASH_CHECK_FAILED: return "ln f of the phases stayed apart";
    case FLASH_MASS_BALANCE_FAILED:
    case FLASH_MASS_BALANCE_NEWTON:
    case FLASH_MASS_BALANCE_QFUNCTION: return "the phase amounts could not be solved";
    default: return "a failure";
  }
}

// A component of the feed holds ions.
bool feed_holds_ions(int nc, const double* z) {
  for (int i = 0; i < nc; ++i)
    if (component_present(z[i]) && frame::component_holds_ions(i + 1)) return true;
  return false;
}

// Results of this many phases or more are compared with another route's
// (lowest_of_routes); one of Gibbs energy lower by LOWER_GIBBS (relative)
// replaces them.
constexpr int COMPARED_PHASES = 4;
constexpr double LOWER_GIBBS = 1e-10;

// Whether the feed alone has a root (of any kind): a route's -2 then came
// from an iterate of its split, not from the feed. Evaluated once per flash,
// where a route ended on -2 before any test of the flash found the feed
// unstable.
bool feed_has_root(FlashContext& ctx, int nc, const double* z) {
  if (ctx.feed_root == 0) {
    double total = 0.0;
    for (int i = 0; i < nc; ++i) total += z[i];
    double* x = ctx.work.settle_x.data();
    double* lnphi = ctx.work.settle_lnf.data();
    for (int i = 0; i < nc; ++i) x[i] = z[i] / total;
    int32_t root = 0;
    double Z = 0.0;
    stability::evaluate_fugacity(ctx.stability, 0, 0, 0, nc, ctx.P(), x, root, Z, lnphi, nullptr,
                                 stability::DIRECT);
    ctx.feed_root = root != 0 && std::isfinite(Z) ? 1 : -1;
  }
  return ctx.feed_root > 0;
}

// A route that found no stable split: -1, or -6 (its phases failed the
// closing check); also a split that broke off on its way, where its phase
// amounts could not be solved (-100 to -102), or where an iterate had no
// root (-2) while the feed has one. A brine that loses most of its water to
// the vapour broke off so under every route (eCPA water, NaCl and CaCl2 at
// 423.15 K and 0.45 bar: the splits' steps went on to brines of 90 % salt,
// without a liquid root), and the last resort splits it; a route that
// splits from its initial distribution coefficients, without a test of the
// feed first, broke off so before any test had found the feed unstable
// (ePC-SAFT water with 0.1 mol NaCl and 0.4 mol CaCl2 at 298.15 K and
// 0.00162 bar: -2 from options -2, -1 and 5 from start 0, where the others
// returned the vapour and the brine). Only a feed without a root is -2.
bool no_stable_split(FlashContext& ctx, int nc, const double* z, int iretc) {
  return iretc == FLASH_UNCONVERGED || iretc == FLASH_CHECK_FAILED ||
         (iretc <= FLASH_MASS_BALANCE_FAILED && iretc >= FLASH_MASS_BALANCE_QFUNCTION) ||
         (iretc == FLASH_EVALUATION_FAILED && (ctx.feed_unstable || feed_has_root(ctx, nc, z)));
}

// The default's route (the open-structure flash of option 4) on a context
// of its own with the caller's other options, its result through the
// closing stage.
void default_route(FlashContext& ctx, int nc, const double* z, FlashResult& result) {
  FlashOptions options = ctx.options;
  options.iopt_alg = FlashOptions{}.iopt_alg;
  FlashContext other(options, ctx.T(), ctx.P());
  other.feed_unstable = ctx.feed_unstable;
  open_structure_flash(other, nc, z, result);
  settle_result(other, nc, z, result);
  ctx.feed_unstable = ctx.feed_unstable || other.feed_unstable;
}

// The routes of the option in the order of the docs, each result through
// the closing stage (settle_result) before it is taken or the next route
// runs:
//   more than 30 components: the multiphase flash, whatever the option;
//   options -1 to 4: the option's driver; where it found no stable split
//     (-1, -6) with at least the split iterations it has at load (codes -3
//     and -4), or under option 0 on any failure, the fixed-structure flash
//     and, where that fails too, the multiphase flash once more;
//   any other option: the fixed-structure flash and, where it fails, the
//     multiphase flash with the deepest stability test (on a context of its
//     own with those options);
// and where the routes of an option other than 1 to 4 end so, the default's
// route: an option never fails where the default finds a stable split (PR
// water, hydrocarbons and a mercury-like component at 200 K and 40 bar:
// five phases from options 1 to 4, -1 from the others).
void run_routes(FlashContext& ctx, int nc, const double* z, FlashResult& result, int start) {
  const int alg = ctx.options.iopt_alg;
  if (nc > OPEN_STRUCTURE_MAX_NC) {
    multiphase_flash(ctx, nc, z, result, start);
    settle_result(ctx, nc, z, result);
    return;
  }
  // Not where the model could not be evaluated, nor where the caller cut
  // the splits short (codes -3 and -4), but under option 0.
  auto fall_back = [&] {
    return alg == 0 ? result.iretc < 0 : full_split_budget(ctx.options) && no_stable_split(ctx, nc, z, result.iretc);
  };
  if (alg >= -1 && alg <= 4) {
    if (alg <= 0)
      multiphase_flash(ctx, nc, z, result, start);
    else
      open_structure_flash(ctx, nc, z, result);
    settle_result(ctx, nc, z, result);
    if (!fall_back()) return;
    fixed_structure_flash(ctx, nc, z, result);
    settle_result(ctx, nc, z, result);
    if (result.iretc >= 0) return;
    multiphase_flash(ctx, nc, z, result, start);
    settle_result(ctx, nc, z, result);
  } else {
    fixed_structure_flash(ctx, nc, z, result);
    settle_result(ctx, nc, z, result);
    if (result.iretc >= 0) return;
    FlashOptions deeper = ctx.options;
    deeper.stab_level = 3;
    // Deeper, but no test where the caller left the test no minimiser
    // (codes -13 and -14 at 0): that flash ends as not tested, as every
    // route does then, where the substitution of the retry would have
    // called its feed stable on the retry's own test.
    if (ctx.options.stab_maxit_ss > 0 || ctx.options.stab_maxit_2nd > 0) deeper.stab_maxit_ss = 11;
    FlashContext fallback(deeper, ctx.T(), ctx.P());
    fallback.feed_unstable = ctx.feed_unstable;
    multiphase_flash(fallback, nc, z, result, start);
    settle_result(fallback, nc, z, result);
    // What the fallback's tests found of the feed holds for this flash.
    ctx.feed_unstable = ctx.feed_unstable || fallback.feed_unstable;
  }
  if ((alg <= 0 || alg > 4) && fall_back()) default_route(ctx, nc, z, result);
}

// A success of four or more phases set beside the result of another route
// on the same feed (the fixed-structure flash for options -1 to 4, the
// default open-structure flash for the others): the one of lower Gibbs
// energy is returned. Near the critical region of a main component the
// routes can end on different sets of phases, each converged and passed by
// the stability test, whose trials miss the phase the other set holds (PR
// methane, H2S, n-hexadecane and water at 190 K and 40 bar: a vapour of
// 0.979 methane and three liquids from the multiphase flash, four liquids,
// one of 0.904 methane, of lower Gibbs energy from the others).
void lowest_of_routes(FlashContext& ctx, int nc, const double* z, FlashResult& result) {
  if (result.iretc != FLASH_OK || result.nfas < COMPARED_PHASES || nc > OPEN_STRUCTURE_MAX_NC) return;
  const double G = result_gibbs_energy(ctx, nc, result);
  if (!std::isfinite(G)) return;
  // The result aside.
  const int32_t nfas = result.nfas;
  double beta[MAX_PHASES], zfactor[MAX_PHASES];
  int32_t type[MAX_PHASES];
  double* kept = ctx.work.route_x.data();
  const size_t count = static_cast<size_t>(nc) * MAX_PHASES;
  for (int k = 0; k < MAX_PHASES; ++k) {
    beta[k] = result.beta[k];
    zfactor[k] = result.zfactor[k];
    type[k] = result.phasetype[k];
  }
  for (size_t e = 0; e < count; ++e) kept[e] = result.x[e];
  const int alg = ctx.options.iopt_alg;
  if (alg >= -1 && alg <= 4) {
    fixed_structure_flash(ctx, nc, z, result);
    settle_result(ctx, nc, z, result);
  } else {
    default_route(ctx, nc, z, result);
  }
  const bool lower =
      result.iretc == FLASH_OK && result_gibbs_energy(ctx, nc, result) < G - LOWER_GIBBS * (1.0 + std::fabs(G));
  if (lower) return;
  result.iretc = FLASH_OK;
  result.nfas = nfas;
  for (int k = 0; k < MAX_PHASES; ++k) {
    result.beta[k] = beta[k];
    result.zfactor[k] = zfactor[k];
    result.phasetype[k] = type[k];
  }
  for (size_t e = 0; e < count; ++e) result.x[e] = kept[e];
}

}  // namespace

void flash_entry(int nc, double T, double P, const double* z, FlashResult& result, const int32_t* start_flag) {
  if (!flash_input_ok(nc, T, P, z)) {
    fail_result(nc, result);
    result.iretc = FLASH_BAD_INPUT;
    return;
  }
  const int start = start_flag ? (*start_flag <= 0 ? 0 : 1) : 0;
  FlashContext ctx(flash_options, T, P);
  run_routes(ctx, nc, z, result, start);
  lowest_of_routes(ctx, nc, z, result);
  // The last resort, once, where every route found no stable split (and the
  // splits had their iterations): the feed split with its stability test's
  // trial.
  if (no_stable_split(ctx, nc, z, result.iretc) && full_split_budget(ctx.options)) {
    const int32_t code = result.iretc;
    result.iretc = split_feed_with_trial(ctx, nc, z, result, ctx.options.stab_tm_unstable) ? FLASH_OK : code;
  }
  if (result.iretc == FLASH_OK) finish_result(ctx, nc, z, result);
  if (result.iretc < 0) {
    // A feed with a salt under code -8 at 0: no route found a stable split
    // of the salt as an ordinary component (-1), whatever failure the last
    // route ended on, which the diagnosis names.
    if (ctx.options.ispecialcomps < 1 && result.iretc != FLASH_BAD_INPUT && feed_holds_ions(nc, z)) {
      frame::diagnose(
          "ISOSPLIT: the feed holds a salt and code -8 is 0, under which the salt is split as an ordinary "
          "component; no route found a stable split (the last ended with " +
          std::to_string(result.iretc) + ": " + failure_text(result.iretc) +
          "); set code -8 to 1 after PREPARE_PACKAGE for a package with salts.");
      result.iretc = FLASH_UNCONVERGED;
    }
    if (result.iretc == FLASH_MASS_BALANCE_QFUNCTION) report_q_function_failure();
    fail_result(nc, result);
  }
}

}  // namespace valdrin::flash
