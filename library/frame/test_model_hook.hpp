// Test support: a property model that a test can put in place of the active
// model family for every evaluation at T, P and n (eos_fugacity and
// eos_fugacity_lite). It is null in every program but the tests.
#pragma once

#include <cstdint>

namespace valdrin::frame {

// jobtype 1: Z and ln phi; 3: also dlnphidn (n_total d ln phi_i/d n_j). The
// model writes retroot, Z, lnphi and, for jobtype 3, dlnphidn.
using TestFugacityModel = void (*)(int jobtype, int reqph, int nc, double T, double P, const double* n,
                                   int32_t& retroot, double& Z, double* lnphi, double* dlnphidn);

inline TestFugacityModel test_fugacity_model = nullptr;

}  // namespace valdrin::frame
