// Stability of the classic flash's phase set: trial phases (pure
// components, a feed-based and a between-phases trial) improved by a few
// substitution passes, and the eigenvector search from each phase along the
// direction of the smallest curvature of its scaled Gibbs-energy Hessian.
#include <algorithm>
#include <cmath>

#include "classic_flash.hpp"
#include "classic_print.hpp"
#include "flash/flash_context.hpp"
#include "frame/text_channels.hpp"
#include "numerics/lu_factor.hpp"
#include "numerics/lu_factor_ld.hpp"
#include "stability/stability.hpp"

namespace valdrin::flash::classic {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

constexpr int TLD = CMAX + 2;  // leading dimension of the trial log table
constexpr double LN_125 = 0.22314355131420976;
constexpr double SP_M07 = -0.699999988079071;
constexpr double SP_098 = 0.9800000190734863;
constexpr double SP_13 = 1.2999999523162842;
// A tangent-plane distance this close to zero is the rounding of a trial that
// sits on a phase of the set.
constexpr double TRIVIAL_DISTANCE = 1e-12;

double& tlog(ClassicFlashState& s, int t, int j) { return s.trial_log[at(t) + at(TLD) * at(j)]; }

bool special_kind_one(const ClassicFlashState& s, int i) {
  return i < s.kinds_count && s.component_kinds[i] == 1;
}

// The pure-component trials: for each component k with mask bit 0 set and
// not of special kind 1, E(k, j) = d_j - ln phi_j of pure k on its liquid
// root, or at 1.25 P less ln 1.25 where that root is missing (E with the
// leading dimension of the trial table). best becomes the component with
// the largest E(k, k) above 0 and above every earlier one. Inside the trial
// search a component without a liquid root may still be best and one that
// cannot be evaluated drops out of the trials with its row untouched;
// otherwise it is no candidate and its row is NaN, and the ln phi of every
// evaluation go to lnphi_work.
void screen_pure_components(FlashContext& ctx, int nc, const int* mask, int& best, double* E, bool in_trial_search) {
  ClassicFlashState& s = ctx.work.classic;
  auto e = [&](int k, int j) -> double& { return E[at(k) + at(TLD) * at(j)]; };
  const double* d = s.feed_potential;
  double W[CMAX], lnphi[CMAX], Z = 0.0, largest = 0.0;
  for (int k = 0; k < nc; ++k) {
    if (!(mask[k] & 1) || special_kind_one(s, k)) continue;
    for (int j = 0; j < nc; ++j) W[j] = j == k ? 1.0 : 0.0;
    int32_t root = classic_phase_lnphi(s, nc, 1, 1, ctx.T(), ctx.P(), Z, W, lnphi, nullptr);
    const bool liquid = root > 0;
    double shift = 0.0;
    if (root != 0 && root < 1) {
      if (!in_trial_search)
        for (int j = 0; j < nc; ++j) s.lnphi_work[j] = lnphi[j];
      root = classic_phase_lnphi(s, nc, 1, 0, ctx.T(), 1.25 * ctx.P(), Z, W, lnphi, nullptr);
      shift = LN_125;
    }
    if (root == 0) {
      // A pure component that cannot be evaluated forms no trial.
      s.evaluation_failed = false;
      if (in_trial_search)
        s.trial_status[k] = 0;
      else
        for (int j = 0; j < nc; ++j) e(k, j) = std::nan("");
      continue;
    }
    if (!in_trial_search)
      for (int j = 0; j < nc; ++j) s.lnphi_work[j] = lnphi[j];
    for (int j = 0; j < nc; ++j) e(k, j) = d[j] - shift - lnphi[j];
    if ((liquid || in_trial_search) && e(k, k) > largest) {
      largest = e(k, k);
      best = k;
    }
  }
}

}  // namespace

void classic_pure_trials(FlashContext& ctx, int nc, const int* mask, int& best, double* E) {
  if (nc < 1 || nc > CMAX) return;
  screen_pure_components(ctx, nc, mask, best, E, false);
}

void classic_trial_phases(FlashContext& ctx, bool& screen_pure, int nc, const int* trial_mask,
                          const double* composition, double* trial, double& tm, int& ierr) {
  ClassicFlashState& s = ctx.work.classic;
  const double T = ctx.T(), P = ctx.P();
  const double* d = s.feed_potential;
  const double* z = s.feed;
  tm = 1.0;
  ierr = 0;
  for (int t = 0; t <= nc; ++t) s.trial_status[t] = 1;
  for (int i = 0; i < nc; ++i)
    if (special_kind_one(s, i)) s.trial_status[i] = 0;
  const int np = s.n_phases;
  int ntrial = nc + 1;  // trial count; the last is the feed-based (vapour) trial
  double lnphi[CMAX], W[CMAX], Z = 0.0;
  if (np > 1) {
    int best = -1;
    double zmax = 0.0;
    for (int k = 0; k < np; ++k)
      if (s.phase_z[k] > 0.0 && s.phase_z[k] > zmax) {
        zmax = s.phase_z[k];
        best = k;
      }
    if (best < 0) {
      ierr = TRIAL_NO_VAPOUR_PHASE;
      return;
    }
    ntrial = nc + 2;
    s.trial_status[nc] = 1;
    for (int j = 0; j < nc; ++j) tlog(s, nc, j) = std::log((3.0 * z[j] + 2.0 * composition[ix(j, best)]) / 5.0);
  }
  const int last = ntrial - 1;
  s.trial_status[last] = 1;
  // Pure-component screening. A component of special kind 1 never forms a
  // pure-component trial.
  if (screen_pure) {
    int kept = -1;
    screen_pure_components(ctx, nc, trial_mask, kept, s.trial_log, true);
    screen_pure = false;
    if (kept >= 0) {
      for (int j = 0; j < nc; ++j) trial[j] = j == kept ? 1.0 : 1e-10;
      tm = -1.0;
      return;
    }
  }
  for (int k = 0; k < nc; ++k)
    if (!(trial_mask[k] & 1)) s.trial_status[k] = 0;
  for (int j = 0; j < nc; ++j) tlog(s, last, j) = d[j];
  double best = 1e20;
  int best_status = 0, best_closest = 0, last_live = -1;
  for (int pass = 0; pass < 4; ++pass) {
    for (int t = 0; t < ntrial; ++t) {
      if (s.trial_status[t] != 1 && s.trial_status[t] != 2) continue;
      double S = 0.0;
      for (int j = 0; j < nc; ++j) {
        W[j] = std::exp(std::min(10.0, std::max(-60.0, tlog(s, t, j))));
        S += W[j];
      }
      if (S < 0.1) continue;
      if (classic_phase_lnphi(s, nc, 1, t == last ? -1 : 1, T, P, Z, W, lnphi, nullptr) == 0) {
        // A trial without a root is dropped.
        s.evaluation_failed = false;
        s.trial_status[t] = 0;
        continue;
      }
      last_live = t;
      double y[CMAX];
      for (int j = 0; j < nc; ++j) y[j] = W[j] / S;
      int c = 0;
      double D = nc;
      for (int k = 0; k < np; ++k) {
        double dist = 0.0;
        for (int j = 0; j < nc; ++j) {
          const double e = y[j] - composition[ix(j, k)];
          if (std::fabs(e) >= 1e-30) dist += e * e;
        }
        if (dist < D) {
          D = dist;
          c = k;
        }
      }
      double A = 0.0, B = 0.0;
      for (int j = 0; j < nc; ++j) {
        const double g = std::log(y[j]) + lnphi[j] - d[j];
        tlog(s, t, j) = d[j] - lnphi[j];
        A += y[j] * g;
        B += (y[j] - composition[ix(j, c)]) * g;
      }
      // Collapsing onto its closest phase, unless it lies on another root
      // (the phase that splits off a nearly pure phase). A trial already on
      // that phase has a distance of zero to rounding, of either sign: it is
      // the trivial solution (ratio 1), and its rounding must not end the
      // passes as a negative distance before the other trials have moved.
      const bool near_phase = D < 0.002 && stability::same_root(Z, s.phase_z[c]);
      const bool on_phase = near_phase && std::fabs(A) < TRIVIAL_DISTANCE;
      const double v = on_phase ? 1.0 : (A < 0.0 ? A : (B > 0.0 ? 2.0 * A / B : A + 1.0));
      if (near_phase && v > 0.8) s.trial_status[t] = 0;
      if (pass > 0 && v >= 0.0) {
        if (s.trial_status[t] == 0) continue;
        if (v >= s.trial_value[t]) {
          s.trial_status[t] += 1;
          if (v > 1.0) s.trial_status[t] += 1;
        }
      }
      s.trial_value[t] = v;
      if (s.trial_status[t] < 3 && v < best) {
        best = v;
        best_status = s.trial_status[t];
        best_closest = c;
        for (int j = 0; j < nc; ++j) trial[j] = y[j];
      }
    }
    if (best == 1e20) return;
    if (best < 0.0) break;
  }
  // The trial handed back, at every return from here on but the one where
  // the reflected trial cannot be evaluated.
  auto print_trial = [&] {
    if (!classic_printing(s)) return;
    classic_print(s, "");
    classic_print(s, " COMPOSITION FOR STABILITY TEST ");
    classic_print_rows(s, trial, nc, 8, 3, 9, 6);
  };
  tm = best < 0.0 ? best : 0.0;
  if (best < 0.0) return print_trial();
  // Reflection of the best trial through its closest phase.
  const int reqph = last_live == last ? -1 : 1;
  for (int j = 0; j < nc; ++j) {
    const double xj = composition[ix(j, best_closest)];
    W[j] = xj * std::min(2.0, std::max(0.5, xj / trial[j]));
  }
  for (int e = 0; e < 4; ++e) {
    if (classic_phase_lnphi(s, nc, 1, reqph, T, P, Z, W, lnphi, nullptr) == 0) {
      // The reflected trial cannot be evaluated: keep the best trial.
      s.evaluation_failed = false;
      return;
    }
    if (e < 3)
      for (int j = 0; j < nc; ++j) W[j] = std::exp(std::max(-60.0, d[j] - lnphi[j]));
  }
  double S = 0.0, y[CMAX];
  for (int j = 0; j < nc; ++j) S += W[j];
  for (int j = 0; j < nc; ++j) y[j] = W[j] / S;
  double A = 0.0, B = 0.0;
  for (int j = 0; j < nc; ++j) {
    const double g = std::log(y[j]) + lnphi[j] - d[j];
    A += y[j] * g;
    B += (y[j] - composition[ix(j, best_closest)]) * g;
  }
  if (A > 0.0) {
    const double r = B > 0.0 ? 2.0 * A / B : A + 1.0;
    if ((best_status == 1 || best_status == 2) && r > (best_status + 1) * 0.5 * best) return print_trial();
  }
  if (!std::isfinite(A)) return print_trial();
  if (A < 0.0) tm = A;
  for (int j = 0; j < nc; ++j) trial[j] = y[j];
  print_trial();
}

void classic_stability_search(FlashContext& ctx, int nc, const double* composition, double& tm, double* trial,
                              int& ierr) {
  ClassicFlashState& s = ctx.work.classic;
  const double T = ctx.T(), P = ctx.P();
  tm = 0.0;
  ierr = 0;
  const int np = s.n_phases;
  double* M = s.dlnphidn_work;
  for (int k = 0; k < np; ++k) {
    double x[CMAX], sq[CMAX], mu[CMAX], lnphi[CMAX], Z = 0.0;
    for (int j = 0; j < nc; ++j) {
      x[j] = composition[ix(j, k)] + 1e-25;
      sq[j] = std::sqrt(x[j]);
    }
    if (classic_phase_lnphi(s, nc, 3, 0, T, P, Z, x, lnphi, M) == 0) {
      ierr = CLASSIC_EVALUATION_FAILED;
      return;
    }
    bool search_failed = false;
    for (int j = 0; j < nc; ++j) {
      s.lnphi_work[j] = lnphi[j];
      mu[j] = std::log(x[j]) + lnphi[j];
    }
    for (int j = 0; j < nc; ++j)
      for (int i = 0; i < nc; ++i) M[ix(i, j)] *= sq[i] * sq[j];
    // Power iteration for the eigenvalue of B of largest magnitude.
    int m = 0;
    for (int j = 1; j < nc; ++j)
      if (std::fabs(M[ix(j, j)]) > std::fabs(M[ix(m, m)])) m = j;
    double v[CMAX], w[CMAX], nv = 0.0;
    for (int i = 0; i < nc; ++i) {
      v[i] = M[ix(i, m)];
      nv += v[i] * v[i];
    }
    nv = std::sqrt(nv);
    if (!(nv > 0.0)) continue;
    for (int i = 0; i < nc; ++i) v[i] /= nv;
    double rho = 0.0;
    for (int it = 0; it < 3; ++it) {
      double mu_r = 0.0, nw = 0.0;
      for (int i = 0; i < nc; ++i) {
        w[i] = 0.0;
        for (int j = 0; j < nc; ++j) w[i] += M[ix(i, j)] * v[j];
        mu_r += v[i] * w[i];
        nw += w[i] * w[i];
      }
      rho = nw / mu_r;
      nw = std::sqrt(nw);
      if (!(nw > 0.0)) break;
      for (int i = 0; i < nc; ++i) v[i] = w[i] / nw;
    }
    if (classic_printing(s)) {
      classic_print(s, "");
      classic_print(s, "  PHASE INVESTIGATED " + frame::format_int(k + 1, 3) + " EIGENVALUEESTIM." +
                    frame::format_fixed(1.0 + rho, 9, 3));
    }
    if (!(rho <= SP_M07)) continue;
    for (int i = 0; i < nc; ++i) M[ix(i, i)] += 1.0;
    int ipvt[CMAX], info = 0;
    numerics::lu_factor_ld(CMAX, nc, ipvt, M, info);
    // A singular M has no inverse iteration: pass the phase over.
    if (info != 0) continue;
    double lambda = 0.0, prev = 0.0;
    for (int it = 0; it < 5; ++it) {
      for (int i = 0; i < nc; ++i) w[i] = v[i];
      numerics::lu_solve_ld(CMAX, nc, ipvt, M, w);
      double ee = 0.0, ve = 0.0;
      for (int i = 0; i < nc; ++i) {
        w[i] -= v[i];
        ee += w[i] * w[i];
        ve += v[i] * w[i];
      }
      if (!(ee > 0.0) || ve == 0.0) break;
      lambda = 1.0 / (ee / ve + 1.0);
      const double ne = std::sqrt(ee);
      for (int i = 0; i < nc; ++i) v[i] = w[i] / ne;
      if (std::fabs(lambda - prev) < 1e-6) break;
      prev = lambda;
    }
    if (!std::isfinite(lambda) || lambda == 0.0) continue;
    double u[CMAX], c[CMAX] = {}, a[CMAX], W[CMAX], q[CMAX], lnphi_prev[CMAX];
    for (int j = 0; j < nc; ++j) {
      u[j] = 0.5 * v[j] / sq[j];
      lnphi_prev[j] = lnphi[j];
    }
    double t = 0.02, h = 0.03, tmax = SP_098, best = 0.0;
    bool first = true, descent = false, bracketing = false, flipped = false;
    int brackets = 0;
    double Dlo = 0.0, tlo = 0.0, Dhi = 0.0, thi = 0.0, Dprev = 0.0;
    for (int point = 0; point < 200; ++point) {
      bool repeat_done = false;
      double p = 0.0, tmv = 0.0;
      for (int pass = 0; pass < 2; ++pass) {
        for (int j = 0; j < nc; ++j) {
          const double tu = t * u[j];
          a[j] = tu > 0.0 ? sq[j] * (1.0 + tu) : sq[j] / ((1.0 - tu) * (1.0 + tu * tu));
          if (!first) {
            const double ct = c[j] * t * t;
            a[j] += ct;
            if (a[j] <= 0.0 || a[j] < 0.5 * std::fabs(ct)) a[j] = std::exp((mu[j] - lnphi_prev[j]) / 2.0);
          }
          W[j] = a[j] * a[j];
        }
        double dk = 0.0;
        for (int j = 0; j < nc; ++j) {
          const double e = W[j] - composition[ix(j, k)];
          dk += e * e;
        }
        for (int i = 0; i < np; ++i) {
          if (i == k) continue;
          double di = 0.0;
          for (int j = 0; j < nc; ++j) {
            const double e = W[j] - composition[ix(j, i)];
            di += e * e;
          }
          if (di < 0.5 * dk) tmax = t;
        }
        if (classic_phase_lnphi(s, nc, 1, 0, T, P, Z, W, lnphi, nullptr) == 0) {
          // A search point without a root ends the search from this phase.
          s.evaluation_failed = false;
          search_failed = true;
          break;
        }
        for (int j = 0; j < nc; ++j) {
          if (mu[j] - lnphi[j] < -15.0) {
            a[j] = std::exp((mu[j] - lnphi[j]) / 2.0);
            W[j] = a[j] * a[j];
          }
        }
        tmv = 1.0;
        p = 0.0;
        for (int j = 0; j < nc; ++j) {
          const double g = std::log(W[j]) + lnphi[j] - mu[j];
          tmv += W[j] * (g - 1.0);
          q[j] = a[j] * g;
          p += v[j] * q[j];
        }
        for (int j = 0; j < nc; ++j) lnphi_prev[j] = lnphi[j];
        if (!std::isfinite(tmv)) {
          search_failed = true;
          break;
        }
        if (first && !flipped && (p / (t * lambda) - 1.0) * lambda > 0.0) {
          for (int j = 0; j < nc; ++j) {
            v[j] = -v[j];
            u[j] = -u[j];
          }
          flipped = true;
          --pass;
          continue;
        }
        for (int j = 0; j < nc; ++j) w[j] = q[j] - p * v[j];
        numerics::lu_solve_ld(CMAX, nc, ipvt, M, w);
        if (first) {
          for (int j = 0; j < nc; ++j) c[j] = -w[j] / (2.0 * 0.02 * 0.02);
          break;
        }
        for (int j = 0; j < nc; ++j) c[j] -= w[j] / (2.0 * t * t);
        if (repeat_done) break;
        double ssum = 0.0;
        for (int j = 0; j < nc; ++j) ssum += (q[j] + p * v[j]) * w[j];
        if (tmv * (tmv - ssum / 2.0) < 0.0) {
          repeat_done = true;
          continue;
        }
        break;
      }
      if (search_failed) break;
      if (tmv < best) {
        best = tmv;
        for (int j = 0; j < nc; ++j) trial[j] = W[j];
      }
      const double D = p / (t * std::fabs(lambda));
      bool stop = false;
      if (!first) {
        if (!descent) {
          if (D > 0.0 && D > Dprev) {
            stop = true;
          } else if (D > 0.0) {
            h *= SP_13;
          } else {
            h *= SP_13;
            Dlo = D;
            tlo = t;
            descent = true;
          }
        } else if (!bracketing && D < 0.0) {
          h *= SP_13;
          Dlo = D;
          tlo = t;
        } else {
          bracketing = true;
          if (++brackets > 3) stop = true;
          if (D <= 0.0) {
            Dlo = D;
            tlo = t;
          } else {
            Dhi = D;
            thi = t;
          }
          // Without an upper end (a derivative of exactly 0 met first) the
          // point is a stationary point of the search: stop there.
          if (!stop && thi > 0.0 && Dhi != Dlo) {
            t = tlo - Dlo * (thi - tlo) / (Dhi - Dlo);
            h = 0.0;
          } else {
            stop = true;
          }
        }
      }
      if (stop) break;
      Dprev = D;
      if (t == tmax) break;
      first = false;
      t = std::min(t + h, tmax);
      if (t == 0.0 || !(t > 0.0)) break;
    }
    if (best < 0.0) {
      if (classic_printing(s)) {
        classic_print(s, "");
        classic_print(s, "  SEARCH CONCLUSIVE, FMIN = " + format_d(best, 10, 2));
      }
      tm = best;
      if (best <= -1e-7) return;
    }
  }
}

}  // namespace valdrin::flash::classic
