// Newton minimisation of the reduced Gibbs energy of a phase set in the
// shares theta(j,p) of each component's feed held by its non-reference
// phases, with a modified Cholesky factor, a step cap and a line search.
#include <algorithm>
#include <cmath>
#include <string>

#include "flash_context.hpp"
#include "frame/text_channels.hpp"
#include "numerics/cholesky.hpp"
#include "numerics/line_search.hpp"
#include "numerics/triangular_solve.hpp"
#include "phase_split.hpp"
#include "split_trace.hpp"
#include "stability/phase_evaluation.hpp"
#include "stability/stability_trace.hpp"

namespace valdrin::flash {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

constexpr int32_t NOT_A_VARIABLE = -1;

// The per-phase settings of every evaluation of the split: derivatives,
// option 1, the root of lower Gibbs energy.
struct SplitRequest {
  int32_t deriv[MAX_PHASES];
  int32_t option[MAX_PHASES];
  int32_t reqph[MAX_PHASES];
  int32_t roots[MAX_PHASES];
  void set(int d, int r, int o) {
    for (int k = 0; k < MAX_PHASES; ++k) {
      deriv[k] = d;
      reqph[k] = r;
      option[k] = o;
    }
  }
};

// Everything a split evaluation needs besides the conditions, which are the
// flash context's (the line-search callback receives it).
struct SplitState {
  FlashContext& flash;
  int nc = 0, np = 0, nvar = 0;
  const double* z = nullptr;
  double* theta = nullptr;
  double* zfactor = nullptr;
  bool failed = false;  // the last evaluation had no root
  SplitRequest request = {};
  const int32_t* ion_kind = nullptr;  // component kinds whose ions follow the start (single_salt_kinds)
};

// Position of the pair (component j, phase p != ref(j)) in the pair map.
size_t pair_index(int np, int j, int p, int r) {
  return at(j) * at(np - 1) + at(p < r ? p : p - 1);
}

// The split variables of theta: for each component whose reference share is
// not practically 1 (or every component with special components), each
// non-reference phase whose share exceeds 1e-16.
int select_split_variables(int ispecialcomps, int nc, int np, const double* theta, double* values, int32_t* ref,
                           int32_t* pair, int32_t* var_component, int32_t* var_phase) {
  const size_t n = at(nc);
  for (size_t e = 0; e < n * at(np - 1); ++e) pair[e] = NOT_A_VARIABLE;
  int nv = 0;
  for (int j = 0; j < nc; ++j) {
    int r = 0;
    for (int p = 1; p < np; ++p)
      if (theta[at(j) + at(p) * n] > theta[at(j) + at(r) * n]) r = p;
    ref[j] = r;
    if (!(theta[at(j) + at(r) * n] <= 0.9999999999999999) && ispecialcomps == 0) continue;
    for (int p = 0; p < np; ++p) {
      if (p == r || !(theta[at(j) + at(p) * n] > 1e-16)) continue;
      values[nv] = theta[at(j) + at(p) * n];
      var_component[nv] = j;
      var_phase[nv] = p;
      pair[pair_index(np, j, p, r)] = nv;
      ++nv;
    }
  }
  return nv;
}

// Writes the variables into theta and refills the reference shares; -1 when
// a reference share comes out negative.
int scatter_split_variables(int nv, const double* values, const int32_t* var_component, const int32_t* var_phase,
                            int nc, int np, const int32_t* pair, double* theta, const int32_t* ref) {
  const size_t n = at(nc);
  for (int v = 0; v < nv; ++v) theta[at(var_component[v]) + at(var_phase[v]) * n] = values[v];
  int status = 0;
  for (int j = 0; j < nc; ++j) {
    const int r = ref[j];
    double s = 0.0;
    for (int p = 0; p < np; ++p)
      if (p != r && pair[pair_index(np, j, p, r)] >= 0) s += theta[at(j) + at(p) * n];
    theta[at(j) + at(r) * n] = 1.0 - s;
    if (theta[at(j) + at(r) * n] < 0.0) status = -1;
  }
  return status;
}

// What the shares of the ions that are not variables follow during one
// iteration of the split: ln phi, the shares, x d ln phi / d x (x_j
// (d ln phi_j / d n_j) n_p) of every ion and the phase amounts at the
// iteration's start point.
struct IonStart {
  const double* lnphi;
  const double* theta;
  const double* slope;
  const double* beta;
};

// Whether the ions' shares that are not variables follow the start point
// of the iteration (complete_split_matrix): in a split of two phases with
// variables, where the brine's vapour holds the ions as a trace. In splits
// of three phases, and in splits without variables (a successive
// substitution of every share), the rule turned brine flashes that converge
// now into failures, so these keep the plain update.
bool ions_follow_start(int np, int nvar) { return np == 2 && nvar >= 1; }

// The component kinds for the rule above where the feed holds one salt (one
// component of ion kind), else none. With two salts the brine may split
// into two liquids, and a two-phase split is a step on the way there; under
// the rule such flashes (eCPA NaCl and CaCl2 with methane at 473.15 K)
// missed the three-phase equilibrium that they find now.
const int32_t* single_salt_kinds(const int32_t* ion_kind, int nc, const double* z) {
  if (!ion_kind) return nullptr;
  int salts = 0;
  for (int j = 0; j < nc; ++j)
    if (ion_kind[j] >= 2 && z[j] > 0.0) ++salts;
  return salts == 1 ? ion_kind : nullptr;
}

// Keeps the start point of an iteration for the ions.
void keep_ion_start(FlashContext& ctx, int nc, int np, const double* theta, const int32_t* ion_kind) {
  FlashWorkStorage& w = ctx.work;
  const stability::StabilityWork& sw = ctx.stability.work;
  const size_t n = at(nc), n2 = n * n;
  for (int p = 0; p < np; ++p) {
    w.so_ion_beta[at(p)] = ctx.phase_beta[p];
    for (size_t j = 0; j < n; ++j) {
      if (ion_kind[j] < 2) continue;
      const size_t e = j + at(p) * n;
      w.so_ion_lnphi[e] = sw.phase_lnphi[e];
      w.so_ion_theta[e] = theta[e];
      w.so_ion_slope[e] = sw.phase_x[e] * sw.phase_dlnphidn[j + j * n + at(p) * n2];
    }
  }
}

// The share of an ion in phase p after one Newton step towards equal ln f
// in the logarithm of the share, from the share tp and the share u that
// the plain update gives. The ln phi of a salt made of ions grows about
// twice as fast as the logarithm of its own amount where it is a trace
// (ln f about 3 ln x), so the plain update, which takes ln phi as fixed,
// overshoots in the logarithm by a factor of about -2: from one evaluation
// to the next the salt's trace in the vapour swings by hundreds of orders
// of magnitude, down to shares whose ln phi derivatives overflow. s is x d
// ln phi / d x of the ion in phase p.
double ion_share(double tp, double u, double s) {
  if (!(tp > 0.0) || !(u > 0.0) || !std::isfinite(s) || !(s > 0.0)) return u;
  return tp * std::exp(std::log(u / tp) / (1.0 + s));
}

// Shares that are not variables follow the phase equilibrium of the last
// evaluation; negative shares are floored, rows normalised, and the
// variables take the shares again. With ion_kind (see ions_follow_start),
// an ion follows the phase equilibrium at the iteration's start point
// instead, by a Newton step that accounts for its own ln phi, with the
// reference share taking up the difference: its shares are then a function
// of the variables alone. Following the last evaluation, a trial of the
// line search whose salt-rich phase came out on a vapour root carried the
// salt over into the other phase for every trial after it, so that shorter
// steps no longer led back to the Gibbs energy of the start point.
void complete_split_matrix(int nc, int np, const double* beta, double* theta, const int32_t* ref,
                           const int32_t* pair, int nv, double* values, const int32_t* var_component,
                           const int32_t* var_phase, const double* lnphi, const int32_t* ion_kind,
                           const IonStart& start) {
  const size_t n = at(nc);
  for (int j = 0; j < nc; ++j) {
    const int r = ref[j];
    double& tr = theta[at(j) + at(r) * n];
    const bool ion = ion_kind && ion_kind[j] >= 2;
    if (ion && start.beta[r] > 0.0) {
      const size_t er = at(j) + at(r) * n;
      for (int p = 0; p < np; ++p) {
        if (p == r || pair[pair_index(np, j, p, r)] >= 0) continue;
        const size_t ep = at(j) + at(p) * n;
        double u = tr * (start.beta[p] / start.beta[r]) * std::exp(start.lnphi[er] - start.lnphi[ep]);
        u = ion_share(start.theta[ep], u, start.slope[ep]);
        if (!std::isfinite(u)) u = start.theta[ep];
        tr = std::max(tr - u, 1e-16);
        theta[ep] = u;
      }
    }
    for (int p = 0; p < np; ++p) {
      if (ion || p == r || pair[pair_index(np, j, p, r)] >= 0 || !(beta[r] > 0.0)) continue;
      double& tp = theta[at(j) + at(p) * n];
      const double u = tr * (beta[p] / beta[r]) * std::exp(lnphi[at(j) + at(r) * n] - lnphi[at(j) + at(p) * n]);
      if (!std::isfinite(u)) continue;
      tr = std::max(tr + tp - u, 1e-16);
      tp = u;
    }
    double s = 0.0;
    for (int p = 0; p < np; ++p) {
      double& t = theta[at(j) + at(p) * n];
      if (t < 0.0) t = 1e-16;
      s += t;
    }
    for (int p = 0; p < np; ++p) theta[at(j) + at(p) * n] /= s;
  }
  for (int v = 0; v < nv; ++v) values[v] = theta[at(var_component[v]) + at(var_phase[v]) * n];
}

// The distribution update of a new point of the variables (written back).
void distribute(SplitState& sp, double* values) {
  FlashWorkStorage& w = sp.flash.work;
  const int nc = sp.nc, np = sp.np, nv = sp.nvar;
  const int status = scatter_split_variables(nv, values, w.so_var_component.data(), w.so_var_phase.data(), nc, np,
                                             w.so_pair.data(), sp.theta, w.split_reference.data());
  if (nv == nc * (np - 1) && status == 0) return;
  const IonStart start{w.so_ion_lnphi.data(), w.so_ion_theta.data(), w.so_ion_slope.data(), w.so_ion_beta.data()};
  complete_split_matrix(nc, np, sp.flash.phase_beta, sp.theta, w.split_reference.data(), w.so_pair.data(), nv, values,
                        w.so_var_component.data(), w.so_var_phase.data(), sp.flash.stability.work.phase_lnphi.data(),
                        ions_follow_start(np, nv) ? sp.ion_kind : nullptr, start);
}

// beta and x from theta (a phase without amount keeps the feed as its
// composition until the phase check drops it) and the phase evaluation with
// the split request; rebuilds ln f. False when a phase has no root.
bool evaluate_phases(SplitState& sp) {
  FlashWorkStorage& w = sp.flash.work;
  stability::StabilityWork& sw = sp.flash.stability.work;
  const int nc = sp.nc, np = sp.np;
  const size_t n = at(nc);
  double* beta = sp.flash.phase_beta;
  double* x = sw.phase_x.data();
  for (int k = 0; k < np; ++k) {
    const double* t = sp.theta + at(k) * n;
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s += t[i] * sp.z[i];
    beta[k] = s > 0.0 ? s : 0.0;
    for (size_t i = 0; i < n; ++i) x[i + at(k) * n] = s > 0.0 ? t[i] * sp.z[i] / s : sp.z[i];
  }
  SplitRequest& rq = sp.request;
  const int st = stability::phase_properties(sp.flash.stability, rq.deriv, rq.option, rq.reqph, rq.roots, sp.zfactor,
                                             nc, np, x, sw.phase_lnphi.data(), sw.phase_dlnphidn.data());
  sp.failed = st != stability::EVAL_OK;
  double* lnf = w.phase_lnf.data();
  for (size_t e = 0; e < n * at(np); ++e) lnf[e] = std::log(x[e]) + sw.phase_lnphi[e];
  return !sp.failed;
}

// F_p(j,k) = d ln f_j / d n_k of every phase from the composition
// derivatives of ln phi (built symmetric from the lower triangle).
void build_dlnfdn(FlashContext& ctx, int nc, int np) {
  FlashWorkStorage& w = ctx.work;
  const stability::StabilityWork& sw = ctx.stability.work;
  const size_t n = at(nc), n2 = n * n;
  const double* beta = ctx.phase_beta;
  const double* x = sw.phase_x.data();
  for (int p = 0; p < np; ++p) {
    const double* D = sw.phase_dlnphidn.data() + at(p) * n2;
    double* F = w.phase_dlnfdn.data() + at(p) * n2;
    if (!(beta[p] > 0.0)) {
      for (size_t e = 0; e < n2; ++e) F[e] = 0.0;
      continue;
    }
    const double ib = 1.0 / beta[p];
    for (size_t k = 0; k < n; ++k)
      for (size_t j = k; j < n; ++j) {
        const double v = (D[j + k * n] - 1.0) * ib;
        F[j + k * n] = v;
        F[k + j * n] = v;
      }
    for (size_t j = 0; j < n; ++j) {
      const double xj = x[j + at(p) * n];
      if (xj > 0.0) F[j + j * n] += ib / xj;
    }
  }
}

// f = sum n ln f; the gradient (mode >= 1) and the Hessian (mode 2) in the
// variables.
void split_objective(int mode, int nvar, int nc, int np, const double* z, const double* theta, const int32_t* ref,
                     const int32_t* var_component, const int32_t* var_phase, const double* lnf,
                     const double* dlnfdn, double& f, double* g, double* H) {
  const size_t n = at(nc), n2 = n * n;
  f = 0.0;
  // A component without amount in a phase adds nothing (n ln f goes to 0
  // with n): a salt's share in the vapour that follows the phase
  // equilibrium can come out as 0 (its ln phi there near 1000 under
  // ePC-SAFT), and its ln f as minus infinity.
  for (int p = 0; p < np; ++p)
    for (size_t j = 0; j < n; ++j) {
      const double amount = theta[j + at(p) * n] * z[j];
      if (amount > 0.0) f += amount * lnf[j + at(p) * n];
    }
  if (nvar < 1) return;
  for (int u = 0; u < nvar; ++u) {
    const size_t j = at(var_component[u]);
    g[u] = z[j] * (lnf[j + at(var_phase[u]) * n] - lnf[j + at(ref[j]) * n]);
  }
  if (mode < 2) return;
  const size_t nv = at(nvar);
  for (int u = 0; u < nvar; ++u) {
    const int j = var_component[u], p = var_phase[u], r = ref[j];
    for (int v = 0; v <= u; ++v) {
      const int k = var_component[v], q = var_phase[v], s = ref[k];
      const size_t jk = at(j) + at(k) * n;
      double h = 0.0;
      if (p == q) h += dlnfdn[jk + at(p) * n2];
      if (r == q) h -= dlnfdn[jk + at(r) * n2];
      if (p == s) h -= dlnfdn[jk + at(p) * n2];
      if (r == s) h += dlnfdn[jk + at(r) * n2];
      h *= z[j] * z[k];
      H[at(u) + at(v) * nv] = h;
      H[at(v) + at(u) * nv] = h;
    }
  }
}

// The objective with its gradient and Hessian: the evaluation at the start
// of every iteration of the split.
void split_objective_alt(int nvar, int nc, int np, const double* z, const double* theta, const int32_t* ref,
                         const int32_t* var_component, const int32_t* var_phase, const double* lnf,
                         const double* dlnfdn, double& f, double* g, double* H) {
  split_objective(2, nvar, nc, np, z, theta, ref, var_component, var_phase, lnf, dlnfdn, f, g, H);
}

// f and the gradient at the current theta (after an evaluation).
void objective_here(SplitState& sp, double& f, double* g) {
  FlashWorkStorage& w = sp.flash.work;
  split_objective(1, sp.nvar, sp.nc, sp.np, sp.z, sp.theta, w.split_reference.data(), w.so_var_component.data(),
                  w.so_var_phase.data(), w.phase_lnf.data(), w.phase_dlnfdn.data(), f, g, nullptr);
}

// Objective of the line search at the point x of the variables. c1: the
// SplitState; c2, c3: the derivative flag and the option of the evaluation
// (the root of lower Gibbs energy).
void split_linesearch_callback(void* c1, void* c2, void* c3, int nvar, numerics::Vec xv, double& f,
                               numerics::Vec g) {
  SplitState& sp = *static_cast<SplitState*>(c1);
  sp.request.set(*static_cast<int*>(c2), 0, *static_cast<int*>(c3));
  double* values = &xv(1);
  if (nvar >= 1) distribute(sp, values);
  if (!evaluate_phases(sp)) {
    f = 1e30;
    for (int v = 1; v <= nvar; ++v) g(v) = std::nan("");
    return;
  }
  objective_here(sp, f, &g(1));
}

// The largest difference of ln f between a variable's phase and its
// component's reference phase: the gradient entry without the weight of the
// component's feed fraction (infinite when not a number).
double largest_lnf_difference(int nvar, const double* g, const int32_t* var_component, const double* z) {
  double worst = 0.0;
  for (int v = 0; v < nvar; ++v) {
    const double d = std::fabs(g[v]) / z[var_component[v]];
    if (!(d <= worst)) worst = std::isnan(d) ? HUGE_VAL : d;
  }
  return worst;
}

// The largest difference of ln f between a phase and its component's
// reference phase over the shares that are not variables, for components
// present in both (infinite when not a number). Ions (ion_kind 2 or more,
// given under the electrolyte level) are left out: the ln phi of a salt
// made of ions grows with the logarithm of its own amount, so its share in
// a phase it is practically absent from does not settle by following the
// phase equilibrium of the last evaluation.
double largest_fixed_share_lnf_difference(int nc, int np, const int32_t* ref, const int32_t* pair, const double* x,
                                          const double* lnf, const int32_t* ion_kind) {
  const size_t n = at(nc);
  double worst = 0.0;
  for (int j = 0; j < nc; ++j) {
    const int r = ref[j];
    if (!(x[at(j) + at(r) * n] > 0.0) || (ion_kind && ion_kind[j] >= 2)) continue;
    for (int p = 0; p < np; ++p) {
      if (p == r || pair[pair_index(np, j, p, r)] >= 0 || !(x[at(j) + at(p) * n] > 0.0)) continue;
      const double d = std::fabs(lnf[at(j) + at(p) * n] - lnf[at(j) + at(r) * n]);
      if (!(d <= worst)) worst = std::isnan(d) ? HUGE_VAL : d;
    }
  }
  return worst;
}

}  // namespace

int second_order_split(FlashContext& ctx, int nc, int& np, const double* z, double* theta, double* zfactor,
                       double& gibbs_min, int maxit, double step_max, double check_eps, double tol) {
  FlashWorkStorage& w = ctx.work;
  stability::StabilityWork& sw = ctx.stability.work;
  const double gdc = ctx.options.gibbs_dec_crite;
  const size_t n = at(nc);
  double* beta = ctx.phase_beta;
  double* x = sw.phase_x.data();
  double* values = w.so_values.data();
  double* trial = w.so_trial.data();
  double* g = w.so_gradient.data();
  double* g_saved = w.so_gradient_saved.data();
  double* d = w.so_direction.data();
  double* E = w.so_added.data();
  double* H = w.so_hessian.data();
  double* L = w.so_cholesky.data();
  const int32_t* ion_kind = ctx.options.ispecialcomps >= 1 ? sw.component_kind.data() : nullptr;
  const int32_t* followed = single_salt_kinds(ion_kind, nc, z);
  SplitState sp{ctx, nc, np, 0, z, theta, zfactor, false, {}, followed};

  int status = SPLIT_LIMIT;
  if (split_tracing(ctx)) {
    split_trace(ctx, "");
    split_trace(ctx, frame::list_directed("Entering Second Order PT Flash ... "));
    split_trace(ctx, frame::list_directed(std::string(36, '*')));
  }
  bool evaluated = false;  // the phases at theta were evaluated with derivatives by the last step
  int raised = 0;          // searches that accepted no step and ended above their start
  int i = 1;
  for (; i <= maxit; ++i) {
    sp.np = np;
    if (!evaluated) {
      sp.request.set(1, 0, 1);
      if (!evaluate_phases(sp)) {
        status = SPLIT_EVALUATION_FAILED;
        break;
      }
    }
    evaluated = false;
    if (split_tracing(ctx))
      stability::print_phases(ctx.stability, nc, np, beta, zfactor, x, sw.phase_lnphi.data(), sw.phase_dlnphidn.data());
    build_dlnfdn(ctx, nc, np);
    const int np0 = np;
    check_phases(ctx, nc, np, beta, x, w.phase_lnf.data(), check_eps, 1, zfactor);
    if (np == 1) {
      for (size_t j = 0; j < n; ++j) theta[j] = 1.0;
      status = SPLIT_CONVERGED;
      break;
    }
    if (np < np0) {
      phase_vectors(nc, np, z, beta, x, theta);
      continue;
    }
    int32_t* ref = w.split_reference.data();
    const int nvar = select_split_variables(ctx.options.ispecialcomps, nc, np, theta, values, ref, w.so_pair.data(),
                                            w.so_var_component.data(), w.so_var_phase.data());
    if (followed && ions_follow_start(np, nvar)) keep_ion_start(ctx, nc, np, theta, followed);
    sp.nvar = nvar;
    const size_t nv = at(nvar);
    double f_old = 0.0;
    split_objective_alt(nvar, nc, np, z, theta, ref, w.so_var_component.data(), w.so_var_phase.data(),
                        w.phase_lnf.data(), w.phase_dlnfdn.data(), f_old, g, H);
    double normsq = 0.0;
    for (size_t v = 0; v < nv; ++v) normsq += g[v] * g[v];
    if (split_tracing(ctx)) {
      split_trace(ctx, "");
      split_trace(ctx, frame::list_directed("iter ") + frame::list_directed_int(i));
      split_trace(ctx, frame::fixed_width("norm_g, f_old & gibbs_min: ", 30) + frame::format_exp(normsq, 16, 6) +
                           frame::format_fixed(f_old, 20, 12) + frame::format_fixed(gibbs_min, 20, 12));
    }
    if (f_old < gibbs_min + gdc) gibbs_min = f_old;
    // The gradient weighs each component by its feed fraction: a trace
    // component is converged only when its own ln f differences are below
    // tol as well. A component without variables (its share in a phase at or
    // below 1e-16, or practically all of it in its reference phase) takes
    // its shares from the evaluation before the last step: it is converged
    // only when its ln f agree too.
    auto fixed_shares_settled = [&] {
      return nvar == nc * (np - 1) ||
             largest_fixed_share_lnf_difference(nc, np, ref, w.so_pair.data(), x, w.phase_lnf.data(), ion_kind) < tol;
    };
    if (normsq < tol * tol && largest_lnf_difference(nvar, g, w.so_var_component.data(), z) < tol &&
        fixed_shares_settled()) {
      status = SPLIT_CONVERGED;
      break;
    }
    if (!std::isfinite(normsq) || !all_finite(nv * nv, H)) {
      status = SPLIT_EVALUATION_FAILED;
      break;
    }
    // Newton direction with a modified Cholesky factor (always a descent direction).
    for (size_t v = 0; v < nv; ++v) g_saved[v] = g[v];
    double emax = 0.0;
    numerics::modified_cholesky(nvar, numerics::col_major(static_cast<const double*>(H), nvar),
                                numerics::col_major(L, nvar), numerics::Vec(E), tol, emax);
    numerics::cholesky_solve(nvar, numerics::col_major(static_cast<const double*>(L), nvar),
                             numerics::CVec(g_saved), numerics::Vec(d));
    double dmax = 0.0;
    for (size_t v = 0; v < nv; ++v) dmax = std::max(dmax, std::fabs(d[v]));
    if (!std::isfinite(dmax) || !std::isfinite(emax)) {
      status = SPLIT_EVALUATION_FAILED;
      break;
    }
    const double scale = dmax > step_max ? step_max / dmax : 1.0;
    for (size_t v = 0; v < nv; ++v) d[v] = -scale * d[v];

    double step = 1.0, f_new = 0.0;
    int nfev = 0;
    bool search = !(emax < FLASH_TINY);
    if (!search) {
      for (size_t v = 0; v < nv; ++v) {
        trial[v] = values[v] + d[v];
        if (trial[v] < 0.0) search = true;
      }
      if (!search) {
        sp.request.set(1, 0, 1);
        distribute(sp, trial);
        if (evaluate_phases(sp))
          objective_here(sp, f_new, g);
        else
          f_new = std::nan("");
        if (!(f_new <= f_old + gdc)) search = true;
      }
    }
    if (search) {
      step = 0.5;
      int ls_status = 0, deriv = 1, option = 1;
      numerics::line_search(nvar, numerics::CVec(values), f_old, numerics::CVec(g_saved), numerics::CVec(d),
                            numerics::Vec(trial), f_new, numerics::Vec(g), step, 0.0, maxit, tol, nfev, ls_status, &sp,
                            &deriv, &option, split_linesearch_callback);
      status = ls_status == 0 ? SPLIT_LIMIT : SPLIT_NOT_LOWERED;
      // A search that accepted no step leaves its last trial, which may lie
      // above the start. The split goes on from such a point once (from
      // there it can reach a lower one), but not a second time: it went
      // back and forth between two such points, a search of up to ten times
      // the iteration limit in evaluations each time, to its iteration
      // limit (eCPA water with 0.1 mol NaCl and 0.4 mol CaCl2 at 448.15 K
      // and 1.31 bar: 155,000 evaluations in one flash).
      const bool not_lowered = ls_status != 0 && !(f_new < f_old) && raised++ > 0;
      if (sp.failed || !std::isfinite(f_new) || not_lowered) {
        // The search ended on a point that cannot be evaluated or is not
        // lower: go back to the start point of the iteration and give up
        // the split there.
        for (size_t v = 0; v < nv; ++v) trial[v] = values[v];
        sp.request.set(1, 0, 1);
        distribute(sp, trial);
        status = evaluate_phases(sp) ? SPLIT_NOT_LOWERED : SPLIT_EVALUATION_FAILED;
        break;
      }
    }
    evaluated = true;
    normsq = 0.0;
    for (size_t v = 0; v < nv; ++v) normsq += g[v] * g[v];
    if (split_tracing(ctx))
      split_trace(ctx, frame::fixed_width("lamda, iter_ls, norm_G & f_new: ", 35) + frame::format_fixed(step, 12, 8) +
                           frame::format_int(nfev, 5) + frame::format_exp(normsq, 16, 6) +
                           frame::format_fixed(f_new, 20, 12));
    const double dlnf = largest_lnf_difference(nvar, g, w.so_var_component.data(), z);
    if (normsq < tol * tol && dlnf < tol && fixed_shares_settled()) {
      status = SPLIT_CONVERGED;
      break;
    }
    // A stalled Gibbs energy or stalled shares end the split only once no
    // component's ln f are tol or more apart: a trace component still on its
    // way moves neither by much.
    if (!(dlnf < tol) || !fixed_shares_settled()) continue;
    if (std::fabs(f_new - f_old) < gdc * 1e-6) {
      status = SPLIT_STAGNATED;
      break;
    }
    double change = 0.0;
    for (size_t v = 0; v < nv; ++v)
      change = std::max(change, std::fabs(trial[v] - values[v]) / std::max(1.0, std::fabs(trial[v])));
    if (change < 100.0 * tol * tol) {
      status = SPLIT_SMALL_STEP;
      break;
    }
  }
  if (split_tracing(ctx)) {
    split_trace(ctx, "");
    split_trace(ctx, frame::list_directed("iteration step of SO method is : ") + frame::list_directed_int(i));
    split_trace(ctx, frame::list_directed(std::string(36, '*')));
    split_trace(ctx, frame::list_directed("Leaving Second Order PT Flash ... "));
    split_trace(ctx, "");
  }
  return status;
}

}  // namespace valdrin::flash
