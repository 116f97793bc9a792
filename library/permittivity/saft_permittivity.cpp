#include "saft_permittivity.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "derivative_set_ops.hpp"
#include "hbond_statistics.hpp"

namespace valdrin::permittivity {

namespace {

using detail::add_scaled;
using detail::apply;
using detail::product;
using detail::set_zero;

// N_A (1 Debye)^2/(eps0 k_B) in cm3 K/mol over R in cm3 bar/(mol K):
// G = KF_PREFACTOR tau/V'.
constexpr double KF_PREFACTOR = 54812.24440845402 / 83.14462159275439;

enum WorkSet { W_SUM = 3, U_TERM, G_SPECIES, F_SUM, G_PREFACTOR, W_FACTOR, W_SQUARED, H_FACTOR, I_ROOT, Q_ROOT, TMP, J_ROOT,
               EPS };

DerivativeSet work_set(int k, int nc) {
  return DerivativeSet{saft_permittivity_work.data() + static_cast<std::size_t>(k) * DerivativeSet::size(nc), nc};
}

void fill_nan(const DerivativeSet& a) {
  const std::size_t m = DerivativeSet::size(a.nc);
  for (std::size_t k = 0; k < m; ++k) a.p[k] = std::numeric_limits<double>::quiet_NaN();
}

// eps_inf = (V' + 2S)/(V' - S) with its V' and n derivatives (none in tau).
void clausius_mossotti(const DerivativeGate& g, int nc, double Vs, const double* n, const DerivativeSet& e) {
  set_zero(e, g);
  double S = 0.0;
  for (int i = 0; i < nc; ++i) S += dielectric_polarizability[static_cast<std::size_t>(i)] * n[i];
  const double o = 1.0 / (Vs - S);
  const double o2 = o * o, o3 = o2 * o;
  e.value() = (Vs + 2.0 * S) * o;
  e.dv() = -3.0 * S * o2;
  e.dvdv() = 6.0 * S * o3;
  if (!g.n) return;
  for (int i = 1; i <= nc; ++i) {
    const double a = dielectric_polarizability[static_cast<std::size_t>(i - 1)];
    e.dn(i) = 3.0 * Vs * a * o2;
    e.dvdn(i) = -3.0 * (Vs + S) * a * o3;
  }
  if (g.nn)
    for (int j = 1; j <= nc; ++j)
      for (int i = 1; i <= nc; ++i)
        e.dndn(i, j) = 6.0 * Vs * dielectric_polarizability[static_cast<std::size_t>(i - 1)] *
                       dielectric_polarizability[static_cast<std::size_t>(j - 1)] * o3;
}

// Neighbour term u = m P/(1 + theta ct) with m = mu_l cos gamma, from
// (1 + theta ct) u = m P differentiated once and twice.
void neighbour_term(const DerivativeGate& g, double m, double ct, double d, const DerivativeSet& P,
                    const DerivativeSet& th, const DerivativeSet& u) {
  const int nc = u.nc;
  const double uv = d * m * P.value();
  u.value() = uv;
  u.dv() = d * (m * P.dv() - ct * uv * th.dv());
  u.dvdv() = d * (m * P.dvdv() - ct * (uv * th.dvdv() + 2.0 * th.dv() * u.dv()));
  if (g.tau) {
    u.dtau() = d * (m * P.dtau() - ct * uv * th.dtau());
    u.dtaudv() = d * (m * P.dtaudv() - ct * (uv * th.dtaudv() + th.dtau() * u.dv() + th.dv() * u.dtau()));
  }
  if (g.tautau) u.dtaudtau() = d * (m * P.dtaudtau() - ct * (uv * th.dtaudtau() + 2.0 * th.dtau() * u.dtau()));
  if (!g.n) return;
  for (int k = 0; k < nc; ++k) {
    const double un = d * (m * P.dn()[k] - ct * uv * th.dn()[k]);
    u.dn()[k] = un;
    u.dvdn()[k] = d * (m * P.dvdn()[k] - ct * (uv * th.dvdn()[k] + th.dv() * un + th.dn()[k] * u.dv()));
    if (g.tau)
      u.dtaudn()[k] = d * (m * P.dtaudn()[k] - ct * (uv * th.dtaudn()[k] + th.dtau() * un + th.dn()[k] * u.dtau()));
  }
  if (g.nn)
    for (int l = 1; l <= nc; ++l)
      for (int k = 1; k <= nc; ++k)
        u.dndn(k, l) = d * (m * P.dndn(k, l) - ct * (uv * th.dndn(k, l) + th.dn(k) * u.dn(l) + th.dn(l) * u.dn(k)));
}

// The dipole sum F = sum_i n_i mu_i N_i (mu_i + sum_l Z_il u_il). False when
// a shell denominator 1 + theta_i cos theta_il is not positive.
bool dipole_sum(const DerivativeGate& g, int nc, const double* n, const DerivativeSet& F) {
  const auto count = dielectric_pair_count_table();
  const auto Z = dielectric_hb_coord_table();
  const auto cos_theta = dielectric_cos_theta_table();
  const auto cos_gamma = dielectric_cos_gamma_table();
  const DerivativeSet W = work_set(W_SUM, nc), u = work_set(U_TERM, nc), Gi = work_set(G_SPECIES, nc);
  set_zero(F, g);
  for (int i = 1; i <= nc; ++i) {
    const double mu_i = dielectric_dipole[static_cast<std::size_t>(i - 1)];
    if (!(n[i - 1] * mu_i > 0)) continue;
    set_zero(W, g);
    W.value() = mu_i;
    const DerivativeSet th = hb_shell_sum(i, nc);
    for (int l = 1; l <= nc; ++l) {
      const double mu_l = dielectric_dipole[static_cast<std::size_t>(l - 1)];
      if (!(mu_l > 0) || count(i, l) == 0 || Z(i, l) == 0.0) continue;  // P_il = 0 or no shell: no term
      const double ct = cos_theta(i, l);
      const double den = 1.0 + th.value() * ct;
      if (!(den > 0)) return false;
      neighbour_term(g, mu_l * cos_gamma(i, l), ct, 1.0 / den, hb_pair_fraction(i, l, nc), th, u);
      add_scaled(W, u, Z(i, l), g);
    }
    product(hb_cancel_factor(i, nc), W, Gi, g);
    add_scaled(F, Gi, n[i - 1] * mu_i, g);
    // The explicit factor n_i.
    if (g.n) {
      F.dn(i) += mu_i * Gi.value();
      F.dvdn(i) += mu_i * Gi.dv();
      if (g.tau) F.dtaudn(i) += mu_i * Gi.dtau();
    }
    if (g.nn)
      for (int k = 1; k <= nc; ++k) {
        F.dndn(i, k) += mu_i * Gi.dn(k);
        F.dndn(k, i) += mu_i * Gi.dn(k);
      }
  }
  return true;
}

// A quantity with its first and second V' derivatives: the whole of what the
// density search asks for. The operations below form the same sums in the
// same order as the DerivativeSet operations, so that both routes give the
// same numbers; this one skips the set storage and the gate tests.
struct VolumeSeries {
  double v = 0, d = 0, dd = 0;
};

VolumeSeries volume_series(const DerivativeSet& a) { return {a.value(), a.dv(), a.dvdv()}; }

VolumeSeries times(const VolumeSeries& a, const VolumeSeries& b) {
  return {a.v * b.v, a.d * b.v + a.v * b.d, a.dd * b.v + 2.0 * a.d * b.d + a.v * b.dd};
}

// f(a) with f(a) = f0, f'(a) = f1, f''(a) = f2.
VolumeSeries function_of(const VolumeSeries& a, double f0, double f1, double f2) {
  return {f0, f1 * a.d, f1 * a.dd + f2 * a.d * a.d};
}

void add_times(VolumeSeries& out, const VolumeSeries& a, double s) {
  out.v += s * a.v;
  out.d += s * a.d;
  out.dd += s * a.dd;
}

// The dipole sum of dipole_sum() with its V' derivatives alone. False as there.
bool dipole_sum_volume(int nc, const double* n, VolumeSeries& F) {
  const auto count = dielectric_pair_count_table();
  const auto Z = dielectric_hb_coord_table();
  const auto cos_theta = dielectric_cos_theta_table();
  const auto cos_gamma = dielectric_cos_gamma_table();
  F = VolumeSeries{};
  for (int i = 1; i <= nc; ++i) {
    const double mu_i = dielectric_dipole[static_cast<std::size_t>(i - 1)];
    if (!(n[i - 1] * mu_i > 0)) continue;
    VolumeSeries W{mu_i, 0.0, 0.0};
    const VolumeSeries th = volume_series(hb_shell_sum(i, nc));
    for (int l = 1; l <= nc; ++l) {
      const double mu_l = dielectric_dipole[static_cast<std::size_t>(l - 1)];
      if (!(mu_l > 0) || count(i, l) == 0 || Z(i, l) == 0.0) continue;
      const double ct = cos_theta(i, l);
      const double den = 1.0 + th.v * ct;
      if (!(den > 0)) return false;
      const double d = 1.0 / den, m = mu_l * cos_gamma(i, l);
      const VolumeSeries P = volume_series(hb_pair_fraction(i, l, nc));
      VolumeSeries u;
      u.v = d * m * P.v;
      u.d = d * (m * P.d - ct * u.v * th.d);
      u.dd = d * (m * P.dd - ct * (u.v * th.dd + 2.0 * th.d * u.d));
      add_times(W, u, Z(i, l));
    }
    add_times(F, times(volume_series(hb_cancel_factor(i, nc)), W), n[i - 1] * mu_i);
  }
  return true;
}

// The Kirkwood-Froehlich root from eps_inf and the dipole sum, V' derivatives alone.
VolumeSeries root_volume(double T, double Vs, const VolumeSeries& e, const VolumeSeries& F) {
  const double tau = 1.0 / T, iv = 1.0 / Vs;
  VolumeSeries Gp;
  Gp.v = KF_PREFACTOR * tau * iv;
  Gp.d = -Gp.v * iv;
  Gp.dd = 2.0 * Gp.v * iv * iv;
  const VolumeSeries w = function_of(e, (e.v + 2.0) / 3.0, 1.0 / 3.0, 0.0);
  const VolumeSeries H = times(Gp, times(w, w));
  VolumeSeries I = times(H, F);
  add_times(I, e, 1.0);
  VolumeSeries Q = times(I, I);
  add_times(Q, times(e, e), 8.0);
  const double rq = std::sqrt(Q.v);
  const VolumeSeries J = function_of(Q, rq, 0.5 / rq, -0.25 / (rq * Q.v));
  VolumeSeries eps;
  add_times(eps, I, 0.25);
  add_times(eps, J, 0.25);
  return eps;
}

}  // namespace

DerivativeSet saft_permittivity(const DerivativeGate& g, double T, double Vs, int nc, const double* n) {
  const DerivativeSet eps = work_set(EPS, nc);
  const DerivativeSet e = eps_inf_set(nc);
  hbond_statistics(g, nc, n);
  clausius_mossotti(g, nc, Vs, n, e);

  const DerivativeSet F = work_set(F_SUM, nc);
  double S = 0.0;
  for (int i = 0; i < nc; ++i) S += dielectric_polarizability[static_cast<std::size_t>(i)] * n[i];
  const bool volume_only = !g.n && !g.nn && !g.tau && !g.tautau;
  VolumeSeries Fv;
  if (!(Vs > S) || !(volume_only ? dipole_sum_volume(nc, n, Fv) : dipole_sum(g, nc, n, F))) {
    fill_nan(eps);
    fill_nan(e);
    saft_static_permittivity = saft_squared_refractive_index = std::numeric_limits<double>::quiet_NaN();
    return eps;
  }
  if (volume_only) {
    // The density search: value and V' derivatives by plain scalars.
    const VolumeSeries r = root_volume(T, Vs, volume_series(e), Fv);
    set_zero(eps, g);
    eps.value() = r.v;
    eps.dv() = r.d;
    eps.dvdv() = r.dd;
    saft_static_permittivity = eps.value();
    saft_squared_refractive_index = e.value();
    return eps;
  }

  // Prefactor G = c tau/V', proportional to tau, without composition dependence.
  const DerivativeSet Gp = work_set(G_PREFACTOR, nc);
  set_zero(Gp, g);
  const double tau = 1.0 / T, iv = 1.0 / Vs;
  Gp.value() = KF_PREFACTOR * tau * iv;
  Gp.dv() = -Gp.value() * iv;
  Gp.dvdv() = 2.0 * Gp.value() * iv * iv;
  Gp.dtau() = KF_PREFACTOR * iv;
  Gp.dtaudv() = -KF_PREFACTOR * iv * iv;

  const DerivativeSet w = work_set(W_FACTOR, nc), w2 = work_set(W_SQUARED, nc), H = work_set(H_FACTOR, nc);
  apply(e, (e.value() + 2.0) / 3.0, 1.0 / 3.0, 0.0, w, g);
  product(w, w, w2, g);
  product(Gp, w2, H, g);

  const DerivativeSet I = work_set(I_ROOT, nc), Q = work_set(Q_ROOT, nc), tmp = work_set(TMP, nc);
  product(H, F, I, g);
  add_scaled(I, e, 1.0, g);
  product(I, I, Q, g);
  product(e, e, tmp, g);
  add_scaled(Q, tmp, 8.0, g);
  const DerivativeSet J = work_set(J_ROOT, nc);
  const double rq = std::sqrt(Q.value());
  apply(Q, rq, 0.5 / rq, -0.25 / (rq * Q.value()), J, g);

  set_zero(eps, g);
  add_scaled(eps, I, 0.25, g);
  add_scaled(eps, J, 0.25, g);
  saft_static_permittivity = eps.value();
  saft_squared_refractive_index = e.value();
  return eps;
}

void permittivity_mixture(int /*i1*/, int /*i2*/, int nc, double T, double Vs, const double* n, double& eps,
                          double& eps_v, double& eps_t, double* eps_n, double& eps_vv, double& eps_tv, double& eps_tt,
                          double* eps_vn, double* eps_tn, double* eps_nn) {
  const DerivativeSet s = saft_permittivity(FULL_GATE, T, Vs, nc, n);
  eps = s.value();
  eps_v = s.dv();
  eps_t = s.dtau();
  eps_vv = s.dvdv();
  eps_tv = s.dtaudv();
  eps_tt = s.dtaudtau();
  for (int k = 0; k < nc; ++k) {
    eps_n[k] = s.dn()[k];
    eps_vn[k] = s.dvdn()[k];
    eps_tn[k] = s.dtaudn()[k];
  }
  const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(nc) * nc;
  for (std::ptrdiff_t k = 0; k < m; ++k) eps_nn[k] = s.dndn()[k];
}

void permittivity_if_enabled(int i1, int i2, double T, double Vs, int nc, const double* n, double& eps, double& eps_t,
                             double& eps_v, double* eps_n, double& eps_tt, double& eps_tv, double* eps_tn,
                             double& eps_vv, double* eps_vn, double* eps_nn) {
  if (saft_permittivity_switch == 0) {
    eps = 0.0;
    return;
  }
  permittivity_mixture(i1, i2, nc, T, Vs, n, eps, eps_v, eps_t, eps_n, eps_vv, eps_tv, eps_tt, eps_vn, eps_tn, eps_nn);
}

void permittivity_wrapper(int nc, double T, double Vs, const double* n, double& eps, double& eps_inf) {
  if (saft_permittivity_switch != 0)
    eps = saft_permittivity(FULL_GATE, T, Vs, nc, n).value();
  else
    eps = 0.0;
  eps_inf = saft_squared_refractive_index;
}

}  // namespace valdrin::permittivity
