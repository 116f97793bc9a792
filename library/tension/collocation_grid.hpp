// Orthogonal collocation on 0 <= x <= 1: the nodes (zeros of the shifted
// Jacobi polynomial of degree N with weight x^beta (1 - x)^alpha, and the
// end points on request), the derivative rows, the interpolation weights and
// the quadrature weights. collocation_roots builds the grid
// (collocation_grid, tension_state.hpp); the other routines read the grid of
// the last collocation_roots call.
//
// Node order: the N interior zeros (increasing), then x = 1 when end_x1 is
// 1, then x = 0 when end_x0 is not 0. Array arguments are strided views;
// an optional output is a view with a null base.
#pragma once

#include <cstdint>

#include "numerics/array_view.hpp"

namespace valdrin::tension {

// Builds the grid and copies its ND = N + |end_x0| + end_x1 nodes to nodes.
// Returns 0, -1 when a zero was not found within 100 Newton passes, or -4
// for N < 0 (no grid is built then).
int collocation_roots(int N, int end_x0, int end_x1, double alpha, double beta, numerics::Vec nodes);

// Row i (1-based) of the first-derivative matrix A into a_row and of the
// second-derivative matrix B into b_row (each only when given): f'(x_i) =
// sum_j A(i, j) f(x_j) and f''(x_i) = sum_j B(i, j) f(x_j) for every
// polynomial f of degree below ND.
void collocation_derivative_weights(int i, numerics::Vec a_row, numerics::Vec b_row);

// Lagrange weights w_j with f(x) = sum_j w_j f(x_j); the unit vector of a
// node within 1e-30 of x.
void collocation_interpolation_weights(double x, numerics::Vec w);

// Quadrature weights at the nodes, normalised to sum 1. kind (absent: 0;
// clamped to 0..3): 0 the Gauss-Jacobi weights of the interior nodes (end
// nodes weigh 0); 1 and 2 the Radau-type weights with the node x = 1 or
// x = 0; 3 with both ends (alpha = beta = 1: Gauss-Lobatto). Kind 1 needs
// x = 1 as a node, kind 2 x = 0, kind 3 both, and their end corrections
// divide by alpha (x = 1) and beta (x = 0).
void collocation_quadrature_weights(numerics::Vec w, const int32_t* kind = nullptr);

}  // namespace valdrin::tension
