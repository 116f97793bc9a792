// Brines of NaCl and CaCl2 without gas, at 0.05 to 0.2 of their bubble
// pressure, where most of the water leaves as vapour and the brine left
// can split into a NaCl-rich and a CaCl2-rich brine. Every algorithm
// option and start must return the equilibrium: judged by own splits
// through FUGACITY (the vapour of water beside one brine, by bisection in
// the brine's water; beside two brines, by Newton's method in their
// amounts), own tangent-plane trials of the phases (tangent_judge) and the
// agreement of all sixteen routes. Under code -8 at 0 a route returns a
// stable split or -1 with a diagnosis line that names what its last route
// ended on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "brine_packages.hpp"
#include "dense_solve.hpp"
#include "flash_fixture.hpp"
#include "library_fixture.hpp"
#include "tangent_judge.hpp"
#include "temp_dir.hpp"

namespace valdrin::testing {
namespace {

constexpr double WATER = 55.50929780738274;  // mol of water in 1 kg at M 18.015
constexpr double KG_PER_MOL_WATER = 0.018015;

using Phases = std::vector<std::vector<double>>;  // amounts [mol] of water, NaCl, CaCl2 per phase

// ln f_i = ln x_i + ln phi_i of the amounts n on root `root` (1 liquid, -1
// vapour), evaluated at the mole fractions; empty where the root is not
// found.
std::vector<double> ln_f(double T, double P, const std::vector<double>& n, int root) {
  double total = 0.0;
  for (double v : n) total += v;
  std::vector<double> x(n.size());
  for (size_t i = 0; i < n.size(); ++i) x[i] = n[i] / total;
  const FugacityOut o = call_fugacity(static_cast<int>(n.size()), 1, T, P, x, root);
  if (o.retroot != 1) return {};
  std::vector<double> f(n.size(), -INFINITY);
  for (size_t i = 0; i < n.size(); ++i)
    if (x[i] > 0.0) f[i] = std::log(x[i]) + o.lnphi[i];
  return f;
}

double lnf_pure_water_vapour(double T, double P) { return ln_f(T, P, {1.0, 0.0, 0.0}, -1)[0]; }

// The vapour of water beside one brine that holds all the salt: the
// brine's water by bisection in its logarithm on equal ln f of water.
Phases own_vapour_and_brine(double T, double P, const std::vector<double>& z) {
  const double lnf_vapour = lnf_pure_water_vapour(T, P);
  auto excess = [&](double ln_w) {
    const std::vector<double> f = ln_f(T, P, {std::exp(ln_w), z[1], z[2]}, 1);
    return f.empty() ? NAN : f[0] - lnf_vapour;
  };
  double lo = std::log(1e-4 * z[0]), hi = std::log(z[0]);
  if (!(excess(lo) < 0.0 && excess(hi) > 0.0)) return {};
  for (int k = 0; k < 200 && hi - lo > 1e-15; ++k) {
    const double mid = 0.5 * (lo + hi);
    (excess(mid) < 0.0 ? lo : hi) = mid;
  }
  const double w = std::exp(0.5 * (lo + hi));
  return {{z[0] - w, 0.0, 0.0}, {w, z[1], z[2]}};
}

// The vapour of water beside two brines A and B: Newton's method on equal
// ln f (water in the three phases, each salt in the two brines) in u =
// ln(A's water, NaCl, CaCl2; B's water), B's salts from the balance, from
// the start u0, with a finite-difference Jacobian and halved steps.
Phases own_vapour_and_two_brines(double T, double P, const std::vector<double>& z, std::array<double, 4> u) {
  const double lnf_vapour = lnf_pure_water_vapour(T, P);
  auto brines = [&](const std::array<double, 4>& v, std::vector<double>& a, std::vector<double>& b) {
    a = {std::exp(v[0]), std::exp(v[1]), std::exp(v[2])};
    b = {std::exp(v[3]), z[1] - a[1], z[2] - a[2]};
    return b[1] > 0.0 && b[2] > 0.0 && z[0] - a[0] - b[0] > 0.0;
  };
  auto residual = [&](const std::array<double, 4>& v, std::vector<double>& r) {
    std::vector<double> a, b;
    if (!brines(v, a, b)) return false;
    const std::vector<double> fa = ln_f(T, P, a, 1), fb = ln_f(T, P, b, 1);
    if (fa.empty() || fb.empty()) return false;
    r = {fa[0] - lnf_vapour, fb[0] - lnf_vapour, fa[1] - fb[1], fa[2] - fb[2]};
    for (double e : r)
      if (!std::isfinite(e)) return false;
    return true;
  };
  auto norm = [](const std::vector<double>& r) {
    double m = 0.0;
    for (double e : r) m = std::max(m, std::fabs(e));
    return m;
  };
  std::vector<double> r;
  if (!residual(u, r)) return {};
  for (int it = 0; it < 60 && norm(r) > 1e-12; ++it) {
    std::vector<double> J(16), step(r.size());
    for (int j = 0; j < 4; ++j) {
      std::array<double, 4> v = u;
      v[static_cast<size_t>(j)] += 1e-7;
      std::vector<double> rj;
      if (!residual(v, rj)) return {};
      for (int i = 0; i < 4; ++i) J[static_cast<size_t>(i + 4 * j)] = (rj[static_cast<size_t>(i)] - r[static_cast<size_t>(i)]) / 1e-7;
    }
    for (size_t i = 0; i < 4; ++i) step[i] = -r[i];
    if (!dense_solve(J, step)) return {};
    double largest = 0.0;
    for (double s : step) largest = std::max(largest, std::fabs(s));
    double t = largest > 1.0 ? 1.0 / largest : 1.0;
    bool moved = false;
    for (int cut = 0; cut < 30 && !moved; ++cut, t *= 0.5) {
      std::array<double, 4> v = u;
      for (size_t i = 0; i < 4; ++i) v[i] += t * step[i];
      std::vector<double> rv;
      if (residual(v, rv) && norm(rv) < norm(r)) {
        u = v;
        r = rv;
        moved = true;
      }
    }
    if (!moved) return {};
  }
  if (norm(r) > 1e-12) return {};
  std::vector<double> a, b;
  brines(u, a, b);
  // Two brines of one salt ratio are one brine.
  if (std::fabs(a[1] / (a[1] + a[2]) - b[1] / (b[1] + b[2])) < 1e-4) return {};
  return {{z[0] - a[0] - b[0], 0.0, 0.0}, a, b};
}

double gibbs(double T, double P, const Phases& phases) {
  double G = 0.0;
  for (size_t k = 0; k < phases.size(); ++k) {
    const std::vector<double> f = ln_f(T, P, phases[k], k == 0 ? -1 : 1);
    if (f.empty()) return INFINITY;
    for (size_t i = 0; i < 3; ++i)
      if (phases[k][i] > 0.0) G += phases[k][i] * f[i];
  }
  return G;
}

// The own answer: of the vapour beside one brine and the vapour beside two
// brines, the split of lower Gibbs energy that own trials find stable
// (started also from the phases of the given splits); empty where none is.
// Newton's method for two brines starts from a NaCl-rich and a CaCl2-rich
// brine that share the one brine's water (its salt ratio pulled towards
// each corner), then from the brines of the given splits of three phases.
Phases own_answer(double T, double P, const std::vector<double>& z, const std::vector<Phases>& given = {}) {
  const Phases two = own_vapour_and_brine(T, P, z);
  if (two.empty()) return {};
  std::vector<std::array<double, 4>> starts;  // amounts: A's water, NaCl, CaCl2; B's water
  const double w = two[1][0];
  for (double share : {0.9, 0.99, 0.7, 0.5})
    for (double part : {0.5, 0.2, 0.8}) starts.push_back({part * w, share * z[1], (1.0 - share) * z[2], (1.0 - part) * w});
  for (const Phases& g : given)
    if (g.size() == 3) starts.push_back({g[1][0], g[1][1], g[1][2], g[2][0]});
  Phases three;
  for (const std::array<double, 4>& s : starts) {
    if (!(s[0] > 0.0 && s[1] > 0.0 && s[2] > 0.0 && s[3] > 0.0)) continue;
    three = own_vapour_and_two_brines(T, P, z, {std::log(s[0]), std::log(s[1]), std::log(s[2]), std::log(s[3])});
    if (!three.empty()) break;
  }
  // Own trials also start from the one brine at other salt ratios (its
  // water and total salt kept).
  std::vector<std::vector<double>> trial_starts;
  for (double share : {0.02, 0.1, 0.25, 0.4, 0.6, 0.75, 0.9, 0.98})
    trial_starts.push_back({w, share * (z[1] + z[2]), (1.0 - share) * (z[1] + z[2])});
  for (const Phases& g : given)
    for (const std::vector<double>& ph : g) trial_starts.push_back(ph);
  Phases best;
  double best_G = INFINITY;
  for (const Phases& candidate : {two, three}) {
    if (candidate.empty()) continue;
    std::vector<std::vector<double>> all = trial_starts;
    for (const Phases& other : {two, three})
      for (const std::vector<double>& ph : other) all.push_back(ph);
    const JudgedTrial j = lowest_trial_of_set(T, P, candidate, all);
    const double G = gibbs(T, P, candidate);
    if (j.tested && j.tm > kJudgeUnstable && G < best_G) {
      best = candidate;
      best_G = G;
    }
  }
  return best;
}

// The phases of a flash as amounts, in its order.
Phases phases_of(const FlashOutcome& f) {
  Phases p;
  for (int k = 0; k < f.nfas; ++k) {
    std::vector<double> n(f.nc);
    for (size_t i = 0; i < f.nc; ++i) n[i] = f.beta[static_cast<size_t>(k)] * f.x_of(static_cast<int>(i), k);
    p.push_back(n);
  }
  return p;
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// A flash's phases against the own answer: a vapour first, salts exactly
// 0 in it, brines on the liquid root, equal ln f (water in every phase,
// each salt between the brines), each phase's amounts those of the own
// phase of nearest salt ratio. Empty where they agree, else what differs.
std::string compare(double T, double P, const FlashOutcome& f, const Phases& own) {
  if (f.iretc != 0) return "iretc " + std::to_string(f.iretc);
  if (f.nfas != static_cast<int>(own.size())) return std::to_string(f.nfas) + " phases";
  if (f.type[0] != -1) return "no vapour first";
  const Phases p = phases_of(f);
  if (p[0][1] != 0.0 || p[0][2] != 0.0) return "salt in the vapour";
  std::vector<std::vector<double>> lnf;
  for (size_t k = 0; k < p.size(); ++k) {
    lnf.push_back(ln_f(T, P, p[k], k == 0 ? -1 : 1));
    if (lnf.back().empty()) return "phase " + std::to_string(k + 1) + " without its root";
  }
  for (size_t k = 1; k < p.size(); ++k)
    for (size_t i = 0; i < 3; ++i) {
      const size_t other = i == 0 ? 0 : (k == 1 && p.size() > 2 ? 2 : 1);
      if (other != k && std::fabs(lnf[k][i] - lnf[other][i]) > 1e-6)
        return "ln f of component " + std::to_string(i + 1) + " apart by " + number(lnf[k][i] - lnf[other][i]);
    }
  const double total = WATER + own[1][1] + own[1][2] + (own.size() > 2 ? own[2][1] + own[2][2] : 0.0);
  for (size_t k = 0; k < p.size(); ++k) {
    size_t match = 0;
    double closest = INFINITY;
    for (size_t m = 0; m < own.size(); ++m) {
      const double ratio = p[k][1] + p[k][2] > 0.0 ? p[k][1] / (p[k][1] + p[k][2]) : -1.0;
      const double own_ratio = own[m][1] + own[m][2] > 0.0 ? own[m][1] / (own[m][1] + own[m][2]) : -1.0;
      if (std::fabs(ratio - own_ratio) < closest) {
        closest = std::fabs(ratio - own_ratio);
        match = m;
      }
    }
    for (size_t i = 0; i < 3; ++i)
      if (std::fabs(p[k][i] - own[match][i]) > 1e-8 * total + 1e-6 * own[match][i])
        return "phase " + std::to_string(k + 1) + ", component " + std::to_string(i + 1) + ": " + number(p[k][i]) +
               " mol, own " + number(own[match][i]);
  }
  return "";
}

void set_route(int special, int alg, int start) {
  set_option(-8, special);
  set_option(-1, alg);
  set_option(-2, start);
}

// ---- the states of the report, each failing before under some route ----

struct MixedBrineRow {
  std::string name;
  BrineModel model;
  double T, P, nacl, cacl2;  // K, bar, mol per kg of water
  int phases;                // of the equilibrium
  // Molalities [mol/kg] of NaCl and CaCl2 in the brines of the equilibrium
  // as published with the report (to the digits given), where given.
  std::vector<std::array<double, 2>> brines;
  double digits = 1e-8;      // relative agreement the published values hold
};
void PrintTo(const MixedBrineRow& r, std::ostream* os) { *os << r.name; }

class MixedBrineStates : public LibraryTestWithParam<MixedBrineRow> {};

TEST_P(MixedBrineStates, EveryAlgorithmAndStartReturnsTheOwnEquilibrium) {
  const MixedBrineRow& row = GetParam();
  ASSERT_EQ(load_brine(row.model, SaltForm::SALT_RECORD, false, Salt::MIXED), 1);
  const int32_t on = 1;
  ISPRINT_DIAGNOSISINFO(&on);
  set_option(-8, 1);
  const std::vector<double> z = {WATER, row.nacl, row.cacl2};
  std::vector<FlashOutcome> routes;
  std::vector<Phases> splits;
  for (int start : {-1, 0})
    for (int alg = -2; alg <= 5; ++alg) {
      set_route(1, alg, start);
      routes.push_back(isosplit(row.T, row.P, z));
      splits.push_back(phases_of(routes.back()));
    }
  // The own answer, its own trials also started from every route's phases
  // (two brines close in salt ratio, as under ePC-SAFT at 365.2 K, lie
  // beyond the reach of the own trials from the components and the one
  // brine).
  const Phases own = own_answer(row.T, row.P, z, splits);
  ASSERT_EQ(static_cast<int>(own.size()), row.phases);
  // The own solve against the published molalities.
  for (size_t b = 0; b < row.brines.size(); ++b) {
    bool found = false;
    for (size_t k = 1; k < own.size(); ++k) {
      const double kg = own[k][0] * KG_PER_MOL_WATER;
      found = found || (std::fabs(own[k][1] / kg / row.brines[b][0] - 1.0) < row.digits &&
                        std::fabs(own[k][2] / kg / row.brines[b][1] - 1.0) < row.digits);
    }
    EXPECT_TRUE(found) << "no own brine of " << row.brines[b][0] << " NaCl and " << row.brines[b][1]
                       << " CaCl2 mol/kg";
  }
  for (size_t r = 0; r < routes.size(); ++r)
    EXPECT_EQ(compare(row.T, row.P, routes[r], own), "")
        << "algorithm " << static_cast<int>(r % 8) - 2 << ", start " << (r < 8 ? -1 : 0);
  // A split whose mass balance failed on a route's way was taken over: the
  // flash reports no failure of the mass balance it did not end on.
  EXPECT_EQ(read_file("DebugInfo_glb.dat").find("mass balance calculation is wrong"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Report, MixedBrineStates,
    ::testing::Values(
        // Every route returned -1 (the vapour and one brine unstable, no
        // route reached the second brine).
        MixedBrineRow{"eCPA_298K_every_route_failed", BrineModel::ECPA, 298.15, 0.0015257657534721849, 0.5, 0.5, 3,
                      {{26.7480232, 0.53574762}, {5.18015705, 9.56036399}}},
        MixedBrineRow{"ePCSAFT_323K_every_route_failed", BrineModel::EPCSAFT, 323.15, 0.0058008039872776288, 1.4, 0.6,
                      3, {{29.24377966, 4.61312812}, {18.36494871, 9.73288843}}},
        // Options 1 and 3 returned -3 with the mass-balance diagnosis.
        MixedBrineRow{"eCPA_298K_volume_form_routes_failed", BrineModel::ECPA, 298.15, 0.0015614588258755389, 0.25,
                      0.25, 3, {}},
        // Options -2 and 5 returned -2 where the others split (a vapour
        // and one brine).
        MixedBrineRow{"eCPA_298K_fixed_structure_first_failed", BrineModel::ECPA, 298.15, 0.0015570416824600662, 0.05,
                      0.45, 2, {{1.2596, 11.336}}, 1e-4},
        // Options 1 and 3 from the stability test returned -2.
        MixedBrineRow{"eCPA_448K_volume_form_routes_failed", BrineModel::ECPA, 448.15, 0.43853065306762495, 0.4, 0.1, 3,
                      {}},
        // Options -2, -1 and 5 from start 0 returned -2: a route that
        // splits from its initial distribution coefficients met an iterate
        // without a root before any test had found the feed unstable.
        MixedBrineRow{"ePCSAFT_298K_start_zero_routes_failed", BrineModel::EPCSAFT, 298.15, 0.0016242229829504899,
                      0.1, 0.4, 2, {}},
        MixedBrineRow{"ePCSAFT_360K_start_zero_routes_failed", BrineModel::EPCSAFT, 359.62677342586449,
                      0.036948182927192534, 0.23995778735958659, 0.07527598549661145, 3, {}},
        // Every route returned -2, or -1.
        MixedBrineRow{"ePCSAFT_467K_every_route_failed", BrineModel::EPCSAFT, 466.98349070278903,
                      0.80087013471632518, 0.22315280189978362, 0.057465741599249678, 3, {}},
        MixedBrineRow{"ePCSAFT_365K_every_route_failed", BrineModel::EPCSAFT, 365.23511016572252,
                      0.038917105712454887, 2.366797213358903, 0.80454684518900632, 3, {}}),
    [](const auto& info) { return info.param.name; });

// ---- code -8 at 0 ----

// Under code -8 at 0 the salt is split as an ordinary component: a route
// returns a split that own trials find stable, at equal ln f of every
// component (the salts' traces in the vapour included), or -1 with the
// diagnosis line that says why and what its last route ended on. At 329.49
// K option -1 from start 0 returned the vapour and one brine, 5.7e-3 above
// the plane of the vapour and two brines; at 390.17 K every route returned
// -2, where the docs promise a split or -1.
class MixedBrineWithoutSpecialComponents : public LibraryTest {
 protected:
  // A success at T, P of the feed z: every component at equal ln f in every
  // phase that holds it, and no own trial (started also from the own
  // answer's phases) below the plane of the phases.
  static void expect_stable_split(double T, double P, const FlashOutcome& f, const Phases& own) {
    const Phases p = phases_of(f);
    std::vector<std::vector<double>> lnf;
    for (size_t k = 0; k < p.size(); ++k) {
      lnf.push_back(ln_f(T, P, p[k], f.type[k] < 0 ? -1 : 1));
      ASSERT_FALSE(lnf.back().empty());
    }
    for (size_t k = 1; k < p.size(); ++k)
      for (size_t i = 0; i < 3; ++i)
        if (p[k][i] > 0.0 && p[0][i] > 0.0) {
          EXPECT_NEAR(lnf[k][i], lnf[0][i], 1e-6) << "component " << i + 1;
        }
    const JudgedTrial j = lowest_trial_of_set(T, P, p, own);
    ASSERT_TRUE(j.tested);
    EXPECT_GT(j.tm, kJudgeUnstable);
  }
};

TEST_F(MixedBrineWithoutSpecialComponents, EveryRouteSplitsStablyOrReturnsMinusOneWithItsReason) {
  struct State {
    double T, P, nacl, cacl2;
  };
  ASSERT_EQ(load_brine(BrineModel::ECPA, SaltForm::SALT_RECORD, false, Salt::MIXED), 1);
  const int32_t on = 1;
  ISPRINT_DIAGNOSISINFO(&on);
  for (const State& s : {State{329.49, 0.020582522259282279, 0.03512725060248175, 0.03266204304977254},
                         State{390.17051551113178, 0.14168424995916268, 0.7375037581858922, 0.35296369887021289}}) {
    const std::vector<double> z = {WATER, s.nacl, s.cacl2};
    set_option(-8, 1);
    const Phases own = own_answer(s.T, s.P, z);
    ASSERT_EQ(own.size(), 3u);
    for (int start : {-1, 0})
      for (int alg = -2; alg <= 5; ++alg) {
        SCOPED_TRACE(std::to_string(s.T) + " K, algorithm " + std::to_string(alg) + ", start " +
                     std::to_string(start));
        const size_t written = read_file("DebugInfo_glb.dat").size();
        set_route(0, alg, start);
        const FlashOutcome f = isosplit(s.T, s.P, z);
        if (f.iretc != 0) {
          EXPECT_EQ(f.iretc, -1);
          EXPECT_NE(read_file("DebugInfo_glb.dat").substr(written).find(
                        "no route found a stable split (the last ended with"),
                    std::string::npos);
          continue;
        }
        expect_stable_split(s.T, s.P, f, own);
      }
  }
}

// The closing stage converges a split whose traces lie far from equal ln f
// with as many clipped Newton steps as the distance needs: at 388.13 K the
// default route's vapour held NaCl 122 off in ln f, and the salts' ln phi
// there moves with the other salt's amount (the chloride both share), so
// that the steps, cut to a change of 4 in a logarithm, closed the gap by
// eight a step and stopped short; every route returned -1 but one. Own
// answer: the vapour and one brine.
TEST_F(MixedBrineWithoutSpecialComponents, TheDefaultRouteConvergesSaltTracesFarFromTheirLnF) {
  ASSERT_EQ(load_brine(BrineModel::ECPA, SaltForm::SALT_RECORD, false, Salt::MIXED), 1);
  const double T = 388.13437974984129, P = 0.17934096046146575;
  const std::vector<double> z = {WATER, 0.019112431730453818, 0.093343959100151683};
  set_option(-8, 1);
  const Phases own = own_answer(T, P, z);
  ASSERT_EQ(own.size(), 2u);
  set_route(0, 0, -1);
  const FlashOutcome f = isosplit(T, P, z);
  ASSERT_EQ(f.iretc, 0);
  EXPECT_EQ(f.nfas, 2);
  expect_stable_split(T, P, f, own);
}

// ---- a grid of mixed brines ----

// 3 temperatures, 3 molalities, 3 NaCl shares, 0.05 and 0.15 of the bubble
// pressure, under each model: every route returns the same phases, which
// own trials (started from every route's phases and the own splits) find
// stable and the own splits agree with where they find one. Before, 7 of
// the 54 eCPA states failed under some route (60 of 864 flashes: -1, -2,
// -3), and 12 of the 54 ePC-SAFT states (66 flashes, -2: routes from start
// 0 that met an iterate without a root).
struct GridModel {
  BrineModel model;
  double T;
  double m;  // mol/kg of water, both salts
};
void PrintTo(const GridModel& g, std::ostream* os) {
  *os << brine_model_name(g.model) << " " << g.T << " K " << g.m << " mol/kg";
}

class MixedBrineGrid : public LibraryTestWithParam<GridModel> {};

TEST_P(MixedBrineGrid, EveryRouteReturnsOneStableEquilibrium) {
  const GridModel& g = GetParam();
  ASSERT_EQ(load_brine(g.model, SaltForm::SALT_RECORD, false, Salt::MIXED), 1);
  int failures = 0;
  const double m = g.m;
  for (double share : {0.2, 0.5, 0.8})
    for (double fraction : {0.05, 0.15}) {
      const std::vector<double> z = {WATER, share * m, (1.0 - share) * m};
      set_option(-8, 1);
      const int32_t nc = 3;
      int32_t ierr = 0;
      double T = g.T, Pb = 0.0, lnk[3];
      BUBBLEPOINTPRESSURE(&nc, &T, &Pb, z.data(), &ierr, lnk);
      ASSERT_EQ(ierr, 0);
      const double P = fraction * Pb;
      SCOPED_TRACE(brine_model_name(g.model) + " at " + std::to_string(g.T) + " K, " + std::to_string(m) +
                   " mol/kg, NaCl share " + std::to_string(share) + ", " + std::to_string(fraction) +
                   " of the bubble pressure");
      std::vector<FlashOutcome> routes;
      std::vector<Phases> splits;
      Phases starts;
      for (int start : {-1, 0})
        for (int alg = -2; alg <= 5; ++alg) {
          set_route(1, alg, start);
          routes.push_back(isosplit(g.T, P, z));
          splits.push_back(phases_of(routes.back()));
          for (const std::vector<double>& ph : splits.back()) starts.push_back(ph);
        }
      const Phases own = own_answer(g.T, P, z, splits);
      ASSERT_FALSE(own.empty()) << "no own split";
      for (size_t r = 0; r < routes.size(); ++r) {
        const std::string differs = compare(g.T, P, routes[r], own);
        EXPECT_EQ(differs, "") << "route " << r;
        if (!differs.empty()) ++failures;
      }
      // The routes' phases by own trials (one route: they agree).
      if (routes[0].iretc == 0) {
        Phases all = starts;
        for (const std::vector<double>& ph : own) all.push_back(ph);
        const JudgedTrial j = lowest_trial_of_set(g.T, P, phases_of(routes[0]), all);
        ASSERT_TRUE(j.tested);
        EXPECT_GT(j.tm, kJudgeUnstable);
      }
    }
  EXPECT_EQ(failures, 0);
}

// One test per model, temperature and molality (six states each).
std::vector<GridModel> grid_models() {
  std::vector<GridModel> all;
  for (BrineModel model : {BrineModel::ECPA, BrineModel::EPCSAFT})
    for (double T : {298.15, 373.15, 448.15})
      for (double m : {0.5, 2.0, 4.0}) all.push_back({model, T, m});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Grid, MixedBrineGrid, ::testing::ValuesIn(grid_models()), [](const auto& info) {
  return std::string(info.param.model == BrineModel::ECPA ? "eCPA_" : "ePCSAFT_") +
         std::to_string(static_cast<int>(info.param.T)) + "K_" + std::to_string(static_cast<int>(10 * info.param.m)) +
         "dmolkg";
});

}  // namespace
}  // namespace valdrin::testing
