// Runs the four eCPA permittivity stages at one state of the installed test
// package, with the association inputs of association_fixture.hpp.
#pragma once

#include <vector>

#include "association_fixture.hpp"

namespace valdrin::testing {

// Results of the four stages at one state (the state's association solved afresh).
struct StageResults {
  double einf = 0, einf_v = 0, einf_vv = 0, eps = 0, eps_v = 0, eps_vv = 0;
  std::vector<double> einf_n, eps_n;                                      // from the first-derivative stage
  std::vector<double> einf_n2, einf_vn, einf_nn, eps_n2, eps_vn, eps_nn;  // from the second-derivative stage
  double eps_t = 0, eps_tv = 0, eps_tt = 0;
  std::vector<double> eps_tn;
};
StageResults run_stages(const AssocInputs& a);
StageResults run_stages(double T, double V, const std::vector<double>& n);

}  // namespace valdrin::testing
