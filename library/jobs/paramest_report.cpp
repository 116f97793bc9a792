// The report of the parameter estimation: parameter blocks, average absolute
// deviations per property and block, and the tables of all data points.
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "frame/component_store.hpp"
#include "frame/text_channels.hpp"
#include "jobs_state.hpp"
#include "paramest.hpp"

namespace valdrin::jobs {

namespace {

// A zero, a negative or a tiny value means "not measured" here, and so does NaN, since the
// comparison is then false.
bool is_data(double v) { return v > 1e-30; }
// Unlike is_data, this lets a negative value through as data, so that only values practically at
// zero count as missing.
bool is_data_signed(double v) { return std::abs(v) > 1e-30; }

// The absolute relative deviations of one column over the points that have
// data there; a failed point is counted apart, never averaged.
struct Deviation {
  // A sum of fractions, not percent; aad_line divides by count and multiplies by 100.
  double sum = 0;
  int count = 0, failed = 0;
  // The caller decides with one of the is_data tests whether the point has a value in this column,
  // which also keeps a zero out of the division by exp. For example, cal 10.2 against exp 10 adds
  // 0.02 to sum.
  void add(bool data, const CalculatedProperties& p, double cal, double exp) {
    // This test comes before the failure test, so a failed point counts as failed only in the
    // columns where it has a measured value.
    if (!data) return;
    if (p.failure != POINT_OK) {
      ++failed;
      return;
    }
    sum += std::abs(cal / exp - 1.0);
    ++count;
  }
  // Adding sums and counts, not averages, weights the total by points: 2 points with sum 0.02 (1
  // %) and 8 points with sum 0.24 (3 %) give 0.26 / 10 = 2.6 %, not 2 %.
  Deviation operator+(const Deviation& o) const { return {sum + o.sum, count + o.count, failed + o.failed}; }
};

// The mean in percent; with failed points, how many points it holds and
// how many were left out.
void aad_line(Report& out, const char* label, const Deviation& d) {
  out.a(label, 15);
  // The count is zero when every point with data failed; dashes then stand in for the quotient
  // 0/0.
  if (d.count > 0)
    out.rounded(100.0 * d.sum / d.count, 8, 4);
  else
    out.a("---", 8);
  if (d.failed > 0)
    out.piece("  (" + std::to_string(d.count) + (d.count == 1 ? " point; " : " points; ") + std::to_string(d.failed) +
              (d.failed == 1 ? " failed point left out)" : " failed points left out)"));
  out.end();
}

// Codes without words of their own, POINT_OK among them, give an empty string, so the result is
// never null and can be appended directly.
const char* failure_words(int32_t failure) {
  switch (failure) {
    case POINT_IMPOSSIBLE_INPUT: return "T or P not positive";
    case POINT_NOT_CONVERGED: return "no saturation pressure found in 100 steps";
    case POINT_NO_SATURATION: return "no saturation state, the two roots are one";
    case POINT_NO_ROOT: return "the state cannot be evaluated";
    case POINT_NOT_EVALUATED: return "not evaluated";
    default: return "";
  }
}

// "rows 1 and 5" of the points of one table that failed for one reason.
template <class Point>
std::string failed_rows(const std::vector<Point>& points, int32_t failure) {
  // Row numbers are positions in the vector counted from 1. They match the printed tables because
  // table() writes the points in the same order, the heading not counted.
  std::vector<int> rows;
  for (size_t k = 0; k < points.size(); ++k)
    if (points[k].failure == failure) rows.push_back(static_cast<int>(k) + 1);
  // The empty string tells paramest_failing_points_line that this table has no point with this
  // reason.
  if (rows.empty()) return {};
  return (rows.size() == 1 ? "row " : "rows ") + listed_numbers(rows);
}

}  // namespace

// The value of n matters only when it is 5: then the two association parameters follow the block
// chosen by the model family.
void paramest_print_parameters(Report& out, int n) {
  // Every value as component 1's record holds it, to the digits that read
  // back as the same double: the report is where the fitted parameters are
  // read.
  const frame::ComponentRecord& r = frame::component(1);
  const auto line = [&out](const char* label, double v) {
    out.piece(label).piece(frame::list_directed_real(v)).end();
  };
  out.empty();
  if (paramest_saft_family()) {
    line("  Segment no (chain len.)  = ", r.seg_m);
    // The factor 1e8 turns centimetres into the angstroms of the label: 3.5e-8 in the record is
    // shown as about 3.5.
    line("  Segment diameter (A)     = ", r.seg_sigma * 1e8);
    line("  Energy parameter (K)     = ", r.seg_eps);
  } else {
    line("  Co-volume parameter B0 (m^3/mol)  = ", r.b0);
    line("  Gamma = ac/Rb (K)                 = ", r.cpa_gamma);
    line("  C1 in alpha function              = ", r.c1);
  }
  if (n == 5) {
    // The two paddings keep the equals signs in line with the block printed above, whose labels
    // differ in width between the families.
    const char* energy = paramest_saft_family() ? "  Ass. Energy (K)          = " : "  Ass. Energy (K)                   = ";
    const char* volume = paramest_saft_family() ? "  Ass. Volume (Beta)       = " : "  Ass. Volume (Beta)                = ";
    line(energy, r.assoc_energy);
    line(volume, r.assoc_volume);
  }
  out.empty();
}

// One pass over each list fills the accumulators, then up to three blocks are written. The counts
// in paramest_counts choose which blocks and lines appear, while the accumulators supply the
// numbers.
void paramest_aad_report(Report& out) {
  const ParamestCounts& c = paramest_counts;
  Deviation p, v, hov, sos, com, iv, isos, icom;
  for (const SaturatedPoint& s : saturated_points) {
    // A pressure given as negative is a value that cannot be (its point
    // fails): it is counted among the failed points of %AAD_P, as its
    // volume is among those of %AAD_V; a zero is no value.
    p.add(is_data_signed(s.P_exp), s, s.P_cal, s.P_exp);
    v.add(is_data(s.V_exp), s, s.V_cal, s.V_exp);
    hov.add(is_data(s.HOV_exp), s, s.HOV_cal, s.HOV_exp);
    sos.add(is_data_signed(s.S_exp), s, s.S_cal, s.S_exp);
    com.add(is_data_signed(s.Com_exp), s, s.Com_cal, s.Com_exp);
  }
  for (const IsothermalPoint& s : isothermal_points) {
    iv.add(is_data(s.V_exp), s, s.V_cal, s.V_exp);
    isos.add(is_data_signed(s.S_exp), s, s.S_cal, s.S_exp);
    icom.add(is_data_signed(s.Com_exp), s, s.Com_cal, s.Com_exp);
  }
  if (c.n_sat > 0) {
    out.free_line(" The %AADs in the saturated region are:");
    // The second condition brings the line out even with count_p at zero, so that failed points
    // with a pressure are still reported.
    if (c.count_p > 0 || p.failed > 0) aad_line(out, " %AAD_P   = ", p);
    if (c.count_v > 0) aad_line(out, " %AAD_V   = ", v);
    if (c.count_hov > 0) aad_line(out, " %AAD_hov = ", hov);
    if (c.count_sos >= 2) aad_line(out, " %AAD_sos = ", sos);
    if (c.count_com >= 3) aad_line(out, " %AAD_com = ", com);
  }
  if (c.n_iso > 0) {
    out.free_line(" The %AADs in the isobaric-isothermal region are:");
    if (c.count_iso_v > 0) aad_line(out, " %AAD_V   = ", iv);
    if (c.count_iso_sos > 0) aad_line(out, " %AAD_sos = ", isos);
    if (c.count_iso_com > 0) aad_line(out, " %AAD_com = ", icom);
  }
  // A total is written only for a property with data in both regions; with one region it would
  // merely repeat the line above. Pressure and heat of vaporization have no total because they are
  // averaged for saturated points only.
  const bool both_v = c.count_v > 0 && c.count_iso_v > 0, both_sos = c.count_sos > 0 && c.count_iso_sos > 0,
             both_com = c.count_com > 0 && c.count_iso_com > 0;
  if (both_v || both_sos || both_com) {
    out.free_line(" The total %AADs are:");
    if (both_v) aad_line(out, " %AAD_V   = ", v + iv);
    if (both_sos) aad_line(out, " %AAD_sos = ", sos + isos);
    if (both_com) aad_line(out, " %AAD_com = ", com + icom);
  }
}

// Each comparison adds 0 or 1, so a point counts once however many of its columns hold data.
int paramest_failed_points() {
  int failed = 0;
  for (const SaturatedPoint& p : saturated_points) failed += p.failure != POINT_OK;
  for (const IsothermalPoint& p : isothermal_points) failed += p.failure != POINT_OK;
  return failed;
}

// With 10 saturated and 5 isothermal points, where saturated rows 1 and 5 did not converge, the
// text after the colon reads "2 of the 15 (saturated rows 1 and 5: no saturation pressure found in
// 100 steps); the averages below leave them out." The closing words require this line to be
// printed before the averages.
void paramest_failing_points_line(Report& out, const char* where) {
  const int total = static_cast<int>(saturated_points.size() + isothermal_points.size());
  const int failed = paramest_failed_points();
  std::string text = std::string(" Points failing ") + where + ": ";
  if (failed == 0) {
    out.free_line(text + "none of the " + std::to_string(total) + ".");
    return;
  }
  text += std::to_string(failed) + " of the " + std::to_string(total) + " (";
  std::string parts;
  // This list fixes the order of the reasons. A failure code absent from it would still be counted
  // in the number of failed points, but its rows would not be named.
  for (int32_t why : {POINT_IMPOSSIBLE_INPUT, POINT_NOT_CONVERGED, POINT_NO_SATURATION, POINT_NO_ROOT,
                      POINT_NOT_EVALUATED}) {
    // The two tables number their rows separately, so each list of rows carries the name of its
    // table.
    const std::string sat = failed_rows(saturated_points, why), iso = failed_rows(isothermal_points, why);
    if (sat.empty() && iso.empty()) continue;
    std::string where_rows;
    if (!sat.empty()) where_rows += "saturated " + sat;
    if (!iso.empty()) where_rows += (where_rows.empty() ? "" : ", ") + std::string("isobaric-isothermal ") + iso;
    parts += (parts.empty() ? "" : "; ") + where_rows + ": " + failure_words(why);
  }
  out.free_line(text + parts + "); the averages below leave them out.");
}

namespace {

// One table column: its heading and the value of a point, in F18.d.
template <class Point>
struct Column {
  // The name is more than a heading: table() reads its ending to decide whether a failed point
  // shows "failed" in this column.
  const char* name;
  // A plain function pointer is enough because the lambdas given here capture nothing.
  double (*value)(const Point&);
  int decimals = 6;
};

// Both tables share these closing columns, so both point types must have members with the names
// used here. The value of extra decides which measured column, if any, is placed beside its
// calculated one.
template <class Point>
void last_group(std::vector<Column<Point>>& cols, int extra) {
  using C = Column<Point>;
  // Compressibility data get a shorter set of five columns; the early return leaves out CV_cal,
  // CP_cal, S_cal and JT_cal.
  if (extra == DATA_COMPRESSIBILITY) {
    cols.push_back(C{"Com_exp", [](const Point& p) { return p.Com_exp; }});
    cols.push_back(C{"Com_cal", [](const Point& p) { return p.Com_cal; }});
    cols.push_back(C{"DPDT_cal", [](const Point& p) { return p.DPDT_cal; }});
    cols.push_back(C{"CVRes_cal", [](const Point& p) { return p.CVRes_cal; }});
    cols.push_back(C{"CPRes_cal", [](const Point& p) { return p.CPRes_cal; }});
    return;
  }
  for (const C& c : {C{"Com_cal", [](const Point& p) { return p.Com_cal; }},
                     C{"DPDT_cal", [](const Point& p) { return p.DPDT_cal; }},
                     C{"CVRes_cal", [](const Point& p) { return p.CVRes_cal; }},
                     C{"CPRes_cal", [](const Point& p) { return p.CPRes_cal; }},
                     C{"CV_cal", [](const Point& p) { return p.CV_cal; }},
                     C{"CP_cal", [](const Point& p) { return p.CP_cal; }}})
    cols.push_back(c);
  // S_exp is added just before S_cal so that measured and calculated values stand side by side.
  if (extra == DATA_SPEED_OF_SOUND) cols.push_back(C{"S_exp", [](const Point& p) { return p.S_exp; }});
  cols.push_back(C{"S_cal", [](const Point& p) { return p.S_cal; }});
  cols.push_back(C{"JT_cal", [](const Point& p) { return p.JT_cal; }});
}

// A failed point shows "failed" in every calculated column (the names that
// end in _cal), never a value.
template <class Point>
void table(Report& out, const std::vector<Point>& points, const std::vector<Column<Point>>& cols) {
  // The widths 10 and 18 must equal those used for the rows below, or the headings drift away from
  // their values.
  out.a("T_exp", 10);
  for (const Column<Point>& c : cols) out.a(c.name, 18);
  out.free_nothing();
  for (const Point& p : points) {
    out.f(p.T_exp, 10, 2);
    for (const Column<Point>& c : cols) {
      const std::string_view name(c.name);
      // The length is tested first because size() - 4 would wrap around for a shorter name and
      // substr would throw. Measured columns keep their numbers even for a failed point.
      if (p.failure != POINT_OK && name.size() > 4 && name.substr(name.size() - 4) == "_cal")
        out.a("failed", 18);
      else
        out.f(c.value(p), 18, c.decimals);
    }
    out.free_nothing();
  }
}

}  // namespace

void paramest_tables(Report& out) {
  const ParamestSettings& s = paramest_settings;
  out.empty();
  out.piece("  Units: T=K, P=bar, V=cm^3/mol, S=m/s, (IGCP,Cp)=J/(mol-K), DPDV=bar/cm^3, JT=K/bar").end();
  if (paramest_counts.n_sat > 0) {
    using C = Column<SaturatedPoint>;
    std::vector<C> cols;
    // A measured column appears only when its flag is set, while the calculated ones are always
    // there. The order of the push_back calls is the order of the columns.
    if (s.sat_vp_flag > 0) cols.push_back(C{"P_exp", [](const SaturatedPoint& p) { return p.P_exp; }});
    cols.push_back(C{"P_cal", [](const SaturatedPoint& p) { return p.P_cal; }});
    if (s.sat_volume_flag > 0) cols.push_back(C{"V_exp", [](const SaturatedPoint& p) { return p.V_exp; }});
    cols.push_back(C{"V_cal", [](const SaturatedPoint& p) { return p.V_cal; }});
    // Twelve decimals in a field of 18 leave five places before the decimal point, sign included.
    cols.push_back(C{"MonFrac_cal", [](const SaturatedPoint& p) { return p.MonFrac_cal; }, 12});
    if (s.sat_hov_flag > 0) cols.push_back(C{"HOV_exp", [](const SaturatedPoint& p) { return p.HOV_exp; }});
    cols.push_back(C{"HOV_cal", [](const SaturatedPoint& p) { return p.HOV_cal; }});
    last_group(cols, s.sat_extra);
    table(out, saturated_points, cols);
  }
  if (paramest_counts.n_iso > 0) {
    out.free_nothing();
    out.free_line("*********************************");
    out.free_line("Below is isobaric-isothermal data");
    out.free_line("*********************************");
    out.free_nothing();
    using C = Column<IsothermalPoint>;
    std::vector<C> cols;
    // Pressure has no calculated column in this table and depends on no flag, so P_exp is always
    // shown.
    cols.push_back(C{"P_exp", [](const IsothermalPoint& p) { return p.P_exp; }});
    if (s.iso_volume_flag > 0) cols.push_back(C{"V_exp", [](const IsothermalPoint& p) { return p.V_exp; }});
    cols.push_back(C{"V_cal", [](const IsothermalPoint& p) { return p.V_cal; }});
    cols.push_back(C{"MonFrac_cal", [](const IsothermalPoint& p) { return p.MonFrac_cal; }, 12});
    last_group(cols, s.iso_extra);
    table(out, isothermal_points, cols);
  }
}

}  // namespace valdrin::jobs
