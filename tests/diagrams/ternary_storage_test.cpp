// The ternary driver's storage: with a property model whose edges hold many
// unstable stretches, and with tracers that return long, empty or
// triangle-ending regions, every capacity (transitions and tie lines per
// edge, candidates, regions, tie lines, triangles) holds and the result set
// stays consistent; a fully miscible package gives no region; a call never
// reads what an earlier call left; the export copies the result set and
// refuses a package without three components with a status.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "diagrams/ternary_driver.hpp"
#include "frame/test_model_hook.hpp"
#include "api/valdrin.h"
#include "ternary_packages.hpp"

namespace valdrin::testing {
namespace {

using namespace diagrams;

// ---- a property model with many stability changes on every edge ----
// Ideal mixing (ln phi = 0), but composition derivatives that claim local
// instability (n d ln phi_a/d n_b above 1) in 40 narrow bands per edge: each
// edge changes between stable and unstable far more often than the list of
// transitions holds, and no split exists.
void banded_model(int jobtype, int, int nc, double, double, const double* n, int32_t& retroot, double& Z,
                  double* lnphi, double* dlnphidn) {
  retroot = 1;
  Z = 0.01;
  for (int i = 0; i < nc; ++i) lnphi[i] = 0.0;
  if (jobtype < 3) return;
  const double nt = n[0] + n[1] + n[2];
  for (int j = 0; j < nc; ++j)
    for (int i = 0; i < nc; ++i)
      dlnphidn[i + nc * j] = i == j ? 0.0 : 1.0 + 0.5 * std::sin(2.0 * 3.14159265358979323846 * 40.0 * n[i] / nt);
}

// ---- recording tracers ----
struct TraceLog {
  std::vector<TieLine> starts;
  std::vector<int> codes;
};
TraceLog trace_log;
int fake_count = 0;
int fake_end = REGION_END_FAILED;

void record(const TieLine& start, int code) {
  trace_log.starts.push_back(start);
  trace_log.codes.push_back(code);
}

// fake_count copies of the start tie line, ending with fake_end.
void repeating_tracer(double, double, const TieLine& start, int code, TieLine* buffer, int& end, int& count,
                      double*) {
  record(start, code);
  count = fake_count;
  for (int k = 0; k < count; ++k) buffer[k] = start;
  end = fake_end;
}

// Two tie lines ending at a new three-phase triangle each time: the triangle's
// first vertex moves with every call, so none is a duplicate.
void triangle_tracer(double, double, const TieLine& start, int code, TieLine* buffer, int& end, int& count,
                     double* third) {
  record(start, code);
  const double e = 0.004 * static_cast<double>(trace_log.starts.size());
  buffer[0] = start;
  buffer[1] = TieLine{{0.7 - e, 0.2, 0.1 + e}, {0.2, 0.7 - e, 0.1 + e}};
  third[0] = 0.1;
  third[1] = 0.1;
  third[2] = 0.8;
  count = 2;
  end = REGION_END_THREE_PHASE;
}

class TernaryStorage : public TernaryDriverTest {
 protected:
  TernaryStorage() {
    trace_log = TraceLog{};
    fake_count = 0;
    fake_end = REGION_END_FAILED;
  }
  ~TernaryStorage() override {
    frame::test_fugacity_model = nullptr;
    ternary_region_tracer = &tieline_region_tracer;
  }
  // The result set is consistent and within its room.
  static void expect_consistent() {
    const TernaryDiagram& d = ternary_diagram_result;
    ASSERT_GE(d.ternary_tieline_region_count, 0);
    ASSERT_LE(d.ternary_tieline_region_count, TERNARY_INDEX_CAPACITY - 1);
    EXPECT_EQ(d.ternary_tieline_index[0], 1);
    for (int r = 1; r <= d.ternary_tieline_region_count; ++r)
      EXPECT_GE(d.ternary_tieline_index[static_cast<unsigned>(r)], d.ternary_tieline_index[static_cast<unsigned>(r - 1)]);
    EXPECT_LE(d.ternary_tieline_index[static_cast<unsigned>(d.ternary_tieline_region_count)] - 1,
              TERNARY_TIELINE_CAPACITY);
    EXPECT_GE(d.ternary_three_phase_count, 0);
    EXPECT_LE(d.ternary_three_phase_count, TERNARY_TRIANGLE_CAPACITY);
  }
};

// Some 80 stability changes per edge: the transitions beyond the list's room
// are dropped, the pairs that are kept give no split (the model is ideal),
// so nothing is traced; the diagram is empty and the next one is whole.
TEST_F(TernaryStorage, ManyStabilityChangesOnAnEdgeAreDroppedBeyondTheList) {
  frame::test_fugacity_model = banded_model;
  ternary_region_tracer = repeating_tracer;
  fake_count = 1;
  ternary_diagram(300.0, 1.0);
  expect_consistent();
  EXPECT_EQ(ternary_diagram_result.ternary_tieline_region_count, 0);
  EXPECT_TRUE(trace_log.starts.empty());
  frame::test_fugacity_model = nullptr;
  ASSERT_TRUE(load_ternary_system(TernarySystem::PR_THREE_GAPS));  // (the reset puts the library's tracer back)
  ternary_region_tracer = repeating_tracer;
  ternary_diagram(300.0, 1.0);
  expect_consistent();
  EXPECT_EQ(trace_log.starts.size(), 3u) << "one edge tie line on each edge";
  for (const TieLine& t : trace_log.starts)
    EXPECT_LT(largest_lnf_difference(300.0, 1.0, {t.left_point[0], t.left_point[1], t.left_point[2]},
                                {t.right_point[0], t.right_point[1], t.right_point[2]}),
              1e-8);
}

// Regions of 100 tie lines: the list of 200 fills after two, and tracing stops.
TEST_F(TernaryStorage, TieLineListFullStopsTheTracing) {
  ASSERT_TRUE(load_ternary_system(TernarySystem::PR_THREE_GAPS));
  ternary_region_tracer = repeating_tracer;
  fake_count = TERNARY_TRACE_CAPACITY;
  ternary_diagram(300.0, 1.0);
  expect_consistent();
  const TernaryDiagram& d = ternary_diagram_result;
  EXPECT_EQ(d.ternary_tieline_region_count, 2);
  EXPECT_EQ(d.ternary_tieline_index[1], 101);
  EXPECT_EQ(d.ternary_tieline_index[2], 201);
  EXPECT_EQ(trace_log.starts.size(), 2u);
  // Regions without tie lines are counted, each adding none.
  trace_log = TraceLog{};
  fake_count = 0;
  ternary_diagram(300.0, 1.0);
  expect_consistent();
  EXPECT_EQ(d.ternary_tieline_region_count, static_cast<int>(trace_log.starts.size()));
  EXPECT_GE(d.ternary_tieline_region_count, 3) << "one region per edge";
  for (int r = 0; r <= d.ternary_tieline_region_count; ++r) EXPECT_EQ(d.ternary_tieline_index[static_cast<unsigned>(r)], 1);
}

// A region that ends on an edge at another candidate's start closes that
// candidate: it is not traced.
TEST_F(TernaryStorage, CandidateReachedByAnEarlierRegionIsNotTracedAgain) {
  ASSERT_TRUE(load_ternary_system(TernarySystem::PR_THREE_GAPS));
  ternary_region_tracer = repeating_tracer;
  fake_count = 1;
  ternary_diagram(300.0, 1.0);
  const std::vector<TieLine> candidates = trace_log.starts;
  ASSERT_EQ(candidates.size(), 3u) << "one edge tie line per edge";
  // Now every region ends on an edge at its own start: the regions are
  // traced as before. A tracer that ends at the second candidate's left
  // point closes it.
  static TieLine second;
  second = candidates[1];
  trace_log = TraceLog{};
  ternary_region_tracer = [](double, double, const TieLine& start, int code, TieLine* buffer, int& end, int& count,
                             double*) {
    record(start, code);
    buffer[0] = start;
    buffer[1] = TieLine{{0.3, 0.3, 0.4}, {second.left_point[0] + 0.005, second.left_point[1] - 0.005,
                                          second.left_point[2]}};
    count = 2;
    end = REGION_END_EDGE;
  };
  ternary_diagram(300.0, 1.0);
  expect_consistent();
  ASSERT_EQ(trace_log.starts.size(), 2u);
  EXPECT_EQ(squared_distance3(trace_log.starts[1].left_point, candidates[2].left_point), 0.0);
}

// Every trace ends at a new triangle: ten triangles at most, the side traces
// start from the sides with their codes, and nine regions at most.
TEST_F(TernaryStorage, TrianglesAndRegionsStayWithinTheirRoom) {
  ASSERT_TRUE(load_ternary_system(TernarySystem::PR_THREE_GAPS));
  ternary_region_tracer = triangle_tracer;
  ternary_diagram(300.0, 1.0);
  expect_consistent();
  const TernaryDiagram& d = ternary_diagram_result;
  EXPECT_EQ(d.ternary_tieline_region_count, TERNARY_INDEX_CAPACITY - 1);
  EXPECT_EQ(trace_log.starts.size(), static_cast<size_t>(TERNARY_INDEX_CAPACITY - 1));
  EXPECT_EQ(d.ternary_three_phase_count, static_cast<int>(trace_log.starts.size()));
  // The first three traces start from edges (code 0), the later ones from
  // triangle sides with a nonzero code, each a side of a recorded triangle.
  for (size_t k = 0; k < trace_log.starts.size(); ++k) {
    if (k < 3) {
      EXPECT_EQ(trace_log.codes[k], 0);
      continue;
    }
    EXPECT_NE(trace_log.codes[k], 0);
    EXPECT_LE(std::abs(trace_log.codes[k]), 6);
  }
  for (int r = 0; r < d.ternary_three_phase_count; ++r) EXPECT_EQ(d.ternary_three_phase_regions[static_cast<unsigned>(r)].side_trace[2], 0);
}

// A fully miscible package: no candidate, no region, no triangle, index(1) = 1;
// and a later call never shows what an earlier call left.
TEST_F(TernaryStorage, MiscibleDiagramIsEmptyAfterAFullOne) {
  ASSERT_TRUE(load_ternary_system(TernarySystem::PR_THREE_GAPS));
  ternary_region_tracer = triangle_tracer;
  ternary_diagram(300.0, 1.0);
  ASSERT_GT(ternary_diagram_result.ternary_tieline_region_count, 0);
  ternary_region_tracer = &tieline_region_tracer;
  ASSERT_TRUE(load_ternary_system(TernarySystem::PR_MISCIBLE));
  ternary_diagram(300.0, 30.0);
  const TernaryDiagram& d = ternary_diagram_result;
  EXPECT_EQ(d.ternary_tieline_region_count, 0);
  EXPECT_EQ(d.ternary_three_phase_count, 0);
  EXPECT_EQ(d.ternary_tieline_index[0], 1);
  // Through the export: counts 0, idx_tl(1) = 1, nothing but NaN in the columns.
  double T = 300.0, P = 30.0;
  int32_t nr3 = -5, nrtl = -5, idx[TERNARY_INDEX_CAPACITY];
  std::vector<double> p1(30, 7.0), p2(30, 7.0), p3(30, 7.0), t1(600, 7.0), t2(600, 7.0);
  TRIANGLEMAP(&T, &P, &nr3, p1.data(), p2.data(), p3.data(), &nrtl, idx, t1.data(), t2.data());
  EXPECT_EQ(nr3, 0);
  EXPECT_EQ(nrtl, 0);
  EXPECT_EQ(idx[0], 1);
  for (const auto* v : {&p1, &p2, &p3, &t1, &t2})
    for (double e : *v) EXPECT_TRUE(std::isnan(e));
}

// The export copies the result set: counts, vertices, index and tie lines,
// NaN beyond the counts; and writes nothing past the caller's room.
TEST_F(TernaryStorage, ExportReproducesTheResultSet) {
  ASSERT_TRUE(load_ternary_system(TernarySystem::PR_THREE_GAPS));
  ternary_region_tracer = triangle_tracer;
  double T = 300.0, P = 1.0;
  constexpr int kGuard = 8;
  std::vector<double> p1(30 + kGuard, 7.0), p2(30 + kGuard, 7.0), p3(30 + kGuard, 7.0), t1(600 + kGuard, 7.0),
      t2(600 + kGuard, 7.0);
  std::vector<int32_t> idx(TERNARY_INDEX_CAPACITY + kGuard, 77);
  int32_t nr3 = -5, nrtl = -5;
  TRIANGLEMAP(&T, &P, &nr3, p1.data(), p2.data(), p3.data(), &nrtl, idx.data(), t1.data(), t2.data());
  const TernaryDiagram& d = ternary_diagram_result;
  ASSERT_EQ(nr3, d.ternary_three_phase_count);
  ASSERT_EQ(nrtl, d.ternary_tieline_region_count);
  ASSERT_GT(nr3, 0);
  for (int r = 0; r < 10; ++r)
    for (int i = 0; i < 3; ++i) {
      const ThreePhaseRegion& t = d.ternary_three_phase_regions[static_cast<unsigned>(r)];
      if (r < nr3) {
        EXPECT_EQ(p1[3 * r + i], t.vertex1[i]);
        EXPECT_EQ(p2[3 * r + i], t.vertex2[i]);
        EXPECT_EQ(p3[3 * r + i], t.vertex3[i]);
      } else {
        EXPECT_TRUE(std::isnan(p1[3 * r + i]) && std::isnan(p2[3 * r + i]) && std::isnan(p3[3 * r + i]));
      }
    }
  for (int k = 0; k <= nrtl; ++k) EXPECT_EQ(idx[k], d.ternary_tieline_index[static_cast<unsigned>(k)]);
  const int ntl = idx[nrtl] - 1;
  ASSERT_GT(ntl, 0);
  for (int t = 0; t < 200; ++t)
    for (int i = 0; i < 3; ++i) {
      if (t < ntl) {
        EXPECT_EQ(t1[3 * t + i], d.ternary_tielines[static_cast<unsigned>(t)].left_point[i]);
        EXPECT_EQ(t2[3 * t + i], d.ternary_tielines[static_cast<unsigned>(t)].right_point[i]);
      } else {
        EXPECT_TRUE(std::isnan(t1[3 * t + i]) && std::isnan(t2[3 * t + i]));
      }
    }
  for (int k = 0; k < kGuard; ++k) {
    EXPECT_EQ(p1[30 + k], 7.0);
    EXPECT_EQ(p3[30 + k], 7.0);
    EXPECT_EQ(t1[600 + k], 7.0);
    EXPECT_EQ(t2[600 + k], 7.0);
    EXPECT_EQ(idx[TERNARY_INDEX_CAPACITY + k], 77);
  }
}

// Refused input: counts -1, index 0, NaN everywhere, nothing past the room;
// the package still gives its diagram afterwards.
TEST_F(TernaryStorage, ExportRefusesWithAStatus) {
  struct Row {
    const char* what;
    int components;  // 0: nothing set up
    double T, P;
  };
  const Row rows[] = {{"not set up", 0, 300, 1},   {"two components", 2, 300, 1}, {"T zero", 3, 0, 1},
                      {"T NaN", 3, NAN, 1},        {"P negative", 3, 300, -1},    {"P infinite", 3, 300, INFINITY}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    reset_library_state();
    if (r.components == 2) {
      ASSERT_TRUE(load_binary());
    } else if (r.components == 3) {
      ASSERT_TRUE(load_ternary_system(TernarySystem::PR_THREE_GAPS));
    }
    std::vector<double> p(38, 7.0), t(608, 7.0), q(38, 7.0), s(38, 7.0), u(608, 7.0);
    std::vector<int32_t> idx(18, 77);
    int32_t nr3 = 5, nrtl = 5;
    TRIANGLEMAP(&r.T, &r.P, &nr3, p.data(), q.data(), s.data(), &nrtl, idx.data(), t.data(), u.data());
    EXPECT_EQ(nr3, -1);
    EXPECT_EQ(nrtl, -1);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(idx[k], 0);
    for (int k = 0; k < 30; ++k) EXPECT_TRUE(std::isnan(p[k]) && std::isnan(q[k]) && std::isnan(s[k]));
    for (int k = 0; k < 600; ++k) EXPECT_TRUE(std::isnan(t[k]) && std::isnan(u[k]));
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(p[30 + k], 7.0);
      EXPECT_EQ(t[600 + k], 7.0);
      EXPECT_EQ(u[600 + k], 7.0);
      EXPECT_EQ(idx[10 + k], 77);
    }
  }
}

}  // namespace
}  // namespace valdrin::testing
