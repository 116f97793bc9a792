// The critical point of a feed from the model's Helmholtz energy alone,
// independently of the envelope tracer: the scaled composition Hessian of
// A/(RT) at T and V is singular, and the cubic form along its null vector
// vanishes (through the frame's dispatch).
#pragma once

#include <vector>

namespace valdrin::testing {

struct Criticality {
  double lambda_min = 0, lambda_max = 0, cubic = 0;
};

// Smallest and largest eigenvalue of the scaled Hessian
// B = diag(sqrt n) Q diag(sqrt n), Q(i,j) = d2(A/RT)/dn_i dn_j at T [K] and
// total volume V [cm3], and the cubic form of A along the eigenvector of the
// smallest one (its sign fixed by the eigenvector's first component).
Criticality criticality(double T, double V, const std::vector<double>& n);

// Pressure [bar] of the feed n at T and total volume V [cm3].
double pressure_of(double T, double V, const std::vector<double>& n);

// The critical point (Tc [K], Pc [bar]) of the feed z by Newton's method on
// (lambda_min, cubic form) = 0 in (T, ln V), from T0 and the volume of z at
// (T0, P0) on the root of lower Gibbs energy. True when the steps settled.
bool solve_critical_point(const std::vector<double>& z, double T0, double P0, double& Tc, double& Pc);

}  // namespace valdrin::testing
