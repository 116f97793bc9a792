// The job runners behind the job exports. Each runs one whole job from its
// job file: reads it, computes, writes the report and releases the package
// (FINISHUP) on every path. jobfile: the job file's name (trailing blanks
// ignored), opened as a file name only. ierr: the status of the opens, then
// what each job's notes say.
#pragma once

#include <cstdint>
#include <string_view>

namespace valdrin::jobs {

// Multiphase flashes of the points of the job file (T, P in the file's
// pressure unit, nc feed amounts each). ierr: the flash status of the last
// point flashed (0 success); the status of the opens when no point was.
void isosplit_job(std::string_view jobfile, int nc, int32_t& ierr);

// Phase envelopes of the compositions of the job file (nc amounts each).
// ierr: the envelope status of the last trace (0 done, 1 short step, 2 first
// point failed, 3 point limit, 4 composition refused).
void boundary_trace_job(std::string_view jobfile, int nc, int32_t& ierr);

// Bubble or dew points compared with experimental values. ierr: the status of
// the last saturation point computed.
void saturation_job(std::string_view jobfile, int nc, int32_t& ierr);

// A table of the model's properties at T, P or T, V states. ierr stays 0
// after the opens.
void phase_property_job(std::string_view jobfile, int nc, int32_t& ierr);

}  // namespace valdrin::jobs
