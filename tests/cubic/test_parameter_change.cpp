// A parameter changed between two evaluations at the same temperature: the
// evaluators keep what depends on the temperature alone from one call to the
// next, and the second evaluation must still be that of the new parameter,
// exactly as a package set up from scratch with it gives.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cubic/cubic_family.hpp"
#include "cubic_fixture.hpp"
#include "frame/frame_state.hpp"
#include "api/valdrin.h"
#include "library_fixture.hpp"
#include "parameter_sets.hpp"

namespace valdrin::testing {
namespace {

struct Code {
  int code;
  int index;
  double value;
};

void apply(const std::vector<Code>& codes) {
  for (const Code& c : codes) {
    const int32_t n = 1, typ = c.code, idx = c.index;
    SETPARAMETER(&n, &typ, &idx, &c.value);
  }
}

// Everything FUGACITY writes at job type 6.
struct Result {
  int32_t retroot = 0;
  double Z = 0;
  std::array<double, 2> lnphi{}, dT{}, dP{};
  std::array<double, 4> dn{};
  std::array<double, 16> aux{};
};

Result fugacity(int32_t jobtype, double T) {
  Result r;
  const int32_t nc = 2, reqph = 0;
  const double P = 50.0, n[2] = {0.5, 0.5};
  FUGACITY(&nc, &jobtype, &reqph, &r.retroot, &T, &P, n, &r.Z, r.lnphi.data(), r.dT.data(), r.dP.data(),
           r.dn.data(), r.aux.data());
  return r;
}

// Bit for bit, NaN included (the unused aux slot).
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <size_t N>
void expect_same(const std::array<double, N>& a, const std::array<double, N>& b, const char* what) {
  for (size_t i = 0; i < N; ++i) EXPECT_TRUE(same_bits(a[i], b[i])) << what << "[" << i << "]: " << a[i] << " vs " << b[i];
}

void expect_same(const Result& a, const Result& b) {
  EXPECT_EQ(a.retroot, b.retroot);
  EXPECT_TRUE(same_bits(a.Z, b.Z)) << a.Z << " vs " << b.Z;
  expect_same(a.lnphi, b.lnphi, "lnphi");
  expect_same(a.dT, b.dT, "dlnphidT");
  expect_same(a.dP, b.dP, "dlnphidP");
  expect_same(a.dn, b.dn, "dlnphidn");
  expect_same(a.aux, b.aux, "aux");
}

struct ChangeCase {
  const char* name;
  std::vector<Code> package;  // model, species and a kij entry
  Code change;
};

std::vector<Code> binary(int model, std::vector<Code> species) {
  std::vector<Code> c = {{0, 0, static_cast<double>(model)}, {10, 0, 2}};
  c.insert(c.end(), species.begin(), species.end());
  for (int i = 1; i <= 2; ++i) c.push_back({20, i, 16.0});
  c.insert(c.end(), {{100, 0, 1}, {101, 1, 1}, {102, 1, 2}, {103, 1, 0.02}});
  return c;
}

std::vector<Code> critical_codes(int i, const CriticalSpecies& s) {
  return {{16, i, s.tc}, {17, i, s.pc}, {18, i, s.omega}};
}

std::vector<Code> cpa_codes(int i, const CpaSpecies& s) {
  std::vector<Code> c = critical_codes(i, s.critical);
  c.insert(c.end(), {{30, i, s.b * 1000.0}, {31, i, s.a0 * 0.1 / (frame::R_SI * (s.b * 1e-3))}, {32, i, s.c1}});
  if (s.scheme != 0)
    c.insert(c.end(), {{61, i, static_cast<double>(s.scheme)}, {62, i, s.eps * 100.0 / frame::R_SI},
                       {63, i, s.beta * 1000.0}});
  return c;
}

std::vector<Code> pcsaft_codes(int i, const CriticalSpecies& c, const PcSaftSpecies& s) {
  std::vector<Code> v = critical_codes(i, c);
  v.insert(v.end(), {{50, i, s.m}, {51, i, s.sigma_angstrom * 1e-8}, {52, i, s.eps_k}});
  return v;
}

std::vector<Code> join(std::vector<Code> a, const std::vector<Code>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<ChangeCase> change_cases() {
  const auto srk = binary(2, join(critical_codes(1, critical::METHANE), critical_codes(2, critical::N_BUTANE)));
  const auto pr = binary(3, join(critical_codes(1, critical::METHANE), critical_codes(2, critical::N_BUTANE)));
  const auto cpa = binary(1, join(cpa_codes(1, cpa::METHANE), cpa_codes(2, cpa::WATER_4C)));
  const auto saft = binary(400, join(pcsaft_codes(1, critical::METHANE, pcsaft::METHANE),
                                     pcsaft_codes(2, critical::N_BUTANE, pcsaft::N_BUTANE)));
  return {
      {"SrkKij", srk, {103, 1, 0.08}},
      {"SrkCriticalTemperature", srk, {16, 2, 430.0}},
      {"PrKij", pr, {103, 1, 0.08}},
      {"PrAcentricFactor", pr, {18, 1, 0.05}},
      {"CpaKij", cpa, {103, 1, 0.08}},
      {"CpaAlphaCoefficient", cpa, {32, 1, 0.5}},
      {"CpaCoVolume", cpa, {30, 2, 15.0}},
      {"PcSaftKij", saft, {103, 1, 0.08}},
      {"PcSaftDispersionEnergy", saft, {52, 2, 230.0}},
  };
}

class ParameterChange : public LibraryTestWithParam<ChangeCase> {};

// Through the exports: SETPARAMETER and PREPARE_PACKAGE between two
// evaluations at 300 K give what a package built with the new value gives.
TEST_P(ParameterChange, ThroughTheExportsTheSecondEvaluationUsesTheNewValue) {
  const ChangeCase& c = GetParam();
  apply(c.package);
  PREPARE_PACKAGE();
  ASSERT_EQ(ISSETUPOK(), 1);
  const Result before = fugacity(6, 300.0);
  ASSERT_NE(before.retroot, 0);
  apply({c.change});
  PREPARE_PACKAGE();
  ASSERT_EQ(ISSETUPOK(), 1);
  const Result after = fugacity(6, 300.0);

  FINISHUP();
  apply(c.package);
  apply({c.change});
  PREPARE_PACKAGE();
  ASSERT_EQ(ISSETUPOK(), 1);
  const Result fresh = fugacity(6, 300.0);
  expect_same(after, fresh);
  EXPECT_GT(std::abs(after.lnphi[0] - before.lnphi[0]) + std::abs(after.lnphi[1] - before.lnphi[1]), 1e-6)
      << "the change should move ln phi";
}

// The temperature derivatives are formed only by the calls that need them:
// a derivative call at T2 after one at T1 and a ln phi call at T2 must not
// take T1's derivatives for T2's.
TEST_P(ParameterChange, DerivativesFollowTheTemperatureAfterALnPhiOnlyCall) {
  const ChangeCase& c = GetParam();
  apply(c.package);
  PREPARE_PACKAGE();
  ASSERT_EQ(ISSETUPOK(), 1);
  fugacity(6, 300.0);
  fugacity(1, 320.0);
  const Result mixed = fugacity(6, 320.0);

  FINISHUP();
  apply(c.package);
  PREPARE_PACKAGE();
  const Result fresh = fugacity(6, 320.0);
  expect_same(mixed, fresh);
}

INSTANTIATE_TEST_SUITE_P(Models, ParameterChange, ::testing::ValuesIn(change_cases()),
                         [](const ::testing::TestParamInfo<ChangeCase>& p) { return std::string(p.param.name); });

// The set-up path the evaluator tests use: the frame store refilled and
// cubic_setup run again, without a release in between.
using CubicParameterReload = LibraryTest;

TEST_F(CubicParameterReload, SetUpAgainWithANewKijChangesTheNextEvaluation) {
  // F and its T and n derivatives at 300 K in 1e-3 m3 (dense enough for the
  // attraction to matter).
  auto evaluate = [](std::array<double, 8>& out) {
    const double n[2] = {0.5, 0.5};
    double F, FV, FT, FVV, FVT, FTT, FN[2], FVN[2], FTN[2], FNN[4];
    const int status = cubic::cubic_helmholtz(3, 300.0, 1e-4, n, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
    out = {F, FV, FT, FTT, FN[0], FN[1], FTN[0], FTN[1]};
    return status;
  };
  for (int model : {1, 2, 3}) {
    SCOPED_TRACE(model);
    CubicPackage pkg(model, {methane(), n_butane()});
    if (model == 1) pkg.species = {methane_cpa(), water_4c()};
    pkg.kij = {{1, 2, 0.0}};
    ASSERT_TRUE(load_cubic_package(pkg));
    std::array<double, 8> before{}, after{}, fresh{};
    ASSERT_EQ(evaluate(before), 0);
    pkg.kij = {{1, 2, 0.1}};
    ASSERT_TRUE(load_cubic_package(pkg));
    ASSERT_EQ(evaluate(after), 0);
    unload_cubic_package();
    ASSERT_TRUE(load_cubic_package(pkg));
    ASSERT_EQ(evaluate(fresh), 0);
    expect_same(after, fresh, "F, FV, FT, FTT, FN, FTN");
    EXPECT_GT(std::abs(after[0] - before[0]), 1e-6 * std::abs(before[0]));
    unload_cubic_package();
  }
}

}  // namespace
}  // namespace valdrin::testing
