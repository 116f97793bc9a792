// Successive substitution on all phases of the classic flash at once, with
// the phase amounts from a constrained Newton minimisation of the
// multiphase Rachford-Rice objective and a dominant-eigenvalue (GDEM)
// extrapolation every fifth substitution; and the standalone phase-amount
// solver that performs the same amount solve.
#include <algorithm>
#include <cmath>

#include "classic_flash.hpp"
#include "classic_print.hpp"
#include "flash/flash_context.hpp"
#include "frame/text_channels.hpp"
#include "numerics/lu_factor.hpp"
#include "numerics/lu_factor_ld.hpp"

namespace valdrin::flash::classic {

namespace {

// Q(beta) = sum beta - sum z ln S, S_i = sum beta_k E_ik; +inf when some S_i
// is not positive (such a point is never accepted).
double q_value(int nc, int np, const double* z, const double* beta, const double* E) {
  double q = 0.0;
  classic_phase_amount_objective(nc, np, z, beta, E, q);
  return q;
}

// Scaled inverse fugacity coefficients E from ln phi (30 x np).
void scaled_inverse(int nc, int np, const double* lnphi, double* E) {
  for (int i = 0; i < nc; ++i) {
    // Subtracting the row minimum makes the largest E of a component 1, so exp cannot overflow;
    // the start value caps that minimum at 100. A common factor in a row cancels in E_ik / S_i and
    // shifts Q by a constant, so the amounts are unaffected. For example, ln phi of 2 and 5 give E
    // of 1 and 0.0498.
    double m = 100.0;
    for (int k = 0; k < np; ++k) m = std::min(m, lnphi[ix(i, k)]);
    for (int k = 0; k < np; ++k) {
      const double e = m - lnphi[ix(i, k)];
      E[ix(i, k)] = e > -50.0 ? std::exp(e) : 0.0;
    }
  }
}

}  // namespace

// One Newton step for Q over the phases with a positive amount, plus at most one absent phase that
// would lower Q. Returns 0 with step, its squared length and ratio filled, or -1 when the matrix
// cannot be factored or the step is not finite. beta is left unchanged; the caller shortens and
// applies the step.
int phase_amount_newton_step(int nc, int np, const double* beta, const double* z, const double* E, double* step,
                             double& step_norm2, double* ratio) {
  bool allow = true;
  for (int attempt = 0; attempt < 2; ++attempt) {
    double S[CMAX], g[PMAX], H[PMAX * PMAX];
    for (int i = 0; i < nc; ++i) {
      S[i] = 0.0;
      for (int k = 0; k < np; ++k) S[i] += beta[k] * E[ix(i, k)];
    }
    for (int k = 0; k < np; ++k) {
      // The gradient of Q is g_k = 1 - sum z_i E_ik / S_i. For an absent phase a negative value
      // means that giving it some amount lowers Q, so the most negative one is the candidate to
      // enter.
      g[k] = 1.0;
      for (int i = 0; i < nc; ++i)
        if (S[i] > 0.0) g[k] -= z[i] * E[ix(i, k)] / S[i];
    }
    for (int k = 0; k < np; ++k)
      for (int i = 0; i < nc; ++i) ratio[ix(i, k)] = S[i] > 0.0 ? E[ix(i, k)] / S[i] : 0.0;
    int list[PMAX], m = 0;
    int entered = -1;
    double gmin = 0.0;
    for (int k = 0; k < np; ++k) {
      if (beta[k] > 0.0)
        list[m++] = k;
      else if (allow && g[k] < gmin) {
        gmin = g[k];
        entered = k;
      }
    }
    if (entered >= 0) {
      // Keep the phase order of the list.
      int pos = m;
      while (pos > 0 && list[pos - 1] > entered) {
        list[pos] = list[pos - 1];
        --pos;
      }
      list[pos] = entered;
      ++m;
    }
    double rhs[PMAX];
    for (int b = 0; b < m; ++b) {
      rhs[b] = g[list[b]];
      for (int a = 0; a < m; ++a) {
        double h = 0.0;
        for (int i = 0; i < nc; ++i)
          if (S[i] > 0.0) h += z[i] * ratio[ix(i, list[a])] * ratio[ix(i, list[b])];
        // The small diagonal term keeps the matrix factorable when two phases have the same E
        // column, which would otherwise make two of its rows equal.
        H[a + PMAX * b] = h + (a == b ? 1e-7 : 0.0);
      }
    }
    int ipvt[PMAX], info = 0;
    numerics::lu_factor_ld(PMAX, m, ipvt, H, info);
    if (info != 0) return -1;
    numerics::lu_solve_ld(PMAX, m, ipvt, H, rhs);
    step_norm2 = 0.0;
    for (int k = 0; k < np; ++k) step[k] = 0.0;
    for (int b = 0; b < m; ++b) {
      // The solve gives H^-1 g, hence the sign. Phases outside the list keep a step of zero, so an
      // absent phase stays at exactly zero.
      step[list[b]] = -rhs[b];
      step_norm2 += rhs[b] * rhs[b];
    }
    if (!std::isfinite(step_norm2)) return -1;
    // A phase that entered with a step that would lower it stays out.
    if (entered >= 0 && step[entered] < 0.0) {
      // The second attempt admits no absent phase, so entered stays -1 and this branch cannot be
      // taken again.
      allow = false;
      continue;
    }
    break;
  }
  return 0;
}

namespace {

// The constrained Newton iteration on Q. Returns 0 when a small step ended
// it before the maxit-th iteration, 1 when it stopped at the maxit-th
// iteration (whatever that iteration's step), -1 when a line search failed
// in 30 trials.
// ratio: scratch for E_ik / S_i (30 x np).
[[gnu::flatten]] int amount_newton(int nc, int np, const double* z, const double* E, double* beta, int maxit, double* ratio) {
  double qold = q_value(nc, np, z, beta, E);
  for (int c = 1; c <= maxit; ++c) {
    double step[PMAX], norm2 = 0.0;
    if (phase_amount_newton_step(nc, np, beta, z, E, step, norm2, ratio) < 0) return -1;
    double t = 1.0;
    int blocking = -1;
    // The step is limited before the search so that no amount passes its bound; blocking names the
    // phase that sets the limit, or stays -1.
    classic_step_to_bound(np, beta, step, t, blocking);
    double old[PMAX];
    for (int k = 0; k < np; ++k) old[k] = beta[k];
    bool accepted = false;
    int trial = 0;
    for (; trial < 30; ++trial) {
      for (int k = 0; k < np; ++k) beta[k] = old[k] + t * step[k];
      const double q = q_value(nc, np, z, beta, E);
      // The slack of 1e-10 accepts steps near the minimum, where rounding may raise Q slightly.
      // With qold finite, an infinite Q fails the test and the step is halved.
      if (q <= qold + 1e-10) {
        accepted = true;
        qold = q;
        break;
      }
      t *= 0.5;
    }
    if (!accepted) return -1;
    // Only the unhalved step reaches the bound. The amount is set to exactly 0 because the active
    // list tests beta > 0 and the phase removal in dsub_gdem tests beta == 0.0; a rounding residue
    // would keep the phase alive. Q is taken again at the corrected point.
    if (trial == 0 && blocking >= 0) {
      beta[blocking] = 0.0;
      qold = q_value(nc, np, z, beta, E);
    }
    for (int k = 0; k < np; ++k)
      if (beta[k] < 0.0) beta[k] = 0.0;
    if (c == maxit) return 1;
    // norm2 is the squared length of the full Newton step, before any shortening, so a step cut
    // short at a bound does not count as convergence. The limit corresponds to a length of 1e-6.
    if (norm2 <= 1e-12) return 0;
  }
  return 1;
}

// x_ik = z_i E_ik / S_i, then each phase normalised with its amount scaled.
inline void compositions(int nc, int np, const double* z, const double* E, double* beta, double* x) {
  double S[CMAX];
  for (int i = 0; i < nc; ++i) {
    S[i] = 0.0;
    for (int k = 0; k < np; ++k) S[i] += beta[k] * E[ix(i, k)];
  }
  for (int k = 0; k < np; ++k) {
    double s = 0.0;
    for (int i = 0; i < nc; ++i) {
      x[ix(i, k)] = S[i] > 0.0 ? z[i] * E[ix(i, k)] / S[i] : 0.0;
      s += x[ix(i, k)];
    }
    if (s > 0.0) {
      // Scaling the amount by s while dividing the composition by it leaves beta_k x_ik unchanged,
      // so the component balance over the phases still holds. A phase of zero amount gets a
      // normalised composition too, but its amount stays 0.
      beta[k] *= s;
      for (int i = 0; i < nc; ++i) x[ix(i, k)] /= s;
    }
  }
}

}  // namespace

// Dominant-eigenvalue extrapolation from three successive changes, d1 the oldest and d3 the
// newest. Returns false when they give no usable result; delta is then unwritten.
bool gdem_extrapolation(int n, const double* d1, const double* d2, const double* d3, double* delta,
                        double* coeffs) {
  const double* d[3] = {d1, d2, d3};
  double A[9];
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      double sum = 0.0;
      for (int e = 0; e < n; ++e) sum += d[a][e] * d[b][e];
      A[a + 3 * b] = sum;
    }
  // A newest change this small leaves nothing to extrapolate. The negated test also rejects NaN.
  if (!(A[8] >= 1e-16)) return false;
  // With the last row replaced by c2 = 1, the other two rows are the normal equations that choose
  // c0 and c1 to minimise the length of d3 + c1 d2 + c0 d1.
  A[2] = 0.0;
  A[5] = 0.0;
  A[8] = 1.0;
  double c[3] = {0.0, 0.0, 1.0};
  int ipvt[3], info = 0;
  numerics::gdem_lu3(3, 3, ipvt, A, info);
  if (info < 0) return false;
  numerics::lu_solve_ld(3, 3, ipvt, A, c);
  const double den = 1.0 + c[0] + c[1];
  // A vanishing denominator (the last change a combination of the earlier
  // ones with coefficients adding up to -1) or a non-finite solve gives no
  // usable extrapolation.
  if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !(std::fabs(den) > 1e-12)) return false;
  if (coeffs)
    for (int e = 0; e < 3; ++e) coeffs[e] = c[e];
  double b = 0.0, amax = 0.5;
  for (int e = 0; e < n; ++e) {
    // This is the estimated sum of all the changes still to come. If each change is half the one
    // before, c0 = 0 and c1 = -0.5, so delta = 0.5 d3 / 0.5 = d3, which equals d3 (1/2 + 1/4 +
    // ...).
    delta[e] = (-(c[0] + c[1]) * d3[e] - c[0] * d2[e]) / den;
    b += delta[e] * d3[e];
    amax = std::max(amax, std::fabs(delta[e]));
  }
  double f = 1.0;
  // Limits the largest entry to 0.5 in size and reverses a delta that points against the newest
  // change. A largest entry of 2 gives f = 0.25, or -0.25 when b is negative.
  if (b < 0.0 || amax > 0.5) f = (b < 0.0 ? -0.5 : 0.5) / amax;
  for (int e = 0; e < n; ++e) delta[e] *= f;
  return true;
}

// beta supplies the starting amounts and receives the result. ierr = 1 means the iteration limit
// was reached, and x is still filled; with a negative ierr x is not written.
void phase_amount_solver(int nc, int np, const double* z, double* beta, const double* lnphi, double* x, int maxit,
                         int& ierr) {
  ierr = 0;
  if (nc < 1 || nc > CMAX || np < 1 || np > PMAX || maxit < 1) {
    ierr = -1;
    return;
  }
  double E[CMAX * PMAX], ratio[CMAX * PMAX];
  scaled_inverse(nc, np, lnphi, E);
  ierr = amount_newton(nc, np, z, E, beta, maxit, ratio);
  if (ierr < 0) return;
  compositions(nc, np, z, E, beta, x);
}

void dsub_gdem(FlashContext& ctx, int nc, double* composition, double& error, double tol, int& n_phases, int mode,
               int& ierr) {
  ClassicFlashState& s = ctx.work.classic;
  int* dsub_reference = s.dsub_reference;
  double* dsub_lnphi = s.dsub_lnphi;
  double* dsub_saved = s.dsub_saved;
  double* dsub_E = s.dsub_E;
  auto& dvec = s.dvec;
  ierr = 0;
  // Each round has five substitutions, apart from retries: four rounds with extrapolation between
  // them, or 75 without. Any other mode has limit 0 and only evaluates the given compositions.
  const int limit = mode == DSUB_GDEM ? 4 : (mode == DSUB_PLAIN ? 75 : 0);
  const double* z = s.feed;
  double* beta = s.phase_amount;
  int np = n_phases;
  auto evaluate = [&](double& G) {
    if (!classic_phase_fugacities(ctx, nc, dsub_reference, composition, G, dsub_lnphi, error)) {
      ierr = CLASSIC_EVALUATION_FAILED;
      return false;
    }
    return true;
  };
  // Each removal restarts the work with one phase fewer, including the reference phases and the
  // best Gibbs energy, so PMAX passes cover the loss of all phases but one.
  for (int restart = 0; restart < PMAX; ++restart) {
    s.n_phases = np;
    n_phases = np;
    classic_row_argmax(nc, np, composition, dsub_reference);
    double G = 0.0;
    if (!evaluate(G)) return;
    s.best_gibbs = G;
    classic_copy_columns(CMAX, PMAX, CMAX, s.distribution, s.best_distribution);
    classic_copy_columns(CMAX, PMAX, CMAX, dsub_lnphi, dsub_saved);
    classic_print(s, " GDEM INITIATED : ");
    classic_print(s, "      OBJECT.FUN      CF1      CF2      CF3 ");
    bool removed = false, done = limit == 0;
    for (int r = 1; r <= limit && !done && !removed; ++r) {
      int sidx = 1, fails = 0;
      while (sidx <= 5 && !done && !removed) {
        // One substitution: amounts from the current ln phi, compositions from those amounts, then
        // new ln phi at those compositions. The order matters, as each step uses the result of the
        // one before.
        scaled_inverse(nc, np, dsub_lnphi, dsub_E);
        if (amount_newton(nc, np, z, dsub_E, beta, 20, s.dsub_ratio) < 0) {
          ierr = DSUB_AMOUNTS_FAILED;
          return;
        }
        compositions(nc, np, z, dsub_E, beta, composition);
        if (!evaluate(G)) return;
        if (sidx == 1 && G > s.best_gibbs + 1e-10) {
          ++fails;
          // The first substitution of a round raised the Gibbs energy. The first two failures move
          // ln phi halfway back to the saved values, except in the last round; later ones restore
          // them fully. sidx stays 1 for the retry until the fifth failure, which moves on and so
          // bounds the loop.
          const bool half = fails <= 2 && r < limit;
          for (int i = 0; i < nc; ++i)
            for (int k = 0; k < np; ++k) {
              double& l = dsub_lnphi[ix(i, k)];
              l = half ? 0.5 * (l + dsub_saved[ix(i, k)]) : dsub_saved[ix(i, k)];
            }
          if (fails >= 5) ++sidx;
          continue;
        }
        bool record = true;
        if (G <= s.best_gibbs + 1e-10) {
          const double prev_best = s.best_gibbs;
          s.best_gibbs = G;
          classic_copy_columns(CMAX, PMAX, CMAX, s.distribution, s.best_distribution);
          int zero = -1;
          for (int k = 0; k < np; ++k)
            if (beta[k] == 0.0) zero = k;
          if (zero >= 0) {
            // A phase that vanishes in the first substitution of a later round may be the effect
            // of an extrapolation. The saved ln phi are put back and the next substitution
            // decides.
            if (sidx == 1 && r > 1) {
              classic_copy_columns(CMAX, PMAX, CMAX, dsub_saved, dsub_lnphi);
              s.best_gibbs = prev_best;
              ++sidx;
              continue;
            }
            if (np <= 1) {
              // The last phase cannot go: keep it as it stands.
              done = true;
              break;
            }
            classic_print(s, "");
            classic_print(s, "  PHASE REMOVED IN DSUB ");
            classic_print(s, "");
            const int last = np - 1;
            // The last phase moves into the freed slot so that phases 0 to np - 1 stay contiguous:
            // removing 1 of 0, 1, 2 makes the old phase 2 the new 1. ln phi need not move, because
            // the restart evaluates it again.
            if (zero != last) {
              beta[zero] = beta[last];
              for (int i = 0; i < nc; ++i) {
                composition[ix(i, zero)] = composition[ix(i, last)];
                s.distribution[ix(i, zero)] = s.distribution[ix(i, last)];
              }
            }
            --np;
            removed = true;
            break;
          }
          // Tested only when the Gibbs energy has not risen above the best, so a worse point
          // cannot end the iteration as converged.
          if (error < tol) {
            done = true;
            break;
          }
          if (r == limit) record = false;
        }
        if (record) {
          for (int i = 0; i < nc; ++i)
            for (int k = 0; k < np; ++k) {
              const int e = ix(i, k);
              // Substitutions 3, 4 and 5 fill the three change vectors, leaving out the first two
              // after an extrapolation. The vectors are packed with nc rows per phase, not 30, so
              // that the extrapolation sees nc * np consecutive entries. The change must be taken
              // before the saved value is overwritten.
              if (sidx >= 3) dvec[sidx - 3][i + nc * k] = dsub_lnphi[e] - dsub_saved[e];
              dsub_saved[e] = dsub_lnphi[e];
            }
        }
        ++sidx;
      }
      if (done || removed || r == limit || mode != DSUB_GDEM) continue;
      // GDEM extrapolation from the last three changes.
      double delta[CMAX * PMAX], c[3];
      if (!gdem_extrapolation(nc * np, dvec[0], dvec[1], dvec[2], delta, c)) {
        done = true;
        break;
      }
      if (classic_printing(s))
        classic_print(s, "  " + format_d(s.best_gibbs, 14, 6) + "   " + frame::format_fixed(c[0], 9, 4) +
                      frame::format_fixed(c[1], 9, 4) + frame::format_fixed(c[2], 9, 4));
      // dsub_saved keeps the values from before the extrapolation, which the first substitution of
      // the next round falls back on if the Gibbs energy rises.
      for (int i = 0; i < nc; ++i)
        for (int k = 0; k < np; ++k) dsub_lnphi[ix(i, k)] += delta[i + nc * k];
    }
    if (!removed) break;
  }
  s.n_phases = np;
  n_phases = np;
  if (classic_printing(s)) {
    classic_print(s, "");
    classic_print(s, "  end DSUB  GMIN =" + format_d(s.best_gibbs, 25, 15) + " GNORM =" + format_d(error, 15, 3));
    classic_print(s, "");
  }
  // The result is the distribution of lowest Gibbs energy, not necessarily the last one. Its
  // entries are the fractions of each component's feed in a phase, so feeds 0.4 and 0.6 with
  // fractions 0.5 and 0.25 give an amount of 0.35.
  for (int k = 0; k < np; ++k) {
    double b = 0.0;
    for (int i = 0; i < nc; ++i) {
      s.distribution[ix(i, k)] = s.best_distribution[ix(i, k)];
      b += z[i] * s.distribution[ix(i, k)];
    }
    beta[k] = b;
  }
}

}  // namespace valdrin::flash::classic
