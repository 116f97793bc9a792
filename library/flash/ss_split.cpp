// Successive substitution of the distribution coefficients of a multiphase
// split, with the multiphase mass balance as its inner step, Gibbs-energy
// monitoring and a dominant-eigenvalue acceleration.
#include <algorithm>
#include <cmath>
#include <string>

#include "flash.hpp"
#include "flash_context.hpp"
#include "frame/text_channels.hpp"
#include "phase_split.hpp"
#include "split_trace.hpp"
#include "stability/phase_evaluation.hpp"
#include "stability/stability.hpp"
#include "stability/stability_trace.hpp"

namespace valdrin::flash {

namespace {

// Iterates the ln K values of a split until its Gibbs energy stops falling or its fugacity
// residuals vanish. Each pass of the main loop solves the mass balance for the current ln K,
// evaluates the phases at the resulting compositions, forms new ln K and residuals from them, and
// then accepts, damps or rejects the pass by its Gibbs energy. Accepted passes go through a phase
// check that can shrink the set, which restarts the iteration on the phases left. Working arrays
// live in the flash context and hold one block of nc entries per phase, so the routine overwrites
// that shared storage.
size_t at(int i) { return static_cast<size_t>(i); }

// ln K(i,k) = ln phi(i, ref(i)) - ln phi(i, k) of every component and phase.
void lnk_from_phases(int nc, int np, const int32_t* ref, const double* lnphi, double* lnk) {
  const size_t n = at(nc);
  // A component's entry in its own reference phase comes out as 0, that is K = 1. With ln phi 0.2
  // in the reference and -1.1 in phase k, ln K is 1.3.
  for (int k = 0; k < np; ++k)
    for (size_t i = 0; i < n; ++i) lnk[i + at(k) * n] = lnphi[i + at(ref[i]) * n] - lnphi[i + at(k) * n];
}

// The norm is passed as null for the starting point, where no residuals have been formed yet.
void print_iteration(const FlashContext& ctx, int iteration, double G, const double* norm) {
  if (!split_tracing(ctx)) return;
  split_trace(ctx, frame::list_directed("iteration no: ") + frame::list_directed_int(iteration));
  split_trace(ctx, frame::list_directed("Total gibbs energy: ") + stability::free_real(G));
  if (norm) split_trace(ctx, frame::list_directed("norm of g:") + stability::free_real(*norm));
}

void print_closing(const FlashContext& ctx, int nc, int np, int iteration, double norm, const double* z,
                   const double* beta, const double* x) {
  if (!split_tracing(ctx)) return;
  split_trace(ctx, "");
  split_trace(ctx, frame::list_directed("iteration step of SS method is : ") + frame::list_directed_int(iteration));
  split_trace(ctx, frame::list_directed("norm of g:") + stability::free_real(norm));
  split_trace(ctx, "");
  std::string line = frame::fixed_width("Phase frac", 15);
  for (int k = 0; k < np; ++k) line += frame::format_fixed(beta[k], 15, 6);
  split_trace(ctx, line);
  split_trace(ctx, "");
  for (int i = 0; i < nc; ++i) {
    line = frame::fixed_width("Comp ", 12) + frame::format_int(i + 1, 2) + frame::format_exp(z[i], 16, 6);
    for (int k = 0; k < np; ++k) line += frame::format_exp(x[at(i) + at(k) * at(nc)], 16, 6);
    split_trace(ctx, line);
  }
  split_trace(ctx, "");
}

}  // namespace

// Reads the starting phases from theta and refines np, theta, Z and G in place. A start of 0
// begins from Wilson K values and may fall back to the feed as one phase; other values begin from
// the fugacity coefficients of the given phases. The return value is one of the SPLIT_ codes or
// the code of the last mass balance.
int ss_split(FlashContext& ctx, int start, int nc, int& np, const double* z, double* theta, double* Z, double& G,
             int maxit, double eps, double tol, int evaluated) {
  FlashWorkStorage& w = ctx.work;
  stability::StabilityContext& sc = ctx.stability;
  const FlashOptions& opt = ctx.options;
  const size_t n = at(nc);
  double* beta = ctx.phase_beta;
  double* x = sc.work.phase_x.data();
  double* lnphi = sc.work.phase_lnphi.data();
  double* dlnphidn = sc.work.phase_dlnphidn.data();
  double* lnf = w.phase_lnf.data();
  double* lnk = w.ss_lnk.data();
  double* saved = w.ss_lnk_saved.data();
  double* lnx = w.ss_lnx.data();
  double* A1 = w.ss_step1.data();
  double* A2 = w.ss_step2.data();
  double* A3 = w.ss_step3.data();
  int32_t* mask = w.ss_mask.data();
  int32_t* ref = w.split_reference.data();

  // Stands as the result only if maxit allows no pass, since each pass overwrites it with the code
  // of the mass balance.
  int code = SPLIT_LIMIT;
  int32_t deriv[MAX_PHASES], option[MAX_PHASES], reqph[MAX_PHASES], roots[MAX_PHASES];
  for (int k = 0; k < MAX_PHASES; ++k) {
    deriv[k] = split_tracing(ctx) ? 1 : 0;  // the derivatives serve only the diagnostic print
    option[k] = 0;
    reqph[k] = 0;
    roots[k] = 0;
  }
  if (split_tracing(ctx)) {
    split_trace(ctx, "");
    split_trace(ctx, frame::list_directed("Entering successive substitution phase split calculation ... "));
    split_trace(ctx, frame::list_directed(std::string(36, '*')));
  }
  // Covers MAX_PHASES blocks rather than np, so nothing stale remains after the phase count
  // changes. A mask entry drops to 0 once its component is present above 1e-16 and stays there
  // until the next clearing.
  auto clear_steps = [&] {
    for (size_t e = 0; e < n * MAX_PHASES; ++e) {
      A1[e] = A2[e] = A3[e] = 0.0;
      mask[e] = 1;
    }
  };
  auto evaluate = [&]() {
    return stability::phase_properties(sc, deriv, option, reqph, roots, Z, nc, np, x, lnphi, dlnphidn) ==
           stability::EVAL_OK;
  };
  // Called only for accepted or freshly restarted phases, so a rejected pass leaves the stored Z
  // factors alone.
  auto keep_zfactors = [&] {
    for (int k = 0; k < np; ++k) ctx.split_zfactor[k] = Z[k];
  };
  clear_steps();
  int steps = 0, rejections = 0, halvings = 0;
  bool accelerated = false;
  double norm = 0.0, prev_norm = 0.0;
  double s[MAX_PHASES];
  // An alias of the caller's G: its incoming value is the bar for the first pass, and each
  // acceptance that keeps the phase set replaces it.
  double& Gref = G;

  compositions_from_k(nc, np, z, theta, beta, x);
  dominant_phases(nc, np, x, ref);
  if (start != 0) {
    // Phases a stability test has just evaluated are not evaluated again
    // (unless the diagnostics want their derivatives).
    const int skip = split_tracing(ctx) ? 0 : std::max(0, std::min(evaluated, np));
    // The skipped phases must already have their ln phi and Z in place. With evaluated = 2 and np
    // = 3 only the third phase is computed, at offset 2n, and its derivatives start at 2n * n
    // because each phase holds an n by n block.
    const size_t off = n * at(skip);
    if (stability::phase_properties(sc, deriv + skip, option + skip, reqph + skip, roots + skip, Z + skip, nc,
                                    np - skip, x + off, lnphi + off, dlnphidn + off * n) != stability::EVAL_OK) {
      print_closing(ctx, nc, np, 0, norm, z, beta, x);
      return SPLIT_EVALUATION_FAILED;
    }
    if (split_tracing(ctx)) {
      print_iteration(ctx, 0, split_gibbs_energy(nc, np, beta, x, lnphi), nullptr);
      stability::print_phases(sc, nc, np, beta, Z, x, lnphi, dlnphidn);
    }
    lnk_from_phases(nc, np, ref, lnphi, lnk);
  } else {
    for (size_t i = 0; i < n; ++i) lnk[i] = 0.0;
    stability::wilson_lnk_reduced(sc, nc, ctx.P());
    for (size_t i = 0; i < n; ++i) lnk[i + n] = sc.work.wilson_lnk[i];
  }
  for (size_t e = 0; e < n * at(np); ++e) saved[e] = lnk[e];
  for (int k = 0; k < MAX_PHASES; ++k) s[k] = 1.0;

  // Collapse to the feed as one phase.
  auto collapse = [&] {
    // Replaces any earlier code, so a start of 0 that ends here reports SPLIT_LIMIT even where
    // SPLIT_NOT_LOWERED had just been set.
    code = SPLIT_LIMIT;
    np = 1;
    beta[0] = 1.0;
    beta[1] = 0.0;
    for (size_t i = 0; i < n; ++i) x[i] = z[i];
    phase_vectors(nc, np, z, beta, x, theta);
  };

  int iteration = 1;
  bool finished = false;  // F reached directly (no end-of-loop handling)
  while (iteration <= maxit && !finished) {
    code = multiphase_mass_balance(ctx, nc, np, z, beta, x, lnk, s, eps, tol);
    if (!evaluate()) {
      code = SPLIT_EVALUATION_FAILED;
      finished = true;
      break;
    }
    // The floor is ln(1e-100), which keeps the logarithm finite for a component that is absent
    // from a phase.
    for (size_t e = 0; e < n * at(np); ++e) lnx[e] = x[e] <= 1e-100 ? -230.25850929940458 : std::log(x[e]);
    const double Gnew = split_gibbs_energy(nc, np, beta, x, lnphi, lnx);
    prev_norm = norm;
    norm = 0.0;
    double gmax = -1e30, gmin = 1e30, gpresent = 0.0;
    double lns[MAX_PHASES];
    for (int l = 0; l < np; ++l) lns[l] = std::log(s[l]);
    for (int l = 0; l < np; ++l)
      for (size_t i = 0; i < n; ++i) {
        const size_t r = at(ref[i]);
        const size_t er = i + r * n, el = i + at(l) * n;
        // Set before the reference phase is skipped, so the residual below finds it ready whatever
        // the order of the phases.
        lnf[er] = lnphi[er] + lnx[er];
        if (at(l) == r) continue;
        // The last three changes of ln K move down one place before the newest is written; the
        // acceleration needs them in this order.
        A1[el] = A2[el];
        A2[el] = A3[el];
        lnk[el] = lnphi[er] - lnphi[el];
        lnf[el] = lnx[el] + lnphi[el];
        A3[el] = lnk[el] - saved[el];
        // The difference of ln f between the reference phase and phase l, shifted by ln s of both;
        // it is zero at equilibrium when both s are 1.
        const double g = lns[l] - lns[r] + lnf[er] - lnf[el];
        gmax = std::max(gmax, g);
        gmin = std::min(gmin, g);
        if (x[el] > 1e-16) {
          mask[el] = 0;
          // A sum of squares with no root taken, which is why the convergence test compares it
          // with tol * tol.
          norm += (z[i] * g) * (z[i] * g);
          gpresent = std::max(gpresent, std::fabs(g));
        }
      }
    if (split_tracing(ctx)) {
      print_iteration(ctx, iteration, Gnew, &norm);
      stability::print_phases(sc, nc, np, beta, Z, x, lnphi, dlnphidn);
    }

    int mode = 1;
    bool to_check = false;
    if (Gnew < Gref + opt.gibbs_dec_crite) {
      ++steps;
      mode = code < 0 ? 2 : 1;
      to_check = true;
    } else if (code < 0) {
      // A negative code from the mass balance sends the phases to the check even though the energy
      // did not fall, because removing a phase may cure it.
      ++steps;
      mode = 2;
      to_check = true;
    } else if (iteration == 1 && np == 2 && start == 0) {
      collapse();
      finished = true;
      break;
    } else if (rejections == 3) {
      // Three plain passes in a row without a lower energy are tolerated; the fourth ends the
      // iteration. An acceptance sets the count back to 0.
      code = SPLIT_NOT_LOWERED;
      if (start == 0) collapse();
      finished = true;
      break;
    } else if (accelerated) {
      // After an acceleration that raised the energy, ln K goes to the midpoint between the new
      // and the saved values: 3.0 and 1.0 give 2.0. With nsteptoacc = 5 this happens up to five
      // times, and the sixth failure restores the saved values. The saved values stay untouched
      // meanwhile, as the continue skips their update.
      ++halvings;
      if (halvings > opt.nsteptoacc) {
        for (size_t e = 0; e < n * at(np); ++e) lnk[e] = saved[e];
        accelerated = false;
      } else {
        for (size_t e = 0; e < n * at(np); ++e) lnk[e] = 0.5 * (lnk[e] + saved[e]);
      }
      ++iteration;
      continue;
    } else {
      ++rejections;
      steps = 0;
      // the new ln K stand: continuation below
    }

    if (to_check) {
      rejections = 0;
      const int np0 = np;
      check_phases(ctx, nc, np, beta, x, lnf, eps, mode, Z);
      const int np1 = np;
      if (opt.ispecialcomps >= 1 && np1 == 1) {
        if (start > 0) {
          np = np0;
          code = SPLIT_LIMIT;
          finished = true;
          break;
        }
      }
      const bool removed = opt.ispecialcomps >= 1 && np1 == 1 ? np0 > 1 : np1 < np0;
      if (!removed) {
        // No phase removed.
        if (code < 0) break;
        Gref = Gnew;
        phase_vectors(nc, np, z, beta, x, theta);
        keep_zfactors();
        // Converged: the residuals agree (or their weighted norm is small)
        // and every residual of a component present is below tol. Residuals
        // that agree need not vanish: each is taken against its component's
        // own reference phase, so with two phases a shift of the split along
        // its slowest direction moves them all alike. The norm weighs each
        // residual by its component's feed fraction and would leave a trace
        // component behind. The cheap tests go first: the exponentials are
        // taken only when they decide.
        if (gpresent < tol && (norm < tol * tol || std::exp(gmax) - std::exp(gmin) < tol)) {
          code = SPLIT_CONVERGED;
          finished = true;
          break;
        }
      } else if (iteration == 1 && start == 1 && np1 == 1 && !(opt.ispecialcomps >= 1)) {
        // The new phase went at once: the caller goes on with the set it gave.
        np = np0;
        // Leaves theta and G as they were before this pass, since the accepting branch was not
        // taken.
        finished = true;
        break;
      } else {
        // A phase was removed: restart the substitution from the phases left.
        norm = 1.0;
        steps = 0;
        // The old steps were taken against other phases and reference phases, so they cannot feed
        // an acceleration. The references must be chosen and the phases evaluated before ln K is
        // rebuilt from both.
        clear_steps();
        dominant_phases(nc, np, x, ref);
        if (!evaluate()) {
          code = SPLIT_EVALUATION_FAILED;
          finished = true;
          break;
        }
        Gref = split_gibbs_energy(nc, np, beta, x, lnphi);
        lnk_from_phases(nc, np, ref, lnphi, lnk);
        for (size_t e = 0; e < n * at(np); ++e) saved[e] = lnk[e];
        phase_vectors(nc, np, z, beta, x, theta);
        keep_zfactors();
        if (np == 1) break;
        ++iteration;
        continue;
      }
    }

    // Continuation.
    if (norm > tol && std::fabs(norm - prev_norm) < 100.0 * tol * tol) {
      // The norm is still large but hardly moves: with tol = 1e-6 a change below 1e-10 counts as
      // standing still.
      code = SPLIT_STAGNATED;
      finished = true;
      break;
    }
    halvings = 0;
    // From here on the new ln K are the base for the next step, for the halving and for the
    // acceleration.
    for (size_t e = 0; e < n * at(np); ++e) saved[e] = lnk[e];
    accelerated = false;
    if (steps == opt.nsteptoacc && norm > tol) {
      double mu1 = 0.0, mu2 = 0.0;
      acceleration_coefficients(nc * np, A1, A2, A3, mask, mu1, mu2);
      double lambda = 1.0 / (1.0 + mu1 + mu2);
      // A zero denominator makes lambda infinite; zero coefficients then give no correction, and
      // the pass remains a plain substitution.
      if (!std::isfinite(lambda)) {
        mu1 = mu2 = 0.0;
        lambda = 1.0;
      }
      if (split_tracing(ctx))
        split_trace(ctx, frame::list_directed("The current acceleration step is: ") + stability::free_real(lambda));
      double dot = 0.0, ratio = 0.0;
      for (int l = 0; l < np; ++l)
        for (size_t i = 0; i < n; ++i) {
          if (at(l) == at(ref[i])) continue;
          const size_t e = i + at(l) * n;
          // The correction added to the saved ln K. With mu1 = 0 and mu2 = -0.5, lambda is 2 and
          // the correction equals A3, the sum of all further steps if each were half the one
          // before.
          const double delta = -lambda * ((mu1 + mu2) * A3[e] + mu1 * A2[e]);
          dot += A3[e] * delta;
          const double r = std::fabs(delta / saved[e]);
          // 0/0 is skipped as NaN, while a nonzero correction to a zero ln K gives an infinite
          // ratio, which brings lambda down to 0 below.
          if (!std::isnan(r)) ratio = std::max(ratio, r);
        }
      if (ratio > 0.5) {
        // Limits the largest relative change to one half: lambda = 4 with ratio = 2 becomes 1, a
        // quarter of the correction.
        lambda = 0.5 * lambda / ratio;
        if (split_tracing(ctx))
          split_trace(ctx, frame::list_directed("The current acceleration step is: ") + stability::free_real(lambda) +
                               " due to too large correction");
      }
      if (dot < 0.0) {
        // Turns the correction so that it points along the latest substitution step; the scaling
        // above does not alter the sign of the product.
        lambda = -lambda;
        if (split_tracing(ctx))
          split_trace(ctx, frame::list_directed("The current acceleration step is: ") + stability::free_real(lambda) +
                               " due to opposite direction");
      }
      for (int l = 0; l < np; ++l)
        for (size_t i = 0; i < n; ++i) {
          if (at(l) == at(ref[i])) continue;
          const size_t e = i + at(l) * n;
          lnk[e] = saved[e] - lambda * ((mu1 + mu2) * A3[e] + mu1 * A2[e]);
        }
      // The extrapolated jump is no plain substitution step, so the history and the step count
      // start afresh.
      clear_steps();
      accelerated = true;
      steps = 0;
    }
    ++iteration;
  }
  // Reached after the pass limit or a plain break; the exits that set finished have already
  // settled their result.
  if (!finished && code == SPLIT_NOT_LOWERED && start == 0) collapse();
  print_closing(ctx, nc, np, iteration, norm, z, beta, x);
  return code;
}

}  // namespace valdrin::flash
