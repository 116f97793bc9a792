// Arithmetic on DerivativeSet values (a quantity with its first and second
// derivatives in tau, V' and the amounts): sums and products, each forming
// only the derivatives that the gate asks for. Internal to the permittivity
// subsystem.
//
// Every operation takes the amount count N of its sets as a template
// argument when it is known where the call is compiled (N > 0), so that the
// short loops over the amounts unroll; N = 0 reads the count from the sets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "permittivity_state.hpp"

namespace valdrin::permittivity::detail {

template <int N>
inline int amount_count(const DerivativeSet& a) {
  if constexpr (N > 0)
    return N;
  else
    return a.nc;
}

// The blocks of a set of nc amounts: d/dn, d2/dtau dn, d2/dV' dn, d2/dn dn.
struct SetBlocks {
  double *n, *tn, *vn, *nn;
};
inline SetBlocks blocks(const DerivativeSet& a, int nc) {
  double* b = a.p + 6;
  return {b, b + nc, b + 2 * static_cast<std::ptrdiff_t>(nc), b + 3 * static_cast<std::ptrdiff_t>(nc)};
}

// Calls fn(std::integral_constant<int, N>{}) with N = m for the small amount
// counts that evaluations meet most, else with N = 0.
template <class Fn>
decltype(auto) with_amount_count(int m, Fn&& fn) {
  switch (m) {
    case 1:
      return fn(std::integral_constant<int, 1>{});
    case 2:
      return fn(std::integral_constant<int, 2>{});
    case 3:
      return fn(std::integral_constant<int, 3>{});
    case 4:
      return fn(std::integral_constant<int, 4>{});
    default:
      return fn(std::integral_constant<int, 0>{});
  }
}

template <int N = 0>
inline void set_zero(const DerivativeSet& a, const DerivativeGate& g) {
  const int nc = amount_count<N>(a);
  const SetBlocks A = blocks(a, nc);
  std::fill(a.p, a.p + 6, 0.0);
  if (g.n) {
    std::fill(A.n, A.n + nc, 0.0);
    std::fill(A.vn, A.vn + nc, 0.0);
  }
  if (g.tau) std::fill(A.tn, A.tn + nc, 0.0);
  if (g.nn) std::fill(A.nn, A.nn + static_cast<std::ptrdiff_t>(nc) * nc, 0.0);
}

// out += s a (out must not be a)
template <int N = 0>
inline void add_scaled(const DerivativeSet& out, const DerivativeSet& a, double s, const DerivativeGate& g) {
  const int nc = amount_count<N>(a);
  const SetBlocks O = blocks(out, nc), A = blocks(a, nc);
  for (int k = 0; k < 6; ++k) out.p[k] += s * a.p[k];
  if (g.n)
    for (int k = 0; k < nc; ++k) {
      O.n[k] += s * A.n[k];
      O.vn[k] += s * A.vn[k];
    }
  if (g.tau)
    for (int k = 0; k < nc; ++k) O.tn[k] += s * A.tn[k];
  if (g.nn) {
    const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(nc) * nc;
    double* __restrict o = O.nn;
    const double* __restrict an = A.nn;
    for (std::ptrdiff_t k = 0; k < m; ++k) o[k] += s * an[k];
  }
}

// out = a b (out must not be a or b: the loops below assume no overlap).
template <int N = 0>
inline void product(const DerivativeSet& a, const DerivativeSet& b, const DerivativeSet& out, const DerivativeGate& g) {
  const int nc = amount_count<N>(a);
  const SetBlocks A = blocks(a, nc), B = blocks(b, nc), O = blocks(out, nc);
  const double av = a.value(), bv = b.value();
  out.value() = av * bv;
  out.dv() = a.dv() * bv + av * b.dv();
  out.dvdv() = a.dvdv() * bv + 2.0 * a.dv() * b.dv() + av * b.dvdv();
  if (g.tau) {
    out.dtau() = a.dtau() * bv + av * b.dtau();
    out.dtaudv() = a.dtaudv() * bv + a.dtau() * b.dv() + a.dv() * b.dtau() + av * b.dtaudv();
  }
  if (g.tautau) out.dtaudtau() = a.dtaudtau() * bv + 2.0 * a.dtau() * b.dtau() + av * b.dtaudtau();
  if (g.n) {
    const double *an = A.n, *bn = B.n;
    for (int k = 0; k < nc; ++k) {
      O.n[k] = an[k] * bv + av * bn[k];
      O.vn[k] = A.vn[k] * bv + a.dv() * bn[k] + an[k] * b.dv() + av * B.vn[k];
    }
    if (g.tau)
      for (int k = 0; k < nc; ++k) O.tn[k] = A.tn[k] * bv + a.dtau() * bn[k] + an[k] * b.dtau() + av * B.tn[k];
    if (g.nn) {
      for (int l = 0; l < nc; ++l) {
        const double* __restrict ann = A.nn + static_cast<std::ptrdiff_t>(l) * nc;
        const double* __restrict bnn = B.nn + static_cast<std::ptrdiff_t>(l) * nc;
        double* __restrict o = O.nn + static_cast<std::ptrdiff_t>(l) * nc;
        const double anl = an[l], bnl = bn[l];
        for (int k = 0; k < nc; ++k) o[k] = ann[k] * bv + an[k] * bnl + anl * bn[k] + av * bnn[k];
      }
    }
  }
}

}  // namespace valdrin::permittivity::detail
