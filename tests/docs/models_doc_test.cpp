// The model reference (docs/models.md) against the library: the worked
// example prints what the page shows; the PC-SAFT constant tables are those
// each model number loads, and the model numbers of one row of the variant
// table are one model; a PC-SAFT kij entry with i = j acts as the page's
// formula says; the alpha function's c2 and c3 act below Tc only,
// under SRK and PR too; the cross-association rules of the CPA family meet
// where the table says they coincide; the permittivity correlation of eCPA
// is a function of the amount of the last species per litre, and ePC-SAFT
// does not read it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "doc_reading.hpp"
#include "library_fixture.hpp"

#ifndef VALDRIN_VOLUME_SHIFT_HOST
#error "VALDRIN_VOLUME_SHIFT_HOST names the worked example's program"
#endif

namespace valdrin::testing {
namespace {

using ModelsDoc = LibraryTest;

void set1(int32_t code, int32_t index, double value) {
  const int32_t n = 1;
  SETPARAMETER(&n, &code, &index, &value);
}

// Standard output and exit status of a program.
struct ProgramRun {
  std::string out;
  int status = -1;
};
ProgramRun run_program(const std::string& command) {
  ProgramRun r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p)) r.out += buffer;
  r.status = pclose(p);
  return r;
}

TEST_F(ModelsDoc, WorkedExamplePrintsWhatThePageShows) {
  const std::vector<MarkedBlock> blocks = marked_blocks(doc_text("models.md"), "printed", "docs/models.md");
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].argument, "tests/docs/volume_shift_example.c");
  const ProgramRun r = run_program(VALDRIN_VOLUME_SHIFT_HOST);
  EXPECT_EQ(r.status, 0) << "the example's own checks:\n" << r.out;
  EXPECT_EQ(compare_excerpt(blocks[0].body, r.out), "") << r.out;
}

// The 6 x 7 matrix of a marked table (rows a0 .. b2, columns k = 0..6).
std::array<double, 42> documented_constants(const std::string& marker) {
  std::array<double, 42> m{};
  const std::vector<TableRow> rows = marked_table(doc_text("models.md"), marker);
  EXPECT_EQ(rows.size(), 6u) << marker;
  for (size_t r = 0; r < rows.size() && r < 6; ++r) {
    EXPECT_EQ(rows[r].size(), 8u) << marker;
    for (size_t k = 0; k < 7 && k + 1 < rows[r].size(); ++k) m[r + 6 * k] = std::stod(rows[r][k + 1]);
  }
  return m;
}

std::array<double, 42> loaded_constants(int model) {
  set1(0, 0, model);
  std::array<double, 42> m{};
  const int32_t read = 0;
  PCSAFTUCMAT(&read, m.data());
  return m;
}

// A PC-SAFT binary (methane and n-butane) with a kij under the model
// number: F at T and V [cm3] for the amounts n.
double pcsaft_binary_F(int model, double T, double V, const std::vector<double>& n) {
  reset_library_state();
  set1(0, 0, model);
  set1(10, 0, 2);
  const double m[2] = {1.0, 2.3316}, sigma[2] = {3.7039e-8, 3.7086e-8}, eps[2] = {150.03, 222.88};
  for (int i = 1; i <= 2; ++i) {
    set1(16, i, 300.0);
    set1(17, i, 50.0);
    set1(50, i, m[i - 1]);
    set1(51, i, sigma[i - 1]);
    set1(52, i, eps[i - 1]);
  }
  set1(100, 0, 1);
  set1(101, 1, 1);
  set1(102, 1, 2);
  set1(103, 1, 0.02);
  PREPARE_PACKAGE();
  EXPECT_EQ(ISSETUPOK(), 1) << model;
  const int32_t nc = 2;
  double F, FV, FT, FVV, FVT, FTT, FN[2], FVN[2], FTN[2], FNN[4], aux[16];
  RESIDFREE(&nc, &T, &V, n.data(), &F, &FV, &FT, FN, &FVV, &FVT, &FTT, FVN, FTN, FNN, aux);
  return F;
}

// The variant table: every model number loads the constants its row names
// (the tables printed), the numbers of one row are one model (ePC-SAFT
// without ions is its PC-SAFT), the six rows are six models for a mixture,
// and for one component the hard-chain forms of one constant set coincide.
TEST_F(ModelsDoc, PcSaftVariantsAreTheDocumentedOnes) {
  const std::array<double, 42> published = documented_constants("pcsaft-published-constants");
  const std::array<double, 42> refitted = documented_constants("pcsaft-refitted-constants");
  const std::vector<TableRow> rows = marked_table(doc_text("models.md"), "pcsaft-variant-table");
  ASSERT_EQ(rows.size(), 6u);
  std::vector<double> mixtures;
  double pure[2] = {NAN, NAN};  // published, refitted
  for (const TableRow& row : rows) {
    ASSERT_EQ(row.size(), 4u);
    ASSERT_TRUE(row[1] == "published" || row[1] == "refitted") << row[1];
    const bool refit = row[1] == "refitted";
    const std::vector<int> numbers = integers_in(row[0]);
    ASSERT_GE(numbers.size(), 2u);
    // The PC-SAFT numbers before the semicolon, the ePC-SAFT ones after it,
    // and the family code 0 reads back after each.
    const size_t semicolon = row[0].find(';');
    ASSERT_NE(semicolon, std::string::npos);
    const size_t pcsaft_count = integers_in(row[0].substr(0, semicolon)).size();
    const std::vector<int> families = integers_in(row[3]);
    ASSERT_EQ(families.size(), 2u);
    double mixture = NAN;
    for (size_t k = 0; k < numbers.size(); ++k) {
      const int number = numbers[k];
      SCOPED_TRACE("model number " + std::to_string(number));
      reset_library_state();
      const std::array<double, 42> loaded = loaded_constants(number);
      double family = NAN;
      const int32_t one = 1, code0 = 0, index0 = 0;
      GETPARAMETER(&one, &code0, &index0, &family);
      EXPECT_EQ(family, families[k < pcsaft_count ? 0 : 1]);
      const std::array<double, 42>& constants = refit ? refitted : published;
      for (size_t k = 0; k < 42; ++k) EXPECT_EQ(loaded[k], constants[k]) << k;
      const double F = pcsaft_binary_F(number, 300.0, 150.0, {0.4, 0.6});
      const double F1 = pcsaft_binary_F(number, 300.0, 150.0, {0.0, 1.0});
      if (std::isnan(mixture)) mixture = F;
      if (std::isnan(pure[refit ? 1 : 0])) pure[refit ? 1 : 0] = F1;
      EXPECT_NEAR(F, mixture, 1e-13 * std::fabs(mixture)) << "one row, one model";
      EXPECT_NEAR(F1, pure[refit ? 1 : 0], 1e-13 * std::fabs(pure[refit ? 1 : 0])) << "one component: one function";
    }
    for (double other : mixtures) EXPECT_GT(std::fabs(other - mixture), 1e-9 * std::fabs(mixture)) << row[0];
    mixtures.push_back(mixture);
  }
}

// PC-SAFT (form 2, the published constants of the page) written from the
// page: F_hc + F_disp at T [K], V [cm3] and n [mol] for species of m, sigma
// [cm] and eps/k [K], with the kij matrix (k_ii on the diagonal) entering the
// dispersion sums through eps_ij = sqrt(eps_i eps_j) (1 - k_ij), the diagonal
// terms through eps_ii = eps_i (1 - k_ii). eps_scale multiplies each eps_i
// before anything else: a reading of "an entry with i = j scales eps_i"
// that the page does not mean (scale_in_d false leaves d_i unscaled).
struct PcSaftSpecies {
  double m, sigma, eps;
};
double pcsaft_page_F(const std::vector<PcSaftSpecies>& sp, const std::vector<std::vector<double>>& k, double T,
                     double V, const std::vector<double>& n, const std::array<double, 42>& uc,
                     const std::vector<double>& eps_scale, bool scale_in_d) {
  constexpr double NA = 6.0221413e23, PI = 3.14159265358979323846;
  const size_t nc = sp.size();
  double N = 0.0;
  for (double v : n) N += v;
  std::vector<double> d(nc), eps(nc);
  double zeta[4] = {0, 0, 0, 0}, mbar = 0.0;
  for (size_t i = 0; i < nc; ++i) {
    eps[i] = sp[i].eps * eps_scale[i];
    d[i] = sp[i].sigma * (1.0 - 0.12 * std::exp(-3.0 * (scale_in_d ? eps[i] : sp[i].eps) / T));
    mbar += n[i] / N * sp[i].m;
    for (int q = 0; q < 4; ++q) zeta[q] += PI / 6.0 * NA / V * n[i] * sp[i].m * std::pow(d[i], q);
  }
  const double z3 = zeta[3], o = 1.0 - z3;
  const double a_hs = (3.0 * zeta[1] * zeta[2] / o + std::pow(zeta[2], 3) / (z3 * o * o) +
                       (std::pow(zeta[2], 3) / (z3 * z3) - zeta[0]) * std::log(o)) /
                      zeta[0];
  double F_hc = N * mbar * a_hs;
  for (size_t i = 0; i < nc; ++i) {
    const double g_ii = 1.0 / o + d[i] / 2.0 * 3.0 * zeta[2] / (o * o) +
                        std::pow(d[i] / 2.0, 2) * 2.0 * zeta[2] * zeta[2] / std::pow(o, 3);
    F_hc -= n[i] * (sp[i].m - 1.0) * std::log(g_ii);
  }
  double S1 = 0.0, S2 = 0.0;
  for (size_t i = 0; i < nc; ++i)
    for (size_t j = 0; j < nc; ++j) {
      const double e_ij = (i == j ? eps[i] : std::sqrt(eps[i] * eps[j])) * (1.0 - k[i][j]) / T;
      const double s3 = std::pow((sp[i].sigma + sp[j].sigma) / 2.0, 3);
      S1 += n[i] * n[j] * sp[i].m * sp[j].m * e_ij * s3;
      S2 += n[i] * n[j] * sp[i].m * sp[j].m * e_ij * e_ij * s3;
    }
  const double eta = z3;
  double I1 = 0.0, I2 = 0.0;
  for (int q = 0; q < 7; ++q) {
    const double f1 = (mbar - 1.0) / mbar, f2 = (mbar - 1.0) * (mbar - 2.0) / (mbar * mbar);
    const double a = uc[0 + 6 * q] + f1 * uc[1 + 6 * q] + f2 * uc[2 + 6 * q];
    const double b = uc[3 + 6 * q] + f1 * uc[4 + 6 * q] + f2 * uc[5 + 6 * q];
    I1 += a * std::pow(eta, q);
    I2 += b * std::pow(eta, q);
  }
  const double C1 = 1.0 / (1.0 + mbar * (8.0 * eta - 2.0 * eta * eta) / std::pow(1.0 - eta, 4) +
                           (1.0 - mbar) * (20.0 * eta - 27.0 * eta * eta + 12.0 * std::pow(eta, 3) -
                                           2.0 * std::pow(eta, 4)) /
                               std::pow((1.0 - eta) * (2.0 - eta), 2));
  const double F_disp = -2.0 * PI * NA / V * I1 * S1 - PI * NA / V * mbar * C1 * I2 * S2;
  return F_hc + F_disp;
}

// A kij entry with i = j under PC-SAFT: methane, n-butane and carbon dioxide
// (model 402) with the entries (3, 3) = 0.02 and (1, 2) = 0.01. RESIDFREE's F
// is the page's formula, in which k_33 scales the diagonal energy eps_33 of
// the dispersion sums only; eps_3 itself scaled everywhere, or in the
// dispersion term alone, is another function (the page once read so).
TEST_F(ModelsDoc, PcSaftKiiScalesTheDiagonalDispersionEnergyOnly) {
  const std::vector<PcSaftSpecies> sp = {{1.0, 3.7039e-8, 150.03}, {2.3316, 3.7086e-8, 222.88},
                                         {2.0729, 2.7852e-8, 169.21}};
  const std::vector<std::vector<double>> k = {{0, 0.01, 0}, {0.01, 0, 0}, {0, 0, 0.02}};
  const std::array<double, 42> published = documented_constants("pcsaft-published-constants");
  set1(0, 0, 402);
  set1(10, 0, 3);
  for (int i = 1; i <= 3; ++i) {
    set1(16, i, 300.0);
    set1(17, i, 50.0);
    set1(50, i, sp[i - 1].m);
    set1(51, i, sp[i - 1].sigma);
    set1(52, i, sp[i - 1].eps);
  }
  set1(100, 0, 2);
  set1(101, 1, 3);
  set1(102, 1, 3);
  set1(103, 1, 0.02);
  set1(101, 2, 1);
  set1(102, 2, 2);
  set1(103, 2, 0.01);
  PREPARE_PACKAGE();
  ASSERT_EQ(ISSETUPOK(), 1);
  struct State {
    double T, V;
    std::vector<double> n;
  };
  const State states[] = {{250.0, 80.0, {0.2, 0.3, 0.5}}, {320.0, 400.0, {0.5, 0.1, 0.4}}, {400.0, 2000.0, {0.3, 0.3, 0.4}}};
  for (const State& st : states) {
    SCOPED_TRACE("T " + std::to_string(st.T) + ", V " + std::to_string(st.V));
    const int32_t nc = 3;
    double F, FV, FT, FVV, FVT, FTT, FN[3], FVN[3], FTN[3], FNN[9], aux[16];
    RESIDFREE(&nc, &st.T, &st.V, st.n.data(), &F, &FV, &FT, FN, &FVV, &FVT, &FTT, FVN, FTN, FNN, aux);
    const double page = pcsaft_page_F(sp, k, st.T, st.V, st.n, published, {1, 1, 1}, false);
    EXPECT_NEAR(F, page, 1e-12 * std::fabs(page));
    // The readings the page does not mean: eps_3 (1 - 0.02) in every term
    // (k_33 then no longer enters as a pair parameter).
    std::vector<std::vector<double>> k_off = k;
    k_off[2][2] = 0.0;
    const double everywhere = pcsaft_page_F(sp, k_off, st.T, st.V, st.n, published, {1, 1, 0.98}, true);
    const double dispersion_only = pcsaft_page_F(sp, k_off, st.T, st.V, st.n, published, {1, 1, 0.98}, false);
    EXPECT_GT(std::fabs(everywhere - page), 1e-3 * std::fabs(page));
    EXPECT_GT(std::fabs(dispersion_only - page), 1e-3 * std::fabs(page));
  }
}

// SRK methane and n-butane by codes, with c2 and c3 of n-butane; F at T, V.
double srk_F(double c2, double c3, double T) {
  reset_library_state();
  set1(0, 0, 2);
  set1(10, 0, 2);
  const double critical[2][3] = {{190.56, 45.99, 0.011}, {425.12, 37.96, 0.2}};
  for (int i = 1; i <= 2; ++i)
    for (int k = 0; k < 3; ++k) set1(16 + k, i, critical[i - 1][k]);
  set1(33, 2, c2);
  set1(34, 2, c3);
  PREPARE_PACKAGE();
  EXPECT_EQ(ISSETUPOK(), 1);
  const int32_t nc = 2;
  const double V = 400.0, n[2] = {0.3, 0.7};
  double F, FV, FT, FVV, FVT, FTT, FN[2], FVN[2], FTN[2], FNN[4], aux[16];
  RESIDFREE(&nc, &T, &V, n, &F, &FV, &FT, FN, &FVV, &FVT, &FTT, FVN, FTN, FNN, aux);
  return F;
}

// c2 and c3 are used by SRK (they change F below Tc) and drop out from Tc on,
// where alpha has the c1 term alone; at Tc both forms give alpha = 1.
TEST_F(ModelsDoc, MathiasCopemanTermsActBelowTcOnlyUnderSrkToo) {
  const double plain_below = srk_F(0, 0, 300.0), plain_above = srk_F(0, 0, 450.0), plain_tc = srk_F(0, 0, 425.12);
  EXPECT_GT(std::fabs(srk_F(0.3, -0.2, 300.0) - plain_below), 1e-3 * std::fabs(plain_below));
  EXPECT_EQ(srk_F(0.3, -0.2, 450.0), plain_above);
  EXPECT_NEAR(srk_F(0.3, -0.2, 425.12), plain_tc, 1e-14 * std::fabs(plain_tc));
}

// CPA water (4C) and methanol (2B) of the shipped example package with one
// cross-association entry; the site fractions at T, V.
std::vector<double> cpa_site_fractions(int rule, double e134, double v135) {
  reset_library_state();
  const std::string path = source_path("examples/example_package.dat");
  int32_t nc = 0, ierr = -1;
  SETUPPPKG_FROMFILE(path.c_str(), &nc, &ierr, static_cast<int32_t>(path.size()));
  EXPECT_EQ(ierr, 0);
  if (rule >= 0) {
    set1(130, 0, 1);
    set1(131, 1, 3);
    set1(132, 1, 4);
    set1(133, 1, rule);
    set1(134, 1, e134);
    set1(135, 1, v135);
  }
  PREPARE_PACKAGE();
  EXPECT_EQ(ISSETUPOK(), 1);
  const int32_t mt = 2, nsites = 4;
  const double T = 320.0, V = 60.0, n[4] = {0.05, 0.05, 0.6, 0.3};
  int32_t owner[nsites], sign[nsites];
  std::vector<double> X(nsites, NAN);
  UNBONDED(&mt, &nc, &T, &V, n, owner, sign, X.data());
  return X;
}

// Where the rule table says two entries give the pair the same bond volume
// and energy, the site fractions are equal: rule 0, an unknown rule and rule
// 3 with the factor 1 keep the default; rule 2 with code 135 at 1000
// sqrt(beta_i beta_j) is rule 1; rule 4 with code 134 at the default mean
// energy is rule 2 of the same code 135. Rule 1 (the mean of b), rule 3 with
// a factor 2 and rule 4 with another energy each change the fractions.
TEST_F(ModelsDoc, CrossAssociationRulesMeetWhereTheTableSays) {
  const double beta_water = 69.2, beta_methanol = 16.1, eps_water = 2003.25, eps_methanol = 2957.8;
  const std::vector<double> none = cpa_site_fractions(-1, 0, 0);
  for (double x : none) ASSERT_TRUE(x > 0.0 && x < 1.0);
  const auto same = [](const std::vector<double>& a, const std::vector<double>& b, double tol) {
    for (size_t k = 0; k < a.size(); ++k)
      if (!(std::fabs(a[k] - b[k]) <= tol)) return false;
    return true;
  };
  EXPECT_TRUE(same(cpa_site_fractions(0, 9999, 9999), none, 0));
  EXPECT_TRUE(same(cpa_site_fractions(7, 9999, 9999), none, 0));
  EXPECT_TRUE(same(cpa_site_fractions(3, 9999, 1.0), none, 0));
  const std::vector<double> rule1 = cpa_site_fractions(1, 9999, 9999);
  EXPECT_FALSE(same(rule1, none, 1e-6));
  const std::vector<double> rule2 = cpa_site_fractions(2, 9999, std::sqrt(beta_water * beta_methanol));
  EXPECT_TRUE(same(rule2, rule1, 1e-13));
  const std::vector<double> rule4 = cpa_site_fractions(4, 0.5 * (eps_water + eps_methanol), 40.0);
  EXPECT_TRUE(same(rule4, cpa_site_fractions(2, 9999, 40.0), 1e-13));
  EXPECT_FALSE(same(cpa_site_fractions(4, 2500.0, 40.0), rule4, 1e-6)) << "rule 4 takes code 134";
  const std::vector<double> doubled = cpa_site_fractions(3, 9999, 2.0);
  EXPECT_FALSE(same(doubled, none, 1e-6));
  EXPECT_FALSE(same(doubled, rule1, 1e-6));
}

// eCPA with the correlation (code 90 at 1): the permittivity of RESIDFREE is
// c0 + ca y + cb y^1.5 + cc y^2.5 of y = n_nc/(1000 V) [mol/L, V in m3],
// whatever the other amounts; ePC-SAFT does not read codes 90 to 94.
TEST_F(ModelsDoc, PermittivityCorrelationActsUnderEcpaOnly) {
  const std::string path = source_path("examples/example_package.dat");
  int32_t nc = 0, ierr = -1;
  SETUPPPKG_FROMFILE(path.c_str(), &nc, &ierr, static_cast<int32_t>(path.size()));
  ASSERT_EQ(ierr, 0);
  set1(0, 0, 11);
  const double c[4] = {70.0, -5.0, 2.0, 0.3};
  set1(90, 0, 1);
  for (int k = 0; k < 4; ++k) set1(91 + k, 0, c[k]);
  PREPARE_PACKAGE();
  ASSERT_EQ(ISSETUPOK(), 1);
  const double T = 300.0;
  struct State {
    double V, n[4];
  };
  for (const State& s : {State{40.0, {0.1, 0.1, 0.6, 0.2}}, State{40.0, {0.3, 0.0, 0.5, 0.2}},
                         State{80.0, {0.1, 0.1, 0.6, 0.4}}}) {
    double F, FV, FT, FVV, FVT, FTT, FN[4], FVN[4], FTN[4], FNN[16], aux[16];
    RESIDFREE(&nc, &T, &s.V, s.n, &F, &FV, &FT, FN, &FVV, &FVT, &FTT, FVN, FTN, FNN, aux);
    const double y = s.n[3] / (1000.0 * s.V * 1e-6);
    EXPECT_NEAR(aux[14], c[0] + c[1] * y + c[2] * std::pow(y, 1.5) + c[3] * std::pow(y, 2.5), 1e-12 * aux[14])
        << "V " << s.V << ", n_nc " << s.n[3];
  }

  // ePC-SAFT: water and methanol (2B) with dipoles and polarizabilities.
  const auto epcsaft_F = [](bool correlation) {
    reset_library_state();
    set1(0, 0, 600);
    set1(10, 0, 2);
    const double m[2] = {1.0656, 1.5255}, sigma[2] = {3.0007e-8, 3.23e-8}, eps[2] = {366.51, 188.9};
    const double eab[2] = {2500.7, 2899.5}, kab[2] = {0.034868, 0.035176}, mu[2] = {1.85, 1.7}, a[2] = {1.47, 3.3};
    for (int i = 1; i <= 2; ++i) {
      set1(16, i, 500.0);
      set1(17, i, 80.0);
      set1(50, i, m[i - 1]);
      set1(51, i, sigma[i - 1]);
      set1(52, i, eps[i - 1]);
      set1(61, i, 11);
      set1(62, i, eab[i - 1]);
      set1(63, i, kab[i - 1]);
      set1(23, i, a[i - 1]);
      set1(24, i, mu[i - 1]);
    }
    if (correlation) {
      set1(90, 0, 1);
      set1(91, 0, 70.0);
      set1(92, 0, -5.0);
    }
    PREPARE_PACKAGE();
    EXPECT_EQ(ISSETUPOK(), 1);
    const int32_t nc2 = 2;
    const double T2 = 300.0, V = 40.0, n[2] = {0.7, 0.3};
    double F, FV, FT, FVV, FVT, FTT, FN[2], FVN[2], FTN[2], FNN[4], aux[16];
    RESIDFREE(&nc2, &T2, &V, n, &F, &FV, &FT, FN, &FVV, &FVT, &FTT, FVN, FTN, FNN, aux);
    return std::array<double, 2>{F, aux[14]};
  };
  const std::array<double, 2> plain = epcsaft_F(false), correlated = epcsaft_F(true);
  EXPECT_TRUE(std::isfinite(plain[1]) && plain[1] > 1.0);
  EXPECT_EQ(correlated[0], plain[0]);
  EXPECT_EQ(correlated[1], plain[1]);
}

}  // namespace
}  // namespace valdrin::testing
