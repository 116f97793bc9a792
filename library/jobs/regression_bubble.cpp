#include "regression_bubble.hpp"

#include <array>
#include <cmath>
#include <cstdio>

#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/text_channels.hpp"

namespace valdrin::jobs {

namespace {

struct Phase {
  std::array<double, 2> lnphi{}, dP{}, dT{};
  std::array<double, 4> dn{};
  std::array<double, frame::AUX_SIZE> aux{};
  double Z = 0;
  int32_t retroot = 0;
};

void evaluate(Phase& ph, int jobtype, int reqph, double T, double P, const double* n) {
  frame::eos_fugacity(jobtype, reqph, 2, T, P, n, ph.retroot, ph.Z, ph.lnphi.data(), ph.dn.data(), ph.dT.data(),
                      ph.dP.data(), ph.aux.data());
}

// u_i = x_i phi^L_i / phi^V_i, the new vapour y = u / S; S = u_1 + u_2.
double new_vapour(const Phase& l, const Phase& v, const double* x, double* y, std::array<double, 2>& u) {
  for (int i = 0; i < 2; ++i) u[static_cast<size_t>(i)] = x[i] * std::exp(l.lnphi[static_cast<size_t>(i)] - v.lnphi[static_cast<size_t>(i)]);
  const double S = u[0] + u[1];
  y[0] = u[0] / S;
  y[1] = u[1] / S;
  return S;
}

bool trivial(const double* x, const double* y, const Phase& l, const Phase& v, bool need_x) {
  const bool x_inside = !need_x || (x[0] > 1e-10 && x[1] > 1e-10);
  if (x_inside && std::abs(y[0] - x[0]) < 1e-10 && std::abs(y[1] - x[1]) < 1e-10) return true;
  return x_inside && (y[0] < 1e-6 || y[1] < 1e-6) && l.retroot * v.retroot < 0;
}

// A bubble point that did not converge, on the diagnosis file while it is
// on (the regression's report says which of its points failed).
void divergence(const char* what, double T, double P, const double* x, int passes) {
  if (frame::diagnosis_flag < 1) return;
  char text[200];
  std::snprintf(text, sizeof text, "DIVERGENCE ! %s: no convergence in %d passes at T = %.6g K, P = %.6g bar, x1 = %.6g",
                what, passes, T, P, x[0]);
  frame::diagnose(text);
}

}  // namespace

void regression_bubble_pressure(double T, double& P, const double* x, double* y, int jobtype, int32_t& status) {
  Phase l, v;
  std::array<double, 2> u{};
  for (int pass = 1; pass <= 950; ++pass) {
    evaluate(l, jobtype, 1, T, P, x);
    evaluate(v, jobtype, -1, T, P, y);
    if (l.retroot == 0 || v.retroot == 0) {
      status = BUBBLE_NO_ROOT;
      return;
    }
    const double S = new_vapour(l, v, x, y, u);
    if (trivial(x, y, l, v, true)) {
      status = BUBBLE_TRIVIAL;
      return;
    }
    const double dS = u[0] * (l.dP[0] - v.dP[0]) + u[1] * (l.dP[1] - v.dP[1]);
    double dP = -(S - 1.0) / dS;
    if (!std::isfinite(dP)) {
      status = BUBBLE_NO_ROOT;
      return;
    }
    dP = std::max(-0.25 * P, std::min(0.25 * P, dP));
    P += dP;
    if (std::abs(dP) < 1e-7) {
      status = BUBBLE_OK;
      return;
    }
  }
  divergence("regression bubble pressure", T, P, x, 950);
  status = BUBBLE_NOT_CONVERGED;
}

void regression_bubble_temperature(double& T, double P, const double* x, double* y, int jobtype, int32_t& status) {
  Phase l, v;
  std::array<double, 2> u{};
  double e = 1.0;
  double s_prev = y[0] + y[1] - 1.0;
  for (int pass = 1;; ++pass) {
    if (pass > 1000) {
      divergence("regression bubble temperature", T, P, x, 1000);
      if (status == BUBBLE_NOT_CONVERGED) return;
      status = BUBBLE_NOT_CONVERGED;
      pass -= 10;
    }
    if (e < 0.001) return;
    evaluate(l, jobtype, 1, T, P, x);
    double s = 0.0;
    for (int k = 1;; ++k) {
      evaluate(v, jobtype, -1, T, P, y);
      s = new_vapour(l, v, x, y, u) - 1.0;
      if (std::abs(s_prev - s) <= 1e-4 || k >= 102) break;
      s_prev = s;
    }
    s_prev = s;
    if (l.retroot == 0 || v.retroot == 0 || !std::isfinite(s)) {
      status = BUBBLE_NO_ROOT;
      return;
    }
    if (trivial(x, y, l, v, false)) {
      status = BUBBLE_TRIVIAL;
      return;
    }
    e = std::abs(s);
    if (s < 0.0)
      T = 1.0001 * T + (s < -0.04 ? 1.0 : 0.0);
    else if (s > 0.0)
      T = 0.9999 * T - (s > 0.04 ? 1.0 : 0.0);
  }
}

namespace {

// One list solver for both kinds: solved(i) is P (bubble pressures) or T.
template <class Solve>
void bubble_list(int npts, const double* fixed, int incf, double* x1, int incx, double* solved, int incs, double* y1,
                 int incy, double first_start, double x_max, int32_t& status, int32_t* point_status, Solve solve) {
  status = BUBBLE_OK;
  if (npts <= 0) return;
  double x[2], y[2] = {1e-15, 1.0};
  double value = first_start;
  for (int i = 0; i < npts; ++i) {
    double& xi = x1[static_cast<std::ptrdiff_t>(i) * incx];
    double& si = solved[static_cast<std::ptrdiff_t>(i) * incs];
    double& yi = y1[static_cast<std::ptrdiff_t>(i) * incy];
    if (si > 0.0) value = si;
    xi = std::max(1e-6, std::min(x_max, xi));
    x[0] = xi, x[1] = 1.0 - xi;
    if (yi > 0.0 && yi < 0.99999) y[0] = yi, y[1] = 1.0 - yi;
    status = BUBBLE_OK;
    solve(fixed[static_cast<std::ptrdiff_t>(i) * incf], value, x, y, status);
    si = value;
    yi = y[0];
    if (point_status) point_status[i] = status;
  }
}

}  // namespace

void regression_bubble_pressures(int npts, const double* T, int incT, double* x1, int incx, double* P, int incP,
                                 double* y1, int incy, int32_t& status, int32_t* point_status) {
  bubble_list(npts, T, incT, x1, incx, P, incP, y1, incy, 0.05, 0.99999, status, point_status,
              [](double t, double& p, const double* x, double* y, int32_t& st) {
                regression_bubble_pressure(t, p, x, y, 3, st);
              });
}

void regression_bubble_temperatures(int npts, const double* P, int incP, double* x1, int incx, double* T, int incT,
                                    double* y1, int incy, int32_t& status, int32_t* point_status) {
  bubble_list(npts, P, incP, x1, incx, T, incT, y1, incy, 400.0, 0.999999, status, point_status,
              [](double p, double& t, const double* x, double* y, int32_t& st) {
                regression_bubble_temperature(t, p, x, y, 4, st);
              });
}

}  // namespace valdrin::jobs
