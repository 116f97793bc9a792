// The list of three-phase triangles of a ternary diagram: recording a
// triangle once, marking the sides whose bordering region has been traced,
// matching a tie line to a recorded triangle, and the direction in which a
// tie line leaves a triangle's side into its two-phase region.
#include <array>
#include <cmath>

#include "diagram_support.hpp"
#include "numerics/array_view.hpp"
#include "ternary_driver.hpp"

namespace valdrin::diagrams {

namespace {

constexpr double kSameVertex = 1e-9;    // two vertices are the same
constexpr double kAtVertex = 1e-6;      // a tie-line end lies at a vertex
constexpr double kMatchVertex = 2.5e-4;  // a traced tie line matches a triangle's side

struct SideCodeWork {
  DiagramPhase a, b;
  std::array<double, 36> J{};
  std::array<double, 6> t{};
  std::array<int32_t, 6> pivots{};
};
SideCodeWork side_work;

const double* vertex(const ThreePhaseRegion& r, int k) {
  return k == 1 ? r.vertex1 : k == 2 ? r.vertex2 : r.vertex3;
}

}  // namespace

void set_region_vertex(ThreePhaseRegion& region, const double* point, int k) {
  double* v = k == 1 ? region.vertex1 : k == 2 ? region.vertex2 : region.vertex3;
  for (int i = 0; i < 3; ++i) v[i] = point[i];
}

void get_region_vertex(const ThreePhaseRegion& region, double* point, int k) {
  const double* v = vertex(region, k);
  for (int i = 0; i < 3; ++i) point[i] = v[i];
}

void find_duplicate_region(int32_t& count, const ThreePhaseRegion* regions, int32_t& Q) {
  Q = 0;
  if (count <= 1) return;
  const double* first = regions[count - 1].vertex1;
  for (int32_t i = 1; i < count; ++i)
    for (int k = 1; k <= 3; ++k)
      if (squared_distance3(first, vertex(regions[i - 1], k)) < kSameVertex) {
        --count;
        Q = i;
        return;
      }
}

void clear_spanned_side(const TieLine& tieline, ThreePhaseRegion& region, int32_t& side) {
  side = 0;
  for (int k = 1; k <= 3; ++k) {
    const double* v = vertex(region, k);
    if (squared_distance3(v, tieline.left_point) > kAtVertex && squared_distance3(v, tieline.right_point) > kAtVertex) {
      region.side_trace[k - 1] = 0;
      side = k;
      return;
    }
  }
}

void add_three_phase_region(double T, double P, const TieLine& tieline, int32_t& count, ThreePhaseRegion* regions,
                            const double* third) {
  if (count < 0) count = 0;
  // The duplicate test needs only the first vertex, the tie line's left point.
  for (int32_t i = 1; i <= count && i <= TERNARY_TRIANGLE_CAPACITY; ++i)
    for (int k = 1; k <= 3; ++k)
      if (squared_distance3(tieline.left_point, vertex(regions[i - 1], k)) < kSameVertex) {
        int32_t side = 0;
        clear_spanned_side(tieline, regions[i - 1], side);
        return;
      }
  // A triangle beyond the list's room is not recorded.
  if (count >= TERNARY_TRIANGLE_CAPACITY) return;
  ThreePhaseRegion& r = regions[count];
  set_region_vertex(r, tieline.left_point, 1);
  set_region_vertex(r, tieline.right_point, 2);
  set_region_vertex(r, third, 3);
  ++count;
  side_trace_code(T, P, r.vertex1, r.vertex3, r.vertex2, r.side_trace[1]);
  side_trace_code(T, P, r.vertex2, r.vertex3, r.vertex1, r.side_trace[0]);
  // Side 3 is the tie line through which the triangle was reached.
  r.side_trace[2] = 0;
}

void side_trace_code(double T, double P, const double* a, const double* b, const double* c, int32_t& code) {
  code = 0;
  SideCodeWork& w = side_work;
  if (!evaluate_phase(4, 0, 3, T, P, a, w.a) || !evaluate_phase(4, 0, 3, T, P, b, w.b)) return;
  numerics::Mat J = numerics::col_major(w.J.data(), 6);
  w.J.fill(0.0);
  for (int i = 1; i <= 3; ++i) {
    const double phia = std::exp(w.a.lnphi[static_cast<unsigned>(i - 1)]);
    const double phib = std::exp(w.b.lnphi[static_cast<unsigned>(i - 1)]);
    for (int j = 1; j <= 3; ++j) {
      J(i, j) = a[i - 1] * phia * w.a.dlnphidn(i, j) + (i == j ? phia : 0.0);
      J(i, 3 + j) = -b[i - 1] * phib * w.b.dlnphidn(i, j) - (i == j ? phib : 0.0);
    }
    J(4, i) = 1.0;
    J(5, 3 + i) = 1.0;
  }
  J(6, 1) = 1.0;
  if (diagram_lu_factor(6, 6, w.pivots.data(), w.J.data()) != 0) return;
  w.t = {0.0, 0.0, 0.0, 0.0, 0.0, 1.0};
  diagram_lu_solve(6, 6, w.pivots.data(), w.J.data(), w.t.data());
  int kstar = 1;
  for (int k = 2; k <= 6; ++k)
    if (std::fabs(w.t[static_cast<unsigned>(k - 1)]) > std::fabs(w.t[static_cast<unsigned>(kstar - 1)])) kstar = k;
  const double pivot = w.t[static_cast<unsigned>(kstar - 1)];
  if (!std::isfinite(pivot) || pivot == 0.0) return;
  for (double& v : w.t) v /= pivot;
  // Rate of change of ln(a_i phi_a,i) along t, and with it that of the
  // tangent-plane distance of the opposite vertex c.
  double s = 0.0;
  for (int i = 1; i <= 3; ++i) {
    double u = w.t[static_cast<unsigned>(i - 1)] / a[i - 1];
    for (int j = 1; j <= 3; ++j) u += w.a.dlnphidn(i, j) * w.t[static_cast<unsigned>(j - 1)];
    s -= u * c[i - 1];
  }
  code = s < 0.0 ? -kstar : kstar;
}

void match_region_vertices(int32_t current, int32_t count, const TieLine& tieline, const ThreePhaseRegion* regions,
                           int32_t& Q, int32_t& L, int32_t& M) {
  Q = 0;
  for (int32_t i = 1; i <= count && i <= TERNARY_TRIANGLE_CAPACITY; ++i) {
    if (i == current) continue;
    int l = 1, m = 1;
    double dl = squared_distance3(tieline.left_point, vertex(regions[i - 1], 1));
    double em = squared_distance3(tieline.right_point, vertex(regions[i - 1], 1));
    for (int k = 2; k <= 3; ++k) {
      const double d = squared_distance3(tieline.left_point, vertex(regions[i - 1], k));
      const double e = squared_distance3(tieline.right_point, vertex(regions[i - 1], k));
      if (d < dl) dl = d, l = k;
      if (e < em) em = e, m = k;
    }
    if (dl < kMatchVertex && em < kMatchVertex) {
      Q = i;
      L = l;
      M = m;
      return;
    }
  }
}

}  // namespace valdrin::diagrams
