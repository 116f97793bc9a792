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

// Successive substitution on the tangent-plane distance from the start W
// on the given root, the lowest distance met kept in best.
void substitute_trial(double T, double P, const std::vector<double>& x, const std::vector<double>& d, int root,
                      std::vector<double> W, JudgedTrial& best) {
  const size_t nc = x.size();
  for (int pass = 0; pass < kPasses; ++pass) {
    const Evaluation e = evaluate(root, T, P, W);
    if (!e.ok) break;
    double tm = 1.0, sum = 0.0, moved = 0.0;
    bool finite = true;
    for (size_t i = 0; i < nc; ++i) {
      if (!(x[i] > 0.0)) continue;
      tm += W[i] * (std::log(W[i]) + e.lnphi[i] - d[i] - 1.0);
      sum += W[i];
    }
    if (!std::isfinite(tm)) break;
    if (tm < best.tm) {
      best.tm = tm;
      best.x.assign(nc, 0.0);
      for (size_t i = 0; i < nc; ++i) best.x[i] = W[i] / sum;
      best.Z = e.Z;
      best.root = root;
    }
    for (size_t i = 0; i < nc; ++i) {
      if (!(x[i] > 0.0)) continue;
      const double next = std::exp(d[i] - e.lnphi[i]);
      finite = finite && std::isfinite(next) && next > 0.0;
      moved = std::max(moved, std::fabs(std::log(next / W[i])));
      W[i] = next;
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

}  // namespace valdrin::testing
