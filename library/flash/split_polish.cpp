// The last convergence of a returned split: Newton steps on the equality of
// ln f between its phases, in each phase's amount and mole fractions, until
// ln f agree within rounding.
//
// Why the drivers' convergence does not fix a small phase: the amount of a
// phase that holds 1e-11 of a nearly pure feed is set by how far its
// removal moves the other phase, a shift of the trace component's ln f of
// the order of that amount over the trace's fraction (2e-6 for a liquid of
// 4.2e-11 of PR methane with 7.4e-7 n-butane at 140.7 K). A split converged
// to ln f within 1e-8 to 1e-6 leaves that amount free by orders of
// magnitude (1.9e-13 was returned there), and the fixed-structure flash,
// converged on the amount a component moves, left ln f up to 1e-3 apart.
//
// The unknowns are each phase's amount and mole fractions (the reference
// phase, the largest, follows from the mass balance), not its mole numbers:
// a phase's ln f do not move when its amount does (Gibbs-Duhem), so in mole
// numbers the step that multiplies a small phase's amount by 200 carries
// the rounding of that null direction into its composition (2e-6 in ln f in
// the example); here that direction holds exactly.
#include <algorithm>
#include <cmath>

#include "flash.hpp"
#include "flash_context.hpp"
#include "phase_split.hpp"
#include "stability/evaluation_memo.hpp"

namespace valdrin::flash {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

constexpr int MAX_STEPS = 30;
// Converged: every ln f within this of the reference phase's.
constexpr double CONVERGED_LNF = 1e-12;
// A step goes at most this share of the way to a zero amount or fraction.
constexpr double BOUNDARY_SHARE = 0.8;
// The reference phase holds at least this share of each component's feed
// (below it, its amount from the mass balance is rounding).
constexpr double BALANCE_SHARE = 1e-6;
// The system of up to three components is solved in storage of its own
// (the flash's is sized 25 n^2).
constexpr int SMALL_SYSTEM = 64;

// A x = b in place by Gaussian elimination with partial pivoting (A column
// major, n x n); false when a pivot vanishes.
bool solve_dense(int n, double* A, double* b) {
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(A[at(i) + at(k) * at(n)]) > std::fabs(A[at(p) + at(k) * at(n)])) p = i;
    const double pivot = A[at(p) + at(k) * at(n)];
    if (!(std::fabs(pivot) > 0.0) || !std::isfinite(pivot)) return false;
    if (p != k) {
      for (int j = k; j < n; ++j) std::swap(A[at(k) + at(j) * at(n)], A[at(p) + at(j) * at(n)]);
      std::swap(b[k], b[p]);
    }
    for (int i = k + 1; i < n; ++i) {
      const double f = A[at(i) + at(k) * at(n)] / pivot;
      if (f == 0.0) continue;
      for (int j = k + 1; j < n; ++j) A[at(i) + at(j) * at(n)] -= f * A[at(k) + at(j) * at(n)];
      b[i] -= f * b[k];
    }
  }
  for (int k = n - 1; k >= 0; --k) {
    double s = b[k];
    for (int j = k + 1; j < n; ++j) s -= A[at(k) + at(j) * at(n)] * b[j];
    b[k] = s / A[at(k) + at(k) * at(n)];
  }
  for (int k = 0; k < n; ++k)
    if (!std::isfinite(b[k])) return false;
  return true;
}

}  // namespace

bool polish_split(FlashContext& ctx, int nc, const double* z, FlashResult& r, bool* fully, const int32_t* roots) {
  if (fully) *fully = false;
  const int np = r.nfas;
  if (np < 2 || np > MAX_PHASES) return false;
  stability::StabilityContext& sc = ctx.stability;
  FlashWorkStorage& w = ctx.work;
  const size_t n = at(nc), n2 = n * n;
  double total = 0.0;
  for (int i = 0; i < nc; ++i) total += z[i];
  if (!(total > 0.0) || !std::isfinite(total)) return false;
  // The components present (0-based, full order); the others are left out.
  int32_t* present = w.so_var_component.data();
  int m = 0;
  for (int i = 0; i < nc; ++i)
    if (z[i] / total > TRACE_FRACTION) present[m++] = i;
  if (m < 1) return false;
  const int nv = (np - 1) * (m + 1);
  double small_system[SMALL_SYSTEM];
  double* A = nc <= 3 ? small_system : w.so_hessian.data();
  if (nc <= 3 ? nv * nv > SMALL_SYSTEM : at(nv) * at(nv) > w.so_hessian.size()) return false;
  int ref = 0;
  for (int k = 1; k < np; ++k)
    if (r.beta[k] > r.beta[ref]) ref = k;
  // Amounts (per mole of feed) and mole fractions of the present components
  // (m per phase); the reference phase's from the mass balance.
  double amount[MAX_PHASES] = {}, saved_amount[MAX_PHASES] = {}, zf[MAX_PHASES] = {};
  int32_t reqph[MAX_PHASES] = {};
  double* frac = w.phase_concentration.data();
  double* saved = w.ss_lnk_saved.data();
  double* lnf = w.phase_lnf.data();
  double* D = w.phase_dlnfdn.data();
  double* x = w.settle_x.data();
  double* lnphi = sc.work.phase_lnphi.data();
  double* rhs = w.so_values.data();
  auto f = [&](int a, int k) -> double& { return frac[at(a) + at(k) * at(m)]; };
  for (int k = 0; k < np; ++k) {
    if (!(r.beta[k] > 0.0)) return false;
    amount[k] = r.beta[k] / total;
    double s = 0.0;
    for (int a = 0; a < m; ++a) s += r.x[at(present[a]) + at(k) * n];
    if (!(s > 0.0)) return false;
    for (int a = 0; a < m; ++a) f(a, k) = r.x[at(present[a]) + at(k) * n] / s;
  }
  // The reference phase from the mass balance; false where a component
  // would have none left, or so little that the difference is rounding (a
  // trace held almost wholly by the other phases: PR n-decane at 2e-21 in a
  // methane vapour beside a liquid of 1e-4 of the feed with 5 % of it, at
  // 111 K, where the balance leaves the vapour's fraction 20 % off).
  auto balance_reference = [&] {
    double s = 0.0;
    for (int a = 0; a < m; ++a) {
      const double feed = z[present[a]] / total;
      double l = feed;
      for (int k = 0; k < np; ++k)
        if (k != ref) l -= amount[k] * f(a, k);
      if (!(l > BALANCE_SHARE * feed)) return false;
      f(a, ref) = l;
      s += l;
    }
    amount[ref] = s;
    for (int a = 0; a < m; ++a) f(a, ref) /= s;
    return true;
  };
  if (!balance_reference()) return false;
  // Each phase stays on the root it has: that of lower Gibbs energy, the
  // liquid root for a phase that holds an ion.
  const int32_t* kinds = ion_kinds(ctx);
  for (int k = 0; k < np; ++k) {
    const double* xk = r.x + at(k) * n;
    bool ion = false;
    for (int i = 0; i < nc && kinds; ++i) ion = ion || (xk[i] > TRACE_FRACTION && kinds[i] >= 2);
    if (ion || roots) {
      reqph[k] = ion ? 1 : roots[k];
      continue;
    }
    int32_t root = 0;
    stability::evaluate_fugacity(sc, 0, 0, 0, nc, ctx.P(), xk, root, zf[k], lnphi, nullptr, stability::DIRECT);
    if (root != 2 && root != -2) return false;
    reqph[k] = root == 2 ? 1 : -1;
  }
  // ln f (and dlnphidn) of every phase; the largest |ln f_ik - ln f_i,ref|;
  // false where a fraction is not positive or a phase cannot be evaluated
  // on its root.
  auto evaluate = [&](double& worst) {
    worst = 0.0;
    for (int k = 0; k < np; ++k) {
      double* xk = x + at(k) * n;
      for (size_t i = 0; i < n; ++i) xk[i] = 0.0;
      for (int a = 0; a < m; ++a) {
        if (!(f(a, k) > 0.0) || !std::isfinite(f(a, k))) return false;
        xk[present[a]] = f(a, k);
      }
      int32_t root = 0;
      stability::evaluate_fugacity(sc, 1, reqph[k], 0, nc, ctx.P(), xk, root, zf[k], lnphi, D + at(k) * n2,
                                   stability::DIRECT);
      if (root != 1) return false;
      for (int a = 0; a < m; ++a) lnf[at(a) + at(k) * at(m)] = std::log(xk[present[a]]) + lnphi[present[a]];
    }
    for (int k = 0; k < np; ++k)
      if (k != ref)
        for (int a = 0; a < m; ++a)
          worst = std::max(worst, std::fabs(lnf[at(a) + at(k) * at(m)] - lnf[at(a) + at(ref) * at(m)]));
    return std::isfinite(worst);
  };
  double worst = 0.0;
  if (!evaluate(worst)) return false;
  const double start_worst = worst;
  // d ln f_i / d x_j of phase k at its amount's scale (x_j d ln f_i / d n_j
  // times the amount), from the lower triangle of its dlnphidn
  // (N d ln phi_i / d n_j): (D_ij - 1) x_j + delta_ij.
  auto scaled_dlnf = [&](int k, int a, int b) {
    const size_t i = at(std::max(present[a], present[b])), j = at(std::min(present[a], present[b]));
    double v = (D[at(k) * n2 + i + j * n] - 1.0) * f(b, k);
    if (a == b) v += 1.0;
    return v;
  };
  // Unknowns per phase other than the reference (in phase order): the
  // relative changes of its m mole fractions, then of its amount. Rows: its
  // m differences of ln f from the reference phase, then the sum of its
  // fractions. The reference phase moves by minus the others' change.
  auto block = [&](int k) { return (k < ref ? k : k - 1) * (m + 1); };
  bool converged = worst <= CONVERGED_LNF;
  for (int it = 0; it < MAX_STEPS && !converged; ++it) {
    for (size_t e = 0; e < at(nv) * at(nv); ++e) A[e] = 0.0;
    for (int k = 0; k < np; ++k) {
      if (k == ref) continue;
      const int row0 = block(k);
      for (int a = 0; a < m; ++a) {
        const int row = row0 + a;
        rhs[row] = -(lnf[at(a) + at(k) * at(m)] - lnf[at(a) + at(ref) * at(m)]);
        // The phase's own ln f against its fractions.
        for (int b = 0; b < m; ++b) A[at(row) + at(row0 + b) * at(nv)] += scaled_dlnf(k, a, b);
        // The reference phase's ln f against every phase's change: its mole
        // numbers lose amount_l x_bl (rel. change of x_bl and of amount_l).
        for (int l = 0; l < np; ++l) {
          if (l == ref) continue;
          const int col0 = block(l);
          for (int b = 0; b < m; ++b) {
            const double c = scaled_dlnf(ref, a, b) / (amount[ref] * f(b, ref)) * amount[l] * f(b, l);
            A[at(row) + at(col0 + b) * at(nv)] += c;
            A[at(row) + at(col0 + m) * at(nv)] += c;
          }
        }
      }
      rhs[row0 + m] = 0.0;
      for (int b = 0; b < m; ++b) A[at(row0 + m) + at(row0 + b) * at(nv)] = f(b, k);
    }
    if (!solve_dense(nv, A, rhs)) return false;
    // The longest step that keeps every fraction and amount positive.
    double alpha = 1.0;
    for (int k = 0; k < np; ++k) {
      if (k == ref) continue;
      for (int e = 0; e <= m; ++e) {
        const double d = rhs[block(k) + e];
        if (d < -BOUNDARY_SHARE) alpha = std::min(alpha, BOUNDARY_SHARE / -d);
      }
    }
    for (size_t e = 0; e < at(m) * at(np); ++e) saved[e] = frac[e];
    for (int k = 0; k < np; ++k) saved_amount[k] = amount[k];
    const double before = worst;
    bool accepted = false;
    for (int cut = 0; cut < 8 && !accepted; ++cut, alpha *= 0.5) {
      for (int k = 0; k < np; ++k) {
        if (k == ref) continue;
        double s = 0.0;
        for (int a = 0; a < m; ++a) {
          f(a, k) = saved[at(a) + at(k) * at(m)] * (1.0 + alpha * rhs[block(k) + a]);
          s += f(a, k);
        }
        for (int a = 0; a < m; ++a) f(a, k) /= s;
        amount[k] = saved_amount[k] * (1.0 + alpha * rhs[block(k) + m]);
      }
      accepted = balance_reference() && evaluate(worst) && worst < before;
    }
    if (!accepted) {
      for (size_t e = 0; e < at(m) * at(np); ++e) frac[e] = saved[e];
      for (int k = 0; k < np; ++k) amount[k] = saved_amount[k];
      if (!evaluate(worst)) return false;
      break;
    }
    converged = worst <= CONVERGED_LNF;
  }
  if (!converged && !(worst < start_worst)) return false;
  // The phases converged: amounts in mol on the feed's scale, mole fractions
  // (components of the feed outside the present set, at most 1e-16 of it,
  // keep theirs; those the feed lacks are 0), Z of the last evaluation.
  for (int k = 0; k < np; ++k) {
    double held = 0.0;
    for (int i = 0; i < nc; ++i) {
      double& xi = r.x[at(i) + at(k) * n];
      if (!(z[i] > 0.0))
        xi = 0.0;
      else if (!(z[i] / total > TRACE_FRACTION))
        held += xi;
    }
    held = std::clamp(held, 0.0, 1.0);
    r.beta[k] = amount[k] * total;
    for (int a = 0; a < m; ++a) r.x[at(present[a]) + at(k) * n] = (1.0 - held) * f(a, k);
    r.zfactor[k] = zf[k];
    r.phasetype[k] = reqph[k] > 0 ? PHASE_TYPE_LIQUID : PHASE_TYPE_VAPOUR;
  }
  if (fully) *fully = converged;
  return true;
}

}  // namespace valdrin::flash
