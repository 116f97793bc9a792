#include "regression_bubble.hpp"

#include <array>
#include <cmath>
#include <cstdio>

#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/text_channels.hpp"

namespace valdrin::jobs {

namespace {

// A bubble pressure has converged when the pressure's distance to its limit
// is below PRESSURE_TOLERANCE times P and the sum of K_i x_i of the last
// pass is 1 within SUM_TOLERANCE. Where the point is reported (its vapour
// and its deviation from a measured pressure, printed to six decimals in
// percent), the pressure is taken to REPORTED_PRESSURE_TOLERANCE and the
// vapour's distance to its limit to VAPOUR_TOLERANCE in y1.
constexpr double PRESSURE_TOLERANCE = 1e-8;
constexpr double SUM_TOLERANCE = 1e-8;
constexpr double REPORTED_PRESSURE_TOLERANCE = 1e-11;
constexpr double VAPOUR_TOLERANCE = 1e-9;
// Two phases whose largest |ln K| and relative difference of Z are both
// below this are one phase: the trivial solution.
constexpr double SAME_PHASE = 1e-5;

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

// What the iteration converged to, from its last evaluation (the liquid l
// of x, the vapour v of y): a bubble point when the liquid is on its liquid
// root and the vapour is a phase of its own, less dense than the liquid;
// BUBBLE_NO_LIQUID when the liquid request found only a vapour root (the
// sum of K_i x_i is then about 1 with the vapour equal to the liquid);
// BUBBLE_TRIVIAL when the vapour is the liquid, or the denser of the two.
int32_t point_kind(const Phase& l, const Phase& v, const double* x, const double* y) {
  if (l.retroot != 1) return BUBBLE_NO_LIQUID;
  double lnK = 0.0;
  for (int i = 0; i < 2; ++i)
    if (x[i] > 0.0 && y[i] > 0.0) lnK = std::max(lnK, std::abs(std::log(y[i] / x[i])));
  const bool one_phase = lnK <= SAME_PHASE && std::abs(v.Z - l.Z) <= SAME_PHASE * v.Z;
  return one_phase || !(l.Z < v.Z) ? BUBBLE_TRIVIAL : BUBBLE_OK;
}

}  // namespace

void regression_bubble_pressure(double T, double& P, const double* x, double* y, int jobtype, int32_t& status,
                                 bool vapour_converged) {
  const double pressure_tolerance = vapour_converged ? REPORTED_PRESSURE_TOLERANCE : PRESSURE_TOLERANCE;
  Phase l, v;
  std::array<double, 2> u{};
  double last_step = 0.0;
  int steps_taken = 0;  // substitution steps since the pressure settled or y1 was extrapolated
  for (int pass = 1; pass <= 950; ++pass) {
    evaluate(l, jobtype, 1, T, P, x);
    evaluate(v, jobtype, -1, T, P, y);
    if (l.retroot == 0 || v.retroot == 0) {
      status = BUBBLE_NO_ROOT;
      return;
    }
    const double y_evaluated[2] = {y[0], y[1]};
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
    const double P_evaluated = P;
    P += dP;
    // The vapour moves by substitution, each step of y1 about r times the
    // one before once the pressure has settled (a change below 0.1 % of P);
    // the pressure follows it. Its distance to the limit is then the step
    // times r / (1 - r), and that of the pressure dP / (1 - r): the tests of
    // convergence take both so, which matters near a critical point, where r
    // comes near 1 and single steps are small long before the limit. On the
    // first settled pass, before a ratio is known, r is taken as 0.99 where
    // the point is reported and as 0 in the fit's residuals (a start at the
    // answer, as from data made by a model, ends there).
    const double step = y[0] - y_evaluated[0];
    steps_taken = std::abs(dP) > 1e-3 * P_evaluated ? 0 : steps_taken + 1;
    if (steps_taken >= 1) {
      const double r = steps_taken == 1 ? (vapour_converged ? 0.99 : 0.0) : (step == 0.0 ? 0.0 : step / last_step);
      const double ahead = r <= 0.0 ? 1.0 : (r < 1.0 ? 1.0 / (1.0 - r) : HUGE_VAL);
      if (std::abs(dP) * ahead <= pressure_tolerance * P_evaluated && std::abs(S - 1.0) <= SUM_TOLERANCE &&
          (!vapour_converged || std::abs(step) * ahead <= VAPOUR_TOLERANCE)) {
        status = point_kind(l, v, x, y_evaluated);
        return;
      }
      // y1 is carried to the limit of the geometric series (Aitken's
      // extrapolation), and two steps more give the next ratio: where the
      // steps shrink slowly (r above 0.5), and where the vapour is to be
      // converged too (any r below 1: its last decimals take the passes).
      if (steps_taken >= 2 && r > (vapour_converged ? 0.0 : 0.5) && r < 1.0) {
        const double limit = y[0] + step * r / (1.0 - r);
        if (limit > 0.0 && limit < 1.0) {
          y[0] = limit;
          y[1] = 1.0 - limit;
          steps_taken = 0;
        }
      }
    }
    last_step = step;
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
    if (e < 0.001) {
      if (status == BUBBLE_OK) status = point_kind(l, v, x, y);
      return;
    }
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
