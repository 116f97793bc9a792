// The phase-envelope job: for every composition of the job file a trace of
// its envelope, traced once more from the other side (vapour fraction
// 1 - beta) when the first trace fails early.
#include <vector>

#include "envelope_job.hpp"
#include "frame/run_control.hpp"
#include "job_frame.hpp"
#include "job_runners.hpp"
#include "saturation/envelope.hpp"
#include "saturation/saturation_codes.hpp"

namespace valdrin::jobs {

namespace {

namespace sat = saturation;

constexpr int32_t kDefaultMaxPoints = 500;

const char* point_label(int32_t type) {
  switch (type) {
    case sat::ENVELOPE_CRITICAL: return "CritPoint";
    case sat::ENVELOPE_T_MAX: return "  Max.T  ";
    case sat::ENVELOPE_P_MAX: return "  Max.P  ";
    case sat::ENVELOPE_T_MIN: return "  Min.T  ";
    case sat::ENVELOPE_P_MIN: return "  Min.P  ";
    default: return "         ";
  }
}

void message(Report& out, const char* text, int w) {
  out.empty();
  out.a(text, w).end();
  out.empty();
}

void write_table(Report& out, const EnvelopeJobTrace& trace) {
  out.a("T(K)", 10).a("P(bar)", 10).a("PointType", 10).end();
  for (int k = 0; k < trace.points; ++k) {
    const size_t u = static_cast<size_t>(k);
    out.f(trace.T[u], 10, 2).f(trace.P[u], 10, 3).a(point_label(trace.type[u]), 10).end();
  }
  out.empty(3);
}

void envelope_body(JobInput& in, Report& out, int32_t& ierr, int nc) {
  int32_t max_points = in.int_record_or(kDefaultMaxPoints);
  double beta = in.real_record();
  const int32_t datasets = in.count_record();
  if (!in.ok() || !package_fits(nc, "BOUNDARYTRACEWRAPPER", out, ierr)) return;
  if (max_points < 0) max_points = 0;
  beta = beta < 0.0 ? 0.0 : (beta > 1.0 ? 1.0 : beta);
  if (beta < 0.5) beta = 1.0 - beta;
  if (datasets <= 0) return;
  EnvelopeJobTrace trace(max_points);
  std::vector<double> z(static_cast<size_t>(nc));
  in.skip(1);
  in.row_layout("one amount for each of the package's " + std::to_string(nc) + " components");
  for (int d = 1; d <= datasets && in.ok(); ++d) {
    in.reals(z.data(), nc);
    if (!in.ok()) return;
    double sum = 0.0;
    for (double v : z) sum += v;
    const bool valid = sum > 0.0;
    if (valid)
      for (double& v : z) v /= sum;

    out.a(" Results for the dataset ", 26).i(d, d < 10 ? 1 : 2).a(":", 1).a(" Composition=(", 15);
    for (double v : z) out.f(v, 16, 6);
    out.a(")", 1).end();
    out.empty();
    if (!valid) {
      // The amounts cannot be turned into mole fractions: nothing is traced.
      message(out, " composition refused: the amounts do not sum to a positive value ", 70);
      ierr = sat::ENVELOPE_REFUSED;
      continue;
    }

    trace.run(nc, beta, z.data(), max_points);
    const int first = trace.status;
    const int first_points = trace.points;
    bool second = first == sat::ENVELOPE_FIRST_POINT_FAILED ||
                  (first == sat::ENVELOPE_SHORT_STEP && first_points < 10);
    if (second) {
      beta = 1.0 - beta;
      trace.run(nc, beta, z.data(), max_points);
    }
    const int final_status = trace.status;
    ierr = final_status;
    switch (final_status) {
      case sat::ENVELOPE_DONE:
        write_table(out, trace);
        break;
      case sat::ENVELOPE_SHORT_STEP:
        message(out, " calculation stopped due to short step ", 40);
        // A long first trace that stopped short still shows what it found.
        if (!second) write_table(out, trace);
        break;
      case sat::ENVELOPE_FIRST_POINT_FAILED:
        if (first == sat::ENVELOPE_FIRST_POINT_FAILED) message(out, " failure at 1st point ", 25);
        break;
      case sat::ENVELOPE_POINT_LIMIT:
        if (!second)
          message(out, " phase envelope may not be complete, you can try to enlarge the max allowed point number ",
                  90);
        write_table(out, trace);
        break;
      default:
        message(out, " composition refused by the envelope tracer ", 45);
        break;
    }
  }
}

}  // namespace

EnvelopeJobTrace::EnvelopeJobTrace(int max_points, int first_room) {
  grow(max_points < first_room ? max_points : first_room);
}

void EnvelopeJobTrace::grow(int n) {
  const size_t u = static_cast<size_t>(n > 0 ? n : 0);
  T.resize(u);
  P.resize(u);
  type.resize(u);
}

void EnvelopeJobTrace::run(int nc, double& beta, const double* z, int max_points) {
  for (;;) {
    const int n = room();
    sat::envelope_tracer(nc, beta, z, 1.0, n, points, T.data(), P.data(), type.data(), status);
    if (status != sat::ENVELOPE_POINT_LIMIT || n >= max_points) break;
    grow(n > max_points / 4 ? max_points : (n > 0 ? 4 * n : 1));
  }
  if (points < 0) points = 0;
  if (points > room()) points = room();
}

void boundary_trace_job(std::string_view jobfile, int nc, int32_t& ierr) {
  run_job(frame::JOB_ENVELOPE, jobfile, ierr,
          [nc](JobInput& in, Report& out, int32_t& status) { envelope_body(in, out, status, nc); });
}

}  // namespace valdrin::jobs
