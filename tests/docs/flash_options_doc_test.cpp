// The table of flash examples in docs/exports.md against the library: every
// row is flashed under every algorithm option (-2 to 5) and both starts,
// and each result must have the phases the row's "phases" cell lists (their
// types in order and, where a share of the feed is printed, that share to
// its printed digits), equal ln f of every component present, and no trial
// of the independent judge below the phases' plane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "doc_reading.hpp"
#include "library_fixture.hpp"
#include "near_pure_states.hpp"
#include "tangent_judge.hpp"

namespace valdrin::testing {
namespace {

constexpr int kAlgorithms[] = {-2, -1, 0, 1, 2, 3, 4, 5};

// One phase of a row's "phases" cell: "V" or "L", with the share of the
// feed where one is printed (then also its printed precision: a unit of its
// last digit).
struct ExpectedPhase {
  int type = 0;  // -1 vapour, +1 liquid
  double share = -1.0;
  double unit = 0.0;
};

// "V 0.513; L 0.487" or "V; L 4.231e-11": phases separated by ";".
std::vector<ExpectedPhase> parse_phases(const std::string& cell) {
  std::vector<ExpectedPhase> out;
  std::stringstream ss(cell);
  std::string part;
  while (std::getline(ss, part, ';')) {
    std::stringstream ps(part);
    std::string type, share;
    ps >> type >> share;
    ExpectedPhase p;
    p.type = type == "V" ? -1 : (type == "L" ? 1 : 0);
    if (!share.empty()) {
      p.share = std::strtod(share.c_str(), nullptr);
      // A unit of the last printed digit of the mantissa.
      const size_t e = share.find_first_of("eE");
      const std::string mantissa = share.substr(0, e);
      const size_t dot = mantissa.find('.');
      const int decimals = dot == std::string::npos ? 0 : static_cast<int>(mantissa.size() - dot - 1);
      const int exponent = e == std::string::npos ? 0 : std::atoi(share.c_str() + e + 1);
      p.unit = std::pow(10.0, exponent - decimals);
    }
    out.push_back(p);
  }
  return out;
}

// The package named in the table's first column.
NearPurePackage package_of(const std::string& name) {
  if (name == "PR") return NearPurePackage::Pr;
  if (name == "PC-SAFT") return NearPurePackage::PcSaft;
  return NearPurePackage::Cpa;
}

// The feed of the table's "feed" column ("methane 0.99, n-butane 0.01"),
// in the package's component order.
std::vector<double> feed_of(NearPurePackage p, const std::string& cell) {
  const std::vector<std::string> names = p == NearPurePackage::Cpa
                                             ? std::vector<std::string>{"water", "methane", "n-butane"}
                                             : std::vector<std::string>{"methane", "n-butane", "n-decane"};
  std::vector<double> z(3, 0.0);
  std::stringstream ss(cell);
  std::string part;
  while (std::getline(ss, part, ',')) {
    std::stringstream ps(part);
    std::string name;
    double v = 0.0;
    ps >> name >> v;
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) z[i] = v;
  }
  return z;
}

void set_code(int code, double value) {
  const int32_t one = 1, c = code, index = 0;
  SETPARAMETER(&one, &c, &index, &value);
}

using FlashOptionsDoc = LibraryTest;

TEST_F(FlashOptionsDoc, EveryRowUnderEveryOptionAndStart) {
  const std::vector<TableRow> rows = marked_table(doc_text("exports.md"), "flash-option-examples");
  ASSERT_FALSE(rows.empty()) << "no table flash-option-examples in docs/exports.md";
  for (const TableRow& row : rows) {
    ASSERT_GE(row.size(), 6u);
    const NearPurePackage package = package_of(row[0]);
    const double T = std::strtod(row[1].c_str(), nullptr), P = std::strtod(row[2].c_str(), nullptr);
    const std::vector<double> z = feed_of(package, row[3]);
    const std::vector<ExpectedPhase> expected = parse_phases(row[4]);
    ASSERT_TRUE(load_near_pure_package(package)) << row[0];
    for (int alg : kAlgorithms)
      for (int start : {-1, 0}) {
        set_code(-1, alg);
        set_code(-2, start);
        const int32_t nc = 3;
        int32_t nfas = 0, iretc = 0, types[5] = {};
        double beta[5] = {}, x[15] = {};
        ISOSPLIT(&nc, &T, &P, z.data(), &nfas, beta, x, types, &iretc);
        const std::string what = row[0] + " " + row[1] + " K, " + row[2] + " bar, option " + std::to_string(alg) +
                                 ", start " + std::to_string(start);
        ASSERT_EQ(iretc, 0) << what;
        ASSERT_EQ(nfas, static_cast<int32_t>(expected.size())) << what;
        std::vector<std::vector<double>> phases;
        for (int k = 0; k < nfas; ++k) {
          EXPECT_EQ(types[k], expected[static_cast<size_t>(k)].type) << what << ", phase " << k + 1;
          const ExpectedPhase& e = expected[static_cast<size_t>(k)];
          if (e.share >= 0.0) {
            EXPECT_NEAR(beta[k], e.share, 0.5 * e.unit) << what << ", phase " << k + 1;
          }
          phases.emplace_back(x + 3 * k, x + 3 * (k + 1));
        }
        // Equal ln f of every component the feed holds, and no trial below the plane.
        if (nfas > 1) {
          const std::vector<double> first = ln_fugacities(T, P, phases[0]);
          for (int k = 1; k < nfas; ++k) {
            const std::vector<double> other = ln_fugacities(T, P, phases[static_cast<size_t>(k)]);
            for (size_t i = 0; i < 3; ++i)
              if (z[i] > 0.0) {
                EXPECT_NEAR(other[i], first[i], 1e-6) << what << ", component " << i + 1;
              }
          }
        }
        const JudgedTrial j = lowest_trial_of_set(T, P, phases);
        EXPECT_GE(j.tm, -2e-8) << what;
      }
    set_code(-1, 4);
    set_code(-2, -1);
    FINISHUP();
  }
}

}  // namespace
}  // namespace valdrin::testing
