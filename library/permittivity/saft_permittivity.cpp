#include "saft_permittivity.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "derivative_set_ops.hpp"
#include "frame/frame_state.hpp"
#include "hbond_statistics.hpp"

namespace valdrin::permittivity {

namespace {

using detail::add_scaled;
using detail::product;
using detail::set_zero;

// N_A (1 Debye)^2/(eps0 k_B) in cm3 K/mol over R in cm3 bar/(mol K):
// G = KF_PREFACTOR tau/V'.
constexpr double KF_PREFACTOR = 54812.24440845402 / 83.14462159275439;

enum WorkSet { W_SUM = 3, U_TERM, G_SPECIES, F_SUM, EPS };

DerivativeSet work_set(int k, int nc) {
  return DerivativeSet{saft_permittivity_work.data() + static_cast<std::size_t>(k) * DerivativeSet::size(nc), nc};
}

void fill_nan(const DerivativeSet& a) {
  const std::size_t m = DerivativeSet::size(a.nc);
  for (std::size_t k = 0; k < m; ++k) a.p[k] = std::numeric_limits<double>::quiet_NaN();
}

// S = sum_i a_i n_i, the Clausius-Mossotti volume of the mixture.
double polarizability_sum(int nc, const double* n) {
  double S = 0.0;
  for (int i = 0; i < nc; ++i) S += dielectric_polarizability[static_cast<std::size_t>(i)] * n[i];
  return S;
}

// eps_inf = (V' + 2S)/(V' - S) with its V' derivatives (V' > S).
VolumeSeries eps_inf_volume(double Vs, double S) {
  const double o = 1.0 / (Vs - S), o2 = o * o;
  return {(Vs + 2.0 * S) * o, -3.0 * S * o2, 6.0 * S * o2 * o};
}

// eps_inf with its V' and n derivatives (none in tau), for S of the amounts n
// and V' > S.
void clausius_mossotti(const DerivativeGate& g, int nc, double Vs, double S, const DerivativeSet& e) {
  // Every member the gate asks for is written below but those in tau, which
  // are zero.
  const VolumeSeries ev = eps_inf_volume(Vs, S);
  e.value() = ev.v;
  e.dv() = ev.d;
  e.dvdv() = ev.dd;
  e.dtau() = e.dtaudv() = e.dtaudtau() = 0.0;
  if (g.tau) std::fill_n(e.dtaudn(), nc, 0.0);
  if (!g.n) return;
  const double o = 1.0 / (Vs - S);
  const double o2 = o * o, o3 = o2 * o;
  const double* __restrict a = dielectric_polarizability.data();
  double* __restrict en = e.dn();
  double* __restrict evn = e.dvdn();
  for (int i = 0; i < nc; ++i) {
    en[i] = 3.0 * Vs * a[i] * o2;
    evn[i] = -3.0 * (Vs + S) * a[i] * o3;
  }
  if (!g.nn) return;
  double* __restrict enn = e.dndn();
  for (int j = 0; j < nc; ++j) {
    const double aj = a[j];
    for (int i = 0; i <= j; ++i)
      enn[i + static_cast<std::ptrdiff_t>(j) * nc] = enn[j + static_cast<std::ptrdiff_t>(i) * nc] =
          6.0 * Vs * a[i] * aj * o3;
  }
}

// Neighbour term u = m P/(1 + theta ct) with m = mu_l cos gamma, from
// (1 + theta ct) u = m P differentiated once and twice.
template <int N>
void neighbour_term(const DerivativeGate& g, double m, double ct, double d, const DerivativeSet& P,
                    const DerivativeSet& th, const DerivativeSet& u) {
  const int nc = detail::amount_count<N>(u);
  const detail::SetBlocks U = detail::blocks(u, nc), B = detail::blocks(P, nc), T = detail::blocks(th, nc);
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
    const double un = d * (m * B.n[k] - ct * uv * T.n[k]);
    U.n[k] = un;
    U.vn[k] = d * (m * B.vn[k] - ct * (uv * T.vn[k] + th.dv() * un + T.n[k] * u.dv()));
    if (g.tau) U.tn[k] = d * (m * B.tn[k] - ct * (uv * T.tn[k] + th.dtau() * un + T.n[k] * u.dtau()));
  }
  if (g.nn)
    for (int l = 0; l < nc; ++l)
      for (int k = 0; k < nc; ++k) {
        const std::ptrdiff_t kl = k + static_cast<std::ptrdiff_t>(l) * nc;
        U.nn[kl] = d * (m * B.nn[kl] - ct * (uv * T.nn[kl] + T.n[k] * U.n[l] + T.n[l] * U.n[k]));
      }
}

// The dipole sum of dipole_sum() for sets of N amounts (0: the sets' own count).
template <int N>
bool dipole_sum_of(const DerivativeGate& g, const StatisticsFrame& f, const double* n, const DerivativeSet& F) {
  const DerivativeSet W = f.work(W_SUM), u = f.work(U_TERM), Gi = f.work(G_SPECIES);
  const int m = detail::amount_count<N>(F);
  const detail::SetBlocks FB = detail::blocks(F, m), GB = detail::blocks(Gi, m);
  set_zero<N>(F, g);
  for (int i = 1; i <= f.nc; ++i) {
    const double mu_i = dielectric_dipole[static_cast<std::size_t>(i - 1)];
    if (!(n[i - 1] * mu_i > 0)) continue;
    const std::ptrdiff_t p = f.position(i) - 1;
    set_zero<N>(W, g);
    W.value() = mu_i;
    const DerivativeSet th = f.shell_at(f.position(i));
    for (int k = dipole_partner_start[static_cast<std::size_t>(i - 1)];
         k < dipole_partner_start[static_cast<std::size_t>(i)]; ++k) {
      const DipolePartner& q = dipole_partners[static_cast<std::size_t>(k)];
      const double den = 1.0 + th.value() * q.ct;
      if (!(den > 0)) return false;
      neighbour_term<N>(g, q.m, q.ct, 1.0 / den, f.pair(static_cast<std::size_t>(q.pair)), th, u);
      add_scaled<N>(W, u, q.Z, g);
    }
    product<N>(f.cancel_at(f.position(i)), W, Gi, g);
    add_scaled<N>(F, Gi, n[i - 1] * mu_i, g);
    // The explicit factor n_i.
    if (g.n) {
      FB.n[p] += mu_i * Gi.value();
      FB.vn[p] += mu_i * Gi.dv();
      if (g.tau) FB.tn[p] += mu_i * Gi.dtau();
    }
    if (g.nn)
      for (int k = 0; k < m; ++k) {
        FB.nn[p + static_cast<std::ptrdiff_t>(k) * m] += mu_i * GB.n[k];
        FB.nn[k + p * m] += mu_i * GB.n[k];
      }
  }
  return true;
}

// The dipole sum F = sum_i n_i mu_i N_i (mu_i + sum_l Z_il u_il), over the
// partners of the set-up's plan, from the statistics of the frame and in its
// variables. False when a shell denominator 1 + theta_i cos theta_il is not
// positive.
bool dipole_sum(const DerivativeGate& g, const StatisticsFrame& f, const double* n, const DerivativeSet& F) {
  return detail::with_amount_count(f.m, [&](auto N) { return dipole_sum_of<decltype(N)::value>(g, f, n, F); });
}

// The dipole sum in tau, V' and the amounts of all species (F) from the one
// in the reduced variables (f: tau, h in the V' slot, the reduced amounts)
// and the contact factor h in tau, V' and all amounts, by the chain rule of
// F(tau, V', n) = f(tau, h(tau, V', n), n_reduced).
void expand_reduced(const DerivativeGate& g, const DerivativeSet& f, const DerivativeSet& h, const DerivativeSet& F) {
  const int nc = F.nc;
  const double fh = f.dv(), fhh = f.dvdv(), hv = h.dv();
  F.value() = f.value();
  F.dv() = fh * hv;
  F.dvdv() = fhh * hv * hv + fh * h.dvdv();
  const double ht = g.tau ? h.dtau() : 0.0, fth = g.tau ? f.dtaudv() : 0.0;
  if (g.tau) {
    F.dtau() = f.dtau() + fh * ht;
    F.dtaudv() = fth * hv + fhh * ht * hv + fh * h.dtaudv();
  }
  if (g.tautau) F.dtaudtau() = f.dtaudtau() + 2.0 * fth * ht + fhh * ht * ht + fh * h.dtaudtau();
  if (!g.n) return;
  for (int k = 1; k <= nc; ++k) {
    const int p = reduced_position[static_cast<std::size_t>(k - 1)];
    const double hk = h.dn(k);
    F.dn(k) = fh * hk + (p > 0 ? f.dn(p) : 0.0);
    F.dvdn(k) = fhh * hv * hk + fh * h.dvdn(k) + (p > 0 ? f.dvdn(p) * hv : 0.0);
    if (g.tau)
      F.dtaudn(k) = fth * hk + fhh * ht * hk + fh * h.dtaudn(k) + (p > 0 ? f.dtaudn(p) + f.dvdn(p) * ht : 0.0);
  }
  if (!g.nn) return;
  // Symmetric: formed for k <= l, from locals that the stores cannot alias.
  const int m = f.nc;
  const int32_t* __restrict pos = reduced_position.data();
  const double* __restrict hn = h.dn();
  const double* __restrict hnn = h.dndn();
  const double* __restrict fvn = f.dvdn();
  const double* __restrict fnn = f.dndn();
  double* __restrict Fnn = F.dndn();
  for (int l = 0; l < nc; ++l) {
    const int pl = pos[l];
    const double hl = hn[l], fhl = pl > 0 ? fvn[pl - 1] : 0.0;
    const double* fnn_l = pl > 0 ? fnn + static_cast<std::ptrdiff_t>(pl - 1) * m : nullptr;
    for (int k = 0; k <= l; ++k) {
      const int pk = pos[k];
      const double hk = hn[k];
      double v = fhh * hk * hl + fh * hnn[k + static_cast<std::ptrdiff_t>(l) * nc] + fhl * hk;
      if (pk > 0) v += fvn[pk - 1] * hl + (pl > 0 ? fnn_l[pk - 1] : 0.0);
      Fnn[k + static_cast<std::ptrdiff_t>(l) * nc] = Fnn[l + static_cast<std::ptrdiff_t>(k) * nc] = v;
    }
  }
}

// The operations below on a quantity with its V' derivatives skip the set
// storage and the gate tests of the DerivativeSet operations. The volume-only
// statistics, dipole sum and root (root_along_volume) agree with the full
// evaluation's to rounding.
VolumeSeries volume_series(const DerivativeSet& a) { return {a.value(), a.dv(), a.dvdv()}; }

VolumeSeries times(const VolumeSeries& a, const VolumeSeries& b) {
  return {a.v * b.v, a.d * b.v + a.v * b.d, a.dd * b.v + 2.0 * a.d * b.d + a.v * b.dd};
}

void add_times(VolumeSeries& out, const VolumeSeries& a, double s) {
  out.v += s * a.v;
  out.d += s * a.d;
  out.dd += s * a.dd;
}

// The statistics with their V' derivatives alone, into the volume work: the
// pair fraction of each plan species pair, then the shell sums and cancel
// factors (the statistics storage is not written). Each contributing product
// h X_a X_b is formed once for its group pair and the mirror
// (contributing_products).
void volume_statistics(const SaftAssociationVolume& s) {
  std::fill(volume_pair_work.begin(), volume_pair_work.end(), VolumeSeries{});
  for (const int32_t i : volume_species) {
    volume_shell_work[static_cast<std::size_t>(i)] = VolumeSeries{};
    volume_cancel_work[static_cast<std::size_t>(i)] = VolumeSeries{1.0, 0.0, 0.0};
  }
  if (s.sites < 1) return;
  refresh_contributing_products(s);
  // Locals, so that the stores below need not reload them.
  const double h = s.h, h_v = s.h_v, h_vv = s.h_vv;
  const double* X = s.X;
  const double* Xv = s.X_v;
  const double* Xvv = s.X_vv;
  VolumeSeries* P = volume_pair_work.data();
  int formed = 0;  // the site group whose h X_A is in y
  double y = 0.0, y_v = 0.0, y_vv = 0.0;
  for (std::size_t k = 0; k < contributing_product_count; ++k) {
    const ActiveProduct& q = contributing_products[k];
    const std::size_t ea = static_cast<std::size_t>(q.a - 1), eb = static_cast<std::size_t>(q.b - 1);
    if (formed != q.a) {
      // h X_A with its V' derivatives.
      y = h * X[ea];
      y_v = h_v * X[ea] + h * Xv[ea];
      y_vv = h_vv * X[ea] + 2.0 * h_v * Xv[ea] + h * Xvv[ea];
      formed = q.a;
    }
    const double f = y * X[eb], f_v = y_v * X[eb] + y * Xv[eb],
                 f_vv = y_vv * X[eb] + 2.0 * y_v * Xv[eb] + y * Xvv[eb];
    VolumeSeries& A = P[q.pair];
    A.v += q.c * f;
    A.d += q.c * f_v;
    A.dd += q.c * f_vv;
    if (q.mirror_pair < 0) continue;
    VolumeSeries& B = P[q.mirror_pair];
    B.v += q.mirror_c * f;
    B.d += q.mirror_c * f_v;
    B.dd += q.mirror_c * f_vv;
  }
  for (std::size_t k = 0; k < hb_species_pairs.size(); ++k) {
    const BondedSpeciesPair& q = hb_species_pairs[k];
    if (q.type == frame::NOSHELL) continue;
    const std::size_t i = static_cast<std::size_t>(q.i - 1);
    if (q.type == frame::CANCEL)
      add_times(volume_cancel_work[i], P[k], -1.0);
    else
      add_times(volume_shell_work[i], P[k], 1.0);
  }
}

// The dipole sum of dipole_sum() with its V' derivatives alone, from the
// statistics of volume_statistics(). False as there.
bool dipole_sum_volume(const SaftAssociationVolume& s, const double* n, VolumeSeries& F) {
  volume_statistics(s);
  F = VolumeSeries{};
  for (const int32_t i : dipolar_species) {
    const double mu_i = dielectric_dipole[static_cast<std::size_t>(i - 1)];
    if (!(n[i - 1] * mu_i > 0)) continue;
    VolumeSeries W{mu_i, 0.0, 0.0};
    const VolumeSeries th = volume_shell_work[static_cast<std::size_t>(i - 1)];
    for (int k = dipole_partner_start[static_cast<std::size_t>(i - 1)];
         k < dipole_partner_start[static_cast<std::size_t>(i)]; ++k) {
      const DipolePartner& q = dipole_partners[static_cast<std::size_t>(k)];
      const double den = 1.0 + th.v * q.ct;
      if (!(den > 0)) return false;
      const double d = 1.0 / den;
      const VolumeSeries& P = volume_pair_work[static_cast<std::size_t>(q.pair)];
      VolumeSeries u;
      u.v = d * q.m * P.v;
      u.d = d * (q.m * P.d - q.ct * u.v * th.d);
      u.dd = d * (q.m * P.dd - q.ct * (u.v * th.dd + 2.0 * th.d * u.d));
      add_times(W, u, q.Z);
    }
    add_times(F, times(volume_cancel_work[static_cast<std::size_t>(i - 1)], W), n[i - 1] * mu_i);
  }
  return true;
}

// The Kirkwood-Froehlich root eps(x, y, g) as a function of x = eps_inf,
// y = the dipole sum F and g = the prefactor G, with its partial derivatives
// to second order: every derivative of eps then follows from those of x, y
// and g by the chain rule, in one pass over the derivative sets.
//   w = (x + 2)/3, H = g w^2, I = x + H y, J = sqrt(I^2 + 8 x^2), eps = (I + J)/4
struct RootPartials {
  double v, x, y, g, xx, xy, xg, yy, yg, gg;
  // sum over a, b of eps_ab p_a q_b for the first-derivative triples p and q.
  double second(double px, double py, double pg, double qx, double qy, double qg) const {
    return xx * px * qx + xy * (px * qy + py * qx) + xg * (px * qg + pg * qx) + yy * py * qy +
           yg * (py * qg + pg * qy) + gg * pg * qg;
  }
};

RootPartials root_partials(double x, double y, double g) {
  constexpr double third = 1.0 / 3.0;
  const double w = (x + 2.0) * third;
  const double H = g * w * w, Hx = 2.0 * third * g * w, Hg = w * w, Hxx = 2.0 * third * third * g,
               Hxg = 2.0 * third * w;
  const double I = x + H * y;
  const double Ix = 1.0 + Hx * y, Iy = H, Ig = Hg * y;
  const double Ixx = Hxx * y, Ixy = Hx, Ixg = Hxg * y, Iyg = Hg;  // I_yy = I_gg = 0
  const double J = std::sqrt(I * I + 8.0 * x * x), iJ = 1.0 / J;
  const double Jx = (I * Ix + 8.0 * x) * iJ, Jy = I * Iy * iJ, Jg = I * Ig * iJ;
  RootPartials r;
  r.v = 0.25 * (I + J);
  r.x = 0.25 * (Ix + Jx);
  r.y = 0.25 * (Iy + Jy);
  r.g = 0.25 * (Ig + Jg);
  r.xx = 0.25 * (Ixx + (Ix * Ix + I * Ixx + 8.0 - Jx * Jx) * iJ);
  r.xy = 0.25 * (Ixy + (Ix * Iy + I * Ixy - Jx * Jy) * iJ);
  r.xg = 0.25 * (Ixg + (Ix * Ig + I * Ixg - Jx * Jg) * iJ);
  r.yy = 0.25 * (Iy * Iy - Jy * Jy) * iJ;
  r.yg = 0.25 * (Iyg + (Iy * Ig + I * Iyg - Jy * Jg) * iJ);
  r.gg = 0.25 * (Ig * Ig - Jg * Jg) * iJ;
  return r;
}

// The prefactor G = c tau/V' with its V' derivatives (it is linear in tau).
VolumeSeries prefactor_volume(double T, double Vs) {
  const double iv = 1.0 / Vs;
  VolumeSeries G;
  G.v = KF_PREFACTOR * iv / T;
  G.d = -G.v * iv;
  G.dd = 2.0 * G.v * iv * iv;
  return G;
}

// The root with its V' derivatives from those of eps_inf, F and G, through
// the partials of the root (the full evaluation, which needs them for the
// other derivatives as well).
VolumeSeries root_volume(const RootPartials& r, const VolumeSeries& e, const VolumeSeries& F, const VolumeSeries& G) {
  VolumeSeries eps;
  eps.v = r.v;
  eps.d = r.x * e.d + r.y * F.d + r.g * G.d;
  eps.dd = r.x * e.dd + r.y * F.dd + r.g * G.dd + r.second(e.d, F.d, G.d, e.d, F.d, G.d);
  return eps;
}

// The root along V' alone, from the V' series of x = eps_inf, y = F and g = G
// carried through w, H, I and J directly (the density search needs no other
// partial of the root). The value is formed as in root_partials.
VolumeSeries root_along_volume(const VolumeSeries& x, const VolumeSeries& y, const VolumeSeries& g) {
  constexpr double third = 1.0 / 3.0;
  const double w = (x.v + 2.0) * third, w1 = x.d * third, w2 = x.dd * third;
  const double H = g.v * w * w;
  const double H1 = g.d * w * w + 2.0 * g.v * w * w1;
  const double H2 = g.dd * w * w + 4.0 * g.d * w * w1 + 2.0 * g.v * (w1 * w1 + w * w2);
  const double I = x.v + H * y.v;
  const double I1 = x.d + H1 * y.v + H * y.d;
  const double I2 = x.dd + H2 * y.v + 2.0 * H1 * y.d + H * y.dd;
  const double J = std::sqrt(I * I + 8.0 * x.v * x.v), iJ = 1.0 / J;
  const double J1 = (I * I1 + 8.0 * x.v * x.d) * iJ;
  const double J2 = (I1 * I1 + I * I2 + 8.0 * (x.d * x.d + x.v * x.dd) - J1 * J1) * iJ;
  return {0.25 * (I + J), 0.25 * (I1 + J1), 0.25 * (I2 + J2)};
}

// Every member of the permittivity set and of eps_inf_set NaN: the state is
// outside the model.
DerivativeSet outside_model(const DerivativeSet& eps, const DerivativeSet& e) {
  fill_nan(eps);
  fill_nan(e);
  saft_static_permittivity = saft_squared_refractive_index = std::numeric_limits<double>::quiet_NaN();
  return eps;
}

// For a species count the storage is not sized for (below 1 or above the
// set-up's), nothing is written there: the result is a view of six NaN
// scalars (value, tau and V' derivatives) and no composition derivatives.
bool count_outside_storage(int nc) { return nc < 1 || nc > dielectric_size; }

DerivativeSet no_storage_result() {
  static double nan_scalars[6];
  std::fill_n(nan_scalars, 6, std::numeric_limits<double>::quiet_NaN());
  saft_static_permittivity = saft_squared_refractive_index = std::numeric_limits<double>::quiet_NaN();
  return DerivativeSet{nan_scalars, 0};
}

// Sets the six scalars of a: the value and V' derivatives of v, 0 in tau.
void store_volume_scalars(const DerivativeSet& a, const VolumeSeries& v) {
  a.value() = v.v;
  a.dv() = v.d;
  a.dvdv() = v.dd;
  a.dtau() = a.dtaudv() = a.dtaudtau() = 0.0;
}

}  // namespace

// Statistics and dipole sum on scalars, no set storage.
DerivativeSet saft_permittivity_volume(const SaftAssociationVolume& s, double T, double Vs, int nc, const double* n) {
  if (count_outside_storage(nc)) return no_storage_result();
  const DerivativeSet eps = work_set(EPS, nc);
  const DerivativeSet e = eps_inf_set(nc);
  const double S = polarizability_sum(nc, n);
  VolumeSeries Fv;
  // Without the plan of this species count nothing can be evaluated.
  if (nc != dielectric_plan_species || !(Vs > S) || !dipole_sum_volume(s, n, Fv)) return outside_model(eps, e);
  const VolumeSeries ev = eps_inf_volume(Vs, S);
  const VolumeSeries Gv = prefactor_volume(T, Vs);
  const VolumeSeries rv = root_along_volume(ev, Fv, Gv);
  store_volume_scalars(e, ev);
  store_volume_scalars(eps, rv);
  saft_static_permittivity = eps.value();
  saft_squared_refractive_index = e.value();
  return eps;
}

bool saft_permittivity_reduced(const DerivativeGate& g, int nc, int site_groups, double h_v) {
  return g.n && nc == dielectric_plan_species && site_groups > 0 &&
         static_cast<int>(reduced_species_list.size()) < nc && h_v < 0;
}

DerivativeSet saft_permittivity(const DerivativeGate& g, const SaftAssociation& s, double T, double Vs, int nc,
                                const double* n) {
  if (!g.n && !g.nn && !g.tau && !g.tautau) return saft_permittivity_volume(s, T, Vs, nc, n);
  if (count_outside_storage(nc)) return no_storage_result();
  const DerivativeSet eps = work_set(EPS, nc);
  const DerivativeSet e = eps_inf_set(nc);
  // Without the plan of this species count nothing can be evaluated.
  if (nc != dielectric_plan_species) return outside_model(eps, e);
  const double S = polarizability_sum(nc, n);
  if (!(Vs > S)) return outside_model(eps, e);
  clausius_mossotti(g, nc, Vs, S, e);

  // With composition derivatives the statistics and the dipole sum are formed
  // in the reduced variables when that leaves fewer amounts (species that act
  // through h alone) and h has a V' derivative to carry them back.
  const DerivativeSet F = work_set(F_SUM, nc);
  if (saft_permittivity_reduced(g, nc, s.sites, s.h_v)) {
    const StatisticsFrame f = StatisticsFrame::reduced_variables(nc);
    const DerivativeSet Fr = f.work(F_SUM);
    hbond_statistics(g, s, f, n);
    if (!dipole_sum(g, f, n, Fr)) return outside_model(eps, e);
    const DerivativeSet h = work_set(0, nc);
    contact_factor_set(g, s, h);
    expand_reduced(g, Fr, h, F);
  } else {
    const StatisticsFrame f = StatisticsFrame::full(nc);
    hbond_statistics(g, s, f, n);
    if (!dipole_sum(g, f, n, F)) return outside_model(eps, e);
  }
  const VolumeSeries ev = volume_series(e), Gv = prefactor_volume(T, Vs);
  const VolumeSeries Fs = volume_series(F);
  const RootPartials r = root_partials(ev.v, Fs.v, Gv.v);
  const VolumeSeries rv = root_volume(r, ev, Fs, Gv);
  // Every member the gate asks for is written below; the tau scalars are
  // zero without tau derivatives.
  eps.dtau() = eps.dtaudv() = eps.dtaudtau() = 0.0;
  eps.value() = rv.v;
  eps.dv() = rv.d;
  eps.dvdv() = rv.dd;
  saft_static_permittivity = eps.value();
  saft_squared_refractive_index = e.value();

  // The rest of the chain rule. G has no composition dependence; its tau
  // derivatives: G_tau = c/V', G_tau,tau = 0, G_tau,V' = -c/V'^2.
  const double iv = 1.0 / Vs;
  const double G_t = KF_PREFACTOR * iv, G_tv = -KF_PREFACTOR * iv * iv;
  const double e_t = e.dtau(), F_t = F.dtau();
  if (g.tau) {
    eps.dtau() = r.x * e_t + r.y * F_t + r.g * G_t;
    eps.dtaudv() =
        r.x * e.dtaudv() + r.y * F.dtaudv() + r.g * G_tv + r.second(e_t, F_t, G_t, ev.d, Fs.d, Gv.d);
  }
  if (g.tautau) eps.dtaudtau() = r.x * e.dtaudtau() + r.y * F.dtaudtau() + r.second(e_t, F_t, G_t, e_t, F_t, G_t);
  if (!g.n) return eps;
  // A composition direction has no G part: its second-order terms with a
  // direction p are x_k (H p)_x + y_k (H p)_y, H the Hessian of the root.
  const double vx = r.xx * ev.d + r.xy * Fs.d + r.xg * Gv.d, vy = r.xy * ev.d + r.yy * Fs.d + r.yg * Gv.d;
  const double tx = r.xx * e_t + r.xy * F_t + r.xg * G_t, ty = r.xy * e_t + r.yy * F_t + r.yg * G_t;
  // From locals that the stores cannot alias (eps, e and F are distinct sets).
  const double rx = r.x, ry = r.y;
  const double* __restrict xn = e.dn();
  const double* __restrict yn = F.dn();
  for (int k = 0; k < nc; ++k) {
    const double xk = xn[k], yk = yn[k];
    eps.dn()[k] = rx * xk + ry * yk;
    eps.dvdn()[k] = rx * e.dvdn()[k] + ry * F.dvdn()[k] + xk * vx + yk * vy;
    if (g.tau) eps.dtaudn()[k] = rx * e.dtaudn()[k] + ry * F.dtaudn()[k] + xk * tx + yk * ty;
  }
  if (g.nn) {
    const double rxx = r.xx, rxy = r.xy, ryy = r.yy;
    const double* __restrict xnn = e.dndn();
    const double* __restrict ynn = F.dndn();
    double* __restrict out = eps.dndn();
    for (int l = 0; l < nc; ++l) {
      const double xl = xn[l], yl = yn[l];
      const double hx = rxx * xl + rxy * yl, hy = rxy * xl + ryy * yl;
      for (int k = 0; k <= l; ++k) {
        const std::ptrdiff_t kl = k + static_cast<std::ptrdiff_t>(l) * nc;
        out[kl] = out[l + static_cast<std::ptrdiff_t>(k) * nc] = rx * xnn[kl] + ry * ynn[kl] + xn[k] * hx + yn[k] * hy;
      }
    }
  }
  return eps;
}

void permittivity_mixture(const SaftAssociation& assoc, int /*i1*/, int /*i2*/, int nc, double T, double Vs,
                          const double* n, double& eps, double& eps_v, double& eps_t, double* eps_n, double& eps_vv,
                          double& eps_tv, double& eps_tt, double* eps_vn, double* eps_tn, double* eps_nn) {
  const DerivativeSet s = saft_permittivity(FULL_GATE, assoc, T, Vs, nc, n);
  if (s.nc != nc) {
    // No storage for this count: NaN throughout, in the caller's arrays alone.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    eps = eps_v = eps_t = eps_vv = eps_tv = eps_tt = nan;
    const std::ptrdiff_t m = nc > 0 ? nc : 0;
    std::fill_n(eps_n, m, nan);
    std::fill_n(eps_vn, m, nan);
    std::fill_n(eps_tn, m, nan);
    std::fill_n(eps_nn, m * m, nan);
    return;
  }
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

void permittivity_if_enabled(const SaftAssociation& assoc, int i1, int i2, double T, double Vs, int nc, const double* n,
                             double& eps, double& eps_t, double& eps_v, double* eps_n, double& eps_tt, double& eps_tv,
                             double* eps_tn, double& eps_vv, double* eps_vn, double* eps_nn) {
  if (saft_permittivity_switch == 0) {
    eps = 0.0;
    return;
  }
  permittivity_mixture(assoc, i1, i2, nc, T, Vs, n, eps, eps_v, eps_t, eps_n, eps_vv, eps_tv, eps_tt, eps_vn, eps_tn,
                       eps_nn);
}

void permittivity_wrapper(const SaftAssociation& assoc, int nc, double T, double Vs, const double* n, double& eps,
                          double& eps_inf) {
  if (saft_permittivity_switch != 0)
    eps = saft_permittivity(FULL_GATE, assoc, T, Vs, nc, n).value();
  else
    eps = 0.0;
  eps_inf = saft_squared_refractive_index;
}

}  // namespace valdrin::permittivity
