// Every route's success is the equilibrium of lowest Gibbs energy the
// routes find, with every component present at its equilibrium fraction in
// every phase. At each state every algorithm option (-2 to 5) and start
// (-1, 0) is run; each success is judged on its own (never by the library's
// stability test): the ln f of every component the feed holds agree between
// the phases by FUGACITY within ten times the tolerance of code -6, however
// small its fraction (a fraction of 0 only where its equilibrium value lies
// below the double range); no trial of the independent judge
// (tangent_judge.hpp), started from the pure components and from every
// phase any route returned, lies below the phases' plane; and its Gibbs
// energy is the lowest of all the routes' results. Every option and start
// then returns the default's phases. The states are where routes once
// answered otherwise: four and five phases of PR methane, CO2, H2S,
// n-hexadecane, water and a mercury-like component (a converged set that was
// not the lowest, components held at bounds of 1e-30 or at 0, a default that
// failed where options 1 and 2 split), and a brine with a methane trace under
// eCPA whose fixed-structure split left methane's ln f apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "brine_packages.hpp"
#include "flash_fixture.hpp"
#include "library_fixture.hpp"
#include "library_state.hpp"
#include "tangent_judge.hpp"

namespace valdrin::testing {
namespace {

constexpr int kAlgorithms[] = {-2, -1, 0, 1, 2, 3, 4, 5};
// A trial this far below the plane, or further, makes the phases unstable
// (twice the threshold of code -15 at load).
constexpr double kUnstable = -2e-8;
// ln f agree within ten times the tolerance of code -6 at load.
constexpr double kLnfTolerance = 1e-6;

struct Row {
  std::string name;
  std::function<bool()> load;
  double T, P;
  std::vector<double> z;
  int nfas;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

bool load_file(const char* name) {
  const std::string file = fixture_path(name);
  int32_t nc = 0, ierr = -1;
  SETUPPPKG_FROMFILE(file.c_str(), &nc, &ierr, static_cast<int32_t>(file.size()));
  return ierr == 0;
}

// The brine of the how-to (water, methane and NaCl as one salt record) under
// eCPA with the special-component level (code -8) given.
std::function<bool()> brine(int level) {
  return [level] {
    if (load_brine(BrineModel::ECPA, SaltForm::SALT_RECORD, true) != 1) return false;
    set_option(-8, level);
    return true;
  };
}

std::vector<Row> rows() {
  const auto pr5 = [] { return load_file("multiphase_pr5.dat"); };
  const auto pr6 = [] { return load_file("multiphase_pr6.dat"); };
  return {
      // Options -1 and 0 returned a vapour and three liquids, against whose
      // plane a liquid of 0.906 methane lies 5.4e-3 below; four liquids have
      // the lower Gibbs energy.
      {"PR5_four_liquids_190K", pr5, 190.0, 40.0,
       {0.29008944667276304, 0.0, 0.6474911499271641, 0.020525995535536776, 0.04189340786453615}, 4},
      // Options 1 to 4, -1 and 0 returned a vapour and three liquids (a trial
      // 3.2e-3 below); four liquids have the lower Gibbs energy.
      {"PR5_four_liquids_188K", pr5, 187.9597729224561, 37.553456102093051,
       {0.31699602212376254, 0.0, 0.23343574439202697, 0.011168124873506222, 0.43840010861070428}, 4},
      // Options -2 and 5 returned the three liquids with methane's ln f
      // 6.2e-4 and water's 7.8e-3 apart and n-hexadecane at 0 in the aqueous
      // liquid.
      {"PR5_three_liquids_180K", pr5, 180.0, 40.0, {0.5, 0.1, 0.1, 0.05, 0.25}, 3},
      // The default held n-hexadecane at 5.3e-32 in the aqueous liquid (the
      // bound of the mass balance), where its fraction of equilibrium is
      // about 1e-137: ln f 242 apart.
      {"PR5_hexadecane_bound_in_water_190K", pr5, 190.0, 40.0, {0.4, 0.15, 0.1, 0.1, 0.25}, 2},
      // Options 3, 4, 5, -2, -1 and 0 failed where options 1 and 2 returned
      // a vapour and four liquids, their bounded fractions at 1e-30 in the
      // mercury-like liquid.
      {"PR6_five_phases_200K", pr6, 200.0, 40.0, {0.3, 0.0, 0.2, 0.1, 0.2, 0.2}, 5},
      // Options -2 and 5 left methane's ln f 2.6e-6 (-8 = 1) and 2.6e-5 (-8
      // = 0) apart; the salt stays out of the vapour under -8 = 1.
      {"ECPA_brine_methane_trace_salt_as_ion", brine(1), 373.15, 1.0, {55.50929780738274, 0.002, 3.0}, 2},
      {"ECPA_brine_methane_trace_salt_as_component", brine(0), 373.15, 1.0, {55.50929780738274, 0.002, 3.0}, 2},
  };
}

std::vector<double> phase_of(const FlashOutcome& r, int k) {
  std::vector<double> x(r.nc);
  for (size_t i = 0; i < r.nc; ++i) x[i] = r.x_of(static_cast<int>(i), k);
  return x;
}

struct Evaluated {
  bool ok = false;
  std::vector<double> lnphi;
};

// ln phi of a phase on the root of lower Gibbs energy, or on the liquid root
// where it holds the salt (code -8 at 1).
Evaluated evaluate(double T, double P, const std::vector<double>& x, bool salt_as_ion) {
  Evaluated e;
  const int32_t nc = static_cast<int32_t>(x.size()), job = 1;
  const int32_t reqph = salt_as_ion && x.back() > 1e-16 ? 1 : 0;
  int32_t retroot = 0;
  double Z = 0.0;
  e.lnphi.assign(x.size(), 0.0);
  FUGACITY(&nc, &job, &reqph, &retroot, &T, &P, x.data(), &Z, e.lnphi.data(), nullptr, nullptr, nullptr, nullptr);
  e.ok = reqph == 1 ? retroot == 1 : retroot == 2 || retroot == -2;
  return e;
}

// What is wrong with a success's equilibrium (empty when nothing), and its
// Gibbs energy per mole of feed.
std::string equilibrium_fault(const Row& row, const FlashOutcome& r, bool salt_as_ion, double& G) {
  std::ostringstream why;
  std::vector<std::vector<double>> x, lnphi;
  double total = 0.0;
  G = 0.0;
  for (int k = 0; k < r.nfas; ++k) {
    x.push_back(phase_of(r, k));
    const Evaluated e = evaluate(row.T, row.P, x.back(), salt_as_ion);
    if (!e.ok) return "phase " + std::to_string(k + 1) + " not evaluated; ";
    lnphi.push_back(e.lnphi);
    total += r.beta[static_cast<size_t>(k)];
  }
  for (size_t i = 0; i < r.nc; ++i) {
    // The salt as an ion stays in the liquid: no condition in the vapour.
    const bool ion = salt_as_ion && i + 1 == r.nc;
    if (!(row.z[i] > 0.0)) {
      for (int k = 0; k < r.nfas; ++k)
        if (x[static_cast<size_t>(k)][i] != 0.0) why << "absent component " << i + 1 << " in phase " << k + 1 << "; ";
      continue;
    }
    double lo = INFINITY, hi = -INFINITY;
    for (int k = 0; k < r.nfas; ++k) {
      const size_t kk = static_cast<size_t>(k);
      if (ion && !(x[kk][i] > 1e-16)) continue;
      if (x[kk][i] > 0.0) {
        const double lnf = std::log(x[kk][i]) + lnphi[kk][i];
        lo = std::min(lo, lnf);
        hi = std::max(hi, lnf);
        G += r.beta[kk] / total * x[kk][i] * lnf;
      }
    }
    if (!(hi - lo <= kLnfTolerance)) why << "ln f of component " << i + 1 << " apart by " << hi - lo << "; ";
    // A fraction of 0 only where its equilibrium value lies below the double range.
    for (int k = 0; k < r.nfas; ++k) {
      const size_t kk = static_cast<size_t>(k);
      if (x[kk][i] > 0.0 || ion) continue;
      if (hi - lnphi[kk][i] > std::log(1e-300))
        why << "component " << i + 1 << " at 0 in phase " << k + 1 << " (equilibrium " << std::exp(hi - lnphi[kk][i])
            << "); ";
    }
  }
  return why.str();
}

using LowestEquilibrium = LibraryTestWithParam<Row>;

TEST_P(LowestEquilibrium, EveryOptionAndStartReturnsTheLowestEquilibrium) {
  const Row& row = GetParam();
  ASSERT_TRUE(row.load());
  const bool salt_as_ion = get_option(-8) >= 1.0;
  struct Run {
    std::string label;
    FlashOutcome r;
    double G = INFINITY;
  };
  std::vector<Run> runs;
  std::vector<std::vector<double>> starts;
  for (int algorithm : kAlgorithms)
    for (double start : {-1.0, 0.0}) {
      set_option(-1, algorithm);
      set_option(-2, start);
      Run run{"algorithm " + std::to_string(algorithm) + ", start " + std::to_string(static_cast<int>(start)),
              isosplit(row.T, row.P, row.z)};
      // Each distinct phase once (mole fractions within 1e-3, relative).
      for (int k = 0; run.r.iretc == 0 && k < run.r.nfas; ++k) {
        const std::vector<double> x = phase_of(run.r, k);
        const bool known = std::any_of(starts.begin(), starts.end(), [&](const std::vector<double>& s) {
          for (size_t i = 0; i < x.size(); ++i)
            if (std::fabs(x[i] - s[i]) > 1e-3 * std::max(x[i], s[i])) return false;
          return true;
        });
        if (!known) starts.push_back(x);
      }
      runs.push_back(run);
    }
  double lowest = INFINITY;
  for (Run& run : runs) {
    SCOPED_TRACE(run.label);
    ASSERT_EQ(run.r.iretc, 0);
    EXPECT_EQ(equilibrium_fault(row, run.r, salt_as_ion, run.G), "");
    lowest = std::min(lowest, run.G);
    // No trial below the plane, from the pure components and from every
    // phase of every route (the salt's phases: the judge's trials hold the
    // salt as an ordinary component, so only the phases' own count).
    if (!salt_as_ion) {
      const JudgedTrial t = lowest_trial(row.T, row.P, phase_of(run.r, 0), starts);
      EXPECT_GE(t.tm, kUnstable);
    }
  }
  const FlashOutcome& def = runs[2 * 6].r;  // algorithm 4, start -1
  ASSERT_EQ(def.nfas, row.nfas);
  for (const Run& run : runs) {
    SCOPED_TRACE(run.label);
    EXPECT_LE(run.G, lowest + 1e-10 * (1.0 + std::fabs(lowest)));
    ASSERT_EQ(run.r.nfas, def.nfas);
    for (int k = 0; k < def.nfas; ++k) {
      const size_t kk = static_cast<size_t>(k);
      EXPECT_EQ(run.r.type[kk], def.type[kk]) << "phase " << k + 1;
      EXPECT_NEAR(run.r.beta[kk] / def.beta[kk], 1.0, 1e-4) << "phase " << k + 1;
      for (size_t i = 0; i < def.nc; ++i)
        EXPECT_NEAR(run.r.x_of(static_cast<int>(i), k), def.x_of(static_cast<int>(i), k), 1e-6)
            << "phase " << k + 1 << ", component " << i + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(States, LowestEquilibrium, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

}  // namespace
}  // namespace valdrin::testing
