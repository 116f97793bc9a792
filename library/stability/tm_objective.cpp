// The trial evaluation and the tm objective in pressure and volume form.
#include <cmath>
#include <limits>

#include "evaluation_memo.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/helmholtz_dispatch.hpp"
#include "stability.hpp"
#include "stability_internal.hpp"

namespace valdrin::stability {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();


// ln W with a floor, so that an absent component adds W ln W = 0.
double log_amount(double w) { return std::log(w > 1e-300 ? w : 1e-300); }

int trial_root(const StabilityContext& ctx, int reqph, int nc, const double* W) {
  if (ctx.options.ispecialcomps < 1) return reqph;
  const int32_t* kinds = nc == ctx.nc ? ctx.component_kinds : ctx.work.component_kind.data();
  for (int i = 0; i < nc; ++i)
    if (W[i] > 1e-16 && kinds[i] >= 2) return 1;
  return reqph;
}

// Scatter of a reduced vector into the zeroed full-set scratch.
void scatter(const StabilityContext& ctx, int nc, const double* v) {
  StabilityWork& w = ctx.work;
  for (int i = 0; i < ctx.nc; ++i) w.full_w[at(i)] = 0.0;
  for (int r = 0; r < nc; ++r) w.full_w[at(w.reduced_to_full[at(r)] - 1)] = v[r];
}

// Gather of a vector and, when asked, a matrix from the full-set scratch.
void gather(const StabilityContext& ctx, int nc, double* vec, double* mat) {
  const StabilityWork& w = ctx.work;
  const size_t nf = at(ctx.nc);
  for (int r = 0; r < nc; ++r) vec[r] = w.full_lnphi[at(w.reduced_to_full[at(r)] - 1)];
  if (mat)
    for (int c = 0; c < nc; ++c)
      for (int r = 0; r < nc; ++r)
        mat[at(r) + at(c) * at(nc)] =
            w.full_dlnphidn[at(w.reduced_to_full[at(r)] - 1) + at(w.reduced_to_full[at(c)] - 1) * nf];
}

// Scratch for composition derivatives nobody reads.
double* w_scratch(StabilityContext& ctx) { return ctx.work.full_dlnphidn.data(); }

bool count_fits(const StabilityContext& ctx, int nc) {
  const int nf = ctx.nc;
  return nc >= 1 && nc <= nf && nf <= ctx.capacity;
}

// Components below 1e-100 are decoupled: unit diagonal, zero row and column.
void decouple_absent(int nc, const double* W, double* H) {
  const size_t n = at(nc);
  for (int i = 0; i < nc; ++i) {
    if (W[i] >= 1e-100) continue;
    for (size_t j = 0; j < n; ++j) {
      H[at(i) + j * n] = 0.0;
      H[j + at(i) * n] = 0.0;
    }
    H[at(i) + at(i) * n] = 1.0;
  }
}

// Gradient (order >= 1) and Hessian (order >= 2) in alpha from q (trial_q)
// and the composition derivatives M: H_ij = s_i s_j M_ij scale, plus
// diag_one + q_i / 2 on the diagonal; absent components decoupled.
void alpha_derivatives(StabilityWork& w, int order, int nc, const double* W, const double* M, double scale,
                       double diag_one) {
  if (order < 1) return;
  for (int i = 0; i < nc; ++i) {
    const double s = 0.5 * w.trial_alpha[at(i)];
    w.trial_sqrt_w[at(i)] = s;
    w.trial_gradient[at(i)] = s * w.trial_q[at(i)];
  }
  if (order < 2) return;
  const size_t n = at(nc);
  double* H = w.trial_hessian.data();
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j <= i; ++j) {
      const double h = w.trial_sqrt_w[i] * w.trial_sqrt_w[j] * M[i + j * n] * scale;
      H[i + j * n] = h;
      H[j + i * n] = h;
    }
    H[i + i * n] += diag_one + 0.5 * w.trial_q[i];
  }
  decouple_absent(nc, W, H);
}

}  // namespace

void reference_potentials(int nc, int np, const double* x, const double* lnphi, double* d) {
  for (int k = 0; k < np; ++k)
    for (int i = 0; i < nc; ++i) {
      const size_t e = at(i) + at(k) * at(nc);
      d[e] = std::log(x[e]) + lnphi[e];
    }
}

// Trial amounts above this in sum are evaluated at their mole fractions.
// The models raise the amounts to powers: PC-SAFT's evaluation fails from
// about 1e105 mol, and with association from about 1e82 mol (1-butanol at
// 55 K), CPA with association from about 1e155 mol.
constexpr double MOST_TRIAL_AMOUNT = 1e30;

namespace {

// Evaluates the trial W (nc components of the test's set) through
// evaluate(root, count, amounts, lnphi, dlnphidn) on the full set of the
// package: the root request of the trial (the liquid root for a trial that
// holds an ion), the amounts as mole fractions where their sum is large, the
// reduced set scattered into the full one and ln phi (and the derivatives
// where dlnphidn is given) gathered back. retroot 0: NaN outputs.
template <class Evaluate>
void evaluate_trial(StabilityContext& ctx, int reqph, int32_t& retroot, double& Z, int nc, const double* W,
                    double* lnphi, double* dlnphidn, const Evaluate& evaluate) {
  retroot = 0;
  if (!count_fits(ctx, nc)) {
    Z = kNaN;
    for (int i = 0; i < nc; ++i) lnphi[i] = kNaN;
    return;
  }
  StabilityWork& w = ctx.work;
  const int root = trial_root(ctx, reqph, nc, W);
  const int nf = ctx.nc;
  // ln phi, Z and the n_T-scaled composition derivatives do not depend on the
  // scale of the amounts. A trial far below the tangent plane grows by
  // exp(d_i - ln phi_i) in one substitution step (by e^439 for n-decane in
  // liquid methane at 48 K under PC-SAFT, by e^189 for 1-butanol in nearly
  // pure water at 55 K under PC-SAFT with association), beyond what the
  // model can raise to its powers without overflow: the evaluation failed,
  // the trial was dropped, and the test found the feed stable. Such a trial
  // is evaluated at its mole fractions.
  double total = 0.0;
  for (int i = 0; i < nc; ++i) total += W[i];
  const bool fractions = total > MOST_TRIAL_AMOUNT && std::isfinite(total);
  if (nc == nf) {
    double* d = dlnphidn ? dlnphidn : w.full_dlnphidn.data();
    const double* amounts = W;
    if (fractions) {
      for (int i = 0; i < nc; ++i) w.full_w[at(i)] = W[i] / total;
      amounts = w.full_w.data();
    }
    evaluate(root, nc, amounts, lnphi, d);
  } else {
    scatter(ctx, nc, W);
    if (fractions)
      for (int i = 0; i < nf; ++i) w.full_w[at(i)] /= total;
    evaluate(root, nf, w.full_w.data(), w.full_lnphi.data(), w.full_dlnphidn.data());
    gather(ctx, nc, lnphi, dlnphidn);
  }
  if (retroot == 0) {
    Z = kNaN;
    for (int i = 0; i < nc; ++i) lnphi[i] = kNaN;
  }
}

}  // namespace

void trial_phase_properties(StabilityContext& ctx, int deriv, int option, int reqph, int32_t& retroot,
                            double trial_pressure, double& Z, int nc, const double* W, double* lnphi,
                            double* dlnphidn, bool keep) {
  evaluate_trial(ctx, reqph, retroot, Z, nc, W, lnphi, deriv > 0 ? dlnphidn : nullptr,
                 [&](int root, int count, const double* amounts, double* out, double* out_d) {
                   evaluate_fugacity(ctx, deriv, root, option, count, trial_pressure, amounts, retroot, Z, out,
                                     out_d ? out_d : w_scratch(ctx), keep ? KEEP : DIRECT);
                 });
}

void trial_start_properties(StabilityContext& ctx, int reqph, int32_t& retroot, double trial_pressure, double& Z,
                            int nc, const double* W, double* lnphi, bool kind_only, bool twin) {
  evaluate_trial(ctx, reqph, retroot, Z, nc, W, lnphi, nullptr,
                 [&](int root, int count, const double* amounts, double* out, double*) {
                   evaluate_start(ctx, root, count, trial_pressure, amounts, kind_only, twin, retroot, Z, out);
                 });
}

void trial_tm_pressure(StabilityContext& ctx, int order, int reqph, int option, int nc, const double* d,
                       const double* W, double& Z, double& tm, bool evaluate_hessian_terms) {
  if (nc < 1) {
    tm = 1.0;
    return;
  }
  StabilityWork& w = ctx.work;
  int32_t retroot = 0;
  const bool model_derivatives = order >= 2 || (order == 1 && evaluate_hessian_terms);
  trial_phase_properties(ctx, model_derivatives ? 1 : 0, option, reqph, retroot, ctx.P, Z, nc, W, w.trial_lnphi.data(),
                         w.trial_dlnphidn.data());
  if (retroot == 0) {
    tm = kNaN;
    return;
  }
  double t = 1.0, S = 0.0;
  for (int i = 0; i < nc; ++i) {
    const double q = log_amount(W[i]) + w.trial_lnphi[at(i)] - d[i];
    w.trial_q[at(i)] = q;
    t += W[i] * (q - 1.0);
    S += W[i];
  }
  tm = t;
  alpha_derivatives(w, order, nc, W, w.trial_dlnphidn.data(), 1.0 / S, 1.0);
}

int volume_phase_properties(StabilityContext& ctx, int order, int nc, double V, const double* n, double& p,
                            double* lnf, double* dlnfdn) {
  if (!count_fits(ctx, nc)) {
    p = kNaN;
    for (int i = 0; i < nc; ++i) lnf[i] = kNaN;
    return 1;
  }
  StabilityWork& w = ctx.work;
  const int nf = ctx.nc;
  const double T = ctx.T;
  int status = 0;
  if (nc == nf) {
    status = frame::eos_tv_fugacity(order >= 1 ? 1 : 0, nc, T, V, n, p, lnf, dlnfdn ? dlnfdn : w.full_dlnphidn.data());
  } else {
    scatter(ctx, nc, n);
    status = frame::eos_tv_fugacity(order >= 1 ? 1 : 0, nf, T, V, w.full_w.data(), p, w.full_lnphi.data(),
                                    w.full_dlnphidn.data());
    gather(ctx, nc, lnf, order >= 1 ? dlnfdn : nullptr);
  }
  if (status == 0 && !std::isfinite(p)) status = 1;
  return status;
}

void trial_tm_volume(StabilityContext& ctx, int order, int nc, double Pref, const double* d, const double* W,
                     double& Z, double& tm) {
  StabilityWork& w = ctx.work;
  const double V = ctx.trial_volume;
  double p = 0.0;
  if (volume_phase_properties(ctx, order >= 2 ? 1 : 0, nc, V, W, p, w.trial_lnf.data(), w.trial_dlnfdn.data()) != 0) {
    tm = kNaN;
    Z = kNaN;
    return;
  }
  double S = 0.0, t = 0.0;
  for (int i = 0; i < nc; ++i) {
    S += W[i];
    const double q = w.trial_lnf[at(i)] - d[i];
    w.trial_q[at(i)] = q;
    t += W[i] * q;
  }
  Z = V * p / S;
  tm = t - V * (p - Pref);
  alpha_derivatives(w, order, nc, W, w.trial_dlnfdn.data(), 1.0, 0.0);
}

}  // namespace valdrin::stability

namespace valdrin::stability {

void open_objective(StabilityContext& ctx, int order, int reqph, int option, int nc, double Ps, const double* d,
                    double& Z, double& tm, bool evaluate_hessian_terms) {
  StabilityWork& w = ctx.work;
  double* base = w.base_composition.data();
  for (int i = 0; i < nc; ++i) base[i] = 0.25 * w.trial_alpha[at(i)] * w.trial_alpha[at(i)];
  if (ctx.tm_volume_flag < 1)
    trial_tm_pressure(ctx, order, reqph, option, nc, d, base, Z, tm, evaluate_hessian_terms);
  else
    trial_tm_volume(ctx, order, nc, Ps, d, base, Z, tm);
}

double max_abs(int nc, const double* v) {
  double m = 0.0;
  for (int i = 0; i < nc; ++i) m = std::fabs(v[i]) > m ? std::fabs(v[i]) : m;
  return m;
}

double norm2(int nc, const double* v) {
  double s = 0.0;
  for (int i = 0; i < nc; ++i) s += v[i] * v[i];
  return std::sqrt(s);
}

bool same_root(double Z, double Zk) {
  if (!(Zk > 0.0) || !(Z > 0.0) || !std::isfinite(Zk) || !std::isfinite(Z)) return true;
  // |ln(Z / Zk)| <= OTHER_ROOT without the logarithm: Z / Zk between
  // exp(-OTHER_ROOT) and exp(OTHER_ROOT).
  static_assert(OTHER_ROOT == 0.1);
  constexpr double above = 1.1051709180756477, below = 0.9048374180359595;
  const double r = Z / Zk;
  return r <= above && r >= below;
}

bool converging_onto(const StabilityContext& ctx, int nc, const double* W, const double* tested, double tm, double Z,
                     double& prev) {
  double s = 0.0;
  for (int i = 0; i < nc; ++i) s += W[i];
  if (!(s > 0.0)) return false;
  double dist = 0.0;
  for (int i = 0; i < nc; ++i) dist += std::fabs(W[i] / s - tested[i]);
  const bool onto = tm >= 0.0 && dist < 0.01 && dist < 0.25 * prev && on_phase_root(ctx, ctx.tested_phase, Z);
  prev = dist;
  return onto;
}

bool all_finite(int nc, const double* v) {
  for (int i = 0; i < nc; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

}  // namespace valdrin::stability
