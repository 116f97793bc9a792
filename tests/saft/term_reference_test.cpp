// The hard-chain and dispersion terms against the published PC-SAFT
// expressions written out independently in molecular units (number density in
// 1/Angstrom^3, diameters in Angstrom), with kij(T) in the pair energy.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "library_fixture.hpp"
#include "saft/dispersion_constants.hpp"
#include "saft_fixtures.hpp"

namespace valdrin::saft::test {
namespace {

// Computes the two Helmholtz terms a second time from species parameters alone and compares them
// with the library's per-term output. published_pc_saft takes only the dispersion constants from
// the library and works with mole fractions and number density, while per_term calls the library
// with the amounts and volume in cm3. The tests load a package, run both routes on the same state
// and demand agreement to 1e-12, so any difference in a constant or a unit shows. Only the values
// of F are compared here, not the derivatives.
constexpr double AVOGADRO = 6.0221413e23;
constexpr double PI = 3.14159265358979323846;

struct Reference {
  double hard_chain, dispersion;  // A/(RT) of the amounts given
};

Reference published_pc_saft(const std::vector<Species>& sp, const std::vector<double>& n, double T, double V_cm3,
                            const std::vector<std::vector<double>>& kij, const DispersionConstants& uc) {
  const size_t nc = sp.size();
  double N = 0;
  for (double v : n) N += v;
  // One cm3 is 1e24 cubic Angstrom: 1.2 mol in 150 cm3 give 0.0048177 molecules per cubic
  // Angstrom. Changing digits of AVOGADRO shifts this density and breaks the 1e-12 agreement.
  const double rho = N * AVOGADRO / (V_cm3 * 1e24);
  std::vector<double> x(nc), d(nc);
  double zeta[4] = {0, 0, 0, 0}, mbar = 0;
  for (size_t i = 0; i < nc; ++i) {
    x[i] = n[i] / N;
    d[i] = sp[i].sigma_angstrom * (1.0 - 0.12 * std::exp(-3.0 * sp[i].eps_k / T));
    mbar += x[i] * sp[i].m;
    // The sums weight each species by its segment number, and zeta[3] is the packing fraction.
    // d[i] must be set before this line.
    for (int k = 0; k < 4; ++k) zeta[k] += PI / 6.0 * rho * x[i] * sp[i].m * std::pow(d[i], k);
  }
  const double z3 = zeta[3], omz = 1.0 - z3;
  const double ahs = (3.0 * zeta[1] * zeta[2] / omz + std::pow(zeta[2], 3) / (z3 * omz * omz) +
                      (std::pow(zeta[2], 3) / (z3 * z3) - zeta[0]) * std::log(omz)) /
                     zeta[0];
  double chain = 0;
  for (size_t i = 0; i < nc; ++i) {
    // For a pair of like segments d_i d_j / (d_i + d_j) is d_i / 2, hence the halves.
    const double g = 1.0 / omz + d[i] / 2.0 * 3.0 * zeta[2] / (omz * omz) +
                     std::pow(d[i] / 2.0, 2) * 2.0 * zeta[2] * zeta[2] / std::pow(omz, 3);
    // A species with segment number 1 has no bonds and adds nothing.
    chain += x[i] * (sp[i].m - 1.0) * std::log(g);
  }
  const double ahc = mbar * ahs - chain;

  const double eta = z3;
  double I1 = 0, I2 = 0;
  for (int k = 0; k < 7; ++k) {
    // Rows 0 to 2 of uc build the coefficients of I1 and rows 3 to 5 those of I2. At mbar = 1 only
    // the first row of each counts; at mbar = 2 the weights are 1, 1/2 and 0.
    const double ak = uc[0][k] + (mbar - 1.0) / mbar * uc[1][k] + (mbar - 1.0) * (mbar - 2.0) / (mbar * mbar) * uc[2][k];
    const double bk = uc[3][k] + (mbar - 1.0) / mbar * uc[4][k] + (mbar - 1.0) * (mbar - 2.0) / (mbar * mbar) * uc[5][k];
    I1 += ak * std::pow(eta, k);
    I2 += bk * std::pow(eta, k);
  }
  const double C1 = 1.0 / (1.0 + mbar * (8.0 * eta - 2.0 * eta * eta) / std::pow(1.0 - eta, 4) +
                           (1.0 - mbar) * (20.0 * eta - 27.0 * eta * eta + 12.0 * std::pow(eta, 3) - 2.0 * std::pow(eta, 4)) /
                               std::pow((1.0 - eta) * (2.0 - eta), 2));
  // The double sum runs over ordered pairs, so an unlike pair counts twice and kij must be filled
  // symmetrically. The factor 1 - kij enters the second sum squared, through eij * eij.
  double m2es3 = 0, m2e2s3 = 0;
  for (size_t i = 0; i < nc; ++i)
    for (size_t j = 0; j < nc; ++j) {
      const double eij = std::sqrt(sp[i].eps_k * sp[j].eps_k) * (1.0 - kij[i][j]) / T;
      const double sij = 0.5 * (sp[i].sigma_angstrom + sp[j].sigma_angstrom);
      const double w = x[i] * x[j] * sp[i].m * sp[j].m * std::pow(sij, 3);
      m2es3 += w * eij;
      m2e2s3 += w * eij * eij;
    }
  const double adisp = -2.0 * PI * rho * I1 * m2es3 - PI * rho * mbar * C1 * I2 * m2e2s3;
  // The expressions are per mole of mixture; the factor N turns them into values for the given
  // amounts, as the library returns them.
  return {N * ahc, N * adisp};
}

// Each quantity has five slots, one per term; the tests read slot 0 as hard chain and slot 1 as
// dispersion.
struct Slots {
  double F[5], FV[5], FT[5], FVV[5], FVT[5], FTT[5];
  std::vector<double> FN, FVN, FTN, FNN;
};

Slots per_term(double T, double V, const std::vector<double>& n) {
  const int nc = static_cast<int>(n.size());
  Slots s{};
  s.FN.assign(nc * 5, 0.0);
  s.FVN.assign(nc * 5, 0.0);
  s.FTN.assign(nc * 5, 0.0);
  s.FNN.assign(nc * nc * 5, 0.0);
  // The first derivatives, FN among them, come before the second ones in this argument list,
  // unlike in the order of the struct's fields.
  pcsaft_helmholtz_terms(nc, T, V, n.data(), s.F, s.FV, s.FT, s.FN.data(), s.FVV, s.FVT, s.FTT, s.FVN.data(),
                         s.FTN.data(), s.FNN.data());
  return s;
}

using PublishedExpressions = ::valdrin::testing::LibraryTest;

TEST_F(PublishedExpressions, HardChainAndDispersionOfAMixture) {
  const std::vector<Species> sp{METHANE, PROPANE, HEXANE};
  const std::vector<double> n{0.5, 0.3, 0.4};
  const double T1 = 290.0, T2 = 410.0;
  // kij(T) = 0.01 + 1e-4 T - 2/T + 0.002 ln T for pair (1, 3).
  const Kij k13{1, 3, 0.01, 1e-4, -2.0, 0.002};
  for (int model : {402, 412}) {
    ASSERT_TRUE(setup_package(model, sp, {k13}));
    // Models 402 and 412 share the reference expressions and differ only in the set of dispersion
    // constants.
    const DispersionConstants& uc = model == 402 ? uc_published : uc_refit;
    for (double T : {T1, T2}) {
      // At 290 K this is 0.01 + 0.029 - 0.0068966 + 0.0113398 = 0.0434432. Two temperatures are
      // used so that the temperature-dependent coefficients are tested too.
      const double kt = k13.a + k13.b * T + k13.c / T + k13.d * std::log(T);
      const std::vector<std::vector<double>> kij{{0, 0, kt}, {0, 0, 0}, {kt, 0, 0}};
      // For 1.2 mol these volumes are 125 and about 3333 cm3/mol, a dense and a dilute state.
      for (double V : {150.0, 4000.0}) {
        const Reference ref = published_pc_saft(sp, n, T, V, kij, uc);
        const Slots s = per_term(T, V, n);
        EXPECT_NEAR(s.F[0], ref.hard_chain, 1e-12 * std::abs(ref.hard_chain)) << model << " T " << T << " V " << V;
        EXPECT_NEAR(s.F[1], ref.dispersion, 1e-12 * std::abs(ref.dispersion)) << model << " T " << T << " V " << V;
      }
    }
    release_package();
  }
}

// For a pure fluid the published simplified hard-chain form (model 400) is the
// published hard-chain term.
TEST_F(PublishedExpressions, PureFluidInTheSimplifiedVariant) {
  ASSERT_TRUE(setup_package(400, {BUTANE}));
  const std::vector<double> n{1.0};
  const Reference ref = published_pc_saft({BUTANE}, n, 300.0, 120.0, {{0.0}}, uc_published);
  const Slots s = per_term(300.0, 120.0, n);
  EXPECT_NEAR(s.F[0], ref.hard_chain, 1e-12 * std::abs(ref.hard_chain));
  EXPECT_NEAR(s.F[1], ref.dispersion, 1e-12 * std::abs(ref.dispersion));
  release_package();
}

}  // namespace
}  // namespace valdrin::saft::test
