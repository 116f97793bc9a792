// Small wrappers over the coded parameter exports for the frame tests.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/frame_state.hpp"
#include "api/valdrin.h"
#include "parameter_sets.hpp"

namespace valdrin::testing {

struct Entry {
  int code;
  int index;
  double value;
};

inline void set_batch(const std::vector<Entry>& entries) {
  std::vector<int32_t> typ, idx;
  std::vector<double> val;
  for (const Entry& e : entries) {
    typ.push_back(e.code);
    idx.push_back(e.index);
    val.push_back(e.value);
  }
  const int32_t n = static_cast<int32_t>(entries.size());
  SETPARAMETER(&n, typ.data(), idx.data(), val.data());
}

inline void set1(int code, int index, double value) { set_batch({{code, index, value}}); }

inline double get1(int code, int index = 0) {
  const int32_t n = 1, typ = code, idx = index;
  double value = -12345.0;
  GETPARAMETER(&n, &typ, &idx, &value);
  return value;
}

// Parameter-code entries that give species i the values of a shared published
// set, in the units of the codes.

// Tc (K), Pc (bar), omega.
inline std::vector<Entry> critical_entries(int i, const CriticalSpecies& c) {
  return {{16, i, c.tc}, {17, i, c.pc}, {18, i, c.omega}};
}

// b0 (cm3/mol), Gamma = a0/(R b0) (K), c1 and, for an associating species,
// its scheme, energy (K) and 1000 beta.
inline std::vector<Entry> cpa_entries(int i, const CpaSpecies& c) {
  std::vector<Entry> e = {{30, i, c.b * 1000.0}, {31, i, c.a0 * 0.1 / (frame::R_SI * (c.b * 1e-3))}, {32, i, c.c1}};
  if (c.scheme != 0)
    e.insert(e.end(), {{61, i, static_cast<double>(c.scheme)}, {62, i, c.eps * 100.0 / frame::R_SI},
                       {63, i, c.beta * 1000.0}});
  return e;
}

// m, sigma (cm), eps/k (K) and, for an associating species, its scheme,
// energy (K) and kappa.
inline std::vector<Entry> pcsaft_entries(int i, const PcSaftSpecies& s) {
  std::vector<Entry> e = {{50, i, s.m}, {51, i, s.sigma_angstrom * 1e-8}, {52, i, s.eps_k}};
  if (s.scheme != 0)
    e.insert(e.end(), {{61, i, static_cast<double>(s.scheme)}, {62, i, s.eps_ab}, {63, i, s.kappa_ab}});
  return e;
}

// Dipole moment (Debye) and polarizability.
inline std::vector<Entry> polar_entries(int i, const PolarData& p) {
  return {{24, i, p.dipole}, {23, i, p.polarizability}};
}

// Charge, diameter (Angstrom) and, when given, the co-volume (cm3/mol).
inline std::vector<Entry> ion_entries(int i, const IonSpecies& s) {
  std::vector<Entry> e = {{80, i, s.charge}, {81, i, s.sigma}};
  if (s.b0 > 0) e.push_back({30, i, s.b0 * 1e6});
  return e;
}

// FUGACITY on vectors for nc components (outputs sized by nc).
struct FugacityOut {
  int32_t retroot = 0;
  double Z = 0;
  std::vector<double> lnphi, dT, dP, dn, aux;
};

inline FugacityOut call_fugacity(int nc, int jobtype, double T, double P, const std::vector<double>& n,
                                 int reqph = 1) {
  const size_t m = static_cast<size_t>(nc);
  FugacityOut o{0, 0.0, std::vector<double>(m), std::vector<double>(m), std::vector<double>(m),
                std::vector<double>(m * m), std::vector<double>(16)};
  const int32_t count = nc, job = jobtype, req = reqph;
  FUGACITY(&count, &job, &req, &o.retroot, &T, &P, n.data(), &o.Z, o.lnphi.data(), o.dT.data(), o.dP.data(),
           o.dn.data(), o.aux.data());
  return o;
}

}  // namespace valdrin::testing
