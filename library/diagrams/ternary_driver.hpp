// The ternary diagram at fixed temperature and pressure: the edge scans with
// their binary tie lines, the bookkeeping of three-phase triangles and the
// driver that traces every tie-line region into the process-wide result set.
//
// Every routine works on a package of exactly three components (the export
// TRIANGLEMAP checks it). T in K, P in bar; a composition is a double[3] of
// mole fractions in package order, component k at index k - 1. Triangles and
// tie lines are numbered from 1 in the comments; the C++ arrays hold number
// r at index r - 1.
#pragma once

#include <array>
#include <cstdint>

#include "ternary.hpp"

namespace valdrin::diagrams {

// ---- result set ----

// The diagram of the last call of ternary_diagram, valid until the next one.
inline TernaryDiagram ternary_diagram_result{};

// Capacities of the driver's work storage (the result set's own are in
// ternary.hpp).
inline constexpr int TERNARY_EDGE_GRID = 101;        // compositions sampled per edge
inline constexpr int TERNARY_EDGE_TRANSITIONS = 24;  // stability changes kept per edge
inline constexpr int TERNARY_EDGE_TIELINES = 6;      // tie lines kept per edge
inline constexpr int TERNARY_CANDIDATES = 10;        // edge tie lines of the three edges

// A mole fraction of the result set in [-TERNARY_ROUNDING_NEGATIVE, 0) is
// the rounding of a zero (a component absent on an edge, or 1 minus the other
// two) and is written as 0; a more negative one is left as it is, as the sign
// of a real fault.
inline constexpr double TERNARY_ROUNDING_NEGATIVE = 1e-14;

// ---- edge tie lines ----

// Status of edge_tieline_solve.
enum EdgeSplitStatus : int32_t {
  EDGE_SPLIT_FOUND = 0,           // two distinct coexisting phases
  EDGE_SPLIT_TRIVIAL = 1,         // K-values alike (no split), or Newton converged to one phase
  EDGE_SPLIT_NOT_POSITIVE = 2,    // a mole fraction of an edge component went to 0 or below
  EDGE_SPLIT_NOT_CONVERGED = 3,   // 50 Newton iterations without convergence
  EDGE_SPLIT_FAILED = 4,          // a phase could not be evaluated, the Newton matrix is singular,
                                  // or the edge components are not two distinct of 1..3
};

// The two coexisting phases on the binary edge of components i1 and i2
// (1..3, distinct; the third component stays exactly 0) at T, P, from the
// start compositions z1 and z2 (double[3] each, one on either side of an
// unstable stretch): successive substitution on the two K-values, then
// Newton's method on the four mole fractions. On EDGE_SPLIT_FOUND z1 and z2
// hold the split and mu1, mu2 are ln(x phi) of components i1 and i2 in phase
// 1, so that (g1 - mu1) x_i1 + (g2 - mu2) x_i2 is the tangent-plane distance
// from the split of an edge composition with ln(x phi) values g1, g2.
void edge_tieline_solve(int i1, int i2, double T, double P, double* z1, double* z2, double& mu1, double& mu2,
                        int& status);

// ---- three-phase triangles ----

// Copies a composition into (set) or out of (get) vertex k of a triangle:
// k = 1 or 2 selects vertex1 or vertex2, any other value vertex3.
void set_region_vertex(ThreePhaseRegion& region, const double* point, int k);
void get_region_vertex(const ThreePhaseRegion& region, double* point, int k);

// Records the triangle (tie line's left point, right point, third) reached
// by a trace as triangle count + 1 of regions (room for
// TERNARY_TRIANGLE_CAPACITY), with the codes of its two untraced sides; when
// its first vertex coincides (squared distance below 1e-9) with a vertex of
// a recorded triangle, it records nothing and marks the side of that
// triangle which the tie line spans as traced. A new triangle beyond the
// capacity is dropped.
void add_three_phase_region(double T, double P, const TieLine& tieline, int32_t& count, ThreePhaseRegion* regions,
                            const double* third);
// The halves of that duplicate handling. find_duplicate_region: triangle
// count has been written and counted; when its first vertex is a vertex of
// an earlier triangle Q, count goes down by one and Q is returned, else Q =
// 0. clear_spanned_side: the first vertex k of region farther (squared
// distance above 1e-6) from both tie-line ends gets side code 0, side = k;
// side = 0 and nothing changed when there is none.
void find_duplicate_region(int32_t& count, const ThreePhaseRegion* regions, int32_t& Q);
void clear_spanned_side(const TieLine& tieline, ThreePhaseRegion& region, int32_t& side);

// The code for tracing the two-phase region bordering the side (a, b) of a
// triangle with opposite vertex c: +k or -k (k = 1..6) names the tie-line
// coordinate (1..3 the mole fractions of a, 4..6 of b) that moves fastest
// along the curve of tie lines through (a, b), and the direction in which the
// tie line leaves the triangle (the tangent-plane distance of c grows). 0
// when the direction cannot be determined (a phase not evaluated or a
// singular system).
void side_trace_code(double T, double P, const double* a, const double* b, const double* c, int32_t& code);

// The first triangle Q (1..count, skipping current) whose vertices L and M,
// the nearest to the tie line's left and right points, both lie within
// squared distance 2.5e-4 of them; Q = 0 (L and M unchanged) when none does.
void match_region_vertices(int32_t current, int32_t count, const TieLine& tieline, const ThreePhaseRegion* regions,
                           int32_t& Q, int32_t& L, int32_t& M);

// ---- the diagram ----

// The tracer of one tie-line region that the driver calls:
// tieline_region_tracer, unless a test puts a tracer of its own in place.
using RegionTracer = void (*)(double T, double P, const TieLine& start, int start_code, TieLine* buffer, int& end,
                              int& count, double* third_phase);
inline RegionTracer ternary_region_tracer = &tieline_region_tracer;

// The ternary diagram at T, P into ternary_diagram_result: edge scans of
// the three binary edges, tracing of every tie-line region from an edge tie
// line, then from the untraced sides of each three-phase triangle found.
// Storage that would overflow is not written: further edge transitions,
// edge tie lines and candidates are dropped, a triangle beyond the tenth is
// not recorded, and tracing stops when the region index or the tie-line
// list is full (a region is cut to the room left). A region whose every tie
// line is one of another region's (a trace that stopped short, its region
// traced again from a triangle's side) is removed: each region is there once.
void ternary_diagram(double T, double P);

// The grid of one edge: x (component i1) and y = 1 - x (component i2) at
// grid point j = 1..101, denser towards both ends.
void ternary_edge_grid(std::array<double, TERNARY_EDGE_GRID>& x, std::array<double, TERNARY_EDGE_GRID>& y);

// The mole fraction of component i1 from which an edge split starts at the
// stability change at grid point m (2..101): midway between grid points
// m - 1 and m; at m = 1 (a re-split at the first grid point) grid point 1.
double edge_split_start(const std::array<double, TERNARY_EDGE_GRID>& x, int m);

// The result set and the driver's work storage back to their values at load.
void reset_ternary_diagram_state();

}  // namespace valdrin::diagrams
