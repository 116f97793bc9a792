// The ternary diagram at fixed T and P: each binary edge is sampled and its
// unstable stretches resolved into edge tie lines; each edge tie line not yet
// reached starts the trace of a tie-line region; the untraced sides of the
// three-phase triangles met on the way start further traces. Every region
// goes into the process-wide result set, within its fixed capacities.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "diagrams_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "ternary_driver.hpp"

namespace valdrin::diagrams {

namespace {

constexpr int kGrid = TERNARY_EDGE_GRID;
constexpr double kCandidateReached = 1e-4;  // squared distance of a candidate to a traced region's end

struct TernaryDriverWork {
  std::array<double, kGrid> x{}, y{}, g1{}, g2{}, s{};
  std::array<bool, kGrid> stable{};
  std::array<int, TERNARY_EDGE_TRANSITIONS> transitions{};
  int ntransitions = 0;
  std::array<TieLine, TERNARY_EDGE_TIELINES> edge_lines{};
  int nedge = 0;
  std::array<TieLine, TERNARY_CANDIDATES> candidates{};
  std::array<bool, TERNARY_CANDIDATES> open{};
  int ncandidates = 0;
  std::array<double, 3> z1{}, z2{}, third{};
  // Set when the region index or the tie-line list is full: no further trace.
  bool full = false;
};
TernaryDriverWork driver_work;

// Evaluation of one edge point: ln phi and the composition derivatives.
struct EdgeEval {
  std::array<double, 3> lnphi{}, dT{}, dP{};
  std::array<double, 9> dn{};
};
EdgeEval edge_eval;

double gx(int j) { return driver_work.x[static_cast<unsigned>(j - 1)]; }
double gy(int j) { return driver_work.y[static_cast<unsigned>(j - 1)]; }

// Grid point j of the current edge: g1, g2 and s from one evaluation.
void evaluate_edge_point(int i1, int i2, double T, double P, int j) {
  TernaryDriverWork& w = driver_work;
  const unsigned u = static_cast<unsigned>(j - 1);
  w.z1[static_cast<unsigned>(i1 - 1)] = w.x[u];
  w.z1[static_cast<unsigned>(i2 - 1)] = w.y[u];
  w.stable[u] = true;
  int32_t retroot = 0;
  double Z = 0.0;
  frame::eos_fugacity(4, 0, 3, T, P, w.z1.data(), retroot, Z, edge_eval.lnphi.data(), edge_eval.dn.data(),
                      edge_eval.dT.data(), edge_eval.dP.data(), diagram_aux.data());
  if (retroot == 0) {
    // Not evaluated: the point takes part in no stability decision.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    w.g1[u] = w.g2[u] = w.s[u] = nan;
    return;
  }
  w.g1[u] = std::log(w.x[u]) + edge_eval.lnphi[static_cast<unsigned>(i1 - 1)];
  w.g2[u] = std::log(w.y[u]) + edge_eval.lnphi[static_cast<unsigned>(i2 - 1)];
  w.s[u] = edge_eval.dn[static_cast<unsigned>((i1 - 1) + 3 * (i2 - 1))];
}

// Local instability (s > 1), or another grid point below the tangent plane
// at j. A NaN compares as neither.
void decide_stability() {
  TernaryDriverWork& w = driver_work;
  for (int j = 1; j <= kGrid; ++j) {
    const unsigned uj = static_cast<unsigned>(j - 1);
    if (w.s[uj] > 1.0) {
      w.stable[uj] = false;
      continue;
    }
    for (int l = 1; l <= kGrid; ++l) {
      if (l == j) continue;
      const unsigned ul = static_cast<unsigned>(l - 1);
      const double D = (w.g1[ul] - w.g1[uj]) * w.x[ul] + (w.g2[ul] - w.g2[uj]) * w.y[ul];
      if (D <= 0.0) {
        w.stable[uj] = false;
        break;
      }
    }
  }
}

// Splits for the pairs (first[p], second[p]) into the edge's tie-line list;
// C: the grid point most below the tangent plane of the last split (0 when
// none lies below it).
void split_pairs(int i1, int i2, double T, double P, const int* first, const int* second, int npairs, int& C) {
  TernaryDriverWork& w = driver_work;
  const unsigned a = static_cast<unsigned>(i1 - 1), b = static_cast<unsigned>(i2 - 1);
  w.nedge = 0;
  C = 0;
  for (int p = 0; p < npairs; ++p) {
    const double xa = edge_split_start(w.x, first[p]), xb = edge_split_start(w.x, second[p]);
    w.z1[a] = xa;
    w.z1[b] = 1.0 - xa;
    w.z2[a] = xb;
    w.z2[b] = 1.0 - xb;
    double mu1 = 0.0, mu2 = 0.0;
    int status = EDGE_SPLIT_FAILED;
    edge_tieline_solve(i1, i2, T, P, w.z1.data(), w.z2.data(), mu1, mu2, status);
    if (status != EDGE_SPLIT_FOUND) continue;
    if (w.nedge < TERNARY_EDGE_TIELINES) {
      TieLine& t = w.edge_lines[static_cast<unsigned>(w.nedge++)];
      for (unsigned i = 0; i < 3; ++i) {
        t.left_point[i] = w.z1[i];
        t.right_point[i] = w.z2[i];
      }
    }
    // The grid point with the most negative tangent-plane distance from the split.
    double m0 = 0.0;
    for (int j = 1; j <= kGrid - 1; ++j) {
      const double R = (w.g1[static_cast<unsigned>(j - 1)] - mu1) * gx(j) + (w.g2[static_cast<unsigned>(j - 1)] - mu2) * gy(j);
      if (R < m0) {
        m0 = R;
        C = j;
      }
    }
    const double R101 = (w.g1[kGrid - 1] - mu1) * gx(kGrid) + (w.g2[kGrid - 1] - mu2) * gy(kGrid);
    if (R101 < m0) C = kGrid;
  }
}

void ternary_edge_scan(int i1, int i2, double T, double P) {
  TernaryDriverWork& w = driver_work;
  w.z1.fill(0.0);
  w.z2.fill(0.0);
  for (int j = 1; j <= kGrid; ++j) evaluate_edge_point(i1, i2, T, P, j);
  decide_stability();
  w.ntransitions = 0;
  for (int m = 2; m <= kGrid; ++m)
    if (w.stable[static_cast<unsigned>(m - 1)] != w.stable[static_cast<unsigned>(m - 2)] &&
        w.ntransitions < TERNARY_EDGE_TRANSITIONS)
      w.transitions[static_cast<unsigned>(w.ntransitions++)] = m;
  const int npairs = w.ntransitions / 2;
  std::array<int, TERNARY_EDGE_TRANSITIONS / 2> first{}, second{};
  for (int p = 0; p < npairs; ++p) {
    first[static_cast<unsigned>(p)] = w.transitions[static_cast<unsigned>(2 * p)];
    second[static_cast<unsigned>(p)] = w.transitions[static_cast<unsigned>(2 * p + 1)];
  }
  int C = 0;
  split_pairs(i1, i2, T, P, first.data(), second.data(), npairs, C);
  if (npairs == 1 && C != 0) {
    // One unstable stretch holding two two-phase regions: split it at the
    // grid point most below the tangent plane of the single split.
    const int G = first[0], H = second[0];
    const int f2[2] = {G, C}, s2[2] = {C, H};
    int C2 = 0;
    split_pairs(i1, i2, T, P, f2, s2, 2, C2);
  }
}

// Appends the n tie lines of the trace buffer as the next region, cut to the
// room left in the tie-line list.
void append_region(int n) {
  TernaryDiagram& d = ternary_diagram_result;
  TernaryDriverWork& w = driver_work;
  const int r = d.ternary_tieline_region_count + 1;  // r <= TERNARY_INDEX_CAPACITY - 1 here
  const int start = d.ternary_tieline_index[static_cast<unsigned>(r - 1)];
  const int room = TERNARY_TIELINE_CAPACITY - (start - 1);
  const int kept = n < 0 ? 0 : n > room ? room : n;
  for (int k = 0; k < kept; ++k)
    d.ternary_tielines[static_cast<unsigned>(start - 1 + k)] = ternary_trace_buffer[static_cast<unsigned>(k)];
  d.ternary_tieline_index[static_cast<unsigned>(r)] = start + kept;
  d.ternary_tieline_region_count = r;
  if (r + 1 >= TERNARY_INDEX_CAPACITY || start + kept > TERNARY_TIELINE_CAPACITY) w.full = true;
}

// One trace into the result set; false when nothing was traced (the result
// set is full). end and count describe the trace buffer.
bool trace_region(double T, double P, const TieLine& start, int code, int& end, int& count) {
  TernaryDriverWork& w = driver_work;
  if (w.full) return false;
  end = REGION_END_FAILED;
  count = 0;
  RegionTracer tracer = ternary_region_tracer != nullptr ? ternary_region_tracer : &tieline_region_tracer;
  tracer(T, P, start, code, ternary_trace_buffer.data(), end, count, w.third.data());
  if (count < 0) count = 0;
  if (count > TERNARY_TRACE_CAPACITY) count = TERNARY_TRACE_CAPACITY;
  append_region(count);
  return true;
}

// Rounding-size negative mole fractions become 0 (negative zero too), so
// that no caller sees a fraction such as -2.4e-31.
void clear_rounding(double* x) {
  for (int i = 0; i < 3; ++i)
    if (x[i] <= 0.0 && x[i] >= -TERNARY_ROUNDING_NEGATIVE) x[i] = 0.0;
}

void clear_rounding_negatives(TernaryDiagram& d) {
  const int ntri = std::clamp(d.ternary_three_phase_count, 0, TERNARY_TRIANGLE_CAPACITY);
  for (int r = 0; r < ntri; ++r) {
    ThreePhaseRegion& t = d.ternary_three_phase_regions[static_cast<unsigned>(r)];
    clear_rounding(t.vertex1);
    clear_rounding(t.vertex2);
    clear_rounding(t.vertex3);
  }
  const int nreg = std::clamp(d.ternary_tieline_region_count, 0, TERNARY_INDEX_CAPACITY - 1);
  const int nlines = std::clamp(d.ternary_tieline_index[static_cast<unsigned>(nreg)] - 1, 0, TERNARY_TIELINE_CAPACITY);
  for (int k = 0; k < nlines; ++k) {
    TieLine& t = d.ternary_tielines[static_cast<unsigned>(k)];
    clear_rounding(t.left_point);
    clear_rounding(t.right_point);
  }
}

// True when tie line a is tie line b, either way round.
bool same_tieline(const TieLine& a, const TieLine& b) {
  constexpr double kSame = 1e-12;  // squared distance
  return (squared_distance3(a.left_point, b.left_point) < kSame &&
          squared_distance3(a.right_point, b.right_point) < kSame) ||
         (squared_distance3(a.left_point, b.right_point) < kSame &&
          squared_distance3(a.right_point, b.left_point) < kSame);
}

// A region whose every tie line is one of another region's (a trace that
// stopped early, the rest of its region traced from a triangle's side) is
// that region again: it is removed, and the regions after it move up.
void remove_repeated_regions(TernaryDiagram& d) {
  for (int r = 0; r < d.ternary_tieline_region_count; ++r) {
    const int first = d.ternary_tieline_index[static_cast<unsigned>(r)] - 1;
    const int next = d.ternary_tieline_index[static_cast<unsigned>(r + 1)] - 1;
    bool repeated = next > first;
    for (int t = first; t < next && repeated; ++t) {
      bool found = false;
      for (int r2 = 0; r2 < d.ternary_tieline_region_count && !found; ++r2) {
        if (r2 == r) continue;
        for (int u = d.ternary_tieline_index[static_cast<unsigned>(r2)] - 1;
             u < d.ternary_tieline_index[static_cast<unsigned>(r2 + 1)] - 1 && !found; ++u)
          found = same_tieline(d.ternary_tielines[static_cast<unsigned>(t)], d.ternary_tielines[static_cast<unsigned>(u)]);
      }
      repeated = found;
    }
    if (!repeated) continue;
    const int n = next - first;
    const int total = d.ternary_tieline_index[static_cast<unsigned>(d.ternary_tieline_region_count)] - 1;
    for (int t = first; t + n < total; ++t)
      d.ternary_tielines[static_cast<unsigned>(t)] = d.ternary_tielines[static_cast<unsigned>(t + n)];
    for (int q = r + 1; q < d.ternary_tieline_region_count; ++q)
      d.ternary_tieline_index[static_cast<unsigned>(q)] = d.ternary_tieline_index[static_cast<unsigned>(q + 1)] - n;
    d.ternary_tieline_index[static_cast<unsigned>(d.ternary_tieline_region_count)] = 0;
    --d.ternary_tieline_region_count;
    --r;
  }
}

}  // namespace

void ternary_edge_grid(std::array<double, TERNARY_EDGE_GRID>& x, std::array<double, TERNARY_EDGE_GRID>& y) {
  for (int j = 1; j <= kGrid; ++j) {
    const double k = j - 51;
    const double w = std::exp(-(0.05 * k + 6e-5 * k * k * k));
    const unsigned u = static_cast<unsigned>(j - 1);
    x[u] = 1.0 / (1.0 + w);
    y[u] = w * x[u];
  }
  x[0] = 1e-16;
  y[0] = 1.0;
  x[kGrid - 1] = 1.0;
  y[kGrid - 1] = 1e-16;
}

double edge_split_start(const std::array<double, TERNARY_EDGE_GRID>& x, int m) {
  if (m <= 1) return x[0];
  if (m > kGrid) m = kGrid;
  return 0.5 * (x[static_cast<unsigned>(m - 2)] + x[static_cast<unsigned>(m - 1)]);
}

void ternary_diagram(double T, double P) {
  TernaryDiagram& d = ternary_diagram_result;
  TernaryDriverWork& w = driver_work;
  d.ternary_tieline_index.fill(0);
  d.ternary_tieline_index[0] = 1;
  d.ternary_tieline_region_count = 0;
  d.ternary_three_phase_count = 0;
  w.open.fill(true);
  w.ncandidates = 0;
  w.full = false;
  ternary_edge_grid(w.x, w.y);

  // Edge scans: (2, 3), (1, 3), (1, 2).
  constexpr int edges[3][2] = {{2, 3}, {1, 3}, {1, 2}};
  for (const auto& e : edges) {
    ternary_edge_scan(e[0], e[1], T, P);
    for (int k = 0; k < w.nedge && w.ncandidates < TERNARY_CANDIDATES; ++k)
      w.candidates[static_cast<unsigned>(w.ncandidates++)] = w.edge_lines[static_cast<unsigned>(k)];
  }
  d.ternary_three_phase_count = 0;
  ThreePhaseRegion* triangles = d.ternary_three_phase_regions.data();
  int32_t& ntri = d.ternary_three_phase_count;

  // Candidate tracing.
  const int ncand = w.ncandidates;
  for (int c = 1; c <= ncand; ++c) {
    if (!w.open[static_cast<unsigned>(c - 1)]) continue;
    int end = REGION_END_FAILED, count = 0;
    if (!trace_region(T, P, w.candidates[static_cast<unsigned>(c - 1)], 0, end, count)) break;
    if (count < 1) continue;
    const TieLine& last = ternary_trace_buffer[static_cast<unsigned>(count - 1)];
    if (end == REGION_END_EDGE) {
      for (int c2 = c + 1; c2 <= ncand; ++c2) {
        const double* lp = w.candidates[static_cast<unsigned>(c2 - 1)].left_point;
        if (squared_distance3(lp, last.left_point) < kCandidateReached ||
            squared_distance3(lp, last.right_point) < kCandidateReached)
          w.open[static_cast<unsigned>(c2 - 1)] = false;
      }
    } else if (end == REGION_END_THREE_PHASE) {
      add_three_phase_region(T, P, last, ntri, triangles, w.third.data());
    }
  }

  // Side tracing of the triangles, also of those that side tracing finds (a
  // region from one triangle's side that runs into another leaves that
  // one's other sides to trace: their regions were lost).
  for (int R = 1; R <= ntri && !w.full; ++R) {
    for (int s = 1; s <= 3; ++s) {
      const ThreePhaseRegion& tri = triangles[R - 1];
      const int code = tri.side_trace[s - 1];
      if (code == 0) continue;
      TieLine start;
      get_region_vertex(tri, start.left_point, s == 1 ? 2 : 1);
      get_region_vertex(tri, start.right_point, s == 3 ? 2 : 3);
      int end = REGION_END_FAILED, count = 0;
      if (!trace_region(T, P, start, code, end, count)) break;
      if (count < 1) continue;
      TieLine& last = ternary_trace_buffer[static_cast<unsigned>(count - 1)];
      if (end == REGION_END_EDGE) {
        int32_t Q = 0, L = 0, M = 0;
        match_region_vertices(R, ntri, last, triangles, Q, L, M);
        if (Q == 0) continue;
        const ThreePhaseRegion& q = triangles[Q - 1];
        get_region_vertex(q, last.left_point, L);
        get_region_vertex(q, last.right_point, M);
        int N = 6 - L - M;
        if (N != 1 && N != 2) N = 3;
        double opposite[3];
        get_region_vertex(q, opposite, N);
        add_three_phase_region(T, P, last, ntri, triangles, opposite);
      } else if (end == REGION_END_THREE_PHASE) {
        add_three_phase_region(T, P, last, ntri, triangles, w.third.data());
      }
    }
  }
  remove_repeated_regions(d);
  clear_rounding_negatives(d);
}

void reset_ternary_diagram_state() {
  ternary_diagram_result = TernaryDiagram{};
  ternary_diagram_result.ternary_tieline_index[0] = 1;
  driver_work = TernaryDriverWork{};
  ternary_trace_buffer.fill(TieLine{});
  ternary_region_tracer = &tieline_region_tracer;
}

}  // namespace valdrin::diagrams
