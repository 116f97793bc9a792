// The model reference (docs/models.md) against the library: the worked
// example prints what the page shows; the PC-SAFT constant tables are those
// each model number loads, and the model numbers of one row of the variant
// table are one model; a PC-SAFT kij entry with i = j acts as the page's
// formula says; the alpha function's c2 and c3 act below Tc only,
// under SRK and PR too; the cross-association rules of the CPA family meet
// where the table says they coincide; the permittivity correlation of eCPA
// is a function of the amount of the last species per litre, and ePC-SAFT
// does not read it; eCPA's Kirkwood factor, coded from the page, gives the
// library's permittivity and the page's table for water and methanol.
#include <gtest/gtest.h>

#include <algorithm>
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
  const State states[] = {
      {250.0, 80.0, {0.2, 0.3, 0.5}}, {320.0, 400.0, {0.5, 0.1, 0.4}}, {400.0, 2000.0, {0.3, 0.3, 0.4}}};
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

// ---- the Kirkwood factor of eCPA, coded from the page ----

double get1(int32_t code, int32_t index) {
  const int32_t n = 1;
  double v = NAN;
  GETPARAMETER(&n, &code, &index, &v);
  return v;
}

// The association sites of the package at a state: owner (1-based), sign
// and unbonded fraction of each, from UNBONDED.
struct Sites {
  std::vector<int32_t> owner, sign;
  std::vector<double> X;
};
Sites sites_at(double T, double V_cm3, const std::vector<double>& n) {
  Sites s;
  const size_t ns = static_cast<size_t>(get1(60, 0));
  s.owner.assign(ns, 0);
  s.sign.assign(ns, 0);
  s.X.assign(ns, NAN);
  const int32_t mt = 2, nc = static_cast<int32_t>(n.size());
  UNBONDED(&mt, &nc, &T, &V_cm3, n.data(), s.owner.data(), s.sign.data(), s.X.data());
  return s;
}

// The molecule of species k in the dipole geometry of cos gamma.
struct Molecule {
  double mu, mu_oh, cos_phi;
};
// cos_gamma(i, j) of the page for the tetrahedral (k_t 1/2) or planar (1) network.
double geometric_cos_gamma(const Molecule& i, const Molecule& j, double k_t, double cos_theta) {
  const auto frame = [](const Molecule& m) {
    const double sin_phi = std::sqrt(1.0 - m.cos_phi * m.cos_phi);
    const double r =
        std::sqrt(std::max(m.mu * m.mu - m.mu_oh * m.mu_oh * sin_phi * sin_phi, 0.0)) - m.mu_oh * m.cos_phi;
    return std::array<double, 2>{r * sin_phi, m.mu_oh + r * m.cos_phi};  // dx, dz
  };
  const std::array<double, 2> di = frame(i), dj = frame(j);
  const double norm = std::hypot(di[0], di[1]) * std::hypot(dj[0], dj[1]);
  if (!(norm > 0.0)) return 0.0;
  return di[1] * (k_t * std::sqrt(1.0 - cos_theta * cos_theta) * dj[0] - cos_theta * dj[1]) / norm;
}

// The static permittivity of the page's Kirkwood-Froehlich model at T [K], V
// [cm3] and the amounts n of the package set up (neutral species without
// cross entries), from the site fractions given and the package's codes.
struct PagePermittivity {
  double eps = NAN;
  std::vector<double> g, p_own, cos_gamma_own;
};
PagePermittivity page_permittivity(double T, double V_cm3, const std::vector<double>& n, const Sites& sites) {
  const int nc = static_cast<int>(n.size()), ns = static_cast<int>(sites.X.size());
  const double V = V_cm3 * 1e-6;
  const auto& owner = sites.owner;
  const auto& sign = sites.sign;
  const auto& X = sites.X;
  const auto at = [nc](int k, int l) { return static_cast<size_t>(k + nc * l); };  // 0-based pair
  // Site amounts from the schemes (digits: glue, positive, negative).
  std::vector<double> mult(static_cast<size_t>(ns));
  for (int a = 0; a < ns; ++a) {
    const int scheme = static_cast<int>(get1(61, owner[a]));
    mult[a] = sign[a] > 0 ? (scheme / 10) % 10 : sign[a] < 0 ? scheme % 10 : (scheme / 100) % 10;
  }
  // Delta_AB of the association term: the default rule, the co-volumes b0.
  std::vector<double> b(static_cast<size_t>(nc)), beta(static_cast<size_t>(nc)), e(static_cast<size_t>(nc));
  double B = 0.0;
  for (int i = 0; i < nc; ++i) {
    b[i] = get1(30, i + 1) * 1e-6;
    beta[i] = get1(63, i + 1) / 1000.0;
    e[i] = get1(62, i + 1);
    B += n[i] * b[i];
  }
  const double g_rdf = 1.0 / (1.0 - 1.9 * B / (4.0 * V));
  const auto delta = [&](int a, int c) {
    if (sign[a] * sign[c] >= 1) return 0.0;
    const int i = owner[a] - 1, j = owner[c] - 1;
    return g_rdf * std::sqrt(beta[i] * b[i] * beta[j] * b[j]) * (std::exp(0.5 * (e[i] + e[j]) / T) - 1.0);
  };
  // p_kl, c_kl and the default Z_kl.
  std::vector<double> p(static_cast<size_t>(nc * nc), 0.0), c(p), z_sites(p);
  for (int a = 0; a < ns; ++a)
    for (int d = 0; d < ns; ++d) {
      if (!(delta(a, d) > 0.0)) continue;
      const size_t kl = at(owner[a] - 1, owner[d] - 1);
      c[kl] += 1.0;
      z_sites[kl] += mult[a];
      p[kl] += X[a] * mult[d] * n[owner[d] - 1] / V * delta(a, d) * X[d];
    }
  for (size_t kl = 0; kl < p.size(); ++kl)
    if (c[kl] > 0.0) p[kl] /= c[kl];
  // Z, type, cos theta and cos gamma of each species, then of each pair.
  const double type_cos_theta[5] = {-1.0 / 3.0, -0.5, -1.0, 0.0, 0.0};
  const auto cosine = [](double v) { return v >= -1.0 && v <= 1.0; };
  std::vector<Molecule> mol(static_cast<size_t>(nc));
  std::vector<int> type(static_cast<size_t>(nc * nc));
  std::vector<double> Z(p), cos_theta(p), cos_gamma(p);
  for (int k = 0; k < nc; ++k) {
    const size_t kk = at(k, k);
    Molecule& m = mol[k];
    m.mu = get1(24, k + 1);
    const double mu_oh = get1(72, k + 1), cos_phi = get1(73, k + 1);
    m.mu_oh = mu_oh >= 0.0 ? mu_oh : (m.mu > 0.0 ? 1.51465832 : 0.0);
    m.cos_phi = cosine(cos_phi) ? cos_phi : -1.0 / 3.0;
    const double z = get1(71, k + 1);
    Z[kk] = z >= 0.0 ? z : z_sites[kk];
    const int t = static_cast<int>(get1(70, k + 1));
    type[kk] = t >= 0 ? t : Z[kk] > 2.0 ? 0 : Z[kk] > 0.0 ? 1 : 3;
    const double theta = get1(74, k + 1), gamma = get1(75, k + 1);
    cos_theta[kk] = cosine(theta) ? theta : type_cos_theta[type[kk]];
    cos_gamma[kk] = cosine(gamma)      ? gamma
                    : type[kk] <= 1 ? geometric_cos_gamma(m, m, type[kk] == 0 ? 0.5 : 1.0, cos_theta[kk])
                                    : 1.0;
  }
  for (int k = 0; k < nc; ++k)
    for (int l = 0; l < nc; ++l) {
      if (k == l) continue;
      const size_t kl = at(k, l);
      Z[kl] = z_sites[kl];
      const int own = type[at(k, k)], other = type[at(l, l)];
      const int t = own == 4 || other == 4 ? 4 : own == 3 || other == 3 ? 3 : own;
      type[kl] = t;
      cos_theta[kl] = type_cos_theta[t];
      cos_gamma[kl] = t <= 1 ? 0.5 * (geometric_cos_gamma(mol[k], mol[l], t == 0 ? 0.5 : 1.0, cos_theta[kl]) +
                                      geometric_cos_gamma(mol[l], mol[k], t == 0 ? 0.5 : 1.0, cos_theta[kl]))
                             : 1.0;
    }
  // g_k, the Clausius-Mossotti sum and the Kirkwood-Froehlich root.
  PagePermittivity r;
  r.g.assign(static_cast<size_t>(nc), 1.0);
  r.p_own.assign(static_cast<size_t>(nc), 0.0);
  r.cos_gamma_own.assign(static_cast<size_t>(nc), 0.0);
  double M = 0.0, S = 0.0;
  for (int k = 0; k < nc; ++k) {
    S += 2.2671536618395647e-6 * n[k] * get1(23, k + 1);
    r.p_own[k] = p[at(k, k)];
    r.cos_gamma_own[k] = cos_gamma[at(k, k)];
    if (!(mol[k].mu > 0.0)) continue;
    double P = 0.0, Nc = 1.0, sum = 0.0;
    for (int l = 0; l < nc; ++l) {
      const size_t kl = at(k, l);
      if (c[kl] == 0.0) continue;
      if (type[kl] <= 2) P += p[kl];
      if (type[kl] == 4) Nc -= p[kl];
    }
    for (int l = 0; l < nc; ++l) {
      const size_t kl = at(k, l);
      if (c[kl] > 0.0 && mol[l].mu > 0.0)
        sum += Z[kl] * mol[l].mu / mol[k].mu * cos_gamma[kl] * p[kl] / (1.0 + cos_theta[kl] * P);
    }
    r.g[k] = Nc * (1.0 + sum);
    M += n[k] * mol[k].mu * mol[k].mu * r.g[k];
  }
  const double eps_inf = (V + 2.0 * S) / (V - S);
  const double H = 0.05481224440845402 / (T * V) * std::pow((eps_inf + 2.0) / 3.0, 2);
  const double I = eps_inf + H * M;
  r.eps = (I + std::sqrt(I * I + 8.0 * eps_inf * eps_inf)) / 4.0;
  return r;
}

// "72 = 1.2, 73 = -0.2" as {"72 = 1.2", "73 = -0.2"}.
std::vector<std::string> split_codes(const std::string& cell) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= cell.size()) {
    const size_t comma = cell.find(',', from);
    out.push_back(cell.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

// A printed number and what it stands for agree to two units of its last
// digit.
bool as_printed(const std::string& printed, double value) {
  const double shown = std::stod(printed);
  const size_t dot = printed.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(printed.size() - dot - 1);
  return std::fabs(shown - value) <= 2.0 * std::pow(10.0, -decimals) * (1.0 + 1e-9);
}

// The numbers a table cell lists ("0.65678, 0.25619"; "0.1 (refused)").
std::vector<std::string> cell_numbers(const std::string& cell) {
  std::vector<std::string> out;
  for (const std::string& w : words_of(cell.substr(0, cell.find('(')))) {
    std::string v = w;
    if (!v.empty() && v.back() == ',') v.pop_back();
    if (!v.empty()) out.push_back(v);
  }
  return out;
}

// eCPA water (4C) and methanol (2B) of the example package with dipoles and
// polarizabilities; every row of the page's table: the permittivity of
// RESIDFREE is the page's Kirkwood-Froehlich value with the Kirkwood factor
// coded from the page (site fractions from UNBONDED, Delta_AB from the
// association term, the structure from the codes and their defaults), and p,
// g and eps_r are the row's. A row whose g is negative is a state the model
// refuses (NaN), with the page's permittivity below 1.
TEST_F(ModelsDoc, KirkwoodFactorOfEcpaIsThePagesFormula) {
  const std::vector<TableRow> rows = marked_table(doc_text("models.md"), "ecpa-kirkwood-table");
  ASSERT_GE(rows.size(), 10u);
  const std::string path = source_path("examples/example_package.dat");
  const double T = 298.15;
  const auto load = [&] {
    reset_library_state();
    int32_t nc = 0, ierr = -1;
    SETUPPPKG_FROMFILE(path.c_str(), &nc, &ierr, static_cast<int32_t>(path.size()));
    EXPECT_EQ(ierr, 0);
    set1(0, 0, 11);
    set1(23, 3, 1.47);
    set1(24, 3, 1.85);
    set1(23, 4, 3.26);
    set1(24, 4, 1.7);
  };
  double default_cos_gamma[2] = {NAN, NAN};  // water, methanol
  for (const TableRow& row : rows) {
    ASSERT_EQ(row.size(), 5u);
    SCOPED_TRACE(row[0] + ", codes " + row[1]);
    // The amounts and volume of the fluid; its first species takes the codes.
    std::vector<double> n = {0, 0, 0, 0};
    int first = 0;
    if (row[0] == "water") {
      n[2] = 1.0;
      first = 3;
    } else if (row[0] == "methanol") {
      n[3] = 1.0;
      first = 4;
    } else {
      const size_t open = row[0].find('('), close = row[0].find(')');
      ASSERT_TRUE(open != std::string::npos && close != std::string::npos) << row[0];
      const std::vector<std::string> amounts = cell_numbers(row[0].substr(open + 1, close - open - 1));
      ASSERT_EQ(amounts.size(), 2u) << row[0];
      n[2] = std::stod(amounts[0]);
      n[3] = std::stod(amounts[1]);
      first = 3;
    }
    const double V = 18.07 * n[2] + 40.7 * n[3];
    // The site fractions do not depend on the hydrogen-bond structure: those
    // of the package without the row's codes hold for a refused state too.
    load();
    PREPARE_PACKAGE();
    ASSERT_EQ(ISSETUPOK(), 1);
    const Sites sites = sites_at(T, V, n);
    for (double x : sites.X) ASSERT_TRUE(x > 0.0 && x < 1.0);
    load();
    if (row[1] != "-")
      for (const std::string& code : split_codes(row[1])) {
        const size_t eq = code.find('=');
        set1(std::stoi(code.substr(0, eq)), first, std::stod(code.substr(eq + 1)));
      }
    PREPARE_PACKAGE();
    ASSERT_EQ(ISSETUPOK(), 1);
    const PagePermittivity page = page_permittivity(T, V, n, sites);
    const int32_t nc = 4;
    double F, FV, FT, FVV, FVT, FTT, FN[4], FVN[4], FTN[4], FNN[16], aux[16];
    RESIDFREE(&nc, &T, &V, n.data(), &F, &FV, &FT, FN, &FVV, &FVT, &FTT, FVN, FTN, FNN, aux);
    if (page.eps >= 1.0) {
      EXPECT_NEAR(aux[14], page.eps, 1e-12 * page.eps);
      EXPECT_TRUE(as_printed(cell_numbers(row[4]).at(0), page.eps)) << row[4] << " against " << page.eps;
    } else {
      EXPECT_TRUE(std::isnan(aux[14]) && std::isnan(F)) << "a permittivity below 1 is refused";
      EXPECT_NE(row[4].find("refused"), std::string::npos) << row[4];
      EXPECT_TRUE(as_printed(cell_numbers(row[4]).at(0), page.eps)) << row[4] << " against " << page.eps;
    }
    // p and g of each species present, in species order.
    const std::vector<std::string> p_cells = cell_numbers(row[2]), g_cells = cell_numbers(row[3]);
    size_t shown = 0;
    for (int k = 2; k < 4; ++k) {
      if (!(n[k] > 0.0)) continue;
      ASSERT_LT(shown, p_cells.size());
      ASSERT_LT(shown, g_cells.size());
      EXPECT_TRUE(as_printed(p_cells[shown], page.p_own[k])) << p_cells[shown] << " against " << page.p_own[k];
      EXPECT_TRUE(as_printed(g_cells[shown], page.g[k])) << g_cells[shown] << " against " << page.g[k];
      ++shown;
    }
    EXPECT_EQ(shown, p_cells.size());
    // The default cos_gamma of each pure species, as the page states it.
    if (row[1] == "-" && n[2] * n[3] == 0.0) default_cos_gamma[n[2] > 0.0 ? 0 : 1] = page.cos_gamma_own[first - 1];
  }
  char stated[120];
  std::snprintf(stated, sizeof stated, "Water's default is %.5f (type 0), methanol's %.5f (type 1).",
                default_cos_gamma[0], default_cos_gamma[1]);
  EXPECT_NE(flowing_text(doc_text("models.md")).find(stated), std::string::npos) << stated;
}

}  // namespace
}  // namespace valdrin::testing
