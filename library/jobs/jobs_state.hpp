// Process-wide state of the file-driven jobs: the settings and data of the
// running interaction-parameter regression and parameter estimation, and the
// work storage of the least-squares solver. One job runs at a time; the
// regression data are released with the package (close_units).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace valdrin::jobs {

// ---------------------------------------------------------------------------
// Interaction-parameter regression
// ---------------------------------------------------------------------------

enum RegressionMode : int32_t {
  REGRESS_KIJ = 1,
  REGRESS_CROSS_VOLUME = 2,
  REGRESS_CROSS_VOLUME_ENERGY = 3,
  REGRESS_KIJ_CROSS_VOLUME = 4,
};

enum ObjectiveKind : int32_t { OBJECTIVE_FUGACITY = 0, OBJECTIVE_SPLIT = 1 };

enum BubbleKind : int32_t { BUBBLE_PRESSURE = 0, BUBBLE_TEMPERATURE = 1 };

// Which component's mole fraction the two columns hold: c1 the second phase
// (x, the liquid of a VLE point), c2 the first phase (y, the vapour).
enum CompositionLayout : int32_t {
  LAYOUT_X1_Y1 = 1,
  LAYOUT_X1_Y2 = 2,
  LAYOUT_X2_Y1 = 3,
  LAYOUT_X2_Y2 = 4,
};

// Kind of a two-component phase split (also the point type of a data row).
enum SplitKind : int32_t {
  SPLIT_VVE = -1,
  SPLIT_SNG = 0,
  SPLIT_VLE = 1,
  SPLIT_LLE = 2,
  SPLIT_VLLE = 3,
};

enum ResidualCase : int32_t {
  RESIDUALS_VLE_FUGACITY = 2,
  RESIDUALS_LLE_FUGACITY = 4,
  RESIDUALS_SPLIT = 5,
  RESIDUALS_SPLIT_LLE = 6,
  RESIDUALS_MIXED = 7,
};

inline int32_t regression_mode = REGRESS_KIJ;
inline int32_t bubble_kind = BUBBLE_PRESSURE;
inline int32_t composition_layout = LAYOUT_X1_Y1;
inline int32_t residual_case = RESIDUALS_VLE_FUGACITY;

// The data points of the running regression in grouped order (SNG and VLE
// points first, then LLE points), with what the report calculated for them.
struct RegressionPoints {
  std::vector<int32_t> type, calc_kind;
  std::vector<double> T, P, c1, c2;                  // P in bar
  std::vector<double> calc_T, calc_P, calc_c1, calc_c2;
};
inline RegressionPoints regression_points;

// Frees whichever arrays are allocated and allocates all ten with max(n, 0) entries.
void kijreg_work_alloc(int n);
// Frees the regression arrays (also run by close_units, so by FINISHUP).
void kijreg_work_free();

// The bubble curve being drawn by the regression report (100 points).
struct BubbleCurve {
  std::array<double, 100> P{}, x1{}, T{}, y1{};
};
inline BubbleCurve bubble_curve;

// ---------------------------------------------------------------------------
// General bubble-point solvers
// ---------------------------------------------------------------------------

// Work vectors of the general bubble-point solvers: the liquid and vapour
// amounts, ln phi and its T and P derivatives of each phase (nc entries) and
// one dlnphidn (nc x nc). Grown by reserve_general_bubble_work, never shrunk,
// so that repeated calls allocate nothing.
struct GeneralBubbleWork {
  int32_t capacity = 0;
  std::vector<double> x, y, lnphi_l, lnphi_v, dT_l, dT_v, dP_l, dP_v, dlnphidn;
};
inline GeneralBubbleWork general_bubble_work;

// Grows general_bubble_work to nc components.
void reserve_general_bubble_work(int nc);

// ---------------------------------------------------------------------------
// Parameter estimation
// ---------------------------------------------------------------------------

enum SoundOrCompressibility : int32_t { DATA_SPEED_OF_SOUND = 1, DATA_COMPRESSIBILITY = 2 };

struct ParamestSettings {
  int32_t fit_switch = 0;
  std::array<int32_t, 5> fix_flags{};
  int32_t pressure_unit = 1;
  int32_t sat_vp_flag = 0, sat_volume_flag = 0, sat_hov_flag = 0, sat_extra = 0;
  int32_t iso_order = 0, iso_volume_flag = 0, iso_extra = 0;
};
inline ParamestSettings paramest_settings;

struct ParamestCounts {
  int32_t n_sat = 0, n_iso = 0;
  int32_t count_p = 0, count_v = 0, count_hov = 0, count_sos = 0, count_com = 0;
  int32_t count_iso_v = 0, count_iso_sos = 0, count_iso_com = 0;
  int32_t n_residuals() const {
    return count_p + count_v + count_hov + count_sos + count_com + count_iso_v + count_iso_sos + count_iso_com;
  }
};
inline ParamestCounts paramest_counts;

// Why a data point has no calculated values: it is left out of the report's
// averages and its calculated columns say "failed".
enum PointFailure : int32_t {
  POINT_OK = 0,
  POINT_IMPOSSIBLE_INPUT = 1,   // T not positive, or P not positive where it is given
  POINT_NOT_CONVERGED = 2,      // the saturation pressure was not found in 100 steps
  POINT_NO_SATURATION = 3,      // the iteration ended on one root (a trivial solution): no two phases
  POINT_NO_ROOT = 4,            // the state could not be evaluated
  POINT_NOT_EVALUATED = 5,      // the parameter limit stopped the job before the final evaluation
};

// Calculated fields shared by both kinds of data point.
struct CalculatedProperties {
  double V_cal = 0, MonFrac_cal = 0, S_cal = 0, Com_cal = 0, DPDT_cal = 0, CVRes_cal = 0, CPRes_cal = 0;
  double CV_cal = 0, CP_cal = 0, JT_cal = 0;
  int32_t failure = POINT_OK;  // a PointFailure, set by the last evaluation
};

struct SaturatedPoint : CalculatedProperties {
  double T_exp = 0, P_exp = 0, V_exp = 0, HOV_exp = 0, S_exp = 0, Com_exp = 0;
  double P_cal = 0, HOV_cal = 0;
};

struct IsothermalPoint : CalculatedProperties {
  double T_exp = 0, P_exp = 0, V_exp = 0, S_exp = 0, Com_exp = 0;
};

inline std::vector<SaturatedPoint> saturated_points;
inline std::vector<IsothermalPoint> isothermal_points;

}  // namespace valdrin::jobs
