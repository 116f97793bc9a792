#include "critical_point.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/helmholtz_dispatch.hpp"

namespace valdrin::testing {

namespace {

// Eigenvalues and vectors of a small symmetric matrix by Jacobi rotations.
void jacobi_eigen(int n, std::vector<double> a, std::vector<double>& values, std::vector<double>& vectors) {
  vectors.assign(static_cast<size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i) vectors[static_cast<size_t>(i * n + i)] = 1.0;
  auto A = [&](int i, int j) -> double& { return a[static_cast<size_t>(i + j * n)]; };
  auto V = [&](int i, int j) -> double& { return vectors[static_cast<size_t>(i + j * n)]; };
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) off += A(p, q) * A(p, q);
    if (off < 1e-30) break;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        if (A(p, q) == 0.0) continue;
        const double theta = (A(q, q) - A(p, p)) / (2.0 * A(p, q));
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < n; ++k) {
          const double akp = A(k, p), akq = A(k, q);
          A(k, p) = c * akp - s * akq;
          A(k, q) = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = A(p, k), aqk = A(q, k);
          A(p, k) = c * apk - s * aqk;
          A(q, k) = s * apk + c * aqk;
        }
        for (int k = 0; k < n; ++k) {
          const double vkp = V(k, p), vkq = V(k, q);
          V(k, p) = c * vkp - s * vkq;
          V(k, q) = s * vkp + c * vkq;
        }
      }
  }
  values.assign(static_cast<size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) values[static_cast<size_t>(i)] = A(i, i);
}

// Q(i,j) = d2(A/RT)/dn_i dn_j at T and total volume V [cm3]: the model's
// residual part plus the ideal gas's delta_ij / n_i.
std::vector<double> helmholtz_hessian(double T, double V, const std::vector<double>& n) {
  const int nc = static_cast<int>(n.size());
  double F, FV, FT, FVV, FVT, FTT;
  std::vector<double> FN(n.size()), FVN(n.size()), FTN(n.size()), FNN(n.size() * n.size());
  EXPECT_EQ(frame::eos_helmholtz(3, nc, T, V, n.data(), F, FV, FT, FN.data(), FVV, FVT, FTT, FVN.data(), FTN.data(),
                                 FNN.data()),
            0);
  for (int i = 0; i < nc; ++i) FNN[static_cast<size_t>(i + i * nc)] += 1.0 / n[static_cast<size_t>(i)];
  return FNN;
}

// The cubic form by central differences of the quadratic form along the
// eigenvector.

}  // namespace

Criticality criticality(double T, double V, const std::vector<double>& n) {
  const int nc = static_cast<int>(n.size());
  std::vector<double> B = helmholtz_hessian(T, V, n);
  for (int i = 0; i < nc; ++i)
    for (int j = 0; j < nc; ++j) B[static_cast<size_t>(i + j * nc)] *= std::sqrt(n[i] * n[j]);
  std::vector<double> values, vectors;
  jacobi_eigen(nc, B, values, vectors);
  const int k = static_cast<int>(std::min_element(values.begin(), values.end()) - values.begin());
  Criticality c;
  c.lambda_min = values[static_cast<size_t>(k)];
  c.lambda_max = *std::max_element(values.begin(), values.end());
  // The cubic form is odd in the eigenvector: fix its sign (first component
  // positive) so that it is a smooth function of the state.
  const double sign = vectors[static_cast<size_t>(k * nc)] < 0.0 ? -1.0 : 1.0;
  std::vector<double> dn(n.size());
  for (int i = 0; i < nc; ++i) dn[i] = sign * std::sqrt(n[i]) * vectors[static_cast<size_t>(i + k * nc)];
  // The step keeps every amount positive (a nearly pure feed's traces can
  // be smaller than the step along the eigenvector).
  double h = 1e-4;
  for (int i = 0; i < nc; ++i)
    if (dn[i] != 0.0) h = std::min(h, 0.5 * n[i] / std::fabs(dn[i]));
  double form[2];
  for (int side = 0; side < 2; ++side) {
    std::vector<double> m(n);
    for (int i = 0; i < nc; ++i) m[i] += (side == 0 ? h : -h) * dn[i];
    const std::vector<double> Q = helmholtz_hessian(T, V, m);
    double s = 0.0;
    for (int i = 0; i < nc; ++i)
      for (int j = 0; j < nc; ++j) s += dn[i] * Q[static_cast<size_t>(i + j * nc)] * dn[j];
    form[side] = s;
  }
  c.cubic = (form[0] - form[1]) / (2 * h);
  return c;
}

double pressure_of(double T, double V, const std::vector<double>& n) {
  double F, FV, FT, FVV, FVT, FTT, N = 0.0;
  std::vector<double> FN(n.size()), FVN(n.size()), FTN(n.size()), FNN(n.size() * n.size());
  frame::eos_helmholtz(1, static_cast<int>(n.size()), T, V, n.data(), F, FV, FT, FN.data(), FVV, FVT, FTT,
                       FVN.data(), FTN.data(), FNN.data());
  for (double a : n) N += a;
  return frame::R_CM3_BAR * T * (N / V - FV);
}

bool solve_critical_point(const std::vector<double>& z, double T0, double P0, double& Tc, double& Pc) {
  int32_t root = 0;
  double Z = 0;
  std::vector<double> lnphi(z.size()), d1(z.size() * z.size()), d2(z.size()), d3(z.size()), aux(16);
  // The start's volume; at a critical point itself the model's volume
  // search can find no root (an inflection of the isotherm), and a start a
  // little away from it serves as well.
  double P_start = P0;
  for (double f : {1.0, 0.999, 1.001}) {
    P_start = f * P0;
    frame::eos_fugacity(1, 0, static_cast<int>(z.size()), T0, P_start, z.data(), root, Z, lnphi.data(), d1.data(),
                        d2.data(), d3.data(), aux.data());
    if (root != 0 && std::isfinite(Z)) break;
  }
  double T = T0, lv = std::log(Z * frame::R_CM3_BAR * T0 / P_start);
  bool settled = false;
  for (int it = 0; it < 30; ++it) {
    const Criticality c = criticality(T, std::exp(lv), z);
    const double hT = 1e-5 * T, hv = 1e-5;
    const Criticality cT = criticality(T + hT, std::exp(lv), z), cV = criticality(T, std::exp(lv + hv), z);
    const double a11 = (cT.lambda_min - c.lambda_min) / hT, a12 = (cV.lambda_min - c.lambda_min) / hv;
    const double a21 = (cT.cubic - c.cubic) / hT, a22 = (cV.cubic - c.cubic) / hv;
    const double det = a11 * a22 - a12 * a21;
    double dT = (c.lambda_min * a22 - a12 * c.cubic) / det;
    double dv = (a11 * c.cubic - a21 * c.lambda_min) / det;
    // Steps of at most 1 % in T and 0.1 in ln V: from a nearly pure feed's
    // point beside its critical point a full step can leave the fluid's
    // volumes (below the co-volume).
    const double shorten = std::min({1.0, 0.01 * T / std::fabs(dT), 0.1 / std::fabs(dv)});
    dT *= shorten;
    dv *= shorten;
    T -= dT;
    lv -= dv;
    if (std::fabs(dT) < 1e-9 * T && std::fabs(dv) < 1e-9) {
      settled = true;
      break;
    }
  }
  Tc = T;
  Pc = pressure_of(T, std::exp(lv), z);
  return settled && std::isfinite(Tc) && std::isfinite(Pc);
}

}  // namespace valdrin::testing
