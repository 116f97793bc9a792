#include "general_bubble.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/text_channels.hpp"
#include "jobs_state.hpp"
#include "regression_bubble.hpp"

namespace valdrin::jobs {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The pressure factors after a root of the other kind, the step tolerances
// and the smallest usable derivative of S: single-precision values.
constexpr double kRaise = 1.0049999952316284;
constexpr double kLower = 0.9950000047683716;
constexpr double kStepTolerance = 9.99999993922529e-9;
constexpr double kSmallestSlope = 1.0000000036274937e-15;

constexpr int kTemperaturePasses = 31;
constexpr int kPressurePasses = 1500;

enum class Solved { TEMPERATURE, PRESSURE };

// The liquid into the work as mole fractions, the vapour start as given.
// False when the liquid cannot be a composition.
bool take_compositions(int nc, const double* x, int incx, const double* y, int incy) {
  GeneralBubbleWork& w = general_bubble_work;
  double sum = 0.0;
  for (int i = 0; i < nc; ++i) {
    const double v = x[static_cast<std::ptrdiff_t>(i) * incx];
    if (!std::isfinite(v) || v < 0.0) return false;
    sum += v;
  }
  if (!(sum > 0.0) || !std::isfinite(sum)) return false;
  for (int i = 0; i < nc; ++i) {
    w.x[static_cast<std::size_t>(i)] = x[static_cast<std::ptrdiff_t>(i) * incx] / sum;
    w.y[static_cast<std::size_t>(i)] = y[static_cast<std::ptrdiff_t>(i) * incy];
  }
  return true;
}

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

// One phase at T, P: ln phi and the derivatives of the job type into the
// given work vectors; returns retroot.
int32_t evaluate(int jobtype, int reqph, int nc, double T, double P, const double* n, double* lnphi, double* dT,
                 double* dP) {
  std::array<double, frame::AUX_SIZE> aux{};
  int32_t retroot = 0;
  double Z = 0.0;
  frame::eos_fugacity(jobtype, reqph, nc, T, P, n, retroot, Z, lnphi, general_bubble_work.dlnphidn.data(), dT, dP,
                      aux.data());
  return retroot;
}

// The new vapour y_i = x_i K_i, S = sum of y_i, and dS = sum of
// y_i (d ln phi^L_i - d ln phi^V_i) with the derivatives dl, dv.
void vapour_from_liquid(int nc, const double* dl, const double* dv, double& S, double& dS) {
  GeneralBubbleWork& w = general_bubble_work;
  S = dS = 0.0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(nc); ++i) {
    const double yi = w.x[i] * std::exp(w.lnphi_l[i] - w.lnphi_v[i]);
    w.y[i] = yi;
    S += yi;
    dS += yi * (dl[i] - dv[i]);
  }
}

// Status of a pass whose derivative of S cannot give a step: the phases have
// become one (a vanishing slope), or the numbers are not finite.
int32_t unusable_slope(double S, double dS) {
  return std::isfinite(S) && std::isfinite(dS) ? BUBBLE_TRIVIAL : BUBBLE_NOT_CONVERGED;
}

int32_t solve_temperature(int nc, double& T, double P) {
  GeneralBubbleWork& w = general_bubble_work;
  for (int pass = 1; pass <= kTemperaturePasses; ++pass) {
    const int32_t liquid = evaluate(4, 1, nc, T, P, w.x.data(), w.lnphi_l.data(), w.dT_l.data(), w.dP_l.data());
    const int32_t vapour = evaluate(4, -1, nc, T, P, w.y.data(), w.lnphi_v.data(), w.dT_v.data(), w.dP_v.data());
    if (liquid == 0 || vapour == 0) return BUBBLE_NOT_CONVERGED;
    double S = 0.0, dS = 0.0;
    vapour_from_liquid(nc, w.dT_l.data(), w.dT_v.data(), S, dS);
    if (!(std::abs(dS) >= kSmallestSlope)) return unusable_slope(S, dS);
    const double T_new = T - (S - 1.0) / dS;
    if (!positive_finite(T_new)) return BUBBLE_NOT_CONVERGED;
    const double step = T_new - T;
    T = T_new;
    // Passes on the way may meet one kind of root only; the point where the
    // walk stops is a bubble point only when both kinds were found there
    // (else the "vapour" is a second liquid, or the liquid a vapour).
    if (std::abs(step) < kStepTolerance) return liquid == 1 && vapour == 1 ? BUBBLE_OK : BUBBLE_TRIVIAL;
  }
  return BUBBLE_NOT_CONVERGED;
}

int32_t solve_pressure(int nc, double T, double& P) {
  GeneralBubbleWork& w = general_bubble_work;
  for (int pass = 1; pass <= kPressurePasses; ++pass) {
    const int32_t liquid = evaluate(2, 1, nc, T, P, w.x.data(), w.lnphi_l.data(), w.dT_l.data(), w.dP_l.data());
    if (liquid == 0) return BUBBLE_NOT_CONVERGED;
    if (liquid == -1) {  // only a vapour at this pressure: too low
      P *= kRaise;
      continue;
    }
    const int32_t vapour = evaluate(2, -1, nc, T, P, w.y.data(), w.lnphi_v.data(), w.dT_v.data(), w.dP_v.data());
    if (vapour == 0) return BUBBLE_NOT_CONVERGED;
    if (vapour == -1) {  // only a liquid: too high
      P *= kLower;
      continue;
    }
    double S = 0.0, dS = 0.0;
    vapour_from_liquid(nc, w.dP_l.data(), w.dP_v.data(), S, dS);
    if (!(std::abs(dS) >= kSmallestSlope)) return unusable_slope(S, dS);
    const double dP = std::clamp((S - 1.0) / dS, -0.25 * P, 0.25 * P);
    if (!std::isfinite(dP)) return BUBBLE_NOT_CONVERGED;
    if (std::abs(dP) < kStepTolerance) return BUBBLE_OK;
    P -= dP;
  }
  return BUBBLE_NOT_CONVERGED;
}

// The failure message on the diagnosis file: the solver, the count, the
// liquid as given and the fixed variable, between two empty lines.
void report_failure(Solved solved, int nc, const double* x, int incx, double T, double P) {
  if (frame::diagnosis_flag < 1) return;
  std::string text = frame::fixed_width(solved == Solved::TEMPERATURE
                                            ? "Bubble temperature calculation does not converge for "
                                            : "Bubble pressure calculation does not converge for ",
                                        56);
  text += frame::format_int(nc, 2) + " component with the composition ";
  for (int i = 0; i < nc; ++i) text += frame::format_fixed(x[static_cast<std::ptrdiff_t>(i) * incx], 16, 6);
  if (solved == Solved::TEMPERATURE)
    text += "at pressure " + frame::format_fixed(P, 16, 6);
  else
    text += frame::fixed_width("at temperature ", 16) + frame::format_fixed(T, 10, 2);
  frame::write_line(frame::UNIT_DIAGNOSIS, "");
  frame::write_line(frame::UNIT_DIAGNOSIS, text);
  frame::write_line(frame::UNIT_DIAGNOSIS, "");
}

// The results of a finished solve: y from the work, or NaN in the solved
// variable and y after a failure.
void finish(int32_t status, int nc, double& solved, double* y, int incy) {
  const bool ok = status == BUBBLE_OK;
  if (!ok) solved = kNaN;
  for (int i = 0; i < nc; ++i)
    y[static_cast<std::ptrdiff_t>(i) * incy] = ok ? general_bubble_work.y[static_cast<std::size_t>(i)] : kNaN;
}

// Runs the solver of `solved` on nc components after checking the input.
void general_bubble(Solved solved, int nc, double& T, double& P, const double* x, int incx, double* y, int incy,
                    int32_t& status) {
  double& result = solved == Solved::TEMPERATURE ? T : P;
  const bool shape_ok = nc >= 1 && nc == frame::composition_length() && incx >= 1 && incy >= 1;
  if (!shape_ok) {
    status = BUBBLE_NOT_CONVERGED;
    result = kNaN;
    if (nc >= 1 && incy >= 1)
      for (int i = 0; i < nc; ++i) y[static_cast<std::ptrdiff_t>(i) * incy] = kNaN;
    return;
  }
  reserve_general_bubble_work(nc);
  const double T_in = T, P_in = P;
  if (!positive_finite(T) || !positive_finite(P) || !take_compositions(nc, x, incx, y, incy))
    status = BUBBLE_NOT_CONVERGED;
  else
    status = solved == Solved::TEMPERATURE ? solve_temperature(nc, T, P) : solve_pressure(nc, T, P);
  if (status != BUBBLE_OK) report_failure(solved, nc, x, incx, T_in, P_in);
  finish(status, nc, result, y, incy);
}

}  // namespace

void general_bubble_temperature(int nc, double& T, double P, const double* x, int incx, double* y, int incy,
                                int32_t& status) {
  general_bubble(Solved::TEMPERATURE, nc, T, P, x, incx, y, incy, status);
}

void general_bubble_pressure(int nc, double T, double& P, const double* x, double* y, int32_t& status) {
  general_bubble(Solved::PRESSURE, nc, T, P, x, 1, y, 1, status);
}

void pure_vapour_pressure(double T, double& P, int32_t& status) {
  const int nc = frame::composition_length();
  const double one = 1.0;
  if (nc < 1 || !positive_finite(T) || !positive_finite(P)) {
    status = BUBBLE_NOT_CONVERGED;
  } else {
    // Component 1 alone: x = y = (1, 0, ..., 0).
    reserve_general_bubble_work(nc);
    GeneralBubbleWork& w = general_bubble_work;
    std::fill(w.x.begin(), w.x.begin() + nc, 0.0);
    std::fill(w.y.begin(), w.y.begin() + nc, 0.0);
    w.x[0] = w.y[0] = 1.0;
    status = solve_pressure(nc, T, P);
  }
  if (status == BUBBLE_OK) return;
  report_failure(Solved::PRESSURE, 1, &one, 1, T, P);
  P = kNaN;
}

}  // namespace valdrin::jobs
