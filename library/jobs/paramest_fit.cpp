// The fitting of the parameter estimation: three stages of lmdif whose
// residuals come ever closer to the true saturation condition, and the final
// evaluation of every data point.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/model_families.hpp"
#include "frame/model_lifecycle.hpp"
#include "frame/run_control.hpp"
#include "frame/text_channels.hpp"
#include "cubic/cubic_state.hpp"
#include "jobs_state.hpp"
#include "minpack_fit.hpp"
#include "paramest.hpp"
#include "saft/saft_state.hpp"

namespace valdrin::jobs {

namespace {

using frame::AUX_CP;
using frame::AUX_CPR;
using frame::AUX_CV;
using frame::AUX_CVR;
using frame::AUX_DPDT;
using frame::AUX_DPDV;
using frame::AUX_HR;
using frame::AUX_JT;
using frame::AUX_SOS;
using frame::R_CM3_BAR;

bool is_data(double v) { return v > 1e-30; }
bool is_data_signed(double v) { return std::abs(v) > 1e-30; }

// One phase of component 1 (one mole, the other components absent).
struct Phase {
  int32_t retroot = 0;
  double Z = 0;
  std::vector<double> lnphi, dT, dP, dn;
  std::array<double, frame::AUX_SIZE> aux{};
  double slot(int k) const { return aux[static_cast<size_t>(k - 1)]; }
};

// The evaluation storage of a running estimation, sized once.
struct Evaluator {
  int nc = 1;
  std::vector<double> n;
  Phase liquid, vapour, chosen;

  void reserve() {
    nc = std::max(frame::composition_length(), 1);
    n.assign(static_cast<size_t>(nc), 0.0);
    n[0] = 1.0;
    for (Phase* p : {&liquid, &vapour, &chosen}) {
      p->lnphi.assign(static_cast<size_t>(nc), 0.0);
      p->dT.assign(static_cast<size_t>(nc), 0.0);
      p->dP.assign(static_cast<size_t>(nc), 0.0);
      p->dn.assign(static_cast<size_t>(nc * nc), 0.0);
    }
  }
  // Sized for the package's composition length (once per length).
  void ensure() {
    if (n.size() != static_cast<size_t>(std::max(frame::composition_length(), 1))) reserve();
  }
  void evaluate(Phase& p, int reqph, double T, double P) {
    frame::eos_fugacity(6, reqph, nc, T, P, n.data(), p.retroot, p.Z, p.lnphi.data(), p.dn.data(), p.dT.data(),
                        p.dP.data(), p.aux.data());
  }
};
Evaluator evaluator;

}  // namespace

void paramest_monomer_fraction(double& fraction) {
  double f = 1.0;
  if (paramest_saft_family()) {
    for (int k = 0; k < saft::saft_site_count; ++k)
      f *= std::pow(saft::saft_site_fractions[static_cast<size_t>(k)],
                    saft::saft_site_multiplicity[static_cast<size_t>(k)]);
  } else {
    for (int k = 0; k < cubic::cpa_site_count; ++k)
      f *= std::pow(cubic::site_fractions_last[static_cast<size_t>(k)],
                    cubic::site_multiplicity[static_cast<size_t>(k)]);
  }
  fraction = f;
}

namespace {

void store(CalculatedProperties& c, const Phase& p, double T, double P) {
  c.V_cal = p.Z * R_CM3_BAR * T / P;
  paramest_monomer_fraction(c.MonFrac_cal);
  c.S_cal = p.slot(AUX_SOS);
  c.Com_cal = c.V_cal * p.slot(AUX_DPDV);
  c.DPDT_cal = p.slot(AUX_DPDT);
  c.CVRes_cal = p.slot(AUX_CVR);
  c.CPRes_cal = p.slot(AUX_CPR);
  c.CV_cal = p.slot(AUX_CV);
  c.CP_cal = p.slot(AUX_CP);
  c.JT_cal = p.slot(AUX_JT);
}

// A residual that cannot be formed (a phase without a root) gets a penalty.
double finite_or(double v, double penalty) { return std::isfinite(v) ? v : penalty; }

// The model's saturation pressure at T by Newton on ln phi_V = ln phi_L;
// true when it converged within 100 steps.
bool saturation_pressure_newton(double T, double& P) {
  Evaluator& e = evaluator;
  for (int step = 1; step <= 100; ++step) {
    e.evaluate(e.vapour, -1, T, P);
    e.evaluate(e.liquid, 1, T, P);
    if (e.liquid.retroot * e.vapour.retroot < 0) {
      P *= e.liquid.retroot < 0 ? 1.05 : 0.95;
      continue;
    }
    const double d = e.vapour.lnphi[0] - e.liquid.lnphi[0];
    if (!std::isfinite(d)) return false;
    if (std::abs(d) < 1e-6) return true;
    double dp = d / (e.liquid.dP[0] - e.vapour.dP[0] - 1e-30);
    dp = std::max(-0.2 * P, std::min(0.2 * P, dp));
    P = P + dp < 0.0 ? 0.5 * P : P + dp;
  }
  return false;
}

}  // namespace

void paramest_iso_residuals(double* fvec, int& k) {
  Evaluator& e = evaluator;
  e.ensure();
  const double pc = frame::component(1).pc;
  for (IsothermalPoint& p : isothermal_points) {
    int reqph = 0;
    if (p.V_exp > 1000.0)
      reqph = -1;
    else if (p.V_exp > 1e-30 && p.V_exp < 100.0)
      reqph = 1;
    if (p.P_exp > pc) reqph = 0;
    e.evaluate(e.chosen, reqph, p.T_exp, p.P_exp);
    store(p, e.chosen, p.T_exp, p.P_exp);
    if (!(p.T_exp > 0.0 && p.P_exp > 0.0))
      p.failure = POINT_IMPOSSIBLE_INPUT;
    else if (e.chosen.retroot == 0 || !(std::isfinite(p.V_cal) && p.V_cal > 0.0))
      p.failure = POINT_NO_ROOT;
    else
      p.failure = POINT_OK;
    if (!fvec) continue;
    if (is_data(p.V_exp)) fvec[k++] = finite_or(p.V_cal / p.V_exp - 1.0, 1.0);
    if (is_data_signed(p.S_exp))
      fvec[k++] = finite_or(p.S_cal / p.S_exp - 1.0, 1.0);
    else if (is_data_signed(p.Com_exp))
      fvec[k++] = finite_or(p.Com_cal / p.Com_exp - 1.0, 1.0);
  }
}

namespace {

bool beyond_limit(int n, const double* x) {
  for (int k = 0; k < n; ++k)
    if (!(std::abs(x[k]) <= PARAMEST_LIMIT)) return true;
  return false;
}

// The frame of every stage's residuals: a vector beyond the limit stops the
// solver (false); otherwise the parameters are written into the package.
bool stage_start(int n, const double* x) {
  if (beyond_limit(n, x)) return false;
  paramest_set_parameters(n, x);
  evaluator.ensure();
  return true;
}

// The pressure of stages 1 and 2 at a saturated point.
double stage_pressure(const SaturatedPoint& p) { return p.P_exp < 1e-10 ? 1.0 : p.P_exp; }

}  // namespace

int paramest_residuals_stage1(void*, int, int n, const double* x, double* fvec) {
  if (!stage_start(n, x)) return -1;
  Evaluator& e = evaluator;
  int k = 0;
  for (const SaturatedPoint& p : saturated_points) {
    const double T = p.T_exp, P = stage_pressure(p);
    e.evaluate(e.liquid, 1, T, P);
    const double V = e.liquid.Z * R_CM3_BAR * T / P;
    if (is_data(p.P_exp)) fvec[k++] = finite_or(std::max(-50.0, std::min(50.0, e.liquid.lnphi[0])), 1.0);
    if (is_data(p.V_exp)) fvec[k++] = finite_or(std::log(V / p.V_exp), 1.0);
    if (is_data(p.HOV_exp)) {
      e.evaluate(e.vapour, -1, T, P);
      fvec[k++] = finite_or(std::log((e.vapour.slot(AUX_HR) - e.liquid.slot(AUX_HR)) / p.HOV_exp), 1.0);
    }
    if (is_data_signed(p.S_exp)) {
      const double s = e.liquid.slot(AUX_SOS);
      fvec[k++] = finite_or(std::abs(s) < 1e-30 ? std::log(p.S_exp) : std::log(s / p.S_exp), 1.0);
    } else if (is_data_signed(p.Com_exp)) {
      fvec[k++] = finite_or(std::log(V * e.liquid.slot(AUX_DPDV) / p.Com_exp), 1.0);
    }
  }
  paramest_iso_residuals(fvec, k);
  return 0;
}

int paramest_residuals_stage2(void*, int, int n, const double* x, double* fvec) {
  if (!stage_start(n, x)) return -1;
  Evaluator& e = evaluator;
  int k = 0;
  for (const SaturatedPoint& p : saturated_points) {
    const double T = p.T_exp, P = stage_pressure(p);
    e.evaluate(e.vapour, -1, T, P);
    e.evaluate(e.liquid, 1, T, P);
    const double V = e.liquid.Z * R_CM3_BAR * T / P;
    if (is_data(p.P_exp)) {
      const bool same = std::abs(e.vapour.Z - e.liquid.Z) < 0.001 || e.vapour.retroot * e.liquid.retroot < 0;
      fvec[k++] = same ? 0.1
                       : finite_or(-(e.vapour.lnphi[0] - e.liquid.lnphi[0]) /
                                       ((e.vapour.dP[0] - e.liquid.dP[0] + 1e-30) * P),
                                   0.1);
    }
    if (is_data(p.V_exp)) fvec[k++] = finite_or(V / p.V_exp - 1.0, 1.0);
    if (is_data(p.HOV_exp))
      fvec[k++] = finite_or((e.vapour.slot(AUX_HR) - e.liquid.slot(AUX_HR)) / p.HOV_exp - 1.0, 1.0);
    if (is_data_signed(p.S_exp))
      fvec[k++] = finite_or(e.liquid.slot(AUX_SOS) / p.S_exp - 1.0, 1.0);
    else if (is_data_signed(p.Com_exp))
      fvec[k++] = finite_or(V * e.liquid.slot(AUX_DPDV) / p.Com_exp - 1.0, 1.0);
  }
  paramest_iso_residuals(fvec, k);
  return 0;
}

namespace {

// Two roots that are one: the iteration found no two phases (above the
// critical temperature, a trivial solution).
bool one_root(const Phase& vapour, const Phase& liquid) {
  return !(std::abs(vapour.Z - liquid.Z) > 1e-6 * std::max(std::abs(vapour.Z), std::abs(liquid.Z)));
}

// Stage 3 and the final evaluation (fvec null): the model's own saturation
// pressure at every saturated point. Each point's failure is recorded for the
// report; stage 3's residuals take a point as failed only where its
// iteration did not converge.
void saturated_evaluation(double* fvec, int& k) {
  Evaluator& e = evaluator;
  double P = 1.0;
  for (SaturatedPoint& p : saturated_points) {
    const double T = p.T_exp;
    if (p.P_exp >= 1e-10) P = p.P_exp;
    const bool converged = saturation_pressure_newton(T, P);
    p.P_cal = P;
    store(p, e.liquid, T, P);
    p.HOV_cal = e.vapour.slot(AUX_HR) - e.liquid.slot(AUX_HR);
    if (!(T > 0.0) || p.P_exp < 0.0)
      p.failure = POINT_IMPOSSIBLE_INPUT;
    else if (!converged)
      p.failure = POINT_NOT_CONVERGED;
    else if (one_root(e.vapour, e.liquid))
      p.failure = POINT_NO_SATURATION;
    else if (!(std::isfinite(p.P_cal) && p.P_cal > 0.0 && std::isfinite(p.V_cal) && p.V_cal > 0.0))
      p.failure = POINT_NO_ROOT;
    else
      p.failure = POINT_OK;
    if (!fvec) continue;
    const auto relative = [&](double cal, double exp) { return converged ? finite_or(cal / exp - 1.0, 0.5) : 0.5; };
    if (is_data(p.P_exp)) fvec[k++] = relative(p.P_cal, p.P_exp);
    if (is_data(p.V_exp)) fvec[k++] = relative(p.V_cal, p.V_exp);
    if (is_data(p.HOV_exp)) fvec[k++] = finite_or(p.HOV_cal / p.HOV_exp - 1.0, 0.5);
    if (is_data_signed(p.S_exp))
      fvec[k++] = relative(p.S_cal, p.S_exp);
    else if (is_data_signed(p.Com_exp))
      fvec[k++] = relative(p.Com_cal, p.Com_exp);
  }
}

}  // namespace

int paramest_residuals_stage3(void*, int, int n, const double* x, double* fvec) {
  if (!stage_start(n, x)) return -1;
  int k = 0;
  saturated_evaluation(fvec, k);
  paramest_iso_residuals(fvec, k);
  return 0;
}

namespace {

// SRK and PR derive b0, Gamma and c1 from Tc, Pc and omega whatever the
// record holds (their derive switch), so a fit of them could change
// nothing: the job is refused with a line saying why.
bool parameters_fittable(Report& out, int32_t& ierr) {
  if (paramest_saft_family() || (frame::derive_cubic_params & 1) == 0) return true;
  const std::string why = "PARAMEST: " + frame::model_name +
                          " derives b0, Gamma and c1 from Tc, Pc and omega; there are no parameters to estimate.";
  out.free_line(why);
  frame::diagnose(why);
  ierr = -1;
  return false;
}

}  // namespace

bool paramest_saft_family() { return frame::active_family().pure_layout == frame::PureParameterLayout::SAFT; }

int paramest_parameter_count() {
  return frame::active_family().estimates_association && frame::n_sites > 0 ? 5 : 3;
}

void paramest_start_vector(int n, double* x) {
  const frame::ComponentRecord& r = frame::component(1);
  const bool saft = paramest_saft_family();
  x[0] = std::log(saft ? r.seg_m : r.b0);
  x[1] = std::log(saft ? r.seg_sigma : r.cpa_gamma);
  x[2] = std::log(saft ? r.seg_eps : r.c1);
  if (n == 5) {
    x[3] = std::log(r.assoc_energy);
    x[4] = std::log(r.assoc_volume);
  }
}

bool paramest_set_parameters(int n, const double* x) {
  frame::ComponentRecord& r = frame::component(1);
  const bool saft = paramest_saft_family();
  const std::array<int32_t, 5>& fixed = paramest_settings.fix_flags;
  double* fields[5] = {saft ? &r.seg_m : &r.b0, saft ? &r.seg_sigma : &r.cpa_gamma, saft ? &r.seg_eps : &r.c1,
                       &r.assoc_energy, &r.assoc_volume};
  for (int k = 0; k < n; ++k)
    if (fixed[static_cast<size_t>(k)] == 0) *fields[k] = k == 3 ? std::min(std::exp(x[k]), 1e6) : std::exp(x[k]);
  return frame::model_setup();
}

namespace {

// The fit's own objective at x: the sum of squares of stage 3's residuals
// (the model's saturation pressure at every saturated point); infinite where
// x lies beyond the limit.
double final_objective(int m, int n, const double* x, std::vector<double>& fvec) {
  if (paramest_residuals_stage3(nullptr, m, n, x, fvec.data()) != 0) return HUGE_VAL;
  double sum = 0.0;
  for (int k = 0; k < m; ++k) sum += fvec[static_cast<size_t>(k)] * fvec[static_cast<size_t>(k)];
  return std::isnan(sum) ? HUGE_VAL : sum;
}

}  // namespace

namespace {

// A parameter's value as the parameter block prints it (sigma in Angstrom).
double printed_value(int k, double x) { return paramest_saft_family() && k == 1 ? 1e8 * std::exp(x) : std::exp(x); }

// The free parameter that x has taken below PARAMEST_COLLAPSE times its
// start value (the one that fell furthest), or -1.
int collapsed_parameter(int n, const double* x, const double* start) {
  const double floor = std::log(PARAMEST_COLLAPSE);
  int worst = -1;
  for (int k = 0; k < n; ++k) {
    if (paramest_settings.fix_flags[static_cast<size_t>(k)] != 0 || !(x[k] - start[k] < floor)) continue;
    if (worst < 0 || x[k] - start[k] < x[worst] - start[worst]) worst = k;
  }
  return worst;
}

}  // namespace

bool paramest_fit(int n, double* x, ParamestStages* stages) {
  evaluator.reserve();
  const int m = paramest_counts.n_residuals();
  const int points = static_cast<int>(saturated_points.size() + isothermal_points.size());
  std::vector<double> fvec(static_cast<size_t>(std::max(m, 1)));
  ParamestStages ended;
  // A stage is kept only where its result is one the next stage, or the
  // report, can stand on; otherwise its parameters are dropped and the next
  // stage starts where it began, so that the fit never ends worse than its
  // start by its own objective.
  double best = final_objective(m, n, x, fvec);
  ended.start_objective = best;
  std::array<double, 5> start{}, before{};
  std::copy(x, x + n, start.begin());
  int s = 0;
  for (LmdifResiduals stage : {paramest_residuals_stage1, paramest_residuals_stage2, paramest_residuals_stage3}) {
    std::copy(x, x + n, before.begin());
    int nfev = 0;
    ended.info[s] = paramest_lmdif(stage, nullptr, m, n, x, fvec.data(), 2000 * (n + 1), 1e-5, 1e-5, 0.0, nfev);
    ended.evaluations[s] = nfev;
    // The stages work in the logarithms of the parameters, where the
    // residuals' derivative is the parameter times their derivative in it:
    // a parameter driven towards 0 loses its influence on the steps, and
    // the stage ends there by lmdif's tests (a stationary point in the
    // logarithm, not in the parameter, along which the sum of squares may
    // still fall), or the next stage takes a trial step beyond the limit
    // along it. Stage 1, with its ideal-gas vapour, takes c1 of CPA
    // methanol there from data up to 37 bar.
    const int collapsed = collapsed_parameter(n, x, start.data());
    const double now = collapsed >= 0 ? best : final_objective(m, n, x, fvec);
    ended.objective[s] = now;
    StageDrop& drop = ended.dropped[s];
    if (collapsed >= 0) {
      drop = STAGE_COLLAPSED_PARAMETER;
      ended.collapsed[s] = collapsed;
      ended.collapsed_from[s] = printed_value(collapsed, start[static_cast<size_t>(collapsed)]);
      ended.collapsed_to[s] = printed_value(collapsed, x[collapsed]);
    } else if (points > 0 && paramest_failed_points() == points) {
      // Every residual of stage 3 is then a penalty that no parameter
      // changes: lmdif's tests stop at once on the Jacobian of zeros, and a
      // start whose deviations are larger than the penalties counts as
      // worse by the objective.
      drop = STAGE_EVERY_POINT_FAILS;
    } else if (now > best) {
      // Stages 1 and 2 fit approximations of the saturation condition,
      // whose minimum may lie further from the data than their start.
      drop = STAGE_RAISED_OBJECTIVE;
    } else {
      best = now;
    }
    if (drop != STAGE_KEPT) std::copy(before.begin(), before.begin() + n, x);
    ++s;
  }
  ended.final_objective = best;
  if (stages) *stages = ended;
  return !ended.stopped_at_limit() && ended.dropped[2] == STAGE_KEPT;
}

const char* lmdif_info_words(int info) {
  switch (info) {
    case 0: return "not run";
    case 1: return "converged: the sum of squares changes by less than the relative 1e-5";
    case 2: return "converged: the parameters no longer change";
    case 3: return "converged: the sum of squares and the parameters no longer change";
    case 4: return "converged: the residuals are orthogonal to the Jacobian's columns within 1e-5";
    case 5: return "stopped without converging: its limit of evaluations of the residuals was reached";
    case 6: return "converged to machine precision: no further reduction of the sum of squares is possible";
    case 7: return "converged to machine precision: no further change of the parameters is possible";
    default:
      return info < 0 ? "stopped without converging: a trial step took a parameter beyond the range e^-125 to e^125"
                      : "stopped without converging";
  }
}

bool lmdif_converged(int info) { return (info >= 1 && info <= 4) || info == 6 || info == 7; }

void paramest_evaluate(int n, const double* x) {
  evaluator.reserve();
  paramest_set_parameters(n, x);
  int k = 0;
  saturated_evaluation(nullptr, k);
  paramest_iso_residuals(nullptr, k);
}

void paramest_mark_not_evaluated() {
  for (SaturatedPoint& p : saturated_points) p.failure = POINT_NOT_EVALUATED;
  for (IsothermalPoint& p : isothermal_points) p.failure = POINT_NOT_EVALUATED;
}

namespace {

// The parameters the fix mask leaves free.
int free_parameters(int n) {
  int free = 0;
  for (int k = 0; k < n; ++k) free += paramest_settings.fix_flags[static_cast<size_t>(k)] == 0;
  return free;
}

// A number in a sentence (a sum of squares, a parameter): six significant
// digits.
std::string six_digits(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// The name of parameter k in a sentence.
const char* parameter_name(int k) {
  static const char* const cubic[5] = {"b0", "Gamma", "c1", "the association energy", "the association volume"};
  static const char* const saft[5] = {"m", "sigma", "eps/k", "the association energy", "the association volume"};
  return (paramest_saft_family() ? saft : cubic)[k];
}

void stage_lines(Report& out, const ParamestStages& stages) {
  static const char* const names[3] = {"Stage 1 (the liquid at the measured pressure)",
                                       "Stage 2 (liquid and vapour at the measured pressure)",
                                       "Stage 3 (the model's saturation pressure)"};
  double before = stages.start_objective;
  for (int s = 0; s < 3; ++s) {
    std::string line = std::string(" ") + names[s] + ": " + lmdif_info_words(stages.info[s]) + " (" +
                       std::to_string(stages.evaluations[s]) + " evaluations of the residuals)";
    switch (stages.dropped[s]) {
      case STAGE_KEPT: before = stages.objective[s]; break;
      case STAGE_RAISED_OBJECTIVE:
        line += "; not kept: it raised the sum of squares of stage 3 from " + six_digits(before) + " to " +
                six_digits(stages.objective[s]);
        break;
      case STAGE_COLLAPSED_PARAMETER:
        line += std::string("; not kept: it took ") + parameter_name(stages.collapsed[s]) + " towards 0 (from " +
                six_digits(stages.collapsed_from[s]) + " to " + six_digits(stages.collapsed_to[s]) +
                "), where the fit, made in the logarithms of the parameters, no longer moves it";
        break;
      case STAGE_EVERY_POINT_FAILS:
        line += "; not kept: every point fails at its result, where no residual depends on the parameters";
        break;
    }
    out.free_line(line + ".");
  }
}

}  // namespace

void paramest_job(std::string_view jobfile, int32_t& ierr) {
  run_job(frame::JOB_PARAMETER_ESTIMATION, jobfile, ierr, [](JobInput& in, Report& out, int32_t& status) {
    if (!package_fits(frame::composition_length(), "PARAMEST", out, status)) return;
    if (!parameters_fittable(out, status)) return;
    int m = 0;
    paramest_read_job(in, out, m, status);
    if (!in.ok() || status != 0) {
      paramest_free_data();
      return;
    }
    const int n = paramest_parameter_count();
    std::array<double, 5> x{};
    paramest_start_vector(n, x.data());
    out.empty(2);
    out.free_line(" Original parameters");
    paramest_print_parameters(out, n);
    bool within_limit = !beyond_limit(n, x.data());
    const bool fit = paramest_settings.fit_switch == 1;
    // A fit that has nothing to fit says so; the start values are never
    // reported as optimized.
    std::string nothing;
    if (fit && free_parameters(n) == 0)
      nothing = "the fix mask keeps every parameter at its start value";
    else if (fit && m <= n)
      nothing = "the data give " + std::to_string(m) + (m == 1 ? " value" : " values") +
                ", and the estimation needs more values than its " + std::to_string(n) + " parameters";
    ParamestStages stages;
    // A stage stopped by a trial step beyond the limit fails the job; its
    // parameters are those it reached within the limit, and are evaluated.
    // So does a stage 3 that was not kept (the parameters shown are those
    // it began with).
    bool fitted = true;
    if (fit && nothing.empty()) fitted = paramest_fit(n, x.data(), &stages);
    within_limit = within_limit && !beyond_limit(n, x.data());
    status = within_limit && fitted && nothing.empty() ? 0 : -1;
    if (within_limit)
      paramest_evaluate(n, x.data());
    else
      paramest_mark_not_evaluated();
    if (!fit || !nothing.empty()) {
      if (fit) {
        out.free_line(" No parameter was estimated: " + nothing + ".");
        frame::diagnose("PARAMEST: no parameter was estimated: " + nothing + ".");
        out.free_line(" The results below are calculated with the original parameters.");
      }
      if (paramest_failed_points() > 0) paramest_failing_points_line(out, "with the original parameters");
      if (fit || paramest_failed_points() > 0) out.free_nothing();
    } else {
      // Stages that did not converge and points that fail are said beside
      // the heading of the parameters.
      std::vector<std::string> notes;
      std::vector<int> unconverged;
      for (int st = 0; st < 3; ++st)
        if (!lmdif_converged(stages.info[st])) unconverged.push_back(st + 1);
      if (!unconverged.empty())
        notes.push_back((unconverged.size() == 1 ? "stage " : "stages ") + listed_numbers(unconverged) + " did not converge");
      if (!within_limit || stages.stopped_at_limit()) notes.push_back("a parameter left the range e^-125 to e^125");
      if (stages.dropped[2] != STAGE_KEPT) notes.push_back("stage 3 was not kept");
      const int failed = paramest_failed_points();
      if (failed > 0) notes.push_back(std::to_string(failed) + (failed == 1 ? " point fails" : " points fail") + " there");
      std::string beside;
      for (const std::string& note : notes) beside += (beside.empty() ? " (" : "; ") + note;
      if (!beside.empty()) beside += ")";
      out.free_line(" Optimized parameters" + beside);
      paramest_print_parameters(out, n);
      stage_lines(out, stages);
      paramest_failing_points_line(out, "at the optimized parameters");
      out.free_nothing();
    }
    out.free_line(" Starting output the results......");
    paramest_aad_report(out);
    paramest_tables(out);
    out.free_nothing();
    out.free_line(" Ending Parameter Estimation Output ......");
    paramest_free_data();
  });
}

}  // namespace valdrin::jobs
