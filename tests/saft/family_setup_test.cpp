// Set-up and clean-up of the SAFT family: refused parameters, repeated and
// smaller set-ups, and the temperature cache.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/run_control.hpp"
#include "frame/text_channels.hpp"
#include "library_fixture.hpp"
#include "saft/segment_basis.hpp"
#include "saft_fixtures.hpp"

namespace valdrin::saft::test {
namespace {

class FamilySetup : public ::valdrin::testing::LibraryTest {
 protected:
  void TearDown() override { release_package(); }
};

// A parameter that was never given refuses the set-up with a message, and the
// tables of the earlier package stay as they were.
TEST_F(FamilySetup, MissingParametersRefuseTheSetUp) {
  ASSERT_TRUE(setup_package(410, {WATER, METHANOL}));
  const std::vector<double> volumes = saft_site_pair_volume;
  struct Case {
    const char* what;
    void (*spoil)(frame::ComponentRecord&);
  };
  const Case cases[] = {
      {"segment number", [](frame::ComponentRecord& r) { r.seg_m = frame::MISSING_VALUE; }},
      {"segment number", [](frame::ComponentRecord& r) { r.seg_m = 0.0; }},
      {"segment diameter", [](frame::ComponentRecord& r) { r.seg_sigma = frame::MISSING_VALUE; }},
      {"segment energy", [](frame::ComponentRecord& r) { r.seg_eps = frame::MISSING_VALUE; }},
      {"association energy", [](frame::ComponentRecord& r) { r.assoc_energy = frame::MISSING_VALUE; }},
      {"association volume", [](frame::ComponentRecord& r) { r.assoc_volume = frame::MISSING_VALUE; }},
  };
  for (const Case& c : cases) {
    frame::component(2) = frame::ComponentRecord{};
    frame::set_basic_props(2, 50.0, 400.0, 40.0, 0.1);
    frame::set_saft_params(2, METHANOL.m, METHANOL.sigma_angstrom * 1e-8, METHANOL.eps_k);
    frame::set_assoc_params(2, METHANOL.scheme, METHANOL.eps_ab, METHANOL.kappa_ab);
    c.spoil(frame::component(2));
    frame::set_diagnosis_output(1);
    const bool ok = saft_family_setup();
    frame::close_unit(frame::UNIT_DIAGNOSIS);
    frame::set_diagnosis_output(0);
    EXPECT_FALSE(ok) << c.what;
    std::ifstream in(std::string(frame::DIAGNOSIS_FILE_NAME));
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(std::string("Species 2 has no valid ") + c.what), std::string::npos) << text.str();
    EXPECT_EQ(saft_site_pair_volume, volumes);
  }
  // A species without association sites needs no association parameters.
  frame::component(2) = frame::ComponentRecord{};
  frame::set_basic_props(2, 50.0, 400.0, 40.0, 0.1);
  frame::set_saft_params(2, HEXANE.m, HEXANE.sigma_angstrom * 1e-8, HEXANE.eps_k);
  frame::component(2).assoc_energy = frame::MISSING_VALUE;
  EXPECT_TRUE(saft_family_setup());
}

TEST_F(FamilySetup, RepeatedAndSmallerSetUps) {
  ASSERT_TRUE(setup_package(411, {WATER, METHANOL, HEXANE}, {{1, 3, 0.1}}));
  const std::vector<double> size = dispersion_pair_size;
  const std::vector<double> strength_volume = saft_site_pair_volume;
  ASSERT_TRUE(saft_family_setup());
  EXPECT_EQ(dispersion_pair_size, size);
  EXPECT_EQ(saft_site_pair_volume, strength_volume);

  const Fugacity three = fugacity(5, 1, 300.0, 10.0, {0.4, 0.4, 0.2});
  ASSERT_TRUE(setup_package(411, {HEXANE}));
  EXPECT_EQ(segment_capacity, 3);
  EXPECT_EQ(dispersion_capacity, 3);
  EXPECT_EQ(saft_site_count, 0);
  const Fugacity one = fugacity(5, 1, 300.0, 10.0, {1.0});
  ASSERT_TRUE(setup_package(411, {WATER, METHANOL, HEXANE}, {{1, 3, 0.1}}));
  const Fugacity again = fugacity(5, 1, 300.0, 10.0, {0.4, 0.4, 0.2});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(again.lnphi[i], three.lnphi[i], 1e-12);
  EXPECT_LT(one.Z, 1.0);

  saft_family_cleanup();
  EXPECT_EQ(segment_capacity, 0);
  EXPECT_EQ(dispersion_capacity, 0);
  EXPECT_EQ(saft_site_count, 0);
  EXPECT_EQ(saft_assoc_site_capacity, 0);
}

TEST_F(FamilySetup, TemperatureCache) {
  ASSERT_TRUE(setup_package(410, {PROPANE}));
  EXPECT_EQ(last_temperature, 0.0);
  EXPECT_TRUE(temperature_changed(300.0));
  fugacity(1, 1, 300.0, 20.0, {1.0});
  EXPECT_EQ(last_temperature, 300.0);
  EXPECT_FALSE(temperature_changed(300.0));
  // Any other temperature, however close, runs the stage again.
  EXPECT_TRUE(temperature_changed(300.0 + 5e-11));
  EXPECT_TRUE(temperature_changed(300.0 + 2e-10));
  EXPECT_FALSE(temperature_changed(0.05));
  // A set-up forgets the temperature, so the next evaluation reruns the stage.
  ASSERT_TRUE(saft_family_setup());
  EXPECT_TRUE(temperature_changed(300.0));
  // pcsaft_helmholtz always reruns it and leaves its temperature behind.
  helmholtz(3, 250.0, 100.0, {1.0});
  EXPECT_EQ(last_temperature, 250.0);
  // The cached stage serves a later call at the same temperature.
  const Fugacity a = fugacity(1, 1, 250.0, 20.0, {1.0});
  segment_temperature_terms(1, 250.0);
  const Fugacity b = fugacity(1, 1, 250.0, 20.0, {1.0});
  EXPECT_EQ(a.lnphi[0], b.lnphi[0]);
}

// An evaluation is a function of its own T, P and amounts: one made just
// after an evaluation a few 1e-11 K away gives the very bits of one made
// after an evaluation far away.
TEST_F(FamilySetup, ResultsDoNotDependOnTheTemperatureEvaluatedBefore) {
  ASSERT_TRUE(setup_package(410, {PROPANE, BUTANE}));
  const double T = 350.0;
  for (double before : {T - 4e-12, T + 5e-11, T - 9e-11}) {
    fugacity(4, 1, 200.0, 20.0, {0.3, 0.7});
    const Fugacity fresh = fugacity(4, 1, T, 20.0, {0.3, 0.7});
    fugacity(4, 1, 200.0, 20.0, {0.3, 0.7});
    fugacity(4, 1, before, 20.0, {0.3, 0.7});
    const Fugacity after = fugacity(4, 1, T, 20.0, {0.3, 0.7});
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(after.lnphi[i], fresh.lnphi[i]) << before;
      EXPECT_EQ(after.dlnphidT[i], fresh.dlnphidT[i]) << before;
    }
  }
}

}  // namespace
}  // namespace valdrin::saft::test
