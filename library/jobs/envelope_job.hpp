// The point arrays of the phase-envelope job and one trace into them.
#pragma once

#include <cstdint>
#include <vector>

namespace valdrin::jobs {

// Room for the points of a trace before the arrays must grow.
inline constexpr int ENVELOPE_JOB_FIRST_ROOM = 4096;

// The job file's maximum number of points only bounds a trace: the arrays
// start with room for the smaller of that maximum and first_room points, and
// a trace that fills them before the maximum is traced again from its start
// with four times the room. A maximum far beyond any trace never sizes the
// storage, and the points are those that arrays of the maximum would hold.
struct EnvelopeJobTrace {
  std::vector<double> T, P;
  std::vector<int32_t> type;
  int points = 0;
  int status = 0;

  explicit EnvelopeJobTrace(int max_points, int first_room = ENVELOPE_JOB_FIRST_ROOM);
  int room() const { return static_cast<int>(type.size()); }
  // Traces the envelope of z (nc amounts, any positive scale) at vapour
  // fraction beta from 1 bar, storing at most max_points points.
  void run(int nc, double& beta, const double* z, int max_points);

 private:
  void grow(int n);
};

}  // namespace valdrin::jobs
