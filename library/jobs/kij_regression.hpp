// The interaction-parameter regression: fits kij of species 1 and 2, the
// cross-association volume (and energy) of cross-association entry 1, or kij
// with the volume, to phase-equilibrium points of a job file, and reports the
// points recalculated with the fitted package.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "job_frame.hpp"

namespace valdrin::jobs {

// Points one regression holds at most (two residuals each).
inline constexpr int KIJ_MAX_POINTS = 450;

// The whole job (KIJREGRESS). ierr: the status of the opens, or the job
// frame's statuses; a refused job file (more than KIJ_MAX_POINTS points, a
// point type outside 0..2) gives JOB_REFUSED.
void kij_regression_job(std::string_view jobfile, int32_t& ierr);

// Writes the parameters x (by regression_mode) into the package and sets the
// model up again; false when the set-up refused them.
bool kij_set_parameters(int n, const double* x);
// The residuals of all points at x (m = 2N); fail_flag stays 0 (a point whose
// bubble point fails gets penalty residuals instead).
void kij_residuals(int m, int n, const double* x, double* F, int& fail_flag);
// J^T J (lower triangle) and J^T F by central differences of kij_residuals.
void kij_jacobian(int m, int n, const double* x, const double* F, double* A, double* V);

// Sums of the deviations of one kind of calculated value.
struct KijSums {
  double abs = 0, sgn = 0;
  int count = 0;
  void add(double d);
};

// Why a point of the report's table failed.
enum KijFailure : int32_t {
  KIJ_POINT_OK = 0,
  KIJ_INPUT_NOT_POSITIVE,    // its T or P is not positive: nothing can be calculated or compared
  KIJ_NO_BUBBLE_POINT,       // no bubble point: neither the iteration nor the library's saturation solver finds one
  KIJ_NO_SPLIT,              // no flash split it into its measured kind
  KIJ_SKIPPED,               // skipped for its temperature (below 0.1 K or above 5000 K, diagnosis output on)
};

// One point of the report's table as calculated: its phases X(component,
// phase) at 2 phase + component, and whether it failed: a point of two
// phases whose calculation did not find them (its bubble point not found, or
// no flash of its kind), a point whose T or P is not positive, or a point
// skipped for its temperature. A failed point is left out of the deviations.
struct KijRow {
  int nfas = 0;
  std::array<double, 10> X{};
  bool failed = false, skipped = false;
  KijFailure why = KIJ_POINT_OK;  // set for a failed point
};

// The report's table: its rows, the deviation sums and the count of failed points.
struct KijTable {
  std::vector<KijRow> rows;
  KijSums temp, pres, vle_x, vle_y, lle_x, lle_y;
  int failed = 0;
  bool flash_missing = false;
};

// Every point recalculated with the package as it is, the calculated fields
// of regression_points filled; then the table and its deviations written to
// the report.
void kij_calculate(int n, KijTable& table);
void kij_write_table(Report& out, const KijTable& table, int phase_order);
// The calculated bubble curves of the first n_first points.
void kij_bubble_curves(Report& out, int n_first);

// SplitKind of a flash result: one vapour and one liquid VLE, two liquids LLE,
// a vapour and two liquids VLLE, two vapours VVE, anything else SNG.
int split_kind_of(int nfas, const int32_t* phasetype);
// The flash scan of one point at T [K] and P [bar]: feeds of component 1
// from the lower of a[0] and b[0] towards the higher in 20 steps, then 0.01
// to 0.99, each flashed with two_component_flash until one splits into two
// phases of the point's SplitKind type. With that split X: F[0] the relative
// deviation of the minority component of the first phase b from the
// calculated phase paired with it, F[1] that of the second phase a, each 0
// when the measured phase is pure to 1e-16; F = (1, 1) when no feed splits
// so. a and b are the measured (component 1, component 2) pairs of the
// second and first phase. The flash gives the vapour first (paired with b)
// and two liquids in an order of its own: they are paired with the measured
// ones by composition (pair_liquids). Returns the SplitKind of the last
// successful flash (SPLIT_SNG when none).
int kij_lle_residuals(double T, double P, const double* a, const double* b, double* F, int type);
// Pairs the two liquids of a flash X(component, phase) (X[2 k + i]) with the
// measured phases by composition: phase 1 of X goes with the measured first
// phase (component-1 fraction b1), phase 2 with the second (a1), unless the
// distances in that fraction sum to less the other way round, when the two
// phases of X are swapped.
void pair_liquids(double a1, double b1, double* X);
// Statistics of calculated against measured bubble points (in percent for
// bubble pressures): AAD and RMS of e - c, and of the vapour fractions.
void kij_deviation_stats(int n, const double* e, const double* c, double& aad, double& rms, const double* ye,
                         const double* yc, double& aad_y, double& rms_y);

// The multiphase flash of the two-component package at T [K] and P [bar] of
// the feed z: phase count, types (-1 vapour, +1 liquid) and compositions
// X(component, phase) in x[2 * phase + component] (10 entries); returns the
// flash status (0 success; nfas 0 and x NaN after a failure).
int flash_two_components(double T, double P, const double* z, int& nfas, int32_t* phasetype, double* x);

// The flash the regression's flash scan and the report's flash route call.
using TwoComponentFlash = int (*)(double T, double P, const double* z, int& nfas, int32_t* phasetype, double* x);
inline TwoComponentFlash two_component_flash = flash_two_components;

}  // namespace valdrin::jobs
