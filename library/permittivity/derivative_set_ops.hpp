// Arithmetic on DerivativeSet values (a quantity with its first and second
// derivatives in tau, V' and the amounts): sums and products, each forming
// only the derivatives that the gate asks for. Internal to the permittivity
// subsystem.
#pragma once

#include <algorithm>

#include "permittivity_state.hpp"

namespace valdrin::permittivity::detail {

inline void set_zero(const DerivativeSet& a, const DerivativeGate& g) {
  const int nc = a.nc;
  std::fill(a.p, a.p + 6, 0.0);
  if (g.n) {
    std::fill(a.dn(), a.dn() + nc, 0.0);
    std::fill(a.dvdn(), a.dvdn() + nc, 0.0);
  }
  if (g.tau) std::fill(a.dtaudn(), a.dtaudn() + nc, 0.0);
  if (g.nn) std::fill(a.dndn(), a.dndn() + static_cast<std::ptrdiff_t>(nc) * nc, 0.0);
}

// out += s a (out must not be a)
inline void add_scaled(const DerivativeSet& out, const DerivativeSet& a, double s, const DerivativeGate& g) {
  const int nc = a.nc;
  for (int k = 0; k < 6; ++k) out.p[k] += s * a.p[k];
  if (g.n)
    for (int k = 0; k < nc; ++k) {
      out.dn()[k] += s * a.dn()[k];
      out.dvdn()[k] += s * a.dvdn()[k];
    }
  if (g.tau)
    for (int k = 0; k < nc; ++k) out.dtaudn()[k] += s * a.dtaudn()[k];
  if (g.nn) {
    const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(nc) * nc;
    double* __restrict o = out.dndn();
    const double* __restrict an = a.dndn();
    for (std::ptrdiff_t k = 0; k < m; ++k) o[k] += s * an[k];
  }
}

// out = a b (out must not be a or b: the loops below assume no overlap).
inline void product(const DerivativeSet& a, const DerivativeSet& b, const DerivativeSet& out, const DerivativeGate& g) {
  const int nc = a.nc;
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
    const double *an = a.dn(), *bn = b.dn();
    for (int k = 0; k < nc; ++k) {
      out.dn()[k] = an[k] * bv + av * bn[k];
      out.dvdn()[k] = a.dvdn()[k] * bv + a.dv() * bn[k] + an[k] * b.dv() + av * b.dvdn()[k];
    }
    if (g.tau)
      for (int k = 0; k < nc; ++k)
        out.dtaudn()[k] = a.dtaudn()[k] * bv + a.dtau() * bn[k] + an[k] * b.dtau() + av * b.dtaudn()[k];
    if (g.nn) {
      for (int l = 0; l < nc; ++l) {
        const double* __restrict ann = a.dndn() + static_cast<std::ptrdiff_t>(l) * nc;
        const double* __restrict bnn = b.dndn() + static_cast<std::ptrdiff_t>(l) * nc;
        double* __restrict o = out.dndn() + static_cast<std::ptrdiff_t>(l) * nc;
        const double anl = an[l], bnl = bn[l];
        for (int k = 0; k < nc; ++k) o[k] = ann[k] * bv + an[k] * bnl + anl * bn[k] + av * bnn[k];
      }
    }
  }
}

}  // namespace valdrin::permittivity::detail
