// The report of the interaction-parameter regression: every point
// recalculated with the package as fitted, the deviation summary, and on
// request the calculated bubble points and bubble curves.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "frame/frame_state.hpp"
#include "frame/text_channels.hpp"
#include "jobs_state.hpp"
#include "kij_regression.hpp"
#include "regression_bubble.hpp"

namespace valdrin::jobs {

namespace {
// Stands for a calculated value that does not exist. kij_deviation_stats drops it without a
// special case, because a comparison with NaN is false.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

namespace {

// A kind outside the five gives nullptr; kij_write_table then leaves the field out, which moves
// the rest of that row to the left.
const char* split_label(int kind) {
  switch (kind) {
    case SPLIT_SNG: return "   SNG   ";
    case SPLIT_VLE: return "   VLE   ";
    case SPLIT_LLE: return "   LLE   ";
    case SPLIT_VLLE: return "   VLLE   ";
    case SPLIT_VVE: return "   VVE   ";
    default: return nullptr;
  }
}

// Component-1 fractions of the two phases of columns (c1, c2) under the layout.
double component1(double c, bool is_component1) { return is_component1 ? c : 1.0 - c; }
// A column that names component 2 is turned into component 1 by 1 - c, so a stored 0.3 under
// LAYOUT_X2_Y1 becomes 0.7. The same two tests convert calculated fractions back into the layout
// of the measured columns.
bool c1_names_1() { return composition_layout == LAYOUT_X1_Y1 || composition_layout == LAYOUT_X1_Y2; }
bool c2_names_1() { return composition_layout == LAYOUT_X1_Y1 || composition_layout == LAYOUT_X2_Y1; }

}  // namespace

// Keeps the absolute and the signed sum apart: deviations 3 and -1 give abs 4 and sgn 2, thus a
// mean size of 2 and a mean offset of 1.
void KijSums::add(double d) {
  abs += std::abs(d);
  sgn += d;
  ++count;
}

namespace {

void summary_line(Report& out, const char* label, const char* aad, const char* ard, const KijSums& s, int decimals,
                  int ard_decimals) {
  // A kind of value that no point contributed to prints no line, which also keeps the divisions
  // below away from a zero count.
  if (s.count <= 0) return;
  out.piece(label).piece(aad).rounded(s.abs / s.count, 15, decimals).piece("   ").piece(ard);
  out.rounded(s.sgn / s.count, 15, ard_decimals).end();
}

}  // namespace

// Fills one row per point and the calc_ fields of regression_points, either by a bubble point or
// by repeated flashes. T and P are local copies that the calculation may change, so the measured
// values in r.T and r.P stay available for the deviations.
void kij_calculate(int n, KijTable& table) {
  RegressionPoints& r = regression_points;
  // The sums and the failure count start from zero on each call; otherwise a second calculation
  // would add to the first.
  table = KijTable{};
  table.rows.resize(static_cast<size_t>(n > 0 ? n : 0));
  for (int i = 0; i < n; ++i) {
    const size_t u = static_cast<size_t>(i);
    KijRow& row = table.rows[u];
    double T = r.T[u], P = r.P[u];
    const int t = r.type[u];
    // With diagnosis output off, a point at such a temperature goes on to the calculation like the
    // others. A NaN temperature passes this test and is caught by the next one.
    if ((T < 0.1 || T > 5000.0) && frame::diagnosis_flag == 1) {
      // While diagnosis output is on, a point at such a temperature is
      // skipped (its row is empty) and counted as failed.
      const char* text = " Temperature is abnormal before calling FLASH. The point will be skipped ";
      frame::write_line(frame::UNIT_DIAGNOSIS, "");
      frame::write_line(frame::UNIT_DIAGNOSIS, frame::fixed_width(text, 75));
      frame::write_line(frame::UNIT_DIAGNOSIS, "");
      row.skipped = row.failed = true;
      row.why = KIJ_SKIPPED;
      ++table.failed;
      continue;
    }
    // Written as a negated conjunction so that a NaN T or P is refused as well. The row keeps nfas
    // 0, so no calculated compositions are printed for it.
    if (!(T > 0.0 && P > 0.0)) {
      // Nothing can be calculated at such a state, nor a deviation formed
      // from its P: the row shows the measured values alone.
      row.failed = true;
      row.why = KIJ_INPUT_NOT_POSITIVE;
      r.calc_kind[u] = SPLIT_SNG;
      r.calc_T[u] = T;
      r.calc_P[u] = P;
      ++table.failed;
      continue;
    }
    const double m1 = component1(r.c1[u], c1_names_1()), m2 = component1(r.c2[u], c2_names_1());
    int nfas = 0;
    std::array<double, 10>& X = row.X;  // X(component, phase) at 2 phase + component
    X.fill(0.0);
    bool counted_point = false;  // the point enters the deviations
    // Single-phase points, and VLE points whose columns are both component 1, are compared at
    // their bubble point when the residuals go by split. The remaining points take the flash
    // route.
    const bool bubble_route =
        residual_case == RESIDUALS_SPLIT &&
        (t == SPLIT_SNG || (t == SPLIT_VLE && composition_layout == LAYOUT_X1_Y1));
    if (bubble_route) {
      const double c1 = r.c1[u], c2 = r.c2[u];
      double x[2] = {c1, 1.0 - c1};
      // A pure liquid keeps a trace of 1e-15 of the other component, so neither fraction handed to
      // the bubble point is zero.
      if (c1 > 0.999999999999999) x[0] = 1.0, x[1] = 1e-15;
      if (c1 < 1e-15) x[0] = 1e-15, x[1] = 1.0;
      // Start value of the vapour: the measured fraction when it lies strictly between 0 and 1,
      // otherwise almost pure component 2.
      double y[2] = {1e-15, 1.0};
      if (c2 > 0.0 && c2 < 1.0) y[0] = c2, y[1] = 1.0 - c2;
      int32_t status = BUBBLE_OK;
      const bool temperature = bubble_kind == BUBBLE_TEMPERATURE;
      // Solves for T or for P according to bubble_kind and overwrites that local copy together
      // with y; the deviations below compare the result with r.T or r.P.
      regression_bubble_point(temperature, T, P, x, y, temperature ? 4 : 2, status, true);
      if (status == BUBBLE_OK && std::isfinite(T) && std::isfinite(P)) {
        nfas = 2;
        // The vapour is stored as the first phase and the liquid as the second, the order that
        // kij_write_table and the flash route also use.
        X[0] = y[0], X[1] = y[1], X[2] = x[0], X[3] = x[1];
        r.calc_kind[u] = SPLIT_VLE;
        r.calc_c1[u] = c1_names_1() ? x[0] : x[1];
        r.calc_c2[u] = c2_names_1() ? y[0] : y[1];
        table.vle_y.add(r.calc_c2[u] - r.c2[u]);
        if (bubble_kind == BUBBLE_PRESSURE)
          table.pres.add(100.0 * (P - r.P[u]) / r.P[u]);
        else
          table.temp.add(T - r.T[u]);
        counted_point = true;
      } else {
        nfas = 1;
        X[0] = x[0], X[1] = x[1];
        r.calc_kind[u] = SPLIT_SNG;
        r.calc_c1[u] = c1_names_1() ? x[0] : x[1];
        r.calc_c2[u] = c2_names_1() ? x[0] : x[1];
        // The iteration may have moved P, so the measured pressure is put back before it is stored
        // as calc_P.
        P = r.P[u];
        row.why = KIJ_NO_BUBBLE_POINT;
      }
      r.calc_T[u] = T;
      r.calc_P[u] = P;
    } else {
      // The feed is the midpoint of the two measured phases, for example 0.5 for fractions 0.2 and
      // 0.8, so it lies inside the measured split.
      double z1 = 0.5 * (m1 + m2);
      int kind = SPLIT_SNG;
      bool last_feed = false;
      // Flashes until the split has the measured kind, changing the pressure or the feed between
      // tries. Without a flash function the body does not run and kind stays SPLIT_SNG.
      for (int k = 1; k <= 30 && two_component_flash; ++k) {
        const double z[2] = {z1, 1.0 - z1};
        int32_t types[5] = {};
        nfas = 0;
        // A failed flash counts as no phases, so split_kind_of reports SPLIT_SNG and the search
        // goes on as for an unsplit feed.
        if (two_component_flash(T, P, z, nfas, types, X.data()) != 0) nfas = 0;
        kind = split_kind_of(nfas, types);
        r.calc_kind[u] = kind;
        // A single-phase point takes the first result whatever its kind; the other points stop at
        // a match, at the thirtieth flash or after the borrowed feed.
        if (t == SPLIT_SNG || kind == t || k == 30 || last_feed) break;
        if (t == SPLIT_LLE && (kind == SPLIT_VLE || kind == SPLIT_SNG)) {
          // Raises the pressure by 5 % per try to leave the vapour region. At most 29 rises
          // happen, a factor of about 4.12, so a point at 10 bar is followed up to about 41 bar.
          // The pressure reached is reported as calc_P.
          P *= 1.05;
        } else if (t == SPLIT_VLE && kind == SPLIT_LLE) {
          // The opposite search: lowers the pressure by 5 % per try so that a vapour can form,
          // down to about 0.23 of the measured value after 29 steps.
          P *= 0.95;
        } else if (t == SPLIT_VLE && kind == SPLIT_SNG && i > 0) {
          const size_t p = u - 1;
          // The feed lay outside the calculated two-phase region, so the midpoint of the previous
          // point's calculated phases is tried once. This makes the result depend on the order of
          // the points.
          z1 = 0.5 * (component1(r.calc_c1[p], c1_names_1()) + component1(r.calc_c2[p], c2_names_1()));
          last_feed = true;
        }
      }
      if (!two_component_flash) {
        // With nfas 0 and kind SPLIT_SNG, a two-phase point is counted below as failed, and the
        // table ends with a note that no flash is available.
        table.flash_missing = true;
        r.calc_kind[u] = SPLIT_SNG;
        nfas = 0;
      } else {
        // Two liquids come in an order of the flash's own, so they must be matched to the measured
        // phases before the columns are read and the deviations formed.
        if (kind == SPLIT_LLE && nfas == 2) pair_liquids(m1, m2, X.data());
        r.calc_c1[u] = c1_names_1() ? X[2] : X[3];
        r.calc_c2[u] = c2_names_1() ? X[0] : X[1];
        // A measured fraction of zero or practically one gives no deviation. For the liquids this
        // also protects the division by the measured fraction.
        const auto counted = [](double v) { return v > 0.0 && v < 0.999999999999999; };
        if (kind == SPLIT_VLE) {
          if (counted(r.c1[u])) table.vle_x.add(r.calc_c1[u] - r.c1[u]);
          if (counted(r.c2[u])) table.vle_y.add(r.calc_c2[u] - r.c2[u]);
        } else if (kind == SPLIT_LLE) {
          // Liquid-liquid deviations are relative and in percent, unlike the plain differences for
          // VLE: 0.025 calculated against 0.02 measured adds 25.
          if (counted(r.c1[u])) table.lle_x.add(100.0 * (r.calc_c1[u] - r.c1[u]) / r.c1[u]);
          if (counted(r.c2[u])) table.lle_y.add(100.0 * (r.calc_c2[u] - r.c2[u]) / r.c2[u]);
        }
        counted_point = kind == t;
      }
      r.calc_T[u] = T;
      r.calc_P[u] = P;
    }
    row.nfas = nfas;
    // A point of two phases whose calculation did not find them is failed;
    // a single-phase point is compared as it comes.
    row.failed = t != SPLIT_SNG && !counted_point;
    // A reason set earlier, such as a missing bubble point, is kept; what remains came through the
    // flash route without the measured split.
    if (row.failed && row.why == KIJ_POINT_OK) row.why = KIJ_NO_SPLIT;
    if (row.failed) ++table.failed;
  }
}

// Expects the table and regression_points as kij_calculate left them, since row u is printed with
// the measured and calculated fields of point u. With phase_order 1 a two-phase row ends in Y1 Y2
// X1 X2, otherwise in Y1 X1 Y2 X2.
void kij_write_table(Report& out, const KijTable& table, int phase_order) {
  const RegressionPoints& r = regression_points;
  out.free_nothing();
  out.a(" Point", 6).a(" T(K) ", 10).a(" Pe(bar) ", 16).a(" Pu(bar) ", 16);
  for (const char* t : {"  Y1(exp)  ", "  Y2(exp)  ", "  X1(exp)  ", "  X2(exp)  "}) out.a(t, 16);
  out.a(" FPE(exp) ", 10).a(" FPE(cal) ", 10);
  for (const char* t : {"  Y1(cal)  ", "  Y2(cal)  ", "  X1(cal)  ", "  X2(cal)  "}) out.a(t, 16);
  out.end();
  for (size_t u = 0; u < table.rows.size(); ++u) {
    const KijRow& row = table.rows[u];
    if (row.skipped) {
      // An empty line holds the place of a skipped point; the numbers of the later rows still
      // follow the order of the input.
      out.empty();
      continue;
    }
    const int t = r.type[u];
    const double m1 = component1(r.c1[u], c1_names_1()), m2 = component1(r.c2[u], c2_names_1());
    const double X1 = m1, X2 = 1.0 - m1, Y1 = m2, Y2 = 1.0 - m2;  // X the second phase, Y the first
    out.i(static_cast<long long>(u) + 1, 5).x(1).f(r.calc_T[u], 10, 2).f(r.P[u], 16, 6).f(r.calc_P[u], 16, 6);
    out.f(Y1, 16, 8).f(Y2, 16, 8).f(X1, 16, 8).f(X2, 16, 8);
    if (const char* l = split_label(t)) out.a(l, 10);
    if (const char* l = split_label(r.calc_kind[u])) out.a(l, 10);
    for (int a = 0; a < row.nfas; ++a)
      for (int b = 0; b < 2; ++b)
        out.f(phase_order == 1 ? row.X[static_cast<size_t>(2 * a + b)] : row.X[static_cast<size_t>(2 * b + a)], 16, 8);
    out.free_nothing();
  }
  out.free_nothing();
  out.a(" Deviations (abs/rel) of the calculated variables ", 50).end();
  out.empty();
  summary_line(out, " Temp(K):  ", "aad_t=", "ard_t=", table.temp, 2, 2);
  summary_line(out, " Pres(%):  ", "aad_p=", "ard_p=", table.pres, 6, 5);
  summary_line(out, " VLE(X):   ", "aad_x=", "ard_x=", table.vle_x, 6, 6);
  summary_line(out, " VLE(Y):   ", "aad_y=", "ard_y=", table.vle_y, 6, 6);
  summary_line(out, " LLE(%,X): ", "aad_x=", "ard_x=", table.lle_x, 6, 6);
  summary_line(out, " LLE(%,Y): ", "aad_y=", "ard_y=", table.lle_y, 6, 6);
  if (table.flash_missing)
    out.free_line("No flash is available in this build: the points of the flash route were not calculated.");
}

void kij_deviation_stats(int n, const double* e, const double* c, double& aad, double& rms, const double* ye,
                         const double* yc, double& aad_y, double& rms_y) {
  const bool percent = bubble_kind <= 0;
  double s = 0, s2 = 0, sy = 0, sy2 = 0;
  int k = 0;
  for (int i = 0; i < n; ++i) {
    // Pairs with a non-positive or NaN value on either side are left out, and k counts the ones
    // that remain.
    if (!(e[i] > 0.0 && c[i] > 0.0)) continue;
    ++k;
    const double d = percent ? (e[i] - c[i]) / e[i] : e[i] - c[i];
    s += std::abs(d);
    s2 += d * d;
    if (ye[i] > 0.0 && 1.0 - ye[i] > 1e-30 && yc[i] > 0.0) {
      sy += std::abs(ye[i] - yc[i]);
      sy2 += (ye[i] - yc[i]) * (ye[i] - yc[i]);
    }
  }
  const double scale = percent ? 100.0 : 1.0;
  aad = k > 0 ? scale * s / k : 0.0;
  // RMS divides by k - 1 and so needs two pairs. In percent, measured 10 and 20 against calculated
  // 9 and 21 give relative errors 0.1 and -0.05, hence AAD 7.5 and RMS about 11.18.
  rms = k > 1 ? scale * std::sqrt(s2 / (k - 1)) : 0.0;
  aad_y = k > 0 ? sy / k : 0.0;
  rms_y = k > 1 ? std::sqrt(sy2 / (k - 1)) : 0.0;
}

// Recalculates the measured points first, then draws curves at their temperatures or pressures. It
// overwrites calc_c2 and calc_P or calc_T, so anything that needs kij_calculate's values there
// must read them before.
void kij_bubble_curves(Report& out, int n) {
  RegressionPoints& r = regression_points;
  BubbleCurve& curve = bubble_curve;
  const bool pressures = bubble_kind == BUBBLE_PRESSURE;
  int32_t status = 0;
  for (int i = 0; i < n; ++i) {
    const size_t u = static_cast<size_t>(i);
    r.calc_c2[u] = r.c2[u];
    (pressures ? r.calc_P : r.calc_T)[u] = (pressures ? r.P : r.T)[u];
  }
  // A point whose bubble point did not converge (or went trivial) has no
  // calculated value: it is printed as NaN and left out of the statistics.
  std::vector<int32_t> point_status(static_cast<size_t>(n > 0 ? n : 0), 0);
  // Only the status of the single points is used afterwards; one failure does not discard the
  // others.
  if (pressures)
    regression_bubble_pressures(n, r.T.data(), 1, r.c1.data(), 1, r.calc_P.data(), 1, r.calc_c2.data(), 1, status,
                                point_status.data());
  else
    regression_bubble_temperatures(n, r.P.data(), 1, r.c1.data(), 1, r.calc_T.data(), 1, r.calc_c2.data(), 1, status,
                                   point_status.data());
  for (int i = 0; i < n; ++i) {
    const size_t u = static_cast<size_t>(i);
    if (point_status[u] == BUBBLE_OK) continue;
    (pressures ? r.calc_P : r.calc_T)[u] = kNaN;
    r.calc_c2[u] = kNaN;
  }
  out.free_nothing();
  out.free_line(pressures ? "    T            Z         PEXP         YExp        PCAL        YCal"
                          : "    P           Z          TEXP          YExp          TCAL          YCAL");
  for (int i = 0; i < n; ++i) {
    const size_t u = static_cast<size_t>(i);
    // Pressures in bar, as in the table of the points and the curves.
    if (pressures)
      out.f(r.T[u], 12, 4).rounded(r.c1[u], 12, 4).f(r.P[u], 12, 4).rounded(r.c2[u], 12, 4);
    else
      out.f(r.P[u], 12, 4).rounded(r.c1[u], 12, 4).f(r.T[u], 12, 4).rounded(r.c2[u], 12, 4);
    out.f(pressures ? r.calc_P[u] : r.calc_T[u], 12, 4).rounded(r.calc_c2[u], 12, 4).end();
  }
  double aad = 0, rms = 0, aad_y = 0, rms_y = 0;
  kij_deviation_stats(n, (pressures ? r.P : r.T).data(), (pressures ? r.calc_P : r.calc_T).data(), aad, rms,
                      r.c2.data(), r.calc_c2.data(), aad_y, rms_y);
  out.piece(pressures ? "AAD P/%=" : "AAD T/%=").rounded(aad, 6, 2).piece("  ").piece("DEVIATION_Y =");
  out.rounded(aad_y, 10, 6).end();
  out.piece(pressures ? "RMS P/%=" : "RMS T/%=").rounded(rms, 6, 2).piece("  ").piece("RMS_Y =");
  out.rounded(rms_y, 10, 6).end();

  const std::string stars(50, '*');
  out.free_nothing();
  out.free_line(stars);
  out.free_line(pressures ? "Constructing the Bubble curve (ISOTDIAGRAM)" : "Constructing the Bubble curve (ISOPDIAGRAM)");
  std::array<double, 100>& fixed = pressures ? curve.T : curve.P;
  std::array<double, 100>& solved = pressures ? curve.P : curve.T;
  // bubble_curve is shared state, so the value left by an earlier call is cleared before the first
  // comparison.
  fixed.fill(0.0);
  for (int i = 0; i < n; ++i) {
    const size_t u = static_cast<size_t>(i);
    const double value = pressures ? r.T[u] : r.P[u];
    // Compares with the last curve drawn only. Temperatures 300.0, 300.6 and 301.2 give curves at
    // 300.0 and 301.2, while 300, 350, 300 gives three, so points of one isotherm should stand
    // together.
    if (std::abs(value - fixed[0]) <= (pressures ? 1.0 : 0.5)) continue;
    // The filled array is both the input of the 100 bubble points and the memory of which curve
    // was drawn last.
    fixed.fill(value);
    solved.fill(0.0);
    curve.y1.fill(0.0);
    // The grid k / 99 runs from 0 to 1 with both ends included and is set anew for each curve.
    for (int k = 0; k < 100; ++k) curve.x1[static_cast<size_t>(k)] = k / 99.0;
    std::array<int32_t, 100> curve_status{};
    if (pressures)
      regression_bubble_pressures(100, curve.T.data(), 1, curve.x1.data(), 1, curve.P.data(), 1, curve.y1.data(), 1,
                                  status, curve_status.data());
    else
      regression_bubble_temperatures(100, curve.P.data(), 1, curve.x1.data(), 1, curve.T.data(), 1, curve.y1.data(),
                                     1, status, curve_status.data());
    // Points of the curve that did not converge are drawn as NaN, never as
    // the value the iteration stopped at.
    for (size_t k = 0; k < 100; ++k)
      if (curve_status[k] != BUBBLE_OK) solved[k] = curve.y1[k] = kNaN;
    out.free_nothing();
    out.free_line(stars);
    out.free_line(pressures ? "    T             Z         P            Y" : "    P            Z           T            Y");
    // The mole fractions to four decimals, the grid's end 1e-6 shown as 0.0000.
    for (size_t k = 0; k < 100; ++k)
      out.f(pressures ? curve.T[k] : curve.P[k], 12, 4).rounded(curve.x1[k], 12, 4)
          .f(pressures ? curve.P[k] : curve.T[k], 12, 4).rounded(curve.y1[k], 12, 4).end();
  }
}

}  // namespace valdrin::jobs
