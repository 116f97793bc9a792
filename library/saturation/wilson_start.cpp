#include "wilson_start.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "saturation_codes.hpp"
#include "saturation_options.hpp"

namespace valdrin::saturation {

namespace {

double at(const std::vector<double>& v, int i) {
  return (i >= 1 && static_cast<size_t>(i) <= v.size()) ? v[static_cast<size_t>(i - 1)] : 0.0;
}

// exp(5.373 (1 + omega)(1 - tc/T)) pc: the Wilson K-factor at 1 bar.
double wilson_k_at_one_bar(int i, double T) {
  double tc, pc, omega;
  wilson_critical_data(i, tc, pc, omega);
  return pc * std::exp(WILSON_CONSTANT * (1.0 + omega) * (1.0 - tc / T));
}

}  // namespace

void wilson_critical_data(int i, double& tc, double& pc, double& omega) {
  // The data are the species'; a user component of a user-level model has
  // those of the one species it is, and a salt none.
  const int s = frame::component_species(i);
  tc = at(frame::critical_temperatures, s);
  pc = at(frame::critical_pressures, s);
  omega = at(frame::acentric_factors, s);
}

void wilson_k_factors(int nc, double T, double P, double* K, int& status, double* dKdT, double* dKdu, bool dew) {
  for (int i = 1; i <= nc; ++i) {
    double tc, pc, omega;
    wilson_critical_data(i, tc, pc, omega);
    const double a = WILSON_CONSTANT * (1.0 + omega);
    const double k = (pc / P) * std::exp(a * (1.0 - tc / T));
    if (!dew) {
      K[i - 1] = k;
      if (dKdT) dKdT[i - 1] = a * tc * k / (T * T);
      if (dKdu) dKdu[i - 1] = -a * tc * k;
    } else {
      K[i - 1] = 1.0 / k;
      if (dKdT) dKdT[i - 1] = -a * tc / (k * T * T);
      if (dKdu) dKdu[i - 1] = a * tc / k;
    }
  }
  status = SATURATION_OK;
}

double wilson_mixture_temperature(int nc, double P, const double* z) {
  double S = 0.0, tcm = 0.0, pcm = 0.0, wm = 0.0, A = 0.0;
  for (int i = 1; i <= nc; ++i) {
    double tc, pc, omega;
    wilson_critical_data(i, tc, pc, omega);
    const double zi = z[i - 1];
    S += zi;
    tcm += zi * tc;
    pcm += zi * pc;
    wm += zi * omega;
    A += zi * tc * (1.0 + omega);
  }
  tcm /= S;
  pcm /= S;
  wm /= S;
  A /= S;
  const double B = tcm * (1.0 + wm);
  return WILSON_CONSTANT * std::max(A, B) / (WILSON_CONSTANT * (1.0 + wm) + std::log(pcm / P));
}

void wilson_start_temperature(int nc, double& T, double P, const double* z, int& status, bool dew) {
  const double T0 = wilson_mixture_temperature(nc, P, z);
  if (!(T0 >= 0.001 && T0 <= 1e6)) {  // also a non-positive denominator (negative or infinite T0) or NaN
    T = T0;
    status = SATURATION_NOT_FOUND;
    return;
  }
  double S = 0.0;
  for (int i = 0; i < nc; ++i) S += z[i];
  double lo = 0.001, hi = 1e6;
  T = T0;
  double u = 1.0 / T0;
  double Tn = T0;
  reserve_saturation_work(nc);
  double* f = saturation_work.wil_k.data();
  double* fu = saturation_work.wil_dkdu.data();
  for (int it = 1; it <= 50; ++it) {
    // f_i = K_i (bubble) or 1/K_i (dew) and its derivative in u = 1/T.
    int k_status = 0;
    wilson_k_factors(nc, T, P, f, k_status, nullptr, fu, dew);
    double F = -S, G = 0.0;
    for (int i = 0; i < nc; ++i) {
      if (!(z[i] > 0.0)) continue;  // 1/K of a component without critical data is infinite
      F += z[i] * f[i];
      G += z[i] * fu[i];
    }
    double un = u - F / G;
    Tn = 1.0 / un;
    const double dT = Tn - T;
    if (std::fabs(dT) < 0.001 || std::fabs(F) < 1e-5) {
      T = Tn;
      status = SATURATION_OK;
      return;
    }
    if (dT < 0.0)
      hi = T;
    else
      lo = T;
    // A step out of the bracket, or one that is not a number, is bisected.
    if (!(Tn >= lo && Tn <= hi)) {
      Tn = 0.5 * (lo + hi);
      un = 1.0 / Tn;
    }
    T = Tn;
    u = un;
  }
  T = Tn;
  status = SATURATION_OK;
}

double wilson_start_pressure(int nc, double T, const double* z, bool dew) {
  double sz = 0.0, s = 0.0;
  for (int i = 1; i <= nc; ++i) {
    sz += z[i - 1];
    if (!(z[i - 1] > 0.0)) continue;
    const double k = wilson_k_at_one_bar(i, T);
    s += dew ? z[i - 1] / k : z[i - 1] * k;
  }
  return dew ? sz / s : s / sz;
}

void incipient_composition(int nc, const double* z, const double* lnK, double* w, bool dew) {
  for (int i = 0; i < nc; ++i) w[i] = lnK[i] < -200.0 ? 1e-100 : z[i] * std::exp(dew ? -lnK[i] : lnK[i]);
}

}  // namespace valdrin::saturation
