// The job exports: each runs one whole job from a job file and releases the
// package at its end. The job file's name is used as a file name only. A
// call with a null argument runs no job: it reports NULL_ARGUMENT and leaves
// the package as it was (nothing at all when ierr is null).
#include <cstdint>
#include <string_view>

#include "export_guard.hpp"
#include "jobs/job_frame.hpp"
#include "jobs/job_runners.hpp"
#include "jobs/kij_regression.hpp"
#include "jobs/paramest.hpp"
#include "frame/model_lifecycle.hpp"
#include "frame/run_control.hpp"
#include "frame/text_channels.hpp"
#include "valdrin.h"

using namespace valdrin;

namespace {

// Status of a job stopped by an internal failure (memory exhausted).
constexpr int32_t kJobInternalFailure = -3;

// One job through the guard, once its pointer arguments are found given (nc
// only for the jobs that take one): an exception ends the job with the status
// -3, puts the flash and stability options back as they were when the job
// began and releases the package, as the end of every job does.
template <class Run>
void guarded_job(const char* routine, const char* jobfile, int32_t jobfile_len, const int32_t* nc, bool nc_taken,
                 int32_t* ierr, Run&& run) {
  if (api::argument_missing(routine, {{jobfile, "jobfile", jobfile_len > 0}, {nc, "nc", nc_taken}, {ierr, "ierr"}})) {
    if (ierr) *ierr = api::NULL_ARGUMENT;
    return;
  }
  int32_t status = 0;
  api::guarded(
      routine, [&] { run(status); },
      [&] {
        status = kJobInternalFailure;
        frame::finish_up();
      });
  *ierr = status;
}

}  // namespace

extern "C" {

void ISOSPLITWRAPPER(const char* jobfile, const int32_t* nc, int32_t* ierr, int32_t jobfile_len) {
  guarded_job("ISOSPLITWRAPPER", jobfile, jobfile_len, nc, true, ierr, [&](int32_t& status) {
    jobs::isosplit_job(frame::boundary_text(jobfile, jobfile_len), *nc, status);
  });
}

void BOUNDARYTRACEWRAPPER(const char* jobfile, const int32_t* nc, int32_t* ierr, int32_t jobfile_len) {
  guarded_job("BOUNDARYTRACEWRAPPER", jobfile, jobfile_len, nc, true, ierr, [&](int32_t& status) {
    jobs::boundary_trace_job(frame::boundary_text(jobfile, jobfile_len), *nc, status);
  });
}

void SATURATIONWRAPPER(const char* jobfile, const int32_t* nc, int32_t* ierr, int32_t jobfile_len) {
  guarded_job("SATURATIONWRAPPER", jobfile, jobfile_len, nc, true, ierr, [&](int32_t& status) {
    jobs::saturation_job(frame::boundary_text(jobfile, jobfile_len), *nc, status);
  });
}

void PHASEPROPSWRAPPER(const char* jobfile, const int32_t* nc, int32_t* ierr, int32_t jobfile_len) {
  guarded_job("PHASEPROPSWRAPPER", jobfile, jobfile_len, nc, true, ierr, [&](int32_t& status) {
    jobs::phase_property_job(frame::boundary_text(jobfile, jobfile_len), *nc, status);
  });
}

void KIJREGRESS(const char* jobfile, int32_t* ierr, int32_t jobfile_len) {
  guarded_job("KIJREGRESS", jobfile, jobfile_len, nullptr, false, ierr, [&](int32_t& status) {
    jobs::kij_regression_job(frame::boundary_text(jobfile, jobfile_len), status);
  });
}

void PARAMEST(const char* jobfile, int32_t* ierr, int32_t jobfile_len) {
  guarded_job("PARAMEST", jobfile, jobfile_len, nullptr, false, ierr, [&](int32_t& status) {
    jobs::paramest_job(frame::boundary_text(jobfile, jobfile_len), status);
  });
}

}  // extern "C"
