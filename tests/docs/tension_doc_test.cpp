// The interfacial-tension reference (docs/exports.md) against the library:
// its tables of the path methods are what CAPILLARY, CAPILLARY_BETA and
// ST_COLLOC return. At the binary states the equal-step geometric-mean path
// (npmax 500) and the two collocation schemes, three independent solutions
// of one gradient theory, agree within 1e-5, and the straight paths, upper
// bounds, are not below them; for one component every path gives the
// tension within the band its row states; the error of each method at each
// npmax, the liquid-liquid interfaces and the approach to a critical point
// are the printed ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "doc_reading.hpp"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

// A cell of a documented table: a status ("ierr -20") or a number with the
// unit of its last printed digit ("+5.49 %", "5.468e-05"), and what follows
// the number.
struct Cell {
  bool is_status = false;
  int status = 0;
  double value = NAN, unit = NAN;
  std::string rest;
};

Cell parse_cell(const std::string& text) {
  Cell c;
  if (text.rfind("ierr ", 0) == 0) {
    c.is_status = true;
    c.status = std::atoi(text.c_str() + 5);
    return c;
  }
  char* end = nullptr;
  c.value = std::strtod(text.c_str(), &end);
  const std::string number(text.c_str(), static_cast<size_t>(end - text.c_str()));
  c.rest = end;
  const size_t e = number.find_first_of("eE");
  const std::string mantissa = number.substr(0, e);
  const size_t dot = mantissa.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(mantissa.size() - dot - 1);
  const int exponent = e == std::string::npos ? 0 : std::atoi(number.c_str() + e + 1);
  c.unit = std::pow(10.0, exponent - decimals);
  return c;
}

// The value agrees with the printed number to its last digit (rounding).
void expect_printed(const Cell& cell, double value, const std::string& what) {
  ASSERT_FALSE(cell.is_status) << what << ": the reference shows status " << cell.status;
  EXPECT_LE(std::fabs(value - cell.value), 0.6 * cell.unit) << what << ": the reference shows " << cell.value;
}

// A status or a value, against a cell.
void expect_cell(const Cell& cell, int32_t ierr, double value, const std::string& what) {
  if (cell.is_status) {
    EXPECT_EQ(ierr, cell.status) << what;
    return;
  }
  ASSERT_EQ(ierr, 0) << what << ": the reference shows " << cell.value;
  expect_printed(cell, value, what);
}

std::vector<TableRow> exports_table(const std::string& marker) {
  const std::vector<TableRow> rows = marked_table(doc_text("exports.md"), marker);
  EXPECT_FALSE(rows.empty()) << "no table " << marker << " in docs/exports.md";
  return rows;
}

// The numbers in a text ("-0.3 to -0.2" gives -0.3, -0.2).
std::vector<double> numbers_in(const std::string& text) {
  std::vector<double> out;
  for (const char* p = text.c_str(); *p;) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end != p && (std::isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '+')) {
      out.push_back(v);
      p = end;
    } else {
      ++p;
    }
  }
  return out;
}

void set1(int32_t code, int32_t index, double value) {
  const int32_t n = 1;
  SETPARAMETER(&n, &code, &index, &value);
}

// A shipped package with the influence parameters (code 501) given, set up.
void load_with_influence(const std::string& file, const std::vector<double>& c) {
  const std::string path = source_path(file);
  int32_t nc = 0, ierr = -1;
  SETUPPPKG_FROMFILE(path.c_str(), &nc, &ierr, static_cast<int32_t>(path.size()));
  ASSERT_EQ(ierr, 0) << file;
  ASSERT_EQ(nc, static_cast<int32_t>(c.size())) << file;
  for (int32_t i = 1; i <= nc; ++i) set1(501, i, c[static_cast<size_t>(i - 1)]);
  PREPARE_PACKAGE();
  ASSERT_EQ(ISSETUPOK(), 1);
}

struct Tension {
  int32_t ierr = -999;
  double st = NAN, P = NAN;
  std::vector<double> denpath;
  int32_t npcal = 0;
};

Tension capillary(double T, double P, const std::vector<double>& n, int32_t iopt, int32_t npmax = 500) {
  const int32_t nc = static_cast<int32_t>(n.size());
  Tension t;
  t.P = P;
  t.denpath.assign(static_cast<size_t>((nc + 1) * npmax), 0.0);
  CAPILLARY(&nc, &T, &t.P, n.data(), &t.st, &iopt, &npmax, &t.npcal, t.denpath.data(), &t.ierr);
  return t;
}

// CAPILLARY_BETA with beta 0 but for beta_ij = beta_ji = beta_12 (0-based i, j).
Tension capillary_beta(double T, double P, const std::vector<double>& n, double beta_12 = 0.0, int i = 0, int j = 1) {
  const int32_t nc = static_cast<int32_t>(n.size());
  std::vector<double> beta(static_cast<size_t>(nc * nc), 0.0);
  if (beta_12 != 0.0) {
    beta[static_cast<size_t>(i + j * nc)] = beta_12;
    beta[static_cast<size_t>(j + i * nc)] = beta_12;
  }
  Tension t;
  CAPILLARY_BETA(&nc, &T, &P, n.data(), beta.data(), &t.st, &t.ierr);
  return t;
}

// ST_COLLOC with its two-component Newton scheme (geometric-mean cross
// parameters): st_gm, the tension of the solved profile.
Tension st_colloc_binary(double T, double P, const std::vector<double>& n, const std::vector<double>& c) {
  const int32_t nc = 2, scheme = 2;
  const double beta[4] = {0, 0, 0, 0}, step_tol = 0.02, length_tol = 0.01;
  double length = 0.5, st = NAN;
  int32_t npts = 55, nrec = 0;
  std::vector<double> history(12 * 501), z(55 + 201), profile(2 * (55 + 201)), integrand(55), gradients(2 * 55);
  Tension t;
  ST_COLLOC(&nc, &T, &P, n.data(), c.data(), beta, &length, &scheme, &step_tol, &length_tol, &st, &t.st,
            history.data(), &npts, z.data(), profile.data(), integrand.data(), gradients.data(), &nrec, &t.ierr);
  return t;
}

const std::vector<double> kMethaneButaneC = {1.9e-20, 1.5e-19};  // J m5 mol-2, as the reference gives them

using TensionDoc = LibraryTest;

// The binary states: iopt 11 at npmax 500, CAPILLARY_BETA (beta 0) and the
// two-component scheme of ST_COLLOC give the printed tension and agree
// within 1e-5; the other methods deviate as printed, the straight paths
// upwards.
TEST_F(TensionDoc, BinaryStatesAgreeAcrossMethodsAndStraightPathsLieAbove) {
  const std::vector<TableRow> rows = exports_table("tension-binary-states");
  ASSERT_EQ(rows.size(), 5u);
  load_with_influence("examples/methane_butane_srk.dat", kMethaneButaneC);
  for (const TableRow& row : rows) {
    ASSERT_EQ(row.size(), 8u);
    const double T = std::stod(row[0]);
    const std::vector<double> pressure = numbers_in(row[1]);
    const std::vector<double> feed = numbers_in(row[2]);
    ASSERT_EQ(feed.size(), 2u);
    const double P = pressure[0];
    SCOPED_TRACE(row[0] + " K, " + row[1] + " bar");
    const Tension gm = capillary(T, P, feed, 11);
    const Tension beta = capillary_beta(T, P, feed);
    const Tension colloc = st_colloc_binary(T, P, feed, kMethaneButaneC);
    ASSERT_EQ(gm.ierr, 0);
    ASSERT_EQ(beta.ierr, 0);
    ASSERT_EQ(colloc.ierr, 0);
    EXPECT_NEAR(gm.st / beta.st, 1.0, 1e-5) << "iopt 11 against CAPILLARY_BETA";
    EXPECT_NEAR(gm.st / colloc.st, 1.0, 1e-5) << "iopt 11 against ST_COLLOC";
    EXPECT_NEAR(beta.st / colloc.st, 1.0, 1e-5) << "CAPILLARY_BETA against ST_COLLOC";
    expect_printed(parse_cell(row[3]), beta.st, "tension");
    if (P <= 0.0) {
      ASSERT_EQ(pressure.size(), 2u) << "the bubble pressure is printed";
      EXPECT_NEAR(gm.P, pressure[1], 0.6e-3) << "bubble pressure";
    }
    const int32_t methods[4] = {0, 1, 10, 20};
    for (int m = 0; m < 4; ++m) {
      const Tension t = capillary(T, P, feed, methods[m]);
      const std::string what = "iopt " + std::to_string(methods[m]);
      ASSERT_EQ(t.ierr, 0) << what;
      expect_printed(parse_cell(row[static_cast<size_t>(4 + m)]), 100.0 * (t.st / beta.st - 1.0), what);
      if (methods[m] != 10) {
        EXPECT_GE(t.st, beta.st) << what << ": an upper bound";
        EXPECT_GE(t.st, gm.st) << what << ": an upper bound";
      }
    }
  }
}

// The deviation of each method from the tension at each npmax, or its status.
TEST_F(TensionDoc, NpmaxTableIsTheLibrarys) {
  EXPECT_NE(flowing_text(doc_text("exports.md")).find("The second state above (300 K, 50 bar, tension 4.3225 mN/m)"),
            std::string::npos);
  const std::vector<TableRow> rows = exports_table("tension-npmax");
  ASSERT_GE(rows.size(), 6u);
  load_with_influence("examples/methane_butane_srk.dat", kMethaneButaneC);
  const double T = 300.0, P = 50.0;
  const std::vector<double> feed = {0.6, 0.4};
  const Tension ref = capillary_beta(T, P, feed);
  ASSERT_EQ(ref.ierr, 0);
  const int32_t methods[5] = {0, 1, 10, 11, 20};
  for (const TableRow& row : rows) {
    ASSERT_EQ(row.size(), 6u);
    const int32_t npmax = std::stoi(row[0]);
    for (int m = 0; m < 5; ++m) {
      const Tension t = capillary(T, P, feed, methods[m], npmax);
      const std::string what = "npmax " + row[0] + ", iopt " + std::to_string(methods[m]);
      expect_cell(parse_cell(row[static_cast<size_t>(1 + m)]), t.ierr, 100.0 * (t.st / ref.st - 1.0), what);
      if (t.ierr != 0) {
        EXPECT_TRUE(std::isnan(t.st)) << what << ": a failure gives NaN";
      }
    }
  }
}

// For one component every path is the one line between the phases: each
// method's tension lies in its row's band around the collocation tension.
TEST_F(TensionDoc, PureFluidsGiveTheTensionWithinTheDocumentedBands) {
  const std::vector<TableRow> rows = exports_table("tension-methods");
  ASSERT_EQ(rows.size(), 5u);
  struct Band {
    int32_t iopt;
    double lo, hi;
  };
  std::vector<Band> bands;
  for (const TableRow& row : rows) {
    ASSERT_EQ(row.size(), 4u);
    const std::vector<double> band = numbers_in(row[3]);
    ASSERT_EQ(band.size(), 2u) << row[3];
    bands.push_back({std::stoi(row[0]), band[0], band[1]});
  }
  struct Fluid {
    std::string file;
    std::vector<double> c, n;
    std::vector<double> T;
  };
  const Fluid fluids[] = {
      {"examples/methane_butane_srk.dat", kMethaneButaneC, {1, 0}, {150.0}},
      {"examples/methane_butane_srk.dat", kMethaneButaneC, {0, 1}, {250.0, 420.0}},
      {"examples/hexane_pcsaft.dat", {3.6741e-19}, {1}, {300.0, 490.0}},
  };
  for (const Fluid& f : fluids) {
    reset_library_state();
    load_with_influence(f.file, f.c);
    for (double T : f.T) {
      SCOPED_TRACE(f.file + " at " + std::to_string(T) + " K");
      const Tension ref = capillary_beta(T, 0.0, f.n);
      ASSERT_EQ(ref.ierr, 0);
      for (const Band& b : bands) {
        const Tension t = capillary(T, 0.0, f.n, b.iopt);
        ASSERT_EQ(t.ierr, 0) << "iopt " << b.iopt;
        const double deviation = 100.0 * (t.st / ref.st - 1.0);
        EXPECT_GE(deviation, b.lo) << "iopt " << b.iopt;
        EXPECT_LE(deviation, b.hi) << "iopt " << b.iopt;
      }
    }
  }
}

// Water and n-hexane: the geometric-mean methods stop, or (iopt 10) return a
// path along which s = sum sqrt(c_i) rho_i turns back; the straight paths
// and CAPILLARY_BETA with a beta > 0 give the printed tensions.
TEST_F(TensionDoc, LiquidLiquidTableIsTheLibrarys) {
  const std::vector<TableRow> rows = exports_table("tension-liquid-liquid");
  ASSERT_GE(rows.size(), 2u);
  const std::vector<double> feed = {0.5, 0.0, 0.5};
  const double P = 50.0;
  for (const TableRow& row : rows) {
    ASSERT_EQ(row.size(), 8u);
    const std::vector<double> c = {std::stod(row[0]), 0.0, 4.0441e-19};
    const double T = std::stod(row[1]);
    SCOPED_TRACE("c water " + row[0] + ", " + row[1] + " K");
    reset_library_state();
    load_with_influence("examples/water_ethanol_hexane_cpa.dat", c);
    const int32_t methods[4] = {11, 10, 0, 1};
    for (int m = 0; m < 4; ++m) {
      const Tension t = capillary(T, P, feed, methods[m]);
      const std::string what = "iopt " + std::to_string(methods[m]);
      const Cell cell = parse_cell(row[static_cast<size_t>(2 + m)]);
      expect_cell(cell, t.ierr, t.st, what);
      if (t.ierr != 0 || methods[m] != 10) continue;
      // The path coordinate along the returned columns (z, rho_1..rho_3).
      bool turns_back = false;
      double previous = -1.0;
      for (int k = 0; k < t.npcal; ++k) {
        double s = 0.0;
        for (int i = 0; i < 3; ++i) s += std::sqrt(c[static_cast<size_t>(i)]) * t.denpath[static_cast<size_t>(4 * k + 1 + i)];
        turns_back = turns_back || (k > 0 && s < previous);
        previous = s;
      }
      EXPECT_EQ(turns_back, cell.rest.find("turns back") != std::string::npos) << what;
    }
    const Tension beta0 = capillary_beta(T, P, feed, 0.0, 0, 2);
    expect_cell(parse_cell(row[6]), beta0.ierr, beta0.st, "beta 0");
    const Tension beta1 = capillary_beta(T, P, feed, 0.1, 0, 2);
    expect_cell(parse_cell(row[7]), beta1.ierr, beta1.st, "beta 0.1");
  }
}

// A liquid-liquid interface along which iopt 10's continuation finds s
// turning back: no density profile of gradient theory does, so the method
// stops with -1 rather than return the signed integral along that path
// (5.25 mN/m here, below every profile along its branches, 6.54 at best).
// The straight tpd path still gives its upper bound.
TEST_F(TensionDoc, PathThatTurnsBackIsRefused) {
  load_with_influence("tests/fixtures/near_pure_cpa.dat", {1e-20, 0.0, 1.5e-19});
  const double T = 300.0, P = 100.0;
  const Tension t = capillary(T, P, {0.5, 0.0, 0.5}, 10);
  EXPECT_EQ(t.ierr, -1);
  EXPECT_TRUE(std::isnan(t.st));
  EXPECT_EQ(t.npcal, 0);
  const Tension tpd = capillary(T, P, {0.5, 0.0, 0.5}, 0);
  ASSERT_EQ(tpd.ierr, 0);
  EXPECT_GT(tpd.st, 6.54);
  // The package still answers a vapour-liquid interface along the same
  // method, with a path whose s grows from one bulk phase to the other.
  const Tension vle = capillary(T, 0.0, {0.0, 0.0, 1.0}, 10);
  ASSERT_EQ(vle.ierr, 0);
  ASSERT_GE(vle.npcal, 3);
  const auto s_at = [&](int k) { return std::sqrt(1.5e-19) * vle.denpath[static_cast<size_t>(4 * k + 3)]; };
  const double direction = s_at(vle.npcal - 1) - s_at(0);
  EXPECT_NE(direction, 0.0);
  for (int k = 1; k < vle.npcal; ++k) EXPECT_GE((s_at(k) - s_at(k - 1)) * direction, 0.0) << k;
}

// Towards a critical point: the collocation stops when the interface
// outgrows its domain, the equal-step geometric-mean path drifts and stops,
// and close to it the flash calls the feed stable, so every method returns
// 1; a lower threshold of code -15 lets the flash split that feed.
TEST_F(TensionDoc, NearCriticalTableIsTheLibrarys) {
  const std::vector<TableRow> rows = exports_table("tension-near-critical");
  ASSERT_GE(rows.size(), 3u);
  load_with_influence("examples/methane_butane_srk.dat", kMethaneButaneC);
  const double T = 300.0;
  const std::vector<double> feed = {0.775, 0.225};
  const int32_t methods[5] = {0, 1, 10, 11, 20};
  for (const TableRow& row : rows) {
    ASSERT_EQ(row.size(), 7u);
    const double P = std::stod(row[0]);
    for (int m = 0; m < 5; ++m) {
      const Tension t = capillary(T, P, feed, methods[m]);
      expect_cell(parse_cell(row[static_cast<size_t>(1 + m)]), t.ierr, t.st,
                  row[0] + " bar, iopt " + std::to_string(methods[m]));
    }
    const Tension beta = capillary_beta(T, P, feed);
    expect_cell(parse_cell(row[6]), beta.ierr, beta.st, row[0] + " bar, beta 0");
  }
  const std::string text = flowing_text(doc_text("exports.md"));
  EXPECT_NE(text.find("(at 139.39 bar iopt 10 then gives 5.4e-6 mN/m)"), std::string::npos);
  set1(-15, 0, -1e-14);
  const Tension closer = capillary(T, 139.39, feed, 10);
  ASSERT_EQ(closer.ierr, 0);
  EXPECT_NEAR(closer.st, 5.4e-6, 0.06e-6);
}

}  // namespace
}  // namespace valdrin::testing
