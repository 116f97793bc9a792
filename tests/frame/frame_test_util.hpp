// Small wrappers over the coded parameter exports for the frame tests.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/valdrin.h"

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
