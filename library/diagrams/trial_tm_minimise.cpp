// Stability of a reference phase against one trial phase: minimisation of
// the modified tangent-plane distance
//   tm(W) = 1 + sum_i W_i (ln W_i + ln phi_i(W) - d_i - 1)
// at fixed T and P. First successive substitution on ln W with a
// dominant-eigenvalue acceleration; when that has not converged, a
// trust-region Newton method in alpha_i = 2 sqrt(W_i), in which the Hessian
// is the identity plus sqrt(W_i W_j) d ln phi_i/d n_j.
#include <array>
#include <cmath>
#include <limits>

#include "diagram_support.hpp"
#include "diagrams_state.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "numerics/symmetric_factor_ld.hpp"
#include "ternary.hpp"

namespace valdrin::diagrams {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kLd = DIAGRAM_LD;
constexpr int kSecondStageIterations = 20;
// Bounds of the trust-region inner loops: shift updates for one step, and
// rejected trial points at one iterate (each rejection shrinks the radius
// to a third of the step, so 40 of them reach rounding level).
constexpr int kShiftUpdates = 100;
constexpr int kRejectedSteps = 40;
// Single-precision 0.1: the relative tolerance on the step length at which
// a shifted step counts as lying on the trust-region boundary.
constexpr double kBoundaryTolerance = static_cast<double>(0.1f);

struct TrialWork {
  std::array<double, kLd> lnW{}, b{}, c{}, lnphi{}, Wtrial{}, Wcur{}, alpha{}, g{}, p{}, q{};
  std::array<double, kLd * kLd> dn{}, H{}, A{};
};

// ln phi (jobtype 1) or ln phi and the true composition derivatives
// d ln phi_i/d n_j (jobtype 4, leading dimension n) at the amounts W, on the
// root of lower Gibbs energy. False when the state could not be evaluated.
bool evaluate_trial(int jobtype, int n, double T, double P, const double* W, TrialWork& w) {
  int32_t retroot = 0;
  double Z = 0.0;
  std::array<double, kLd> dT{}, dP{};
  frame::eos_fugacity(jobtype, 0, n, T, P, W, retroot, Z, w.lnphi.data(), w.dn.data(), dT.data(), dP.data(),
                      diagram_aux.data());
  if (retroot == 0) return false;
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(w.lnphi[static_cast<unsigned>(i)])) return false;
  if (jobtype < 4) return true;
  double total = 0.0;
  for (int i = 0; i < n; ++i) total += W[i];
  // The dispatch returns the derivatives scaled by the total amount.
  for (int k = 0; k < n * n; ++k) {
    double& v = w.dn[static_cast<unsigned>(k)];
    v /= total;
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Gershgorin bound: a shift that makes H + mu I diagonally dominant and so
// positive definite.
double dominance_shift(int n, const double* H) {
  double mu = 0.0;
  for (int i = 0; i < n; ++i) {
    double off = 0.0;
    for (int j = 0; j < n; ++j)
      if (j != i) off += std::fabs(H[i + j * kLd]);
    mu = std::fmax(mu, off - H[i + i * kLd]);
  }
  return mu + 1e-8;
}

}  // namespace

void trial_tm_minimise(int n, int mode, int& outcome, int& unstable, double T, double P, double* W, const double* d,
                       double& tm) {
  outcome = TRIAL_NOT_CONVERGED;
  unstable = 0;
  tm = kNaN;
  if (n < 1 || n > kLd || n != frame::n_components || !(T > 0.0) || !(P > 0.0) || !std::isfinite(T) ||
      !std::isfinite(P))
    return;
  double total = 0.0;
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(W[i]) || W[i] < 0.0 || !std::isfinite(d[i])) return;
    total += W[i];
  }
  if (!(total > 0.0)) return;

  TrialWork w;
  const unsigned m = static_cast<unsigned>(n);
  const bool stop_at_negative = mode == 0;

  // First substitution: ln W := d - ln phi(W).
  if (!evaluate_trial(1, n, T, P, W, w)) return;
  for (unsigned i = 0; i < m; ++i) w.lnW[i] = d[i] - w.lnphi[i];

  // First stage: cycles of two substitutions and one accelerated step.
  // The W of the trial phase are kept in W, so that W always holds the
  // phase at which the last tm was evaluated.
  for (int cycle = 1; cycle <= 4; ++cycle) {
    std::array<double, 2> S{};
    for (int s = 0; s < 2; ++s) {
      for (unsigned i = 0; i < m; ++i) w.Wtrial[i] = std::exp(w.lnW[i]);
      if (!evaluate_trial(1, n, T, P, w.Wtrial.data(), w)) return;
      double C = 0.0, sum = 0.0, t = 1.0;
      for (unsigned i = 0; i < m; ++i) {
        w.b[i] = d[i] - w.lnphi[i];
        w.c[i] = w.b[i] - w.lnW[i];
        sum += w.Wtrial[i] * w.c[i] * w.c[i];
        C = std::fmax(C, std::fabs(w.c[i]));
        t -= w.Wtrial[i] * (w.c[i] + 1.0);
      }
      if (!std::isfinite(t) || !std::isfinite(C)) return;
      for (unsigned i = 0; i < m; ++i) W[i] = w.Wtrial[i];
      tm = t;
      S[static_cast<unsigned>(s)] = sum;
      if (stop_at_negative && t < -1e-6) {
        outcome = TRIAL_NEGATIVE_FOUND;
        unstable = 1;
        return;
      }
      if (C < 1e-6) {
        outcome = TRIAL_CONVERGED;
        unstable = t < -1e-6 ? 1 : 0;
        return;
      }
      for (unsigned i = 0; i < m; ++i) w.lnW[i] = w.b[i];
    }
    // Acceleration along the dominant eigenvalue of the substitution.
    double lambda = std::sqrt(S[1] / S[0]);
    if (!(lambda < 0.9) || lambda < 0.0) lambda = 0.9;
    const double f = lambda / (1.0 - lambda);
    std::array<double, kLd> lnWa{};
    for (unsigned i = 0; i < m; ++i) {
      lnWa[i] = w.b[i] + f * w.c[i];
      w.Wtrial[i] = std::exp(lnWa[i]);
    }
    if (!evaluate_trial(1, n, T, P, w.Wtrial.data(), w)) break;  // go on from the last substitution
    double ta = 1.0;
    std::array<double, kLd> ba{};
    for (unsigned i = 0; i < m; ++i) {
      ba[i] = d[i] - w.lnphi[i];
      ta -= w.Wtrial[i] * (ba[i] - lnWa[i] + 1.0);
    }
    if (!(ta <= tm + 1e-10)) break;  // the accelerated step raised tm: keep the substitution
    for (unsigned i = 0; i < m; ++i) w.lnW[i] = ba[i];
  }

  // Second stage: trust-region Newton in alpha = 2 sqrt(W).
  // The current iterate is kept in Wcur; W receives it whenever tm is
  // written, so that a return at any point leaves W and tm together.
  for (unsigned i = 0; i < m; ++i) {
    w.Wcur[i] = std::exp(w.lnW[i]);
    w.alpha[i] = 2.0 * std::sqrt(w.Wcur[i]);
  }
  double delta = 0.25;
  for (int k = 1; k <= kSecondStageIterations; ++k) {
    const double* Wc = w.Wcur.data();
    if (!evaluate_trial(4, n, T, P, Wc, w)) return;
    double G = 0.0, tmk = 1.0;
    for (unsigned i = 0; i < m; ++i) {
      const double r = std::log(Wc[i]) + w.lnphi[i] - d[i];
      w.g[i] = std::sqrt(Wc[i]) * r;
      G = std::fmax(G, std::fabs(w.g[i]));
      tmk += Wc[i] * (r - 1.0);
    }
    if (!std::isfinite(G) || !std::isfinite(tmk)) return;
    tm = tmk;
    for (unsigned i = 0; i < m; ++i) W[i] = Wc[i];
    if (G < 1e-6) {
      outcome = TRIAL_CONVERGED;
      unstable = tmk < -1e-6 ? 1 : 0;
      return;
    }
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const double sij = std::sqrt(Wc[i] * Wc[j]);
        w.H[static_cast<unsigned>(i + j * kLd)] = sij * w.dn[static_cast<unsigned>(j + i * n)] + (i == j ? 1.0 : 0.0);
      }

    double mu = 0.0;
    bool accepted = false;
    for (int rejected = 0; rejected <= kRejectedSteps && !accepted; ++rejected) {
      // Step p = -(H + mu I)^-1 g of length close to the radius delta.
      double lower = 0.0, upper = 0.0;
      bool upper_known = false;
      bool found = false;
      double np2 = 0.0;
      for (int update = 0; update < kShiftUpdates; ++update) {
        for (int j = 0; j < n; ++j)
          for (int i = j; i < n; ++i)
            w.A[static_cast<unsigned>(i + j * kLd)] =
                w.H[static_cast<unsigned>(i + j * kLd)] + (i == j ? mu : 0.0);
        int negative = 0;
        const int fs = numerics::symmetric_factor_solve_ld(kLd, n, w.A.data(), nullptr, 1, &negative);
        double pq = 0.0;
        np2 = 0.0;
        if (fs == 0) {
          for (unsigned i = 0; i < m; ++i) w.p[i] = -w.g[i];
          numerics::symmetric_factor_solve_ld(kLd, n, w.A.data(), w.p.data(), 2);
          w.q = w.p;
          numerics::symmetric_factor_solve_ld(kLd, n, w.A.data(), w.q.data(), 2);
          for (unsigned i = 0; i < m; ++i) {
            np2 += w.p[i] * w.p[i];
            pq += w.p[i] * w.q[i];
          }
        }
        if (fs != 0 || negative > 0) {
          // Not positive definite: raise the shift.
          lower = mu;
          if (mu == 0.0) {
            const double guess = std::fabs(1.2 * np2 / pq);
            mu = (fs == 0 && std::isfinite(guess) && guess > 0.0) ? guess : dominance_shift(n, w.H.data());
          } else {
            mu = upper_known ? 0.5 * (mu + upper) : 3.0 * mu;
          }
          if (!std::isfinite(mu)) return;
          continue;
        }
        if (!std::isfinite(np2) || !std::isfinite(pq)) return;
        const double d2 = delta * delta;
        if (d2 > np2) {
          upper = mu;
          upper_known = true;
        } else {
          lower = mu;
        }
        if ((mu == 0.0 && d2 > np2) || std::fabs(0.5 * (np2 / d2 - 1.0)) <= kBoundaryTolerance) {
          found = true;
          break;
        }
        double next = mu + (np2 / pq) * (std::sqrt(np2) / delta - 1.0);
        if (upper_known && (next < lower || next > upper)) next = 0.5 * (lower + upper);
        mu = std::fmax(next, 0.0);
      }
      if (!found) return;  // no step of the radius could be made: not converged

      // Trial point; a component that would reach zero keeps a tenth of alpha.
      double tmt = 1.0;
      for (unsigned i = 0; i < m; ++i) {
        if (w.alpha[i] + w.p[i] <= 0.0) w.p[i] = -0.9 * w.alpha[i];
        const double a = w.alpha[i] + w.p[i];
        w.Wtrial[i] = 0.25 * a * a;
      }
      const bool evaluated = evaluate_trial(1, n, T, P, w.Wtrial.data(), w);
      if (evaluated)
        for (unsigned i = 0; i < m; ++i)
          tmt += w.Wtrial[i] * (std::log(w.Wtrial[i]) + w.lnphi[i] - d[i] - 1.0);
      if (evaluated && stop_at_negative && tmt < -0.001) {
        outcome = TRIAL_NEGATIVE_FOUND;
        unstable = 1;
      }
      if (!evaluated || !(tmt <= tmk + 1e-12)) {
        // Rejected (or not evaluable): shrink the radius and step again.
        delta = 0.333 * std::sqrt(np2);
        continue;
      }
      // Accepted: adapt the radius to the agreement with the quadratic model.
      double pred = 0.0;
      for (int i = 0; i < n; ++i) {
        double Hp = 0.0;
        for (int j = 0; j < n; ++j) Hp += w.H[static_cast<unsigned>(i + j * kLd)] * w.p[static_cast<unsigned>(j)];
        pred += w.p[static_cast<unsigned>(i)] * (w.g[static_cast<unsigned>(i)] + 0.5 * Hp);
      }
      const double rho = (tmt - tmk) / pred;
      const double len = std::sqrt(np2);
      if (rho < 0.25)
        delta = 0.5 * len;
      else if (rho <= 0.75)
        delta = len;
      else if (mu > 0.0)
        delta = 2.0 * len;
      tm = tmt;
      for (unsigned i = 0; i < m; ++i) {
        w.alpha[i] += w.p[i];
        w.Wcur[i] = W[i] = w.Wtrial[i];
      }
      accepted = true;
    }
    if (!accepted) return;  // the radius collapsed without a decrease
  }
}

}  // namespace valdrin::diagrams
