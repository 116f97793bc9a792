// Envelope traces that pass a sharp bend of the curve (a cusp of the T-P
// line, where the incipient phase nears its own stability limit, or a
// pressure minimum passed in one step): no trace runs back along the line it
// drew, stores one point over and over, or marks one critical point twice,
// and status 0 is left to traces that came back below their start pressure.
// A cusp, where the incipient phase meets its own limit of stability, ends
// the trace: past it the curve is no phase boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "envelope_trace.hpp"
#include "critical_point.hpp"
#include "near_pure_states.hpp"
#include "saturation/saturation_codes.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::saturation;

constexpr double kStart = 1.0;

// Entries that lie on the line the trace drew before: within 3e-5 in ln T and
// ln P of a segment between two earlier entries that ends more than 0.05 of
// arc length (in ln T, ln P) before the entry. A trace that runs back along
// itself puts every entry of the way back there, to the precision of its
// interpolation between points (about 1e-5). Two branches that leave a cusp
// of the T-P line touch only at the cusp and part as the power 3/2 of the
// distance from it: they put a few entries there at most.
int entries_on_line_drawn_before(const Trace& t) {
  constexpr double kNear = 3e-5, kBack = 0.05;
  const size_t n = static_cast<size_t>(t.n);
  std::vector<double> x(n), y(n), arc(n, 0.0);
  for (size_t k = 0; k < n; ++k) {
    x[k] = std::log(t.T[k]);
    y[k] = std::log(t.P[k]);
    if (k > 0) arc[k] = arc[k - 1] + std::hypot(x[k] - x[k - 1], y[k] - y[k - 1]);
  }
  int count = 0;
  for (size_t k = 2; k < n; ++k) {
    bool on = false;
    for (size_t i = 0; i + 1 < k && !on && arc[k] - arc[i + 1] > kBack; ++i) {
      const double dx = x[i + 1] - x[i], dy = y[i + 1] - y[i], length2 = dx * dx + dy * dy;
      double s = length2 > 0.0 ? ((x[k] - x[i]) * dx + (y[k] - y[i]) * dy) / length2 : 0.0;
      s = std::min(1.0, std::max(0.0, s));
      on = std::hypot(x[k] - x[i] - s * dx, y[k] - y[i] - s * dy) < kNear;
    }
    count += on;
  }
  return count;
}

// Critical-point entries within 0.01 K and 0.01 bar of an earlier one.
int critical_points_marked_again(const Trace& t) {
  int count = 0;
  for (int k = 0; k < t.n; ++k) {
    if (t.type[k] != ENVELOPE_CRITICAL) continue;
    for (int j = 0; j < k; ++j)
      if (t.type[j] == ENVELOPE_CRITICAL && std::fabs(t.T[j] - t.T[k]) < 0.01 && std::fabs(t.P[j] - t.P[k]) < 0.01) {
        ++count;
        break;
      }
  }
  return count;
}

// Entries equal in T and P to the two entries before them (one point stored
// over and over).
int repeated_entries(const Trace& t) {
  int count = 0;
  for (int k = 2; k < t.n; ++k)
    count += t.T[k] == t.T[k - 1] && t.P[k] == t.P[k - 1] && t.T[k] == t.T[k - 2] && t.P[k] == t.P[k - 2];
  return count;
}

// ---- the traces of the report ----

struct TurnRow {
  std::string name;
  NearPurePackage package;
  double beta;            // 0 the bubble side, 1 the dew side, traced from 1 bar
  std::vector<double> z;  // in the package's order
  int32_t status;
  // The extremum where the trace turns, at the place where a trace of the
  // same feed with steps of at most 0.01 (in ln K, ln T or ln P) puts it; a
  // trace of status ENVELOPE_LEFT_STABLE ends there (its last entry of this
  // type where that is ENVELOPE_CRITICAL).
  int32_t turn_type;
  double turn_T, turn_P;
};
void PrintTo(const TurnRow& r, std::ostream* os) { *os << r.name; }

// Before the first mend the first three traces turned at their cusp and ran
// back down the line they had come up, to below 1 bar, with status 0; the
// two PC-SAFT traces climbed back up their line after the pressure minimum
// until the entries were full, the first marking its critical point at
// 184.54 K a second time (the second one turned at a false minimum at 207.73
// K); the last stored one point (355.80 K, 41.09 bar) in entries 125 to 500.
// Then the CPA traces went on past their cusp along another path, on which
// the incipient phase lies inside its own limit of stability (no phase
// boundary), and the last one closed round its critical point, beyond which
// the feed, now the lighter phase of its points, splits off its water. Now:
// - the CPA traces end at their cusp, where the incipient phase meets its
//   limit of stability (status 5);
// - the PC-SAFT traces pass their pressure minimum once and climb the steep
//   branch beyond it until the 500 entries are full (status 3);
// - the last one ends with its critical point (status 5).
// The first PC-SAFT trace now ends where it leaves the stable envelope, at
// 181.44 K and 32.0 bar (status 5): past its critical point a vapour of
// nearly pure methane splits its feed there (0.016 below the feed's plane
// at 180.3 K), and its pressure minimum at 175.72 K lies beyond, inside the
// two-phase region.
// Since a second liquid is excused only beside a feed that is clearly the
// liquid of its points (at least half again as dense as its incipient
// phase, in moles and by mass), the first CPA trace ends 0.12 K short of its
// cusp, at 393.47 K, where its feed (Z 0.335) is no longer one and a half
// times as dense as its incipient phase (Z 0.502) and the water liquid 2.4
// below its plane ends it; the last one ends at 407.60 K, before its
// critical point, where water below its plane ends it the same way.
std::vector<TurnRow> turn_rows() {
  using enum NearPurePackage;
  return {
      {"CPA_bubble_side_cusp_at_393K", Cpa, 0.0, {0.21803132996146798, 0.22549269083542928, 0.5564759792031028},
       ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY, 393.468565, 81.364045},
      {"CPA_bubble_side_cusp_at_287K", Cpa, 0.0, {0.10207440275012543, 0.4928661659101021, 0.4050594313397725},
       ENVELOPE_LEFT_STABLE, ENVELOPE_T_MAX, 286.686138, 110.588391},
      {"CPA_bubble_side_cusp_at_292K", Cpa, 0.0, {0.3405653732534804, 0.19548958479892115, 0.46394504194759856},
       ENVELOPE_LEFT_STABLE, ENVELOPE_T_MAX, 292.102096, 72.464270},
      {"PCSAFT_dew_side_leaves_before_the_pressure_minimum_at_176K", PcSaft, 1.0,
       {0.8482740389837397, 0.10292334139963227, 0.04880261961662808}, ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY,
       181.438047, 32.006040},
      {"PCSAFT_dew_side_pressure_minimum_at_195K", PcSaft, 1.0,
       {0.55947349290066817, 0.0050632504525998144, 0.43546325664673197}, ENVELOPE_POINT_LIMIT, ENVELOPE_P_MIN,
       194.588218, 71.420534},
      {"CPA_bubble_side_water_K_through_one", Cpa, 0.0,
       {0.087563335862810024, 0.13336138121315597, 0.77907528292403405}, ENVELOPE_LEFT_STABLE, ENVELOPE_ORDINARY,
       407.595335, 56.368395},
  };
}

using EnvelopeTurn = NearPurePackageTest<TurnRow>;

TEST_P(EnvelopeTurn, PassesTheTurnOnceAndGoesOn) {
  const TurnRow& r = GetParam();
  const Trace t = boundary_trace(r.z, r.beta);
  ASSERT_GT(t.n, 20);
  EXPECT_EQ(t.status, r.status);
  if (t.status == ENVELOPE_DONE) {
    EXPECT_LT(t.P[static_cast<size_t>(t.n - 1)], kStart);
  }
  EXPECT_LT(entries_on_line_drawn_before(t), 15);
  EXPECT_EQ(critical_points_marked_again(t), 0);
  EXPECT_EQ(repeated_entries(t), 0);

  if (t.status == ENVELOPE_LEFT_STABLE) {
    // The trace ends at the turn.
    const size_t last = static_cast<size_t>(t.n - 1);
    EXPECT_NEAR(t.T[last], r.turn_T, 0.05);
    EXPECT_NEAR(t.P[last], r.turn_P, 0.01);
    if (r.turn_type == ENVELOPE_CRITICAL) {
      EXPECT_EQ(t.type[last], ENVELOPE_CRITICAL);
    }
  } else {
    // The turn is passed once, where the curve has it.
    int at_turn = 0, near_turn = 0;
    for (int k = 0; k < t.n; ++k) {
      if (t.type[k] != r.turn_type) continue;
      at_turn += std::fabs(t.T[k] - r.turn_T) < 0.05 && std::fabs(t.P[k] - r.turn_P) < 0.01;
      near_turn += std::fabs(t.T[k] - r.turn_T) < 5.0 && std::fabs(t.P[k] - r.turn_P) < 5.0;
    }
    EXPECT_EQ(at_turn, 1);
    EXPECT_EQ(near_turn, 1);
  }

  // Every critical point marked is one: the model's critical conditions hold
  // there.
  for (int k = 0; k < t.n; ++k) {
    if (t.type[k] != ENVELOPE_CRITICAL) continue;
    double Tc = 0.0, Pc = 0.0;
    ASSERT_TRUE(solve_critical_point(r.z, t.T[k], t.P[k], Tc, Pc)) << k;
    EXPECT_NEAR(t.T[k], Tc, 0.05) << k;
    EXPECT_NEAR(t.P[k], Pc, 0.05) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, EnvelopeTurn, ::testing::ValuesIn(turn_rows()),
                         [](const ::testing::TestParamInfo<TurnRow>& i) { return i.param.name; });

// ---- random feeds ----

struct GridSet {
  std::string name;
  NearPurePackage package;
  double beta;
  unsigned seed;
};
void PrintTo(const GridSet& s, std::ostream* os) { *os << s.name; }

using EnvelopeGrid = NearPurePackageTest<GridSet>;

// Feeds uniform on the composition triangle, each traced from 1 bar. Before
// the mend, 6 of the CPA bubble-side traces ran back along their line (1) or
// stored one point over and over (5), and 3 of the PC-SAFT dew-side traces
// climbed back up theirs, one of them marking its critical point twice.
TEST_P(EnvelopeGrid, NoTraceRunsBackStallsOrMarksACriticalPointTwice) {
  constexpr int kFeeds = 400;
  const GridSet& s = GetParam();
  std::mt19937_64 rng(s.seed);
  const auto exponential = [&rng] { return -std::log(1.0 - static_cast<double>(rng() >> 11) * 0x1.0p-53); };
  int running_back = 0, marked_again = 0, stalled = 0;
  int statuses[7] = {0, 0, 0, 0, 0, 0, 0};
  for (int f = 0; f < kFeeds; ++f) {
    std::vector<double> z{exponential(), exponential(), exponential()};
    const double sum = z[0] + z[1] + z[2];
    for (double& v : z) v /= sum;
    const Trace t = boundary_trace(z, s.beta);
    ASSERT_TRUE(t.status >= 0 && t.status <= 6 && t.status != ENVELOPE_REFUSED) << t.status;
    ++statuses[t.status];
    const bool back = entries_on_line_drawn_before(t) >= 15, again = critical_points_marked_again(t) > 0,
               stall = repeated_entries(t) > 0;
    running_back += back;
    marked_again += again;
    stalled += stall;
    if (back || again || stall)
      ADD_FAILURE() << "feed " << z[0] << " " << z[1] << " " << z[2] << ": status " << t.status << ", " << t.n
                    << " entries" << (back ? ", runs back along its line" : "")
                    << (again ? ", marks a critical point twice" : "") << (stall ? ", repeats one point" : "");
  }
  std::cout << s.name << ": " << kFeeds << " traces, status 0/1/2/3/5/6: " << statuses[0] << "/" << statuses[1]
            << "/" << statuses[2] << "/" << statuses[3] << "/" << statuses[5] << "/" << statuses[6] << "; running back "
            << running_back << ", critical point twice " << marked_again << ", one point repeated " << stalled << "\n";
}

INSTANTIATE_TEST_SUITE_P(Sets, EnvelopeGrid,
                         ::testing::Values(GridSet{"CPA_bubble_side", NearPurePackage::Cpa, 0.0, 68u},
                                           GridSet{"CPA_dew_side", NearPurePackage::Cpa, 1.0, 69u},
                                           GridSet{"PCSAFT_bubble_side", NearPurePackage::PcSaft, 0.0, 70u},
                                           GridSet{"PCSAFT_dew_side", NearPurePackage::PcSaft, 1.0, 71u}),
                         [](const ::testing::TestParamInfo<GridSet>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
