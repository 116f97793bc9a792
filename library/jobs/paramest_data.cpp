// The job file and data of the parameter estimation.
#include <algorithm>
#include <cmath>

#include "jobs_state.hpp"
#include "paramest.hpp"

namespace valdrin::jobs {

namespace {

// The residual routines test with the same thresholds before they write an entry of fvec, so a
// changed threshold here must be changed there too, or the count passed to lmdif no longer matches
// the entries filled.
bool is_data(double v) { return v > 1e-30; }
// The sign is ignored because a compressibility value is compared with V dP/dV, which is negative
// for a stable phase.
bool is_data_signed(double v) { return std::abs(v) > 1e-30; }

}  // namespace

void paramest_alloc_saturated(int n_sat) {
  // A negative count gives an empty table, and assign resets every row, so no value of an earlier
  // job survives.
  saturated_points.assign(static_cast<size_t>(std::max(n_sat, 0)), SaturatedPoint{});
}
void paramest_alloc_isothermal(int n_iso) {
  isothermal_points.assign(static_cast<size_t>(std::max(n_iso, 0)), IsothermalPoint{});
}
void paramest_free_data() {
  saturated_points = {};
  isothermal_points = {};
}

// Reads the records strictly in file order, so each skip and each conditional column must match
// the layout. A return on a reader error or a refused block leaves n_residuals at 0 and the tables
// allocated; paramest_job then frees them.
void paramest_read_job(JobInput& in, Report& out, int& n_residuals, int32_t& ierr) {
  ParamestSettings& s = paramest_settings;
  ParamestCounts& c = paramest_counts;
  s = ParamestSettings{};
  c = ParamestCounts{};
  n_residuals = 0;
  s.fit_switch = clamp_code(in.int_record(), 0, 1);
  in.skip(2);
  const int32_t mask = in.int_record();
  // The leftmost of five digits belongs to the first parameter: 10010 gives 1, 0, 0, 1, 0 and
  // fixes the first and fourth, while 11 gives 0, 0, 0, 1, 1 and fixes the two association
  // parameters.
  const int32_t digits[5] = {mask / 10000, mask % 10000 / 1000, mask % 1000 / 100, mask % 100 / 10, mask % 10};
  for (int k = 0; k < 5; ++k) s.fix_flags[static_cast<size_t>(k)] = clamp_code(digits[k], 0, 1);
  s.pressure_unit = clamp_code(in.int_record(), PRESSURE_KPA, PRESSURE_MPA);
  const double to_bar = pressure_to_bar(s.pressure_unit);
  c.n_sat = in.count_record();
  in.need_rows(c.n_sat);
  if (!in.ok()) return;
  paramest_alloc_saturated(c.n_sat);
  if (c.n_sat > 0) {
    in.skip(1);
    in.begin();
    s.sat_vp_flag = in.next_int();
    s.sat_volume_flag = in.next_int();
    s.sat_hov_flag = in.next_int();
    s.sat_extra = in.next_int();
    in.end();
    in.skip(1);
    if (!in.ok()) return;
    if (s.sat_vp_flag != 1 && s.sat_volume_flag != 1 && s.sat_hov_flag != 1 && s.sat_extra != DATA_SPEED_OF_SOUND &&
        s.sat_extra != DATA_COMPRESSIBILITY) {
      ierr = -1;
      return;
    }
    for (SaturatedPoint& p : saturated_points) {
      in.begin();
      p.T_exp = in.next_real();
      // A column whose flag is not 1 is not consumed, so the next value read belongs to the next
      // flagged column. Pressures become bar here, the unit the evaluation works in.
      if (s.sat_vp_flag == 1) p.P_exp = in.next_real() * to_bar;
      if (s.sat_volume_flag == 1) p.V_exp = in.next_real();
      if (s.sat_hov_flag == 1) p.HOV_exp = in.next_real();
      // sat_extra holds a single code, so a row supplies at most one of these two, as the
      // either-or in the residual routines expects.
      if (s.sat_extra == DATA_SPEED_OF_SOUND) p.S_exp = in.next_real();
      if (s.sat_extra == DATA_COMPRESSIBILITY) p.Com_exp = in.next_real();
      in.end_row();
      if (!in.ok()) return;
      // Counted per value, not per row: a 0 in a flagged column is a missing measurement and adds
      // no residual.
      c.count_p += is_data(p.P_exp);
      c.count_v += is_data(p.V_exp);
      c.count_hov += is_data(p.HOV_exp);
      c.count_sos += is_data_signed(p.S_exp);
      c.count_com += is_data_signed(p.Com_exp);
    }
  }
  c.n_iso = in.count_record();
  in.need_rows(c.n_iso);
  if (!in.ok()) return;
  paramest_alloc_isothermal(c.n_iso);
  if (c.n_iso > 0) {
    in.skip(1);
    in.begin();
    s.iso_order = clamp_code(in.next_int(), 0, 1);
    s.iso_volume_flag = in.next_int();
    s.iso_extra = in.next_int();
    in.end();
    in.skip(1);
    if (!in.ok()) return;
    if (s.iso_volume_flag != 1 && s.iso_extra != DATA_SPEED_OF_SOUND && s.iso_extra != DATA_COMPRESSIBILITY) {
      ierr = -1;
      return;
    }
    for (IsothermalPoint& p : isothermal_points) {
      in.begin();
      const double a = in.next_real(), b = in.next_real();
      // With iso_order 0 the row is T then P, otherwise P then T; only the pressure is converted.
      p.T_exp = s.iso_order == 0 ? a : b;
      p.P_exp = (s.iso_order == 0 ? b : a) * to_bar;
      if (s.iso_volume_flag == 1) p.V_exp = in.next_real();
      if (s.iso_extra == DATA_SPEED_OF_SOUND) p.S_exp = in.next_real();
      if (s.iso_extra == DATA_COMPRESSIBILITY) p.Com_exp = in.next_real();
      in.end_row();
      if (!in.ok()) return;
      c.count_iso_v += is_data(p.V_exp);
      c.count_iso_sos += is_data_signed(p.S_exp);
      c.count_iso_com += is_data_signed(p.Com_exp);
    }
  }
  n_residuals = c.n_residuals();
  out.free_nothing();
  // Written after both tables have been read in full, so a refused or unreadable job gets no
  // summary.
  if (c.n_sat > 0) {
    out.a("  Saturated data include: ", 25);
    if (s.sat_vp_flag > 0) out.a(" vapor pressure", 16);
    if (s.sat_volume_flag > 0) out.a(", liquid density", 16);
    if (s.sat_hov_flag > 0) out.a(", heat of vaporization", 22);
    if (s.sat_extra == DATA_SPEED_OF_SOUND) out.a(", speed of sound", 16);
    if (s.sat_extra == DATA_COMPRESSIBILITY) out.a(", compressibility.", 18);
    out.free_nothing();
  }
  if (c.n_iso > 0) {
    out.a("  Isobaric-isothermal data include: ", 35);
    if (s.iso_volume_flag > 0) out.a(" density", 9);
    if (s.iso_extra == DATA_SPEED_OF_SOUND) out.a(", speed of sound", 16);
    if (s.iso_extra == DATA_COMPRESSIBILITY) out.a(", compressibility.", 18);
    out.free_nothing();
  }
}

}  // namespace valdrin::jobs
