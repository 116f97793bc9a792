// The interfacial tension under a volume shift (code 35). The shift moves
// every phase's ln phi by the same P c_i/(R T), so it changes no phase
// equilibrium; the path is integrated on the model before the shift. The
// tension of a package, and the density profile CAPILLARY returns, must then
// be those of the same package without shifts, for every path method and the
// collocation routines. Under PC-SAFT, which applies no shift, code 35 must
// change nothing either.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "frame/frame_state.hpp"
#include "frame/model_lifecycle.hpp"
#include "frame/parameter_codes.hpp"
#include "tension_fixture.hpp"

namespace valdrin::testing {
namespace {

struct ShiftCase {
  const char* what;
  Model model;
  std::vector<std::string> names;
  std::vector<double> c0;     // influence parameters, J m5 mol-2
  std::vector<double> shift;  // code 35, cm3/mol (per species)
  double T, P;                // P 0: the bubble point of the feed
  std::vector<double> n;
};

void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.what; }

void set_shifts(const std::vector<double>& shift) {
  for (size_t i = 0; i < shift.size(); ++i) {
    const int32_t code = frame::PARAM_PENELOUX, index = static_cast<int32_t>(i + 1);
    frame::set_parameters(1, &code, &index, &shift[i]);
  }
  frame::prepare_package();
}

// Every tension route of one state: the five path methods, CAPILLARY_BETA
// with beta 0 and ST_COLLOC's two estimates.
struct Routes {
  std::vector<Tension> paths;
  int32_t beta_ierr = -999, colloc_ierr = -999;
  double beta_st = 0, colloc_st = 0, colloc_st_gm = 0;
};

Routes all_routes(const ShiftCase& c) {
  Routes r;
  for (const int32_t iopt : kMethods) r.paths.push_back(capillary(c.T, c.P, c.n, iopt, 500));
  int32_t nc = static_cast<int32_t>(c.n.size());
  const std::vector<double> beta(c.n.size() * c.n.size(), 0.0);
  CAPILLARY_BETA(&nc, &c.T, &c.P, c.n.data(), beta.data(), &r.beta_st, &r.beta_ierr);
  int32_t npts = 55, scheme = 1, nrec = 0;
  double length = 0.5, step_tol = 0.02, length_tol = 0.01;
  const size_t ncs = c.n.size();
  std::vector<double> history(12 * 501), zcoord(55 + 201), profile(ncs * (55 + 201)), integrand(55),
      gradients(ncs * 55);
  ST_COLLOC(&nc, &c.T, &c.P, c.n.data(), c.c0.data(), beta.data(), &length, &scheme, &step_tol, &length_tol,
            &r.colloc_st, &r.colloc_st_gm, history.data(), &npts, zcoord.data(), profile.data(), integrand.data(),
            gradients.data(), &nrec, &r.colloc_ierr);
  return r;
}

void expect_relative(double shifted, double plain, double tol, const std::string& what) {
  EXPECT_NEAR(shifted, plain, tol * std::fabs(plain)) << what;
}

class TensionUnderVolumeShift : public PackageTest<ShiftCase> {};

TEST_P(TensionUnderVolumeShift, IsTheTensionWithoutTheShift) {
  const ShiftCase& c = GetParam();
  ASSERT_TRUE(load_with_influence(c.model, c.names, c.c0));
  const Routes plain = all_routes(c);
  set_shifts(c.shift);
  ASSERT_EQ(frame::setup_ok, 1);
  const Routes shifted = all_routes(c);

  // The bulk phases of the two packages differ by the rounding of their
  // flashes (about 1e-14). The equal-step paths and the collocation follow
  // them continuously; the adaptive paths place their points by tests on
  // them (a panel of the tpd path accepted or split, a step of the
  // geometric-mean path lengthened or not), and move as much between feeds
  // that differ in their 15th digit without any shift: on a grid of 126
  // states of natural gas and methane + n-butane (PR, SRK) up to 6.8e-6
  // (iopt 0) and 9.3e-8 (iopt 10). Those are the docs' figures.
  constexpr double kTol = 1e-8;
  auto tolerance = [](int32_t iopt) { return iopt == 0 ? 1e-5 : iopt == 10 ? 2e-7 : kTol; };
  const size_t nc = c.n.size();
  for (size_t m = 0; m < plain.paths.size(); ++m) {
    const Tension &a = plain.paths[m], &b = shifted.paths[m];
    const std::string name = method_name(kMethods[m]);
    ASSERT_EQ(a.ierr, 0) << name << " without the shift";
    ASSERT_EQ(b.ierr, 0) << name << " with the shift";
    ASSERT_GT(a.st, 0.0) << name;
    expect_relative(b.st, a.st, tolerance(kMethods[m]), name + ": tension");
    if (c.P <= 0.0) expect_relative(b.P, a.P, kTol, name + ": bubble pressure");
    // The profile holds the densities of the model before the shift: those
    // of the unshifted package, point by point (an adaptive path that placed
    // other points has another profile of the same interface).
    if (tolerance(kMethods[m]) > kTol && (b.npcal != a.npcal || std::fabs(b.st - a.st) > kTol * a.st)) continue;
    ASSERT_EQ(b.npcal, a.npcal) << name;
    double rho_max = 0.0;
    for (int k = 1; k <= a.npcal; ++k)
      for (size_t i = 1; i <= nc; ++i) rho_max = std::max(rho_max, std::fabs(a.rho(static_cast<int>(i), k)));
    for (int k = 1; k <= a.npcal; ++k) {
      EXPECT_NEAR(b.z(k), a.z(k), 1e-6) << name << ", point " << k;
      for (size_t i = 1; i <= nc; ++i)
        EXPECT_NEAR(b.rho(static_cast<int>(i), k), a.rho(static_cast<int>(i), k), kTol * rho_max)
            << name << ", point " << k << ", component " << i;
    }
  }
  ASSERT_EQ(plain.beta_ierr, 0);
  ASSERT_EQ(shifted.beta_ierr, 0);
  expect_relative(shifted.beta_st, plain.beta_st, kTol, "CAPILLARY_BETA");
  ASSERT_EQ(plain.colloc_ierr, 0);
  ASSERT_EQ(shifted.colloc_ierr, 0);
  expect_relative(shifted.colloc_st, plain.colloc_st, kTol, "ST_COLLOC st");
  expect_relative(shifted.colloc_st_gm, plain.colloc_st_gm, kTol, "ST_COLLOC st_gm");
}

INSTANTIATE_TEST_SUITE_P(
    Packages, TensionUnderVolumeShift,
    ::testing::Values(
        // A shift of either sign on a pure fluid, on the saturation route.
        ShiftCase{"PR n-butane, +5 cm3/mol", Model::PR, {"n-butane"}, {1.5e-19}, {5.0}, 300.0, 0.0, {1.0}},
        ShiftCase{"PR n-butane, -10 cm3/mol", Model::PR, {"n-butane"}, {1.5e-19}, {-10.0}, 300.0, 0.0, {1.0}},
        // Unequal shifts of a mixture: a flash and a bubble point.
        ShiftCase{"SRK methane + n-butane, flash",
                  Model::SRK,
                  {"methane", "n-butane"},
                  {1.9e-20, 1.5e-19},
                  {-3.1, 12.5},
                  300.0,
                  50.0,
                  {0.6, 0.4}},
        ShiftCase{"PR methane + n-hexane, bubble point",
                  Model::PR,
                  {"methane", "n-hexane"},
                  {2e-20, 4e-19},
                  {4.0, -6.0},
                  300.0,
                  0.0,
                  {0.1, 0.9}},
        // An associating mixture.
        ShiftCase{"CPA water + methanol, bubble point",
                  Model::CPA,
                  {"water", "methanol"},
                  {1.7655e-20, 1e-19},
                  {2.0, -3.0},
                  330.0,
                  0.0,
                  {0.7, 0.3}},
        // User-level components: the shifts are the species' (water, Na+, Cl-).
        ShiftCase{"eCPA water (no salt), saturation",
                  Model::ECPA,
                  {"water", "NaCl"},
                  {1.7655e-20, 1.7655e-20},
                  {2.0, 1.0, -1.5},
                  360.0,
                  0.0,
                  {1.0, 0.0}},
        // A state where an adaptive path places other points with the
        // shifts: natural gas at 220 K and 20 bar, iopt 10 moves by 2.3e-8.
        ShiftCase{"PR natural gas, 220 K, flash",
                  Model::PR,
                  natural_gas_species(),
                  {1.9e-20, 4e-20, 8e-20, 1.5e-19, 4e-19},
                  {4.0, -6.0, 1.0, 8.0, -2.0},
                  220.0,
                  20.0,
                  natural_gas_feed()},
        // A model that applies no shift: code 35 must change nothing.
        ShiftCase{"PC-SAFT methane + n-butane, flash",
                  Model::PCSAFT,
                  {"methane", "n-butane"},
                  {1.9e-20, 1.5e-19},
                  {-3.1, 12.5},
                  300.0,
                  50.0,
                  {0.6, 0.4}}),
    [](const ::testing::TestParamInfo<ShiftCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace valdrin::testing

namespace valdrin::testing {
namespace {
// The figure of the docs (not run by CTest): relative change of each
// route's tension by volume shifts over a grid of packages, states and
// shifts.
TEST(TensionShiftGrid, DISABLED_Figures) {
  struct Pkg {
    Model model;
    std::vector<std::string> names;
    std::vector<double> c0, n;
    std::vector<double> Ts, Ps;
  };
  const std::vector<Pkg> pkgs{
      {Model::PR, natural_gas_species(), {1.9e-20, 4e-20, 8e-20, 1.5e-19, 4e-19}, natural_gas_feed(),
       {200, 210, 220, 230}, {10, 20, 30, 40}},
      {Model::SRK, natural_gas_species(), {1.9e-20, 4e-20, 8e-20, 1.5e-19, 4e-19}, natural_gas_feed(),
       {200, 220}, {20, 40}},
      {Model::PR, {"methane", "n-butane"}, {1.9e-20, 1.5e-19}, {0.6, 0.4}, {250, 300, 350}, {0, 30, 50, 80}},
      {Model::SRK, {"methane", "n-butane"}, {1.9e-20, 1.5e-19}, {0.6, 0.4}, {250, 300, 350}, {0, 30, 50, 80}},
  };
  const std::vector<std::vector<double>> shifts{{-3.1, 12.5, 2.7, -1.9, 5.0}, {4.0, -6.0, 1.0, 8.0, -2.0},
                                                {0.5, 0.5, 0.5, 0.5, 0.5}};
  double worst[5] = {0, 0, 0, 0, 0}, worst_beta = 0;
  int pairs[5] = {0, 0, 0, 0, 0};
  for (const Pkg& p : pkgs)
    for (const std::vector<double>& sh : shifts)
      for (const double T : p.Ts)
        for (const double P : p.Ps) {
          ShiftCase c{"grid", p.model, p.names, p.c0, std::vector<double>(sh.begin(), sh.begin() + p.names.size()),
                      T, P, p.n};
          if (!load_with_influence(c.model, c.names, c.c0)) continue;
          const Routes a = all_routes(c);
          ShiftCase d = c;
          if (std::getenv("FEED_NUDGE")) {
            d.n[0] *= 1.0 + 1e-15;
          } else {
            set_shifts(c.shift);
          }
          const Routes b = all_routes(d);
          for (size_t m = 0; m < 5; ++m) {
            if (a.paths[m].ierr != 0 || b.paths[m].ierr != 0) continue;
            const double d = std::fabs(b.paths[m].st - a.paths[m].st) / a.paths[m].st;
            ++pairs[m];
            if (d > worst[m]) {
              worst[m] = d;
              printf("iopt %d: %.2e at %s T %g P %g shifts %g\n", kMethods[m], d, model_name(p.model), T, P, sh[0]);
            }
          }
          if (a.beta_ierr == 0 && b.beta_ierr == 0)
            worst_beta = std::max(worst_beta, std::fabs(b.beta_st - a.beta_st) / a.beta_st);
        }
  for (size_t m = 0; m < 5; ++m) printf("iopt %d: %d pairs, largest %.2e\n", kMethods[m], pairs[m], worst[m]);
  printf("beta largest %.2e\n", worst_beta);
}
}  // namespace
}  // namespace valdrin::testing
