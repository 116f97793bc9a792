// The critical point of an envelope: every trace that passes it marks it
// once, where the model's own critical conditions put it, whatever variable
// the step across it had specified and however long that step was; the rest
// of the trace stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "critical_point.hpp"
#include "library_state.hpp"
#include "near_pure_states.hpp"
#include "saturation/saturation_codes.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::saturation;

struct CriticalRow {
  std::string name;
  NearPurePackage package;
  double beta;            // 1 the dew side, 0 the bubble side, traced from 1 bar
  std::vector<double> z;  // in the package's order: methane, n-butane, n-decane
  int entries;            // entries other than the critical point
  double t_max, p_max;    // the temperature and pressure maxima [K, bar]
};
void PrintTo(const CriticalRow& r, std::ostream* os) { *os << r.name; }

class EnvelopeCriticalPoint : public ::testing::TestWithParam<CriticalRow> {
 protected:
  void SetUp() override {
    reset_library_state();
    ASSERT_TRUE(load_near_pure_package(GetParam().package));
  }
  void TearDown() override { reset_library_state(); }
};

// The rows ran through the tracer as it was before the critical point was
// solved for. The first five marked none: the step across it specified ln P
// (or ln K over a long stretch) and the estimate on that step's cubics left
// some ln K far from zero. The next three marked it 0.11 K to 0.99 K and up to
// 0.86 bar from the model's critical point, the last three within 0.01 K.
// entries, t_max and p_max are those of that trace, the maxima as they are
// placed on the curve since (before, on the cubics between two converged
// points, the pressure maxima of four rows lay 0.03 to 0.04 bar above the
// curve's).
std::vector<CriticalRow> rows() {
  using enum NearPurePackage;
  return {
      {"PR_dew_side_none_marked", Pr, 1.0, {0.37573298684309014, 0.19856984871942907, 0.4256971644374808}, 399,
       572.722114, 121.935660},
      {"PR_dew_side_little_butane_none_marked", Pr, 1.0, {0.5029603902688472, 0.013490896437483369, 0.4835487132936695},
       441, 586.087861, 167.551785},
      // Across the critical point in one step of 1.2 in ln K.
      {"PR_bubble_side_none_marked", Pr, 0.0, {0.72633772980846334, 0.094505127072214479, 0.1791571431193221}, 462,
       529.317639, 258.223263},
      {"PCSAFT_dew_side_none_marked", PcSaft, 1.0, {0.41294046237926302, 0.012585391150778046, 0.57447414646995887},
       426, 597.470153, 127.006187},
      {"PCSAFT_bubble_side_none_marked", PcSaft, 0.0, {0.29914890265918948, 0.48811830004093187, 0.21273279729987873},
       362, 532.004666, 105.235175},
      {"PR_dew_side_marked_off", Pr, 1.0, {0.6628411698700678, 0.10653049026780648, 0.23062833986212575}, 451,
       543.041060, 233.099851},
      {"PCSAFT_dew_side_marked_off", PcSaft, 1.0, {0.15264393213346808, 0.37553770886317356, 0.47181835900335845},
       364, 579.244403, 65.871789},
      {"PCSAFT_bubble_side_marked_off", PcSaft, 0.0, {0.58557251145804312, 0.25956766964161254, 0.15485981890034431},
       417, 519.419876, 197.078479},
      {"PR_dew_side_marked", Pr, 1.0, {0.12726004839749572, 0.15282578693889354, 0.7199141646636108}, 361, 599.638647,
       44.291914},
      {"PR_dew_side_methane_trace_marked", Pr, 1.0, {0.0073867241818439339, 0.15023673539863985, 0.84237654041951615},
       294, 606.486305, 26.850093},
      {"PCSAFT_bubble_side_marked", PcSaft, 0.0, {0.16141407305466873, 0.16469989096916557, 0.6738860359761657}, 382,
       603.840099, 54.450386},
  };
}

TEST_P(EnvelopeCriticalPoint, IsMarkedOnceWhereTheModelPutsIt) {
  const CriticalRow& r = GetParam();
  constexpr int kRoom = 500;
  std::vector<double> T(kRoom), P(kRoom), z = r.z;
  std::vector<int32_t> type(kRoom);
  int32_t nc = 3, n = 0, status = -1;
  double beta = r.beta, p_init = 1.0;
  BOUNDARYTRACE(&nc, &beta, z.data(), &p_init, &n, T.data(), P.data(), type.data(), &status);
  ASSERT_EQ(status, ENVELOPE_DONE);
  ASSERT_GT(n, 0);
  EXPECT_LT(P[static_cast<size_t>(n - 1)], p_init);  // round the envelope and back down

  int critical = -1, count = 0;
  for (int k = 0; k < n; ++k)
    if (type[static_cast<size_t>(k)] == ENVELOPE_CRITICAL) critical = k, ++count;
  ASSERT_EQ(count, 1);
  EXPECT_EQ(n - 1, r.entries);
  const auto at = [&](int32_t t) {
    return std::find(type.begin(), type.begin() + n, t) - type.begin();
  };
  ASSERT_LT(at(ENVELOPE_T_MAX), n);
  ASSERT_LT(at(ENVELOPE_P_MAX), n);
  EXPECT_NEAR(T[static_cast<size_t>(at(ENVELOPE_T_MAX))], r.t_max, 0.01);
  EXPECT_NEAR(P[static_cast<size_t>(at(ENVELOPE_P_MAX))], r.p_max, 0.01);

  const double tc = T[static_cast<size_t>(critical)], pc = P[static_cast<size_t>(critical)];
  double Tc = 0.0, Pc = 0.0;
  ASSERT_TRUE(solve_critical_point(r.z, tc, pc, Tc, Pc));
  EXPECT_NEAR(tc, Tc, 0.05);
  EXPECT_NEAR(pc, Pc, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Rows, EnvelopeCriticalPoint, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<CriticalRow>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
