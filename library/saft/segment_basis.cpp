/*
 * Turns segment parameters and a state (T, n, V') into the packing fraction eta and its
 * derivatives. The temperature stage fills m d^k per species, the composition stage sums these
 * into zeta_k, and the density stage scales zeta_3 by 1/V'. Each stage reads what the one before
 * left in the shared state, so rerunning one leaves the later results stale until they are rerun
 * too.
 */
#include "segment_basis.hpp"

#include <algorithm>
#include <cmath>

#include "frame/frame_state.hpp"

namespace valdrin::saft {

namespace {

// Expects a = 1/V' and a2 = a^2. As eta = zeta_3/V', its volume derivatives follow in closed form:
// zeta_3 = 0.8 and V' = 2 give eta = 0.4, eta_v = -0.2 and eta_vv = 0.2. The divisions are
// unguarded, so eta must not be 0, 1 or 2.
void fill_density_terms(DerivativeOrders orders, int nc, double a, double a2) {
  DensityTerms& d = saft_density_terms;
  const double eta = saft_zeta[3] * a;
  d.eta = eta;
  d.inv_eta[0] = 1.0;
  const double ie = 1.0 / eta;
  for (int k = 1; k <= 5; ++k) d.inv_eta[k] = d.inv_eta[k - 1] * ie;
  const double f = 1.0 / (1.0 - eta);
  d.f[0] = 1.0;
  for (int k = 1; k <= 6; ++k) d.f[k] = d.f[k - 1] * f;
  const double h = 1.0 / (2.0 - eta);
  d.h[0] = 1.0;
  for (int k = 1; k <= 5; ++k) d.h[k] = d.h[k - 1] * h;
  d.eta_v = -eta * a;
  d.eta_vv = 2.0 * eta * a2;
  for (int i = 0; i < nc; ++i) {
    const double mu3 = segment_md_powers[i][3];
    saft_eta_dn[i] = mu3 * a;
    saft_eta_dn_dv[i] = -mu3 * a2;
  }
  // At temperature order 0 the beta fields keep the values of an earlier call.
  if (orders.temperature_order > 0) {
    d.eta_b = a * saft_zeta_db[3];
    d.eta_bb = a * saft_zeta_dbb[3];
    d.eta_bv = -a2 * saft_zeta_db[3];
    for (int i = 0; i < nc; ++i) saft_eta_dn_db[i] = a * segment_md_powers_db[i][3];
  }
}

}  // namespace

// Growth zeroes the arrays, so parameters and stage results must be filled again afterwards.
void segment_alloc(int nc) {
  if (segment_capacity >= nc) return;
  grow(segment_m, nc);
  grow(segment_sigma, nc);
  grow(segment_eps, nc);
  grow(segment_sigma_scaled, nc);
  grow(segment_d, nc);
  grow(segment_md_powers, nc);
  grow(segment_md_powers_db, nc);
  grow(segment_md_powers_dbb, nc);
  grow(saft_eta_dn, nc);
  grow(saft_eta_dn_dv, nc);
  grow(saft_eta_dn_db, nc);
  grow(hard_chain_work, 6 * nc);
  segment_capacity = nc;
}

void segment_setup(int nc) {
  segment_alloc(nc);
  // New parameters change the diameters even at an unchanged T, so the stored stage must not be
  // reused.
  last_temperature = 0.0;
  for (int i = 1; i <= nc; ++i) {
    const frame::ComponentRecord& r = frame::component(i);
    segment_m[i - 1] = r.seg_m;
    segment_sigma[i - 1] = r.seg_sigma;
    segment_eps[i - 1] = r.seg_eps;
    segment_sigma_scaled[i - 1] = r.seg_sigma * SIGMA_SCALE;
  }
}

void segment_dealloc() {
  for (auto* v : {&segment_m, &segment_sigma, &segment_eps, &segment_sigma_scaled, &segment_d, &saft_eta_dn,
                  &saft_eta_dn_dv, &saft_eta_dn_db, &hard_chain_work}) {
    v->clear();
    v->shrink_to_fit();
  }
  for (auto* v : {&segment_md_powers, &segment_md_powers_db, &segment_md_powers_dbb}) {
    v->clear();
    v->shrink_to_fit();
  }
  // Without this, the next segment_alloc could return early and leave the arrays empty.
  segment_capacity = 0;
}

// The stage is kept only for the very temperature it was made at: kept for
// a temperature close to it, an evaluation would depend on the temperature
// of the evaluation before it.
bool temperature_changed(double T) { return !(T == last_temperature || T < 0.1); }

void segment_temperature_terms(int nc, double T) {
  last_temperature = T;
  const double beta = 1.0 / T;
  saft_inverse_temperature = beta;
  for (int i = 0; i < nc; ++i) {
    const double m = segment_m[i];
    const double e = segment_eps[i];
    const double s = segment_sigma_scaled[i];
    const double x = 0.12 * std::exp(-3.0 * e * beta);
    const double d = s * (1.0 - x);
    // x falls with beta as dx/dbeta = -3 e x, so each further derivative of d is the previous one
    // times -3 e.
    const double d1 = 3.0 * e * s * x;
    const double d2 = -3.0 * e * d1;
    segment_d[i] = d;
    segment_md_powers[i] = {m, m * d, m * d * d, m * d * d * d};
    segment_md_powers_db[i] = {d1, m * d1, 2.0 * m * d * d1, 3.0 * m * d * d * d1};
    segment_md_powers_dbb[i] = {d2, m * d2, 2.0 * m * (d * d2 + d1 * d1), 3.0 * m * d * (2.0 * d1 * d1 + d * d2)};
  }
}

void segment_composition_sums(int nc, const double* n) {
  double total = 0.0;
  std::array<double, 4> z{}, zb{}, zbb{};
  for (int i = 0; i < nc; ++i) {
    const double ni = n[i];
    total += ni;
    for (int k = 0; k < 4; ++k) z[k] += ni * segment_md_powers[i][k];
    // Starts at 1 because element 0 of the derivative rows holds a diameter derivative, while
    // zeta_0 does not depend on beta.
    for (int k = 1; k < 4; ++k) {
      zb[k] += ni * segment_md_powers_db[i][k];
      zbb[k] += ni * segment_md_powers_dbb[i][k];
    }
  }
  saft_total_moles = total;
  saft_inverse_total_moles = 1.0 / total;
  saft_zeta = z;
  saft_zeta_db = zb;
  saft_zeta_dbb = zbb;
  // Amounts need not sum to 1: n = {1, 3} with m = {1, 2} gives 7/4 = 1.75. The total must be
  // nonzero.
  saft_mean_segment_number = z[0] / total;
  saft_inverse_mean_segment_number = 1.0 / saft_mean_segment_number;
}

void packing_fraction_terms(DerivativeOrders orders, int nc, double Vs) {
  DensityTerms& d = saft_density_terms;
  const double a = 1.0 / Vs;
  d.inv_volume[0] = 1.0;
  for (int k = 1; k <= 4; ++k) d.inv_volume[k] = d.inv_volume[k - 1] * a;
  fill_density_terms(orders, nc, a, d.inv_volume[2]);
}

// Reuses the stored volume powers, which fill_density_terms leaves untouched, so
// packing_fraction_terms must have run before.
void packing_fraction_refresh(DerivativeOrders orders, int nc) {
  const DensityTerms& d = saft_density_terms;
  fill_density_terms(orders, nc, d.inv_volume[1], d.inv_volume[2]);
}

}  // namespace valdrin::saft
