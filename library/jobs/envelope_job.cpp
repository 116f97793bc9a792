// The phase-envelope job: for every composition of the job file a trace of
// its envelope at the job's vapour fraction beta, traced once more from the
// other side (1 - beta) when that trace fails early; the second trace is the
// dataset's own, and the next dataset starts from the job's beta again.
#include <cmath>
#include <string>
#include <vector>

#include "envelope_job.hpp"
#include "frame/text_channels.hpp"
#include "frame/run_control.hpp"
#include "job_frame.hpp"
#include "job_runners.hpp"
#include "saturation/envelope.hpp"
#include "saturation/saturation_codes.hpp"
#include "saturation/saturation_options.hpp"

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

// Why the tracer cannot take the composition (empty when it can): the
// amounts as read, before they are divided by their sum.
std::string refusal(int nc, const std::vector<double>& amounts, double sum) {
  if (nc > sat::ENVELOPE_MAX_COMPONENTS)
    return " composition refused: the envelope tracer takes at most " + std::to_string(sat::ENVELOPE_MAX_COMPONENTS) +
           " components, the package has " + std::to_string(nc) + " ";
  for (size_t i = 0; i < amounts.size(); ++i)
    if (amounts[i] < 0.0) return " composition refused: amount " + std::to_string(i + 1) + " is negative ";
  if (!(sum > 0.0)) return " composition refused: the amounts do not sum to a positive value ";
  if (!std::isfinite(sum)) return " composition refused: the amounts sum to more than the largest number ";
  return {};
}

// The line of a dataset traced once more from the other side: what the first
// trace met, and the vapour fraction of the trace whose outcome follows.
void retry_line(Report& out, int first_status, int first_points, double beta) {
  out.empty();
  if (first_status == sat::ENVELOPE_FIRST_POINT_FAILED)
    out.piece(" the trace at beta =").f(beta, 9, 6).piece(" failed at its first point;");
  else
    out.piece(" the trace at beta =").f(beta, 9, 6).piece(" stopped with a short step after ").piece(
        std::to_string(first_points)).piece(first_points == 1 ? " point;" : " points;");
  out.piece(" this dataset was traced at 1 - beta =").f(1.0 - beta, 9, 6).piece(" ").end();
  out.empty();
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
  std::vector<double> amounts(static_cast<size_t>(nc)), z(static_cast<size_t>(nc));
  in.skip(1);
  in.row_layout("one amount for each of the package's " + std::to_string(nc) + " components");
  for (int d = 1; d <= datasets && in.ok(); ++d) {
    in.reals(amounts.data(), nc);
    if (!in.ok()) return;
    double sum = 0.0;
    for (double v : amounts) sum += v;
    const std::string why = refusal(nc, amounts, sum);
    const bool divisible = sum > 0.0 && std::isfinite(sum);
    for (size_t i = 0; i < z.size(); ++i) z[i] = divisible ? amounts[i] / sum : amounts[i];

    out.a(" Results for the dataset ", 26).piece(frame::readable_int(d, d < 10 ? 1 : 2)).a(":", 1);
    out.a(" Composition=(", 15);
    for (double v : z) out.f(v, 16, 6);
    out.a(")", 1).end();
    out.empty();
    if (!why.empty()) {
      // The amounts cannot be turned into mole fractions the tracer takes: nothing is traced.
      message(out, why.c_str(), static_cast<int>(why.size()) + 5);
      ierr = sat::ENVELOPE_REFUSED;
      continue;
    }

    // Every dataset starts from the job's beta; a second trace from the
    // other side belongs to its dataset alone.
    double traced = beta;
    trace.run(nc, traced, z.data(), max_points);
    const int first = trace.status;
    const int first_points = trace.points;
    bool second = first == sat::ENVELOPE_FIRST_POINT_FAILED ||
                  (first == sat::ENVELOPE_SHORT_STEP && first_points < 10);
    if (second) {
      retry_line(out, first, first_points, beta);
      traced = 1.0 - beta;
      trace.run(nc, traced, z.data(), max_points);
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
        message(out, " failure at 1st point ", 25);
        break;
      case sat::ENVELOPE_POINT_LIMIT:
        if (!second)
          message(out, " phase envelope may not be complete, you can try to enlarge the max allowed point number ",
                  90);
        write_table(out, trace);
        break;
      case sat::ENVELOPE_LEFT_STABLE:
        message(out, " calculation stopped where the line leaves the stable envelope ", 64);
        write_table(out, trace);
        break;
      case sat::ENVELOPE_PRESSURE_LIMIT:
        message(out, " calculation stopped at the pressure limit of 2000 bar ", 56);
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
