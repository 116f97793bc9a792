#include "tangent_judge.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "api/valdrin.h"

namespace valdrin::testing {

namespace {

constexpr int kPasses = 400;

struct Evaluation {
  bool ok = false;
  double Z = 0.0;
  std::vector<double> lnphi;
};

Evaluation evaluate(int reqph, double T, double P, const std::vector<double>& n) {
  Evaluation e;
  const int32_t nc = static_cast<int32_t>(n.size()), job = 1, root = reqph;
  int32_t retroot = 0;
  e.lnphi.assign(n.size(), 0.0);
  FUGACITY(&nc, &job, &root, &retroot, &T, &P, n.data(), &e.Z, e.lnphi.data(), nullptr, nullptr, nullptr, nullptr);
  e.ok = retroot != 0 && std::isfinite(e.Z);
  return e;
}

// A substitution iterate carried as ln W (the amounts may pass what a double
// holds: a trace far below the plane grows by e^1000 in one pass): its mole
// fractions y, ln of the amounts' sum, and the modified distance
// tm = 1 + sum_i W_i (ln W_i + ln phi_i - d_i - 1) = 1 + H (tpd(y) + ln H - 1),
// H the sum, which beyond e^700 stands as +-1e300 with its sign.
struct LogIterate {
  std::vector<double> y;
  double lnH = 0.0;
};

LogIterate fractions_of(const std::vector<double>& lnW, const std::vector<double>& present) {
  LogIterate it;
  double m = -INFINITY;
  for (size_t i = 0; i < lnW.size(); ++i)
    if (present[i] > 0.0) m = std::max(m, lnW[i]);
  double s = 0.0;
  for (size_t i = 0; i < lnW.size(); ++i)
    if (present[i] > 0.0) s += std::exp(lnW[i] - m);
  it.lnH = m + std::log(s);
  it.y.assign(lnW.size(), 0.0);
  for (size_t i = 0; i < lnW.size(); ++i)
    if (present[i] > 0.0) it.y[i] = std::exp(lnW[i] - it.lnH);
  return it;
}

double modified_distance(const LogIterate& it, const std::vector<double>& lnW, const std::vector<double>& lnphi,
                         const std::vector<double>& d, const std::vector<double>& present) {
  double tpd = 0.0;
  for (size_t i = 0; i < lnW.size(); ++i)
    if (present[i] > 0.0) tpd += it.y[i] * (lnW[i] - it.lnH + lnphi[i] - d[i]);
  const double a = tpd + it.lnH - 1.0;
  if (it.lnH > 700.0) return a < 0.0 ? -1e300 : 1e300;
  return 1.0 + std::exp(it.lnH) * a;
}

}  // namespace

std::vector<double> ln_fugacities(double T, double P, const std::vector<double>& x, double* Z) {
  const Evaluation e = evaluate(0, T, P, x);
  if (!e.ok) return {};
  double sum = 0.0;
  for (double v : x) sum += v;
  std::vector<double> lnf(x.size(), -INFINITY);
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] > 0.0) lnf[i] = std::log(x[i] / sum) + e.lnphi[i];
  if (Z) *Z = e.Z;
  return lnf;
}

namespace {

// The iterate of amounts W (summing to sum), its distance tm, Z and root,
// kept in best where it lies lower.
void keep_if_lower(JudgedTrial& best, double tm, const std::vector<double>& W, double sum, double Z, int root) {
  if (!(tm < best.tm)) return;
  best.tm = tm;
  best.x.assign(W.size(), 0.0);
  for (size_t i = 0; i < W.size(); ++i) best.x[i] = W[i] / sum;
  best.Z = Z;
  best.root = root;
}

// Successive substitution on the tangent-plane distance from the start W
// on the given root, the lowest distance met kept in best.
void substitute_trial(double T, double P, const std::vector<double>& x, const std::vector<double>& d, int root,
                      std::vector<double> W, JudgedTrial& best) {
  const size_t nc = x.size();
  std::vector<double> lnW(nc, 0.0);
  for (size_t i = 0; i < nc; ++i)
    if (x[i] > 0.0) lnW[i] = std::log(W[i]);
  for (int pass = 0; pass < kPasses; ++pass) {
    const LogIterate it = fractions_of(lnW, x);
    const Evaluation e = evaluate(root, T, P, it.y);
    if (!e.ok) break;
    const double tm = modified_distance(it, lnW, e.lnphi, d, x);
    if (!std::isfinite(tm)) break;
    keep_if_lower(best, tm, it.y, 1.0, e.Z, root);
    bool finite = true;
    double moved = 0.0;
    for (size_t i = 0; i < nc; ++i) {
      if (!(x[i] > 0.0)) continue;
      const double next = d[i] - e.lnphi[i];
      finite = finite && std::isfinite(next);
      moved = std::max(moved, std::fabs(next - lnW[i]));
      lnW[i] = next;
    }
    if (!finite || moved < 1e-13) break;
  }
}

}  // namespace

JudgedTrial lowest_trial(double T, double P, const std::vector<double>& x,
                         const std::vector<std::vector<double>>& starts) {
  JudgedTrial best;
  const size_t nc = x.size();
  const std::vector<double> d = ln_fugacities(T, P, x);
  if (d.empty()) return best;
  best.tested = true;
  for (size_t k = 0; k < nc; ++k) {
    if (!(x[k] > 0.0)) continue;
    // The pure component k, with traces of the others present in x.
    std::vector<double> W(nc, 0.0);
    for (size_t i = 0; i < nc; ++i)
      if (x[i] > 0.0) W[i] = i == k ? 1.0 : 1e-10;
    for (int root : {1, -1}) substitute_trial(T, P, x, d, root, W, best);
  }
  for (const std::vector<double>& s : starts) {
    if (s.size() != nc) continue;
    // The start where x holds the component, a trace where it lacks it.
    std::vector<double> W(nc, 0.0);
    for (size_t i = 0; i < nc; ++i)
      if (x[i] > 0.0) W[i] = s[i] > 0.0 ? s[i] : 1e-10;
    for (int root : {1, -1}) substitute_trial(T, P, x, d, root, W, best);
  }
  return best;
}

JudgedTrial lowest_trial(double T, double P, const std::vector<double>& x) { return lowest_trial(T, P, x, {}); }

namespace {

// The grid of the binary scans: ln(z1/z2) from -34.5 to 34.5 by 0.25, each
// composition given through both of its mole fractions.
constexpr int kGridPoints = 277;
double grid_u(int k) { return -34.5 + 0.25 * k; }
void fractions(double u, double* z) {
  z[0] = 1.0 / (1.0 + std::exp(-u));
  z[1] = 1.0 / (1.0 + std::exp(u));
}

// sum z (ln z + ln phi) on the root request root (1, -1, 0); NaN when the
// state cannot be evaluated.
double mixing_gibbs(int root, double T, double P, const double* z) {
  const std::vector<double> n = {z[0], z[1]};
  const Evaluation e = evaluate(root, T, P, n);
  if (!e.ok) return NAN;
  return z[0] * (std::log(z[0]) + e.lnphi[0]) + z[1] * (std::log(z[1]) + e.lnphi[1]);
}

// The phases of a set, each as mole fractions with its compressibility
// factor on its root of lower Gibbs energy.
struct GivenPhase {
  std::vector<double> x;
  double Z = 0.0;
};

// Successive substitution against the plane d from W on the given root.
// A run that reaches a given phase (on its root) ends there: the phases of
// the plane are fixed points of the substitution. The run's lowest other
// iterate is its result, reported in best where it is lower and counts (if
// any) accepts it.
void substitute_against_set(double T, double P, const std::vector<double>& present, const std::vector<double>& d,
                            const std::vector<GivenPhase>& given, int root, std::vector<double> W, JudgedTrial& best,
                            const TrialFilter& counts) {
  const size_t nc = present.size();
  JudgedTrial run;
  std::vector<double> lnW(nc, 0.0);
  for (size_t i = 0; i < nc; ++i)
    if (present[i] > 0.0) lnW[i] = std::log(W[i]);
  for (int pass = 0; pass < kPasses; ++pass) {
    const LogIterate it = fractions_of(lnW, present);
    const Evaluation e = evaluate(root, T, P, it.y);
    if (!e.ok) break;
    const double tm = modified_distance(it, lnW, e.lnphi, d, present);
    if (!std::isfinite(tm)) break;
    bool known = false;
    for (const GivenPhase& g : given) {
      double apart = 0.0;
      for (size_t i = 0; i < nc; ++i) apart = std::max(apart, std::fabs(it.y[i] - g.x[i]));
      known = known || (apart < kJudgeSamePhase && std::fabs(e.Z - g.Z) < 0.05 * g.Z);
    }
    if (known) break;
    keep_if_lower(run, tm, it.y, 1.0, e.Z, root);
    bool finite = true;
    double moved = 0.0;
    for (size_t i = 0; i < nc; ++i) {
      if (!(present[i] > 0.0)) continue;
      const double next = d[i] - e.lnphi[i];
      finite = finite && std::isfinite(next);
      moved = std::max(moved, std::fabs(next - lnW[i]));
      lnW[i] = next;
    }
    if (!finite || moved < 1e-13) break;
  }
  if (run.tm < best.tm && (!counts || counts(run.x, run.Z))) {
    run.tested = best.tested;
    best = run;
  }
}

// Wilson's ln K of the nc components at T and P from the package's critical
// data (codes 16 to 18); empty where a component has none.
std::vector<double> wilson_lnk(double T, double P, size_t nc) {
  std::vector<double> lnk(nc, 0.0);
  for (size_t i = 0; i < nc; ++i) {
    const int32_t three = 3, codes[3] = {16, 17, 18}, index = static_cast<int32_t>(i + 1);
    const int32_t indices[3] = {index, index, index};
    double v[3] = {0.0, 0.0, 0.0};
    GETPARAMETER(&three, codes, indices, v);
    if (!(v[0] > 0.0 && v[1] > 0.0 && std::isfinite(v[2]))) return {};
    lnk[i] = std::log(v[1] / P) + 5.373 * (1.0 + v[2]) * (1.0 - v[0] / T);
  }
  return lnk;
}

}  // namespace

double binary_lowest_distance(double T, double P, const double* d, double* z1, int* root) {
  double best = INFINITY;
  for (int r : {1, -1}) {
    auto distance = [&](double u) {
      double z[2];
      fractions(u, z);
      const double g = mixing_gibbs(r, T, P, z);
      return std::isfinite(g) ? g - z[0] * d[0] - z[1] * d[1] : INFINITY;
    };
    std::vector<double> D(kGridPoints);
    for (int k = 0; k < kGridPoints; ++k) D[static_cast<size_t>(k)] = distance(grid_u(k));
    for (int k = 0; k < kGridPoints; ++k) {
      const size_t s = static_cast<size_t>(k);
      double m = D[s], at = grid_u(k);
      const bool minimum = (k == 0 || D[s] <= D[s - 1]) && (k + 1 == kGridPoints || D[s] <= D[s + 1]);
      if (minimum && D[s] < 0.05) {
        // Golden section between the neighbours.
        const double g = 0.5 * (std::sqrt(5.0) - 1.0);
        double a = grid_u(k) - 0.25, b = grid_u(k) + 0.25;
        double c = b - g * (b - a), e = a + g * (b - a), fc = distance(c), fe = distance(e);
        for (int i = 0; i < 40; ++i) {
          if (fc < fe) {
            b = e;
            e = c;
            fe = fc;
            c = b - g * (b - a);
            fc = distance(c);
          } else {
            a = c;
            c = e;
            fc = fe;
            e = a + g * (b - a);
            fe = distance(e);
          }
        }
        if (std::fmin(fc, fe) < m) {
          m = std::fmin(fc, fe);
          at = fc < fe ? c : e;
        }
      }
      if (m < best) {
        best = m;
        double z[2];
        fractions(at, z);
        if (z1) *z1 = z[0];
        if (root) *root = r;
      }
    }
  }
  return best;
}

std::vector<std::pair<double, double>> binary_splits(double T, double P) {
  std::vector<double> u(kGridPoints), z1(kGridPoints), g(kGridPoints);
  for (int k = 0; k < kGridPoints; ++k) {
    const size_t s = static_cast<size_t>(k);
    double z[2];
    u[s] = grid_u(k);
    fractions(u[s], z);
    z1[s] = z[0];
    g[s] = mixing_gibbs(0, T, P, z);
  }
  std::vector<size_t> hull;
  for (size_t k = 0; k < z1.size(); ++k) {
    if (!std::isfinite(g[k])) continue;
    while (hull.size() >= 2) {
      const size_t a = hull[hull.size() - 2], b = hull.back();
      if ((z1[b] - z1[a]) * (g[k] - g[a]) - (g[b] - g[a]) * (z1[k] - z1[a]) > 0.0) break;
      hull.pop_back();
    }
    hull.push_back(k);
  }
  std::vector<std::pair<double, double>> splits;
  for (size_t q = 0; q + 1 < hull.size(); ++q) {
    const size_t a = hull[q], b = hull[q + 1];
    double above = 0.0;
    for (size_t k = a + 1; k < b; ++k)
      above = std::max(above, g[k] - (g[a] + (g[b] - g[a]) * (z1[k] - z1[a]) / (z1[b] - z1[a])));
    if (above > 1e-6) splits.emplace_back(z1[a], z1[b]);
  }
  return splits;
}

JudgedTrial lowest_trial_of_set(double T, double P, const std::vector<std::vector<double>>& phases,
                                const std::vector<std::vector<double>>& starts) {
  return lowest_trial_of_set(T, P, phases, starts, nullptr);
}

JudgedTrial lowest_trial_of_set(double T, double P, const std::vector<std::vector<double>>& phases,
                                const std::vector<std::vector<double>>& starts, const TrialFilter& counts) {
  JudgedTrial best;
  if (phases.empty()) return best;
  const size_t nc = phases[0].size();
  std::vector<GivenPhase> given;
  std::vector<double> d(nc, INFINITY), present(nc, 0.0);
  for (const std::vector<double>& p : phases) {
    if (p.size() != nc) return best;
    GivenPhase g;
    double sum = 0.0;
    for (double v : p) sum += v;
    g.x.assign(nc, 0.0);
    for (size_t i = 0; i < nc; ++i) g.x[i] = p[i] / sum;
    const std::vector<double> lnf = ln_fugacities(T, P, g.x, &g.Z);
    if (lnf.empty()) return best;
    for (size_t i = 0; i < nc; ++i)
      if (g.x[i] > 0.0) {
        present[i] = 1.0;
        d[i] = std::min(d[i], lnf[i]);
      }
    given.push_back(g);
  }
  best.tested = true;
  // A start with a trace of each component present where it has none.
  auto run = [&](const std::vector<double>& s) {
    std::vector<double> W(nc, 0.0);
    double sum = 0.0;
    for (size_t i = 0; i < nc; ++i) sum += s[i] > 0.0 ? s[i] : 0.0;
    if (!(sum > 0.0) || !std::isfinite(sum)) return;
    for (size_t i = 0; i < nc; ++i)
      if (present[i] > 0.0) W[i] = s[i] > 0.0 ? s[i] / sum : 1e-10;
    for (int root : {1, -1}) substitute_against_set(T, P, present, d, given, root, W, best, counts);
  };
  std::vector<double> s(nc);
  for (size_t k = 0; k < nc; ++k) {
    if (!(present[k] > 0.0)) continue;
    std::fill(s.begin(), s.end(), 0.0);
    s[k] = 1.0;
    run(s);
  }
  const std::vector<double> lnk = wilson_lnk(T, P, nc);
  for (size_t a = 0; a < given.size(); ++a) {
    run(given[a].x);
    for (size_t b = a + 1; b < given.size(); ++b)
      for (double r : {0.1, 0.25, 0.5, 0.75, 0.9}) {
        for (size_t i = 0; i < nc; ++i) s[i] = r * given[a].x[i] + (1.0 - r) * given[b].x[i];
        run(s);
      }
    for (size_t k = 0; k < nc; ++k) {
      if (!(present[k] > 0.0)) continue;
      for (double r : {0.25, 0.5, 0.75}) {
        for (size_t i = 0; i < nc; ++i) s[i] = (1.0 - r) * given[a].x[i] + (i == k ? r : 0.0);
        run(s);
      }
    }
    if (!lnk.empty())
      for (double sign : {1.0, -1.0}) {
        for (size_t i = 0; i < nc; ++i) s[i] = given[a].x[i] * std::exp(sign * lnk[i]);
        run(s);
      }
  }
  for (const std::vector<double>& start : starts)
    if (start.size() == nc) run(start);
  return best;
}

double lower_root_gibbs(double T, double P, const std::vector<double>& x, int* root, std::vector<double>* lnf) {
  double sum = 0.0;
  for (double v : x) sum += v;
  double best = NAN;
  for (int r : {1, -1}) {
    const Evaluation e = evaluate(r, T, P, x);
    if (!e.ok) continue;
    double g = 0.0;
    std::vector<double> f(x.size(), -INFINITY);
    for (size_t i = 0; i < x.size(); ++i)
      if (x[i] > 0.0) {
        f[i] = std::log(x[i] / sum) + e.lnphi[i];
        g += x[i] / sum * f[i];
      }
    if (!std::isfinite(g) || g >= best) continue;
    best = g;
    if (root) *root = r;
    if (lnf) *lnf = f;
  }
  return best;
}

JudgedSplit split_with_trial(double T, double P, const std::vector<double>& z, const std::vector<double>& y,
                             int root_feed, int root_trial) {
  JudgedSplit split;
  const size_t nc = z.size();
  double sz = 0.0, sy = 0.0;
  for (double v : z) sz += v;
  for (size_t i = 0; i < nc; ++i) sy += z[i] > 0.0 && y[i] > 0.0 ? y[i] : 0.0;
  if (!(sz > 0.0) || !(sy > 0.0)) return split;
  std::vector<double> feed(nc), a(nc), b(nc);
  for (size_t i = 0; i < nc; ++i) {
    feed[i] = z[i] / sz;
    a[i] = feed[i];
    b[i] = z[i] > 0.0 && y[i] > 0.0 ? y[i] / sy : 0.0;
  }
  long double share = 0.0L;
  std::vector<long double> km1(nc);
  for (int pass = 0; pass <= 20000; ++pass) {
    const Evaluation ea = evaluate(root_feed, T, P, a), eb = evaluate(root_trial, T, P, b);
    if (!ea.ok || !eb.ok) return split;
    double spread = 0.0;
    for (size_t i = 0; i < nc; ++i) {
      if (!(feed[i] > 0.0)) continue;
      const double lnk = ea.lnphi[i] - eb.lnphi[i];  // ln (b_i / a_i) at equal ln f
      km1[i] = std::expm1(static_cast<long double>(lnk));
      spread = std::max(spread, std::fabs(std::log(b[i] / a[i]) - lnk));
    }
    if (!std::isfinite(spread)) return split;
    if (pass > 0 && (spread < 1e-13 || (pass > 50 && spread < 1e-11))) {
      split.converged = share > 0.0L && share < 1.0L;
      split.trial_share = static_cast<double>(share);
      split.feed_side = a;
      split.trial_side = b;
      double ga = 0.0, gb = 0.0;
      for (size_t i = 0; i < nc; ++i)
        if (feed[i] > 0.0) {
          ga += a[i] * (std::log(a[i]) + ea.lnphi[i]);
          gb += b[i] * (std::log(b[i]) + eb.lnphi[i]);
        }
      split.gibbs = (1.0 - split.trial_share) * ga + split.trial_share * gb;
      return split;
    }
    // The trial's share s in (0, 1) at which sum_i z_i (K_i - 1) / (1 + s (K_i - 1)) = 0,
    // decreasing in s: by bisection, where it changes sign there.
    auto rachford_rice = [&](long double s) {
      long double r = 0.0L;
      for (size_t i = 0; i < nc; ++i)
        if (feed[i] > 0.0) r += feed[i] * km1[i] / (1.0L + s * km1[i]);
      return r;
    };
    long double lo = 0.0L, hi = 1.0L;
    for (size_t i = 0; i < nc; ++i) {
      if (!(feed[i] > 0.0) || km1[i] == 0.0L) continue;
      const long double pole = -1.0L / km1[i];
      if (km1[i] > 0.0L) lo = std::max(lo, pole);
      else hi = std::min(hi, pole);
    }
    if (!(rachford_rice(lo) > 0.0L && rachford_rice(hi) < 0.0L)) return split;  // no split of positive amounts
    for (int it = 0; it < 200; ++it) {
      const long double mid = 0.5L * (lo + hi);
      if (mid == lo || mid == hi) break;
      (rachford_rice(mid) > 0.0L ? lo : hi) = mid;
    }
    share = 0.5L * (lo + hi);
    double sa = 0.0, sb = 0.0;
    for (size_t i = 0; i < nc; ++i) {
      if (!(feed[i] > 0.0)) continue;
      const long double d = 1.0L + share * km1[i];
      a[i] = static_cast<double>(feed[i] / d);
      b[i] = static_cast<double>(feed[i] * (1.0L + km1[i]) / d);
      sa += a[i];
      sb += b[i];
    }
    for (size_t i = 0; i < nc; ++i) {
      a[i] /= sa;
      b[i] /= sb;
    }
  }
  return split;
}

}  // namespace valdrin::testing
