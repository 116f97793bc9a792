// Estimates of the smallest singular value of a triangular matrix.
#pragma once

#include "array_view.hpp"

namespace valdrin::numerics {

// For a lower triangular factor L (diagonal and strict lower triangle): first
// copies the strict lower triangle into the strict upper one (a lasting side
// effect: the upper triangle with the diagonal then holds R = L^T), then
// estimates as min_singular_estimate_upper on R. n >= 1.
void min_singular_estimate(int n, Mat L, double& svmin, Vec z);

// Estimate svmin of the smallest singular value of the upper triangular R
// (diagonal and strict upper triangle; the lower triangle is not read) and a
// unit vector z with |R z| = svmin. The estimate never lies below the true
// smallest singular value. A zero R(1,1) gives svmin 0 and z = (1, 0, ..., 0).
// n >= 1.
void min_singular_estimate_upper(int n, CMat R, double& svmin, Vec z);

}  // namespace valdrin::numerics
