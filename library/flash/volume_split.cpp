// Newton iterations on the Gibbs energy of a phase set with the mole numbers
// and the volume of every phase as variables and the Helmholtz energy at
// (T, V, n) as the property model: the guarded form of the open-structure
// driver and the plain form of the multiphase driver.
//
// One iteration solves, for the common ln f (lambda) and the relative volume
// changes nu_k, the system
//   n_k^T lambda = G_k = sum_i n_ik ln f_ik + (Pi - pi_k) V_k     (phase k)
//   S lambda + sum_k nu_k n_k = r,  S = sum M_k^-1, r = sum M_k^-1 ln f_k
// (M_k = d ln f/dn at constant T, V), after which
//   dn_k = M_k^-1 (lambda - ln f_k) + nu_k n_k,  V_k <- V_k (1 + nu_k).
#include <algorithm>
#include <cmath>

#include "flash_context.hpp"
#include "frame/helmholtz_dispatch.hpp"
#include "numerics/dense_factor.hpp"
#include "numerics/lu_factor.hpp"
#include "phase_split.hpp"
#include "stability/phase_evaluation.hpp"
#include "stability/stability.hpp"

namespace valdrin::flash {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

// Factorises M_k in place and adds M_k^-1 ln f_k to r and M_k^-1 to S.
// False when the factorisation fails or gives non-finite numbers.
bool accumulate_phase(FlashWorkStorage& w, int nc, double* Mk, const double* lnfk, double* S, double* r) {
  const size_t n = at(nc);
  double* v = w.vs_work.data();
  double* e = w.vs_solve.data();
  for (size_t i = 0; i < n; ++i) v[i] = lnfk[i];
  const numerics::Mat M = numerics::col_major(Mk, nc);
  if (numerics::symmetric_factor_solve(nc, M, numerics::Vec(v), 0) != 0 || !all_finite(n, v)) return false;
  for (size_t i = 0; i < n; ++i) r[i] += v[i];
  for (size_t j = 0; j < n; ++j) {
    for (size_t i = 0; i < n; ++i) e[i] = i == j ? 1.0 : 0.0;
    numerics::symmetric_factor_solve(nc, M, numerics::Vec(e), 2);
    for (size_t i = 0; i < n; ++i) S[i + j * n] += e[i];
  }
  return all_finite(n * n, S);
}

// Assembles and solves the Newton system; lambda (nc) and nu (np). False
// when it is singular or its solution not finite.
bool solve_newton_system(FlashWorkStorage& w, int nc, int np, const double* nmol, const double* Gk, const double* S,
                         const double* r, double* lambda, double* nu) {
  const int m = nc + np;
  const size_t n = at(nc), mm = at(m);
  double* A = w.vs_system.data();
  double* b = w.vs_rhs.data();
  for (size_t e = 0; e < mm * mm; ++e) A[e] = 0.0;
  for (int k = 0; k < np; ++k) {
    for (size_t i = 0; i < n; ++i) A[at(k) + i * mm] = nmol[i + at(k) * n];
    b[k] = Gk[k];
  }
  for (size_t i = 0; i < n; ++i) {
    const size_t row = at(np) + i;
    for (size_t j = 0; j < n; ++j) A[row + j * mm] = S[i + j * n];
    for (int k = 0; k < np; ++k) A[row + (n + at(k)) * mm] = nmol[i + at(k) * n];
    b[row] = r[i];
  }
  int info = 0;
  numerics::lu_factor(m, numerics::col_major(A, m), numerics::IVec(w.vs_pivots.data()), info);
  if (info != 0) return false;
  numerics::lu_solve(m, numerics::col_major(static_cast<const double*>(A), m), numerics::Vec(b),
                     numerics::CIVec(w.vs_pivots.data()));
  if (!all_finite(mm, b)) return false;
  for (size_t i = 0; i < n; ++i) lambda[i] = b[i];
  for (int k = 0; k < np; ++k) nu[k] = b[n + at(k)];
  return true;
}

// The step of phase k: dn = M_k^-1 (lambda - ln f_k) + nu_k n_k.
void phase_step(int nc, const double* Mk, const double* lnfk, const double* lambda, double nu, const double* nk,
                double* dn) {
  const size_t n = at(nc);
  for (size_t i = 0; i < n; ++i) dn[i] = lambda[i] - lnfk[i];
  numerics::symmetric_factor_solve(nc, numerics::col_major(const_cast<double*>(Mk), nc), numerics::Vec(dn), 2);
  for (size_t i = 0; i < n; ++i) dn[i] += nu * nk[i];
}

// A, A_V, ln f = A_n and M = A_nn of one phase at the flash's T and the
// volume V, in reduced order (through the full component list when
// components were dropped). False when the model cannot evaluate the state.
bool helmholtz_phase(FlashContext& ctx, int nc, double V, const double* nk, double& A, double& AV, double* lnf,
                     double* M) {
  FlashWorkStorage& fw = ctx.work;
  stability::StabilityWork& w = ctx.stability.work;
  const int nf = ctx.stability.nc;
  const double T = ctx.T();
  double AT = 0, AVV = 0, AVT = 0, ATT = 0;
  int status = 0;
  if (nc == nf) {
    status = frame::eos_helmholtz_total(2, nc, T, V, nk, A, AV, AT, lnf, AVV, AVT, ATT, fw.vs_work.data(),
                                        fw.vs_solve.data(), M);
  } else {
    for (int i = 0; i < nf; ++i) w.full_w[at(i)] = 0.0;
    for (int r = 0; r < nc; ++r) w.full_w[at(w.reduced_to_full[at(r)] - 1)] = nk[r];
    status = frame::eos_helmholtz_total(2, nf, T, V, w.full_w.data(), A, AV, AT, w.full_lnphi.data(), AVV, AVT, ATT,
                                        fw.vs_work.data(), fw.vs_solve.data(), w.full_dlnphidn.data());
    for (int r = 0; r < nc; ++r) lnf[r] = w.full_lnphi[at(w.reduced_to_full[at(r)] - 1)];
    for (int c = 0; c < nc; ++c)
      for (int r = 0; r < nc; ++r)
        M[at(r) + at(c) * at(nc)] =
            w.full_dlnphidn[at(w.reduced_to_full[at(r)] - 1) + at(w.reduced_to_full[at(c)] - 1) * at(nf)];
  }
  return status == 0 && std::isfinite(A) && std::isfinite(AV) && all_finite(at(nc), lnf) &&
         all_finite(at(nc) * at(nc), M);
}

// The largest difference of a component's ln f between two phases, over
// the phases that hold it at a mole fraction above 1e-16 (mole numbers
// nmol; infinite when not a number).
double largest_lnf_spread(int nc, int np, const double* nmol, const double* lnf) {
  const size_t n = at(nc);
  double total[MAX_PHASES] = {};
  for (int k = 0; k < np; ++k)
    for (size_t i = 0; i < n; ++i) total[k] += nmol[i + at(k) * n];
  double worst = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int k = 0; k < np; ++k) {
      if (!(nmol[i + at(k) * n] > 1e-16 * total[k])) continue;
      lo = std::min(lo, lnf[i + at(k) * n]);
      hi = std::max(hi, lnf[i + at(k) * n]);
    }
    const double d = hi - lo;
    if (hi >= lo && !(d <= worst)) worst = std::isnan(d) ? HUGE_VAL : d;
  }
  return worst;
}

// One Newton pass at the mole numbers nmol (phase_x) and volumes V: each
// phase evaluated by evaluate(k, ln f_k, M_k, pi_k, A_k) (A_k, the
// Helmholtz energy, only where helmholtz is set), its M_k factorised, and
// the Newton system solved for lambda and nu. G_tot is the objective of the
// iterate: sum_k G_k, or sum_k (A_k + Pi V_k) with helmholtz. False when a
// phase cannot be evaluated or the system gives no usable solution.
template <class Evaluate>
bool newton_pass(FlashWorkStorage& w, int nc, int np, double Pi, const double* nmol, const double* V, bool helmholtz,
                 Evaluate evaluate, double& G_tot, double* lambda, double* nu) {
  const size_t n = at(nc), n2 = n * n;
  double* S = w.vs_s.data();
  double* r = w.vs_r.data();
  for (size_t e = 0; e < n2; ++e) S[e] = 0.0;
  for (size_t i = 0; i < n; ++i) r[i] = 0.0;
  double Gk[MAX_PHASES];
  G_tot = 0.0;
  for (int k = 0; k < np; ++k) {
    double* lnfk = w.phase_lnf.data() + at(k) * n;
    double* Mk = w.phase_dlnfdn.data() + at(k) * n2;
    double pk = 0.0, Ak = 0.0;
    if (!evaluate(k, lnfk, Mk, pk, Ak)) return false;
    double g = (Pi - pk) * V[k];
    for (size_t i = 0; i < n; ++i) g += nmol[i + at(k) * n] * lnfk[i];
    Gk[k] = g;
    G_tot += helmholtz ? Ak + Pi * V[k] : g;
    if (!accumulate_phase(w, nc, Mk, lnfk, S, r)) return false;
  }
  return solve_newton_system(w, nc, np, nmol, Gk, S, r, lambda, nu);
}

}  // namespace

int second_order_split_volume(FlashContext& ctx, int nc, int np, double* c, double* V, double& G, int maxit,
                              double tol) {
  FlashWorkStorage& w = ctx.work;
  const double gdc = ctx.options.gibbs_dec_crite;
  const double Pi = ctx.P() / (FLASH_R * ctx.T());
  const size_t n = at(nc), n2 = n * n;
  double* nmol = ctx.stability.work.phase_x.data();
  double* beta = ctx.phase_beta;
  double* dn = w.vs_step.data();
  double* lnf = w.phase_lnf.data();
  double* M = w.phase_dlnfdn.data();
  double* lambda = w.merge_x.data();  // free while a split runs
  for (int k = 0; k < np; ++k) {
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) {
      nmol[i + at(k) * n] = V[k] * c[i + at(k) * n];
      s += nmol[i + at(k) * n];
      dn[i + at(k) * n] = 0.0;
    }
    beta[k] = s;
  }
  if (maxit < 1) return SPLIT_LIMIT;
  double best = G, previous = G;
  // Back to the previous iterate (phases 0..upto of the last step undone).
  auto undo_step = [&](int upto) {
    for (int k = 0; k <= upto; ++k)
      for (size_t i = 0; i < n; ++i) nmol[i + at(k) * n] -= dn[i + at(k) * n];
  };
  auto evaluate = [&](int k, double* lnfk, double* Mk, double& pk, double&) {
    return stability::volume_phase_properties(ctx.stability, 1, nc, V[k], nmol + at(k) * n, pk, lnfk, Mk) == 0 &&
           all_finite(n, lnfk) && all_finite(n2, Mk);
  };
  for (int t = 1; t <= maxit; ++t) {
    double V_old[MAX_PHASES], nu[MAX_PHASES];
    for (int k = 0; k < np; ++k) V_old[k] = V[k];
    double G_tot = 0.0;
    if (!newton_pass(w, nc, np, Pi, nmol, V, false, evaluate, G_tot, lambda, nu)) {
      // An iterate that cannot be evaluated, or a Newton system without a usable solution.
      undo_step(np - 1);
      G = previous;
      return VOLUME_SPLIT_FAILED;
    }
    double nsq = 0.0;
    for (int k = 0; k < np; ++k) nsq += nu[k] * nu[k];
    // Converged: the volumes settled and the iterate's ln f agree between
    // the phases for every component present (the volume steps alone would
    // leave a trace component behind).
    if (std::sqrt(nsq) < tol && largest_lnf_spread(nc, np, nmol, lnf) < tol) return SPLIT_CONVERGED;
    bool negative_volume = false;
    for (int k = 0; k < np; ++k) {
      V[k] = V_old[k] * (1.0 + nu[k]);
      negative_volume = negative_volume || V[k] < 0.0;
    }
    if (negative_volume || G_tot > best + gdc) {
      undo_step(np - 1);
      G = previous;
      return VOLUME_SPLIT_FAILED;
    }
    for (int k = 0; k < np; ++k) {
      double* nk = nmol + at(k) * n;
      double* dnk = dn + at(k) * n;
      phase_step(nc, M + at(k) * n2, lnf + at(k) * n, lambda, nu[k], nk, dnk);
      double nmin = 1e300;
      for (size_t i = 0; i < n; ++i) {
        nk[i] += dnk[i];
        nmin = std::min(nmin, nk[i]);
      }
      if (!(nmin >= -1e-16) || !all_finite(n, dnk)) {
        undo_step(k);
        G = G_tot;
        return VOLUME_SPLIT_FAILED;
      }
      for (size_t i = 0; i < n; ++i) c[i + at(k) * n] = nk[i] / V[k];
    }
    for (size_t e = 0; e < n * at(np); ++e)
      if (nmol[e] < 0.0) nmol[e] = FLASH_TINY;
    previous = G_tot;
    best = std::min(best, G_tot);
    G = best;
  }
  return SPLIT_LIMIT;
}

int second_order_split_alt(FlashContext& ctx, int nc, int np, const double* z, double* theta, double* Z, double& G,
                           int maxit, double tol) {
  FlashWorkStorage& w = ctx.work;
  stability::StabilityWork& sw = ctx.stability.work;
  const double Pi = ctx.P() / (FLASH_R * ctx.T());
  const size_t n = at(nc), n2 = n * n;
  double* beta = ctx.phase_beta;
  double* x = sw.phase_x.data();
  double* conc = w.phase_concentration.data();
  double* V = ctx.phase_volume;
  double* dn = w.vs_step.data();
  double* lnf = w.phase_lnf.data();
  double* M = w.phase_dlnfdn.data();
  double* lambda = w.merge_x.data();
  int code = SPLIT_LIMIT;

  compositions_from_k(nc, np, z, theta, beta, x);
  int32_t deriv[MAX_PHASES] = {}, option[MAX_PHASES], reqph[MAX_PHASES] = {}, roots[MAX_PHASES] = {};
  for (int k = 0; k < MAX_PHASES; ++k) option[k] = 1;
  if (stability::phase_properties(ctx.stability, deriv, option, reqph, roots, Z, nc, np, x, sw.phase_lnphi.data(),
                                  sw.phase_dlnphidn.data()) != stability::EVAL_OK)
    return SPLIT_EVALUATION_FAILED;
  for (int k = 0; k < np; ++k) {
    V[k] = Z[k] * beta[k] / Pi;
    for (size_t i = 0; i < n; ++i) {
      x[i + at(k) * n] *= beta[k];  // mole numbers during the iteration
      conc[i + at(k) * n] = x[i + at(k) * n] / V[k];
      dn[i + at(k) * n] = 0.0;
    }
  }
  double V_prev[MAX_PHASES];
  for (int k = 0; k < np; ++k) V_prev[k] = V[k];
  auto evaluate = [&](int k, double* lnfk, double* Mk, double& pk, double& A) {
    double AV = 0.0;
    const bool ok = helmholtz_phase(ctx, nc, V[k], x + at(k) * n, A, AV, lnfk, Mk);
    pk = -AV;
    return ok;
  };
  for (int t = 1; t <= maxit; ++t) {
    double V_old[MAX_PHASES], nu[MAX_PHASES];
    for (int k = 0; k < np; ++k) V_old[k] = V[k];
    double G_tot = 0.0;
    if (!newton_pass(w, nc, np, Pi, x, V, true, evaluate, G_tot, lambda, nu)) {
      // The iterate cannot be evaluated or gives no usable step: the split
      // ends on the iterate before it.
      for (size_t e = 0; e < n * at(np); ++e) x[e] -= dn[e];
      for (int k = 0; k < np; ++k) V[k] = V_prev[k];
      code = SPLIT_EVALUATION_FAILED;
      break;
    }
    bool usable_step = true;
    for (int k = 0; k < np; ++k) {
      double* dnk = dn + at(k) * n;
      const double* nk = x + at(k) * n;
      phase_step(nc, M + at(k) * n2, lnf + at(k) * n, lambda, nu[k], nk, dnk);
      const double Vk = V_old[k] * (1.0 + nu[k]);
      usable_step = usable_step && all_finite(n, dnk) && std::isfinite(Vk) && Vk > 0.0;
      for (size_t i = 0; i < n && usable_step; ++i) usable_step = nk[i] + dnk[i] >= 0.0;
    }
    if (!usable_step) {
      // A step that is not finite or leaves a volume or a mole number
      // negative: the split ends on the iterate just evaluated.
      for (size_t e = 0; e < n * at(np); ++e) dn[e] = 0.0;
      code = SPLIT_EVALUATION_FAILED;
      break;
    }
    for (int k = 0; k < np; ++k) V[k] = V_old[k] * (1.0 + nu[k]);
    for (int k = 0; k < np; ++k) {
      V_prev[k] = V_old[k];
      for (size_t i = 0; i < n; ++i) {
        x[i + at(k) * n] += dn[i + at(k) * n];
        conc[i + at(k) * n] = x[i + at(k) * n] / V[k];
      }
    }
    double nsq = 0.0;
    for (int k = 0; k < np; ++k) nsq += nu[k] * nu[k];
    // Converged: the volumes settled and the ln f of the iterate just
    // evaluated agree between the phases (the volume steps alone settle
    // while a trace component's ln f stay apart: 1.7e-4 for 2.2e-5 n-butane
    // in a CPA water / methane split at 285.6 K and 116 bar).
    if (std::sqrt(nsq) < tol && largest_lnf_spread(nc, np, x, lnf) < tol) {
      code = SPLIT_CONVERGED;
      break;
    }
    if (G > G_tot) G = G_tot;
  }
  for (int k = 0; k < np; ++k) {
    double s = 0.0;
    for (size_t i = 0; i < n; ++i) s += x[i + at(k) * n];
    beta[k] = nc < 1 ? 0.0 : s;
    for (size_t i = 0; i < n; ++i) x[i + at(k) * n] /= s;
  }
  phase_vectors(nc, np, z, beta, x, theta);
  return code;
}

}  // namespace valdrin::flash
