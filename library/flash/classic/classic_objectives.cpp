// The objectives of the classic flash: the modified tangent-plane distance
// in alpha = 2 sqrt(W), and the Gibbs energy of the phase set in the shares
// of each component's feed held by the phases, with the evaluation of a
// phase set for successive substitution.
//
// Variable order of the Gibbs objective. Its variables are the shares v_ik
// of the non-reference phases: variable i + nc (j - 1) (slot j = 1..np-1)
// is v_ij, except that for a component whose reference phase r(i) is j the
// slot holds v_i,np. Between calls x is always kept in this order, and the
// set-up writes the active variables (their indices into x) into the
// state's active_list in the order of the gradient, so that step p of the
// minimiser moves exactly the variable whose derivative is g(p).
#include <algorithm>
#include <cmath>

#include "classic_flash.hpp"
#include "classic_print.hpp"
#include "flash/flash_context.hpp"

namespace valdrin::flash::classic {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

// Exchanges x(i, r(i)) with x(i, np) for every component: from component-
// phase order to variable order and back (the exchange is its own inverse).
void swap_reference_entries(const ClassicFlashState& s, int nc, int np, double* x) {
  classic_swap_reference_entries(nc, np - 1, s.reference_phase, x);
}

}  // namespace

void classic_tm_objective(FlashContext& ctx, int& n, int mode, double& f, double* g, double* H, double* x) {
  ClassicFlashState& s = ctx.work.classic;
  double* tm_lnphi = s.tm_lnphi;
  const int nc = n;
  if (n < 1) {
    if (mode == OBJ_HESSIAN) s.n_active = 0;
    f = 1.0;
    return;
  }
  // Inactive components follow successive substitution, ln W := d - ln phi.
  // An ion takes half that step, ln W := (ln W + d - ln phi) / 2: the ln phi
  // of a salt carries about ln W at low amounts, so the full step reflects
  // ln W about its fixed point and never settles (from a trace of salt it
  // swings to amounts of 1e50 and back), while the half step lands on it.
  for (int j = 0; j < nc; ++j) {
    if (s.active_flags[j] & 1) continue;
    const double lnw = s.feed_potential[j] - s.lnphi_work[j];
    if (classic_is_ion(s, j) && x[j] > 0.0)
      x[j] = 2.0 * std::sqrt(x[j] / 2.0) * std::exp(lnw / 4.0);
    else
      x[j] = 2.0 * std::exp(lnw / 2.0);
  }
  if (mode == OBJ_HESSIAN) {
    s.n_active = 0;
    for (int j = 0; j < nc; ++j) {
      s.active_position[j] = 0;
      if (x[j] >= 1e-4) {
        s.active_flags[j] = -1;
        s.active_list[s.n_active] = j + 1;
        s.active_position[j] = ++s.n_active;
      } else {
        s.active_flags[j] = 0;
      }
    }
  }
  double W[CMAX], WT = 0.0;
  for (int j = 0; j < nc; ++j) {
    if (x[j] <= 0.0) {
      x[j] = 1e-4;
      W[j] = 2.5e-9;
    } else {
      W[j] = (x[j] / 2.0) * (x[j] / 2.0);
    }
    WT += W[j];
  }
  double Z = 0.0;
  const int level = mode == OBJ_HESSIAN ? 3 : 1;
  if (classic_phase_lnphi(s, nc, level, 0, ctx.T(), ctx.P(), Z, W, tm_lnphi, s.dlnphidn_work) == 0) {
    f = std::nan("");
    return;
  }
  for (int j = 0; j < nc; ++j) s.lnphi_work[j] = tm_lnphi[j];
  f = 1.0;
  for (int j = 0; j < nc; ++j) f += W[j] * (std::log(W[j]) + tm_lnphi[j] - s.feed_potential[j] - 1.0);
  if (mode >= OBJ_GRADIENT)
    for (int j = 0; j < nc; ++j)
      if (s.active_position[j] > 0)
        g[s.active_position[j] - 1] = (x[j] / 2.0) * (std::log(W[j]) + tm_lnphi[j] - s.feed_potential[j]);
  if (mode == OBJ_HESSIAN) {
    const int m = s.n_active;
    for (int q = 0; q < m; ++q)
      for (int p = 0; p < m; ++p) {
        const int j = s.active_list[p] - 1, l = s.active_list[q] - 1;
        H[at(p) + at(q) * at(n)] = x[j] * x[l] * s.dlnphidn_work[ix(j, l)] / (4.0 * WT) + (p == q ? 1.0 : 0.0);
      }
  }
}

bool classic_phase_fugacities(FlashContext& ctx, int nc, const int* reference, const double* comp, double& G,
                              double* lnphi, double& residual) {
  ClassicFlashState& s = ctx.work.classic;
  const int np = s.n_phases;
  G = -s.feed_gibbs;
  for (int k = 0; k < np; ++k) {
    double Z = 0.0;
    if (classic_phase_lnphi(s, nc, 1, 0, ctx.T(), ctx.P(), Z, comp + ix(0, k), lnphi + ix(0, k), nullptr) == 0)
      return false;
    s.phase_z[k] = Z;
    double sum = 0.0;
    for (int i = 0; i < nc; ++i) {
      const double x = comp[ix(i, k)];
      s.lnphi_work[i] = lnphi[ix(i, k)];
      s.distribution[ix(i, k)] = x / s.feed[i] * s.phase_amount[k];
      if (x > 1e-15) sum += x * (std::log(x) + lnphi[ix(i, k)]);
    }
    G += s.phase_amount[k] * sum;
  }
  residual = 0.0;
  for (int i = 0; i < nc; ++i) {
    const int e = reference[i];
    const double le = std::log(comp[ix(i, e)] + 1e-20);
    const double ref = lnphi[ix(i, e)];
    s.lnphi_work[i] = ref;
    for (int j = 0; j < np; ++j) lnphi[ix(i, j)] -= ref;
    for (int j = 0; j < np; ++j) {
      if (j == e || !(comp[ix(i, j)] > 1e-15)) continue;
      const double t = s.feed[i] * (lnphi[ix(i, j)] + std::log(comp[ix(i, j)]) - le);
      residual += t * t;
    }
  }
  return std::isfinite(G) && std::isfinite(residual);
}

void classic_gibbs_objective(FlashContext& ctx, int& n, int mode, double& f, double* g, double* H, double* x) {
  ClassicFlashState& s = ctx.work.classic;
  const int ld = n;  // leading dimension of H as received
  int np = s.n_phases;
  if (np <= 1) {
    // One phase: no variables; its Gibbs energy relative to the feed.
    n = 0;
    if (mode == OBJ_HESSIAN) s.n_active = 0;
    f = 0.0;
    return;
  }
  // The component count of the flash: n received is the minimiser's count,
  // which a merge in an earlier call may have left above nc (np - 1).
  const int nc = s.nc > 0 ? s.nc : n / (np - 1);
  n = nc * (np - 1);
  const double* z = s.feed;
  double* v = s.distribution;
  bool setup = mode >= OBJ_HESSIAN;
  for (int restart = 0; restart < PMAX; ++restart) {
    np = s.n_phases;
    n = nc * (np - 1);
    if (setup) {
      // a. The smallest phase.
      int sm = 0;
      double bmin = 1.0;
      for (int k = 0; k < np; ++k)
        if (s.phase_amount[k] <= bmin) {
          bmin = s.phase_amount[k];
          sm = k;
        }
      if (bmin == 1.0 && s.phase_amount[sm] > 1.0) sm = np - 2;
      s.small_phase = sm;
      for (int i = 0; i < nc; ++i) s.active_flags[i] = 0;
      for (int i = 0; i < nc; ++i) {
        int r = 0;
        double vmax = -1.0;
        for (int k = 0; k < np; ++k) {
          v[ix(i, k)] = s.best_distribution[ix(i, k)];
          x[at(i) + at(nc) * at(k)] = v[ix(i, k)];
          if (v[ix(i, k)] >= vmax) {
            vmax = v[ix(i, k)];
            r = k;
          }
        }
        s.reference_phase[i] = r;
        bool any_active = false;
        for (int k = 0; k < np; ++k) {
          const double w = v[ix(i, k)] * z[i] / s.phase_amount[k];
          if (k == sm) s.small_phase_composition[i] = w;
          if (w > s.classic_tolerance) {
            s.entry_flags[ix(i, k)] = 1;
            s.active_flags[i] = -1;
          } else {
            s.entry_flags[ix(i, k)] = -1;
          }
        }
        s.entry_flags[ix(i, r)] = 0;
        for (int k = 0; k < np; ++k)
          if (s.entry_flags[ix(i, k)] > 0) any_active = true;
        if (!(s.active_flags[i] & 1) || !any_active) {
          s.entry_flags[ix(i, r)] = -1;
          if (!any_active) s.active_flags[i] = 0;
        }
      }
      swap_reference_entries(s, nc, np, x);
      s.objective_mode_flag = 2;
      int c = 0;
      for (int j = 0; j < np - 1; ++j)
        for (int i = 0; i < nc; ++i) {
          const int ph = s.reference_phase[i] == j ? np - 1 : j;
          const int var = i + nc * j;
          s.variable_position[var] = 0;
          if ((s.active_flags[i] & 1) && s.entry_flags[ix(i, ph)] >= 0) {
            s.gibbs_active_list[c] = var + 1;
            s.variable_position[var] = ++c;
          }
        }
      if (c == 0) {
        s.gibbs_active_list[0] = 1;
        c = 1;
      }
      // The minimiser moves the variables of the gradient's order.
      s.n_active = c;
      for (int p = 0; p < c; ++p) s.active_list[p] = s.gibbs_active_list[p];
      f = -s.feed_gibbs;
      for (int p = 0; p < c; ++p) g[p] = 0.0;
      for (int q = 0; q < c; ++q)
        for (int p = 0; p < c; ++p) H[at(p) + at(q) * at(ld)] = 0.0;
    } else {
      // Mapping from the variables (held in variable order).
      swap_reference_entries(s, nc, np, x);
      for (int i = 0; i < nc; ++i) {
        const int r = s.reference_phase[i];
        double others = 0.0;
        for (int k = 0; k < np; ++k)
          if (k != r) {
            v[ix(i, k)] = x[at(i) + at(nc) * at(k)];
            others += v[ix(i, k)];
          }
        v[ix(i, r)] = 1.0 - others;
        for (int k = 0; k < np; ++k) {
          if (k == r || v[ix(i, k)] == 0.0 || s.entry_flags[ix(i, k)] != -1) continue;
          const double vn = (v[ix(i, r)] / s.phase_amount[r]) * s.phase_amount[k] *
                            std::exp(s.lnphi_table[ix(i, r)] - s.lnphi_table[ix(i, k)]);
          v[ix(i, r)] += v[ix(i, k)] - vn;
          v[ix(i, k)] = vn;
        }
        double sum = 0.0;
        for (int k = 0; k < np; ++k) {
          if (v[ix(i, k)] < 0.0) v[ix(i, k)] = 1e-8;
          sum += v[ix(i, k)];
        }
        for (int k = 0; k < np; ++k) {
          v[ix(i, k)] /= sum;
          x[at(i) + at(nc) * at(k)] = v[ix(i, k)];
        }
      }
      swap_reference_entries(s, nc, np, x);
      f = -s.feed_gibbs;
      if (mode != OBJ_VALUE)
        for (int p = 0; p < s.n_active; ++p) g[p] = 0.0;
    }
    const bool hess = mode >= OBJ_HESSIAN;
    const int level = s.objective_mode_flag == 2 && hess ? 3 : 1;
    double nk[CMAX], lnphi[CMAX];
    for (int k = 0; k < np; ++k) {
      double beta = 0.0;
      for (int i = 0; i < nc; ++i) {
        nk[i] = v[ix(i, k)] * z[i];
        beta += nk[i];
      }
      s.phase_amount[k] = beta;
      double Z = 0.0;
      if (classic_phase_lnphi(s, nc, level, 0, ctx.T(), ctx.P(), Z, nk, lnphi, s.dlnphidn_work) == 0) {
        f = std::nan("");
        return;
      }
      s.phase_z[k] = Z;
      double mu[CMAX], Gk = 0.0, Dk = 0.0;
      for (int i = 0; i < nc; ++i) {
        s.lnphi_work[i] = lnphi[i];
        s.lnphi_table[ix(i, k)] = lnphi[i];
        mu[i] = std::log(nk[i] / beta + 1e-20) + lnphi[i];
        Gk += nk[i] * mu[i];
        Dk += s.small_phase_composition[i] * mu[i];
      }
      s.obj_phase_gibbs[k] = Gk;
      s.obj_phase_tangent[k] = Dk;
      f += Gk;
      if (mode >= OBJ_GRADIENT) {
        for (int i = 0; i < nc; ++i) {
          const double t = z[i] * mu[i];
          const int r = s.reference_phase[i];
          if (k == r) {
            for (int j = 0; j < np - 1; ++j) {
              const int p = s.variable_position[i + nc * j];
              if (p > 0) g[p - 1] -= t;
            }
          } else {
            const int slot = k == np - 1 ? r : k;
            const int p = s.variable_position[i + nc * slot];
            if (p > 0) g[p - 1] += t;
          }
        }
      }
      if (hess) {
        // Sign of each active variable in phase k.
        const int c = s.n_active;
        double sp[VMAX];
        int comp_of[VMAX];
        for (int p = 0; p < c; ++p) {
          const int var = s.gibbs_active_list[p] - 1;
          const int i = var % nc, j = var / nc;
          comp_of[p] = i;
          const int ph = s.reference_phase[i] == j ? np - 1 : j;
          sp[p] = (k == ph) ? 1.0 : (k == s.reference_phase[i] ? -1.0 : 0.0);
          if (s.variable_position[var] == 0) sp[p] = 0.0;
        }
        for (int q = 0; q < c; ++q) {
          if (sp[q] == 0.0) continue;
          const int jj = comp_of[q];
          for (int p = 0; p < c; ++p) {
            if (sp[p] == 0.0) continue;
            const int ii = comp_of[p];
            double M = (s.dlnphidn_work[ix(ii, jj)] - 1.0) * z[ii] * z[jj] / beta;
            if (ii == jj) M += z[ii] / (v[ix(ii, k)] + 1e-20);
            H[at(p) + at(q) * at(ld)] += sp[p] * sp[q] * M;
          }
        }
      }
    }
    // Phase merge, at set-up only (a merge changes the variables under the
    // minimiser, which may only happen when it asks for a new Hessian).
    bool merged = false;
    if (setup && np >= 3) {
      const int sm = s.small_phase;
      int m = -1;
      double dmin = 1.0;
      for (int k = 0; k < np; ++k) {
        if (k == sm) continue;
        const double dd = s.obj_phase_tangent[k] - s.obj_phase_tangent[sm];
        if (dd <= dmin) {
          dmin = dd;
          m = k;
        }
      }
      if (m >= 0 && dmin < 1.0) {
        double nm[CMAX], beta = 0.0, Z = 0.0;
        for (int i = 0; i < nc; ++i) {
          nm[i] = (v[ix(i, sm)] + v[ix(i, m)]) * z[i];
          beta += nm[i];
        }
        if (classic_phase_lnphi(s, nc, 1, 0, ctx.T(), ctx.P(), Z, nm, lnphi, nullptr) == 0) {
          f = std::nan("");
          return;
        }
        double Gm = 0.0;
        for (int i = 0; i < nc; ++i) Gm += nm[i] * (std::log(nm[i] / beta + 1e-20) + lnphi[i]);
        if (!((s.obj_phase_gibbs[sm] + s.obj_phase_gibbs[m]) - Gm < -1e-10)) {
          const int lo = std::min(sm, m), hi = std::max(sm, m);
          for (int i = 0; i < nc; ++i) {
            v[ix(i, lo)] += v[ix(i, hi)];
            s.best_distribution[ix(i, lo)] += s.best_distribution[ix(i, hi)];
            v[ix(i, hi)] = v[ix(i, np - 1)];
            s.best_distribution[ix(i, hi)] = s.best_distribution[ix(i, np - 1)];
          }
          s.phase_amount[lo] += s.phase_amount[hi];
          s.phase_amount[hi] = s.phase_amount[np - 1];
          --s.n_phases;
          merged = true;
          classic_print(s, "");
          classic_print(s, "  NUMBER OF PHASES REDUCED ");
        }
      }
    }
    if (!merged) break;
    if (s.n_phases <= 1) {
      n = 0;
      s.n_active = 0;
      f = 0.0;
      return;
    }
  }
  np = s.n_phases;
  n = nc * (np - 1);
  if (f <= s.best_gibbs + 1e-10) {
    s.best_gibbs = f;
    classic_copy_columns(nc, np, CMAX, v, s.best_distribution);
  }
}

}  // namespace valdrin::flash::classic
