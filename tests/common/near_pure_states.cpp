#include "near_pure_states.hpp"

#include <cstdint>
#include <cstring>

#include "api/valdrin.h"
#include "library_state.hpp"

namespace valdrin::testing {

const char* near_pure_file(NearPurePackage p) {
  switch (p) {
    case NearPurePackage::Pr: return "near_pure_pr.dat";
    case NearPurePackage::PcSaft: return "near_pure_pcsaft.dat";
    case NearPurePackage::Cpa: return "near_pure_cpa.dat";
  }
  return "";
}

bool load_near_pure_package(NearPurePackage p) {
  const std::string file = fixture_path(near_pure_file(p));
  int32_t nc = 0, ierr = -1;
  SETUPPPKG_FROMFILE(file.c_str(), &nc, &ierr, static_cast<int32_t>(file.size()));
  return ierr == 0 && nc == 3;
}

std::vector<BandState> band_states() {
  using enum NearPurePackage;
  // The pressures lie inside the bands that the library's dew and bubble
  // pressures of the feed give at T (the first four are the states of the
  // report that found the fault).
  return {
      {"PR_methane_with_butane_160K", Pr, 160.4054, 16.309, {0.999998376, 1.624e-6, 0.0}},
      {"PR_butane_with_methane_419K", Pr, 419.6016, 34.920249, {9.707e-4, 0.9990293, 0.0}},
      {"PCSAFT_methane_with_butane_and_decane_183K", PcSaft, 183.5395, 36.8964, {0.99998317, 1.683e-5, 9.5e-12}},
      {"CPA_butane_with_methane_419K", Cpa, 419.6016, 34.969988, {0.0, 9.707e-4, 0.9990293}},
      {"PR_butane_with_methane_416K", Pr, 416.323, 33.0331527, {3.025e-5, 0.99996975, 0.0}},
      {"PR_decane_with_butane_596K", Pr, 596.616, 15.9650365, {0.0, 6.772e-5, 0.99993228}},
      {"PR_decane_with_methane_605K", Pr, 605.458, 17.9851576, {3.025e-5, 0.0, 0.99996975}},
      {"PR_butane_with_methane_399K", Pr, 399.303408, 24.858364, {1.756e-6, 0.999998244, 0.0}},
      {"PR_methane_with_a_nanotrace_of_butane_162K", Pr, 162.87467, 17.98596, {0.99999999841, 1.5897e-9, 0.0}},
      // Pure methane has no liquid root here, the feed's composition has.
      {"PR_methane_near_its_critical_point_188K", Pr, 188.44443, 42.52307, {0.999346441, 6.53134317e-4, 4.24303038e-7}},
      {"PCSAFT_methane_with_butane_170K", PcSaft, 170.116, 23.4455921, {0.999996134, 3.866e-6, 0.0}},
      {"PCSAFT_butane_with_methane_402K", PcSaft, 402.727, 26.1789578, {1.989e-5, 0.99998011, 0.0}},
      {"PCSAFT_decane_with_butane_605K", PcSaft, 605.458, 18.4911119, {0.0, 3.025e-5, 0.99996975}},
      {"CPA_butane_with_methane_415K", Cpa, 415.045, 32.4686729, {0.0, 8.213e-5, 0.99991787}},
  };
}

std::vector<BandState> bubble_edge_states() {
  using enum NearPurePackage;
  // Each pressure lies 1.2e-6 (the first), 4e-6 (the next three) or 3e-5
  // (the last) below the library's bubble pressure of the feed at T; the
  // vapour holds 4.6e-12, 4.1e-11, 4.9e-11, 5.9e-12 and 6.2e-9 of the feed.
  return {
      {"CPA_water_with_butane_305K", Cpa, 305.09719431399566, 0.056115763180723956,
       {1.0, 0.0, 9.0792748212775375e-08}},
      {"CPA_water_with_methane_300K", Cpa, 300.0, 0.039361864548156912, {0.9999999, 1e-7, 0.0}},
      {"CPA_water_with_methane_and_butane_330K", Cpa, 330.0, 0.22051967115191243,
       {0.999999, 5e-7, 3e-7}},
      {"PCSAFT_decane_with_methane_250K", PcSaft, 250.0, 0.00016364818669128018, {1e-6, 0.0, 0.999999}},
      {"PR_decane_with_methane_at_2mbar_300K", Pr, 300.0, 0.0025038188213466904, {1e-6, 0.0, 0.999999}},
  };
}

}  // namespace valdrin::testing
