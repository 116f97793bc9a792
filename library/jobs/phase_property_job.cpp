// The phase-property job: one wide table row per state, either the
// properties at T and P (volume, heat capacity, speed of sound, residual
// energies, ln phi and its derivatives) or the residual Helmholtz energy and
// its derivatives at T and V.
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/helmholtz_dispatch.hpp"
#include "frame/run_control.hpp"
#include "job_frame.hpp"
#include "job_runners.hpp"

namespace valdrin::jobs {

namespace {

enum PhasePropertyMode : int32_t { MODE_T_V = 0, MODE_T_P = 1 };

// Volume unit codes of the T, V mode and their factors to cm3.
enum VolumeUnitCode : int32_t { VOLUME_CM3 = 0, VOLUME_M3 = 1, VOLUME_L = 2 };

double volume_to_cm3(int32_t code) {
  switch (code) {
    case VOLUME_M3: return 1.0e6;
    case VOLUME_L: return 1.0e3;
    default: return 1.0;
  }
}

// The storage of the job, made once and reused for every state.
struct PropertyRows {
  explicit PropertyRows(int nc)
      : nc(nc), n(size(nc)), lnphi(size(nc)), dT(size(nc)), dP(size(nc)), dn(size(nc) * size(nc)), AN(size(nc)),
        AVN(size(nc)), ATN(size(nc)), ANN(size(nc) * size(nc)) {}
  static size_t size(int nc) { return static_cast<size_t>(nc > 0 ? nc : 0); }
  double& at(std::vector<double>& m, int i, int j) const { return m[static_cast<size_t>(i - 1 + (j - 1) * nc)]; }

  int nc;
  std::vector<double> n, lnphi, dT, dP, dn, AN, AVN, ATN, ANN;
  std::array<double, frame::AUX_SIZE> aux{};
};

void heading_t_p(Report& out, int nc) {
  out.a("T(K)", 10);
  for (const char* t : {"P(bar)", "V(cm3/mol)", "CP(J/mol)", "S(m/s)", "JT(m/s)", "Ures", "Hres", "Ares", "Gres", "Sres"})
    out.a(t, 18);
  for (int i = 1; i <= nc; ++i) indexed_title(out, "lnphi(", i);
  for (int i = 1; i <= nc; ++i) indexed_title(out, "dlnphidT(", i);
  for (int i = 1; i <= nc; ++i) indexed_title(out, "dlnphidP(", i);
  for (int i = 1; i <= nc; ++i)
    for (int j = i; j <= nc; ++j) indexed_title2(out, "nT*dlnphidn(", i, j);
  out.free_nothing();
}

void heading_t_v(Report& out, int nc) {
  out.a("AR", 18).a("AR_V", 18).a("AR_T", 18);
  for (int i = 1; i <= nc; ++i) indexed_title(out, "AR_N(", i);
  out.a("AR_VV", 18).a("AR_VT", 18);
  for (int i = 1; i <= nc; ++i) indexed_title(out, "AR_VN(", i);
  out.a("AR_TT", 18);
  for (int i = 1; i <= nc; ++i) indexed_title(out, "AR_TN(", i);
  for (int i = 1; i <= nc; ++i)
    for (int j = i; j <= nc; ++j) indexed_title2(out, "AR_NN(", i, j);
  out.free_nothing();
}

// A row with a number the job could not compute (NaN in its place) ends
// with a remark that says why: the state has no result (the evaluation
// failed), or a value is beyond the range of double precision.
void end_row(Report& out, bool evaluated, bool finite) {
  if (!evaluated)
    out.piece("  (no result at this state: the model cannot evaluate it to finite numbers)");
  else if (!finite)
    out.piece("  (NaN: a value beyond the range of double precision)");
  out.free_nothing();
}

// Fw.d of v, NaN for a value that is not finite; finite is cleared then.
void number(Report& out, double v, int w, int d, bool& finite) {
  if (!std::isfinite(v)) {
    finite = false;
    v = std::numeric_limits<double>::quiet_NaN();
  }
  out.f(v, w, d);
}

void row_t_p(Report& out, PropertyRows& s, double T, double P) {
  const int nc = s.nc;
  int32_t retroot = 0;
  double Z = 0.0;
  const int32_t mode = 0;
  frame::eos_fugacity(6, 0, nc, T, P, s.n.data(), retroot, Z, s.lnphi.data(), s.dn.data(), s.dT.data(), s.dP.data(),
                      s.aux.data(), &mode);
  double total = 0.0;
  for (double v : s.n) total += v;
  const double V = total * frame::R_CM3_BAR * Z * T / P;
  const auto slot = [&](int k) { return s.aux[static_cast<size_t>(k - 1)]; };
  bool finite = true;
  out.f(T, 10, 2);
  for (double v : {P, V, slot(frame::AUX_CP), slot(frame::AUX_SOS), slot(frame::AUX_JT), slot(frame::AUX_UR),
                   slot(frame::AUX_HR), slot(frame::AUX_AR), slot(frame::AUX_GR), slot(frame::AUX_SR)})
    number(out, v, 18, 6, finite);
  for (const std::vector<double>* v : {&s.lnphi, &s.dT, &s.dP})
    for (double x : *v) number(out, x, 18, 8, finite);
  for (int i = 1; i <= nc; ++i)
    for (int j = i; j <= nc; ++j) number(out, s.at(s.dn, i, j), 18, 8, finite);
  end_row(out, retroot != 0, finite);
}

void row_t_v(Report& out, PropertyRows& s, double T, double V) {
  const int nc = s.nc;
  double F = 0, FV = 0, FT = 0, FVV = 0, FVT = 0, FTT = 0;
  const int status = frame::eos_helmholtz(3, nc, T, V, s.n.data(), F, FV, FT, s.AN.data(), FVV, FVT, FTT,
                                          s.AVN.data(), s.ATN.data(), s.ANN.data());
  bool finite = true;
  for (double v : {F, FV, FT}) number(out, v, 18, 8, finite);
  for (double v : s.AN) number(out, v, 18, 8, finite);
  number(out, FVV, 18, 8, finite);
  number(out, FVT, 18, 8, finite);
  for (double v : s.AVN) number(out, v, 18, 8, finite);
  number(out, FTT, 18, 8, finite);
  for (double v : s.ATN) number(out, v, 18, 8, finite);
  for (int i = 1; i <= nc; ++i)
    for (int j = i; j <= nc; ++j) number(out, s.at(s.ANN, i, j), 18, 8, finite);
  end_row(out, status == 0, finite);
}

void phase_property_body(JobInput& in, Report& out, int32_t& ierr, int nc) {
  const int32_t mode = in.int_record() >= 1 ? MODE_T_P : MODE_T_V;
  if (!in.ok() || !package_fits(nc, "PHASEPROPSWRAPPER", out, ierr)) return;
  if (mode == MODE_T_P)
    heading_t_p(out, nc);
  else
    heading_t_v(out, nc);
  const int32_t code = in.int_record();
  const int32_t points = in.count_record();
  if (!in.ok()) return;
  const double factor =
      mode == MODE_T_P ? pressure_to_bar(code) : volume_to_cm3(clamp_code(code, VOLUME_CM3, VOLUME_L));
  if (points > 0) in.skip(1);
  PropertyRows rows(nc);
  std::vector<double> record(static_cast<size_t>(nc + 2));
  in.row_layout(std::string(mode == MODE_T_P ? "T, P" : "T, V") + " and one amount for each of the package's " +
                std::to_string(nc) + " components");
  for (int p = 0; p < points && in.ok(); ++p) {
    in.reals(record.data(), nc + 2);
    if (!in.ok()) return;
    for (int i = 0; i < nc; ++i) rows.n[static_cast<size_t>(i)] = record[static_cast<size_t>(i + 2)];
    const double T = record[0];
    const double PV = record[1] * factor;
    if (mode == MODE_T_P)
      row_t_p(out, rows, T, PV);
    else
      row_t_v(out, rows, T, PV);
  }
}

}  // namespace

void phase_property_job(std::string_view jobfile, int nc, int32_t& ierr) {
  run_job(frame::JOB_PHASE_PROPERTY, jobfile, ierr,
          [nc](JobInput& in, Report& out, int32_t& status) { phase_property_body(in, out, status, nc); });
}

}  // namespace valdrin::jobs
