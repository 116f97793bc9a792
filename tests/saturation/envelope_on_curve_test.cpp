// The entries of an envelope trace that are not converged points lie on the
// curve too: every crossing of a grid temperature within 0.2 % of the
// saturation pressure there, every crossing of a grid pressure within
// 0.05 K of the saturation temperature there, and every temperature or
// pressure extremum the curve's own. Judged by own solves of the saturation
// point through FUGACITY (own_saturation.hpp), started from the incipient
// phase that the own judge (envelope_judge.hpp) finds at the converged
// entries beside it, not by the tracer's interpolation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/valdrin.h"
#include "envelope_trace.hpp"
#include "envelope_judge.hpp"
#include "library_fixture.hpp"
#include "library_state.hpp"
#include "own_saturation.hpp"
#include "saturation/saturation_codes.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::saturation;

constexpr double kOffP = 0.2e-2;  // a temperature crossing's pressure, relative
constexpr double kOffT = 0.05;    // a pressure crossing's temperature [K]


// A point solved is the feed itself where the phase found has the feed's
// composition (to 1e-4) on the feed's root.
bool trivial(const OwnSaturation& o) {
  return o.apart < 1e-4 && std::fabs(o.phase_Z - o.feed_Z) <= 1e-4 * o.feed_Z;
}

struct CurveVerdict {
  int checked = 0, off = 0, unsolved = 0;
  std::string first;
};

// Every entry of the trace of the feed z that is no converged point and no
// critical mark, against own saturation points: at a temperature crossing
// (and a pressure extremum) the saturation pressure at its temperature, at
// a pressure crossing (and a temperature extremum) the saturation
// temperature at its pressure, from the incipient phases the judge found at
// the converged entries on either side (not across a critical mark), each
// on the root it was found on and on the root of lower Gibbs energy; the
// point nearest to the entry is taken. An extremum is also compared with
// the own points at 0.1 % from it in the other variable: neither lies
// beyond it.
CurveVerdict judge_curve(const Trace& t, const std::vector<double>& z) {
  CurveVerdict v;
  const size_t n = static_cast<size_t>(t.n);
  EnvelopeJudge judge(z);
  std::vector<std::vector<double>> incipient(n);
  std::vector<int> root(n, 0);
  std::vector<bool> converged(n, false);
  for (size_t k = 0; k < n; ++k) {
    if (t.type[k] != ENVELOPE_ORDINARY || on_t_grid(t.T[k]) || on_p_grid(t.P[k])) continue;
    converged[k] = true;
    const EntryVerdict e = judge.judge(t.T[k], t.P[k]);
    if (e.incipient_found) {
      incipient[k] = e.incipient;
      root[k] = e.incipient_root;
    }
  }
  const auto fault = [&](size_t k, const std::string& what) {
    if (!v.first.empty()) return;
    std::ostringstream os;
    os.precision(9);
    os << "entry " << k + 1 << " (type " << t.type[k] << ") at " << t.T[k] << " K, " << t.P[k] << " bar: " << what;
    v.first = os.str();
  };
  std::vector<double> chained;
  int chained_root = 0;
  for (size_t k = 0; k < n; ++k) {
    if (converged[k]) {
      if (!incipient[k].empty()) {
        chained = incipient[k];
        chained_root = root[k];
      }
      continue;
    }
    if (t.type[k] == ENVELOPE_CRITICAL) {
      chained.clear();
      continue;
    }
    long before = -1, after = -1;
    for (long q = static_cast<long>(k) - 1; q >= 0 && t.type[static_cast<size_t>(q)] != ENVELOPE_CRITICAL; --q)
      if (converged[static_cast<size_t>(q)] && !incipient[static_cast<size_t>(q)].empty()) {
        before = q;
        break;
      }
    for (size_t q = k + 1; q < n && t.type[q] != ENVELOPE_CRITICAL; ++q)
      if (converged[q] && !incipient[q].empty()) {
        after = static_cast<long>(q);
        break;
      }
    const int32_t type = t.type[k];
    const bool at_t = (type == ENVELOPE_ORDINARY && on_t_grid(t.T[k])) || type == ENVELOPE_P_MAX ||
                      type == ENVELOPE_P_MIN;
    // The own point nearest to (T, P) with T (at_t) or P held.
    const auto nearest = [&](double T, double P, OwnSaturation& best) {
      double distance = std::numeric_limits<double>::infinity();
      const auto from = [&](const std::vector<double>& W, int r0) {
        for (int r : {r0, 0}) {
          const OwnSaturation o = own_saturation_point(z, at_t, T, P, W, r, 0);
          if (o.converged && !trivial(o)) {
            const double d = at_t ? std::fabs(std::log(o.P / P)) : std::fabs(o.T - T) / T;
            if (d < distance) {
              distance = d;
              best = o;
            }
          }
          if (r == 0) break;
        }
      };
      if (!chained.empty()) from(chained, chained_root);
      for (long q : {before, after})
        if (q >= 0 && !(distance < 1e-7)) from(incipient[static_cast<size_t>(q)], root[static_cast<size_t>(q)]);
      return std::isfinite(distance);
    };
    if (before < 0 && after < 0 && chained.empty()) continue;
    ++v.checked;
    OwnSaturation o;
    if (!nearest(t.T[k], t.P[k], o)) {
      ++v.unsolved;
      continue;
    }
    chained = o.W;
    chained_root = 0;
    const bool off = at_t ? !(std::fabs(t.P[k] - o.P) <= kOffP * o.P) : !(std::fabs(t.T[k] - o.T) <= kOffT);
    if (off) {
      ++v.off;
      fault(k, at_t ? "the saturation pressure there is " + std::to_string(o.P) + " bar"
                    : "the saturation temperature there is " + std::to_string(o.T) + " K");
      continue;
    }
    if (type == ENVELOPE_ORDINARY) continue;
    // The extremum: the curve 0.1 % away on either side in the other
    // variable does not lie beyond it.
    const bool maximum = type == ENVELOPE_T_MAX || type == ENVELOPE_P_MAX;
    for (double f : {0.999, 1.001}) {
      OwnSaturation s;
      if (!nearest(at_t ? f * t.T[k] : t.T[k], at_t ? t.P[k] : f * t.P[k], s)) continue;
      const double value = at_t ? s.P : s.T, entry = at_t ? t.P[k] : t.T[k];
      const double beyond = maximum ? value - entry : entry - value;
      if (beyond > (at_t ? 1e-7 * entry : 1e-6)) {
        ++v.off;
        fault(k, "the curve lies beyond it at " + std::to_string(at_t ? f * t.T[k] : s.T) + " K, " +
                     std::to_string(at_t ? s.P : f * t.P[k]) + " bar");
      }
    }
  }
  return v;
}

enum class Pkg { NaturalGasSrk, MethaneButaneSrk, NaturalGasPr, Pr5, WaterEthanolHexane, NearPureCpa };

bool load(Pkg p) {
  std::string file;
  switch (p) {
    case Pkg::NaturalGasSrk: file = source_path("examples/natural_gas_srk.dat"); break;
    case Pkg::MethaneButaneSrk: file = source_path("examples/methane_butane_srk.dat"); break;
    case Pkg::NaturalGasPr: file = source_path("examples/packages/natural_gas_pr.dat"); break;
    case Pkg::Pr5: file = fixture_path("multiphase_pr5.dat"); break;
    case Pkg::WaterEthanolHexane: file = source_path("examples/water_ethanol_hexane_cpa.dat"); break;
    case Pkg::NearPureCpa: file = fixture_path("near_pure_cpa.dat"); break;
  }
  int32_t nc = 0, ierr = -1;
  SETUPPPKG_FROMFILE(file.c_str(), &nc, &ierr, static_cast<int32_t>(file.size()));
  return ierr == 0;
}

struct Row {
  std::string name;
  Pkg package;
  double beta, p_init;
  std::vector<double> z;
  int checked;  // at least this many entries judged
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

template <class Param>
class PackageTest : public LibraryTestWithParam<Param> {
 protected:
  void SetUp() override { ASSERT_TRUE(load(this->GetParam().package)); }
};

// Before the mend the entries of these traces were taken from the cubics
// through two converged points:
// - the natural gas's bubble side wrote 14 crossings 0.2 % to 14 % or 0.7
//   to 11.5 K off the curve over the stretch from 241.8 K (87.07 bar) to
//   257.75 K (68.33 bar): the crossing of 79 bar at 264.42 K, beyond its
//   own temperature maximum (260.08 K), where the bubble point at 79 bar is
//   252.90 K; the cubics of that stretch were in ln P, held for the next
//   point, which had hardly moved at the stretch's start beside the
//   pressure maximum;
// - the methane / n-butane bubble side wrote its crossings from 348 to
//   375.5 K, on either side of the critical point moved onto the model's,
//   up to 0.88 bar below the curve and 2 K beside it;
// - the dew side of the natural gas of docs/jobs.md wrote its pressure
//   maximum at 98.848 bar, 0.008 bar above the curve's (98.840 at 263.08
//   K), its temperature maximum at 63.536 bar, and the crossing of 244 K
//   0.06 % above the curve;
// - the 10-component PR natural gas wrote the crossing of 112 bar 0.054 K
//   off the curve, and the PR gas with water (traced then past the point
//   where water forms first) 71 crossings up to 0.47 K off.
std::vector<Row> rows() {
  using enum Pkg;
  return {
      {"SRK_natural_gas_bubble_side", NaturalGasSrk, 0.0, 0.2623942488686633,
       {0.9356155724491235, 0.019479472725559697, 0.02137128665535519, 0.023533668169961688}, 100},
      {"SRK_methane_butane_bubble_side", MethaneButaneSrk, 0.0, 0.5, {0.56689534770020955, 0.43310465229979034}, 200},
      {"SRK_natural_gas_of_the_job_page", NaturalGasSrk, 1.0, 1.0, {0.8, 0.1, 0.06, 0.04}, 150},
      {"PR_natural_gas_dew_side", NaturalGasPr, 1.0, 1.0,
       {0.045148325861929087, 0.039104195964076528, 0.067410140736266388, 0.070511066092052127,
        0.038376870578462896, 0.027955073555819929, 0.073509483194906702, 0.26648523881586722,
        0.22344720240518612, 0.14805240279543308},
       100},
      {"PR_gas_with_water", Pr5, 1.0, 1.0,
       {0.5108740363939892, 0.3768702610093024, 0.03500920751256086, 0.06416822101064151, 0.013078274073505907},
       200},
  };
}

using EnvelopeOnCurve = PackageTest<Row>;

TEST_P(EnvelopeOnCurve, EveryEntryLiesOnTheCurve) {
  const Row& r = GetParam();
  const Trace t = boundary_trace(r.z, r.beta, r.p_init);
  ASSERT_GT(t.n, 0);
  const CurveVerdict v = judge_curve(t, r.z);
  EXPECT_GE(v.checked, r.checked);
  EXPECT_EQ(v.off, 0) << v.first;
  EXPECT_LT(v.unsolved, v.checked / 20 + 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, EnvelopeOnCurve, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

// Feeds around each row's (each amount times exp(0.3 N(0,1))), from a start
// pressure log-uniform between half and twice the row's: every entry that
// is no converged point judged. Before the mend 12 of 12 traces around each
// of the first two rows held entries off the curve (121 and 107 of about
// 1,800 and 3,100), and 12 of 12 around the PR gas with water (764 of
// 4,500).
TEST(EnvelopeOnCurveGrid, EveryEntryLiesOnTheCurve) {
  constexpr int kPerRow = 4;
  std::mt19937_64 rng(961u);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  int traces = 0, checked = 0, off = 0, unsolved = 0;
  for (const Row& r : rows()) {
    reset_library_state();
    ASSERT_TRUE(load(r.package));
    for (int k = 0; k < kPerRow; ++k) {
      std::vector<double> z = r.z;
      double sum = 0.0;
      for (double& x : z) {
        x *= std::exp(0.3 * normal(rng));
        sum += x;
      }
      for (double& x : z) x /= sum;
      const double p_init = r.p_init * std::exp(std::log(2.0) * uniform(rng));
      const Trace t = boundary_trace(z, r.beta, p_init);
      const CurveVerdict v = judge_curve(t, z);
      ++traces;
      checked += v.checked;
      off += v.off;
      unsolved += v.unsolved;
      if (v.off) {
        std::ostringstream os;
        os.precision(17);
        os << r.name << " feed";
        for (double x : z) os << " " << x;
        os << " from " << p_init << " bar: " << v.first;
        ADD_FAILURE() << os.str();
      }
    }
  }
  reset_library_state();
  EXPECT_LT(unsolved, checked / 20 + 1);
  std::cout << traces << " traces, " << checked << " entries judged, " << off << " off the curve, " << unsolved
            << " without an own point\n";
}


// ---- extrema beside a critical point ----

// The curve of a nearly pure feed close to its critical point, by own
// Newton solves through FUGACITY: the feed z on one root (feed_root) and
// the phase W = K z / sum(K z) on the other, unknowns ln K, ln T and ln P,
// ln K of the component d held. From a start X (ln K, ln T, ln P), d's
// ln K is moved in steps to 0.003 from zero; the (T, P) of every point
// solved go to T and P. The Jacobian is built from FUGACITY's derivatives.
class OwnCurve {
 public:
  OwnCurve(const std::vector<double>& z, int feed_root) : z_(z), nc_(static_cast<int32_t>(z.size())), rf_(feed_root) {}

  void follow(std::vector<double> X, std::vector<double>& T, std::vector<double>& P) {
    const int n = nc_;
    d_ = 0;
    for (int i = 1; i < n; ++i)
      if (std::fabs(X[static_cast<size_t>(i)]) > std::fabs(X[static_cast<size_t>(d_)])) d_ = i;
    held_ = X[static_cast<size_t>(d_)];
    if (!solve(X)) return;
    const double from = held_, to = from > 0.0 ? 0.003 : -0.003;
    constexpr int kSteps = 3000;
    std::vector<double> last = X, before;
    for (int k = 1; k <= kSteps; ++k) {
      const double next = from + (to - from) * k / kSteps;
      std::vector<double> guess = last;
      if (!before.empty())
        for (size_t j = 0; j < X.size(); ++j) guess[j] += (last[j] - before[j]) * (next - held_) / (held_ - held_prev_);
      const double kept = held_;
      held_ = next;
      if (!solve(guess)) {
        held_ = kept;
        before.clear();
        continue;
      }
      held_prev_ = kept;
      before = last;
      last = guess;
      T.push_back(std::exp(last[static_cast<size_t>(n)]));
      P.push_back(std::exp(last[static_cast<size_t>(n + 1)]));
    }
  }

 private:
  bool residual(const std::vector<double>& X, std::vector<double>& F, std::vector<double>& J) {
    const int n = nc_, m = n + 2;
    double T = std::exp(X[static_cast<size_t>(n)]), P = std::exp(X[static_cast<size_t>(n + 1)]), s = 0.0;
    std::vector<double> y(static_cast<size_t>(n)), w(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) s += (y[static_cast<size_t>(i)] = z_[static_cast<size_t>(i)] * std::exp(X[static_cast<size_t>(i)]));
    for (int i = 0; i < n; ++i) w[static_cast<size_t>(i)] = y[static_cast<size_t>(i)] / s;
    std::vector<double> la(n), lb(n), ta(n), tb(n), pa(n), pb(n), ma(n * n), mb(n * n);
    double Za, Zb, aux[16];
    int32_t job = 4, qa = rf_, qb = -rf_, ra = 0, rb = 0, nc = n;
    FUGACITY(&nc, &job, &qa, &ra, &T, &P, z_.data(), &Za, la.data(), ta.data(), pa.data(), ma.data(), aux);
    FUGACITY(&nc, &job, &qb, &rb, &T, &P, w.data(), &Zb, lb.data(), tb.data(), pb.data(), mb.data(), aux);
    if (ra != 1 || rb != 1) return false;
    F.assign(static_cast<size_t>(m), 0.0);
    J.assign(static_cast<size_t>(m * m), 0.0);
    for (int i = 0; i < n; ++i) {
      const size_t u = static_cast<size_t>(i);
      F[u] = X[u] + lb[u] - la[u];
      for (int j = 0; j < n; ++j)
        J[u * m + static_cast<size_t>(j)] = (i == j) + mb[u + static_cast<size_t>(n * j)] * w[static_cast<size_t>(j)];
      J[u * m + static_cast<size_t>(n)] = T * (tb[u] - ta[u]);
      J[u * m + static_cast<size_t>(n + 1)] = P * (pb[u] - pa[u]);
    }
    F[static_cast<size_t>(n)] = s - 1.0;
    for (int j = 0; j < n; ++j) J[static_cast<size_t>(n * m + j)] = y[static_cast<size_t>(j)];
    F[static_cast<size_t>(n + 1)] = X[static_cast<size_t>(d_)] - held_;
    J[static_cast<size_t>((n + 1) * m + d_)] = 1.0;
    return true;
  }
  // Newton's method; the best point where the residual stops falling at
  // the rounding of the evaluations near the critical point (1e-8).
  bool solve(std::vector<double>& X) {
    const int m = nc_ + 2;
    std::vector<double> F, J, best = X;
    double best_norm = INFINITY;
    for (int it = 0; it < 40; ++it) {
      if (!residual(X, F, J)) break;
      double norm = 0.0;
      for (double f : F) norm += f * f;
      norm = std::sqrt(norm);
      if (norm < best_norm) best_norm = norm, best = X;
      if (norm < 1e-11) break;
      // Gaussian elimination with partial pivoting.
      std::vector<double> b(F);
      for (int c = 0; c < m; ++c) {
        int p = c;
        for (int r = c + 1; r < m; ++r)
          if (std::fabs(J[static_cast<size_t>(r * m + c)]) > std::fabs(J[static_cast<size_t>(p * m + c)])) p = r;
        for (int k = 0; k < m; ++k) std::swap(J[static_cast<size_t>(c * m + k)], J[static_cast<size_t>(p * m + k)]);
        std::swap(b[static_cast<size_t>(c)], b[static_cast<size_t>(p)]);
        if (J[static_cast<size_t>(c * m + c)] == 0.0) return false;
        for (int r = 0; r < m; ++r) {
          if (r == c) continue;
          const double f = J[static_cast<size_t>(r * m + c)] / J[static_cast<size_t>(c * m + c)];
          for (int k = c; k < m; ++k) J[static_cast<size_t>(r * m + k)] -= f * J[static_cast<size_t>(c * m + k)];
          b[static_cast<size_t>(r)] -= f * b[static_cast<size_t>(c)];
        }
      }
      for (int i = 0; i < m; ++i) X[static_cast<size_t>(i)] -= b[static_cast<size_t>(i)] / J[static_cast<size_t>(i * m + i)];
    }
    X = best;
    return best_norm < 1e-7;
  }

  std::vector<double> z_;
  int32_t nc_;
  int rf_, d_ = 0;
  double held_ = 0.0, held_prev_ = 0.0;
};

// Nearly pure n-butane with traces of water and methane under CPA: the
// temperature and pressure maxima of both traces lie on the curve (within
// 0.05 K and 0.2 % of one of its points) and are its maxima (within as
// much of its highest T and P). The curve is followed by own solves from
// its bubble and dew points at 90 % of the maximum's pressure up to its
// critical point, where its T and P are both largest. The dew side wrote
// its temperature maximum at 425.2066 K, 37.8232 bar, 0.09 K above the
// curve's highest temperature (425.1163 K, at its critical point), where
// the dew point at 37.8232 bar is 0.34 K lower: the Newton step from a
// point of the curve whose residual was at rounding, taken as converged.
TEST(EnvelopeExtremaBesideCritical, AreTheCurvesOwnMaxima) {
  reset_library_state();
  ASSERT_TRUE(load(Pkg::NearPureCpa));
  std::vector<double> z = {7.6125604970395984e-05, 2.7396388340207319e-05, 0.99989647800668935};
  int32_t nc = 3;
  int extrema = 0;
  for (double beta : {0.0, 1.0}) {
    SCOPED_TRACE(::testing::Message() << "beta " << beta);
    const Trace t = boundary_trace(z, beta, 0.1781377400965715);
    ASSERT_GT(t.n, 0);
    for (size_t k = 0; k < static_cast<size_t>(t.n); ++k) {
      if (t.type[k] != ENVELOPE_T_MAX && t.type[k] != ENVELOPE_P_MAX) continue;
      ++extrema;
      std::vector<double> T, P;
      for (int side : {1, -1}) {  // bubble side: the feed on its liquid root; dew side: on its vapour root
        double p = 0.9 * t.P[k], temperature = 0.0, lnk[3];
        int32_t ierr = -1;
        if (side == 1)
          BUBBLEPOINTTEMPERATURE(&nc, &temperature, &p, z.data(), &ierr, lnk);
        else
          DEWPOINTTEMPERATURE(&nc, &temperature, &p, z.data(), &ierr, lnk);
        ASSERT_EQ(ierr, 0);
        // The phase that forms, over the feed: y/x on the bubble side, x/y on the dew side.
        std::vector<double> X = {side * lnk[0], side * lnk[1], side * lnk[2], std::log(temperature), std::log(p)};
        OwnCurve(z, side).follow(X, T, P);
      }
      ASSERT_GT(T.size(), 1000u);
      double nearest = INFINITY, top_T = 0.0, top_P = 0.0;
      for (size_t q = 0; q < T.size(); ++q) {
        nearest = std::min(nearest, std::hypot((T[q] - t.T[k]) / kOffT, (P[q] / t.P[k] - 1.0) / kOffP));
        top_T = std::max(top_T, T[q]);
        top_P = std::max(top_P, P[q]);
      }
      SCOPED_TRACE(::testing::Message() << "entry " << k + 1 << " (type " << t.type[k] << ") at " << t.T[k]
                                        << " K, " << t.P[k] << " bar");
      EXPECT_LE(nearest, 1.0);
      if (t.type[k] == ENVELOPE_T_MAX)
        EXPECT_NEAR(t.T[k], top_T, kOffT);
      else
        EXPECT_NEAR(t.P[k], top_P, kOffP * top_P);
    }
  }
  EXPECT_GT(extrema, 0);
  reset_library_state();
}

}  // namespace
}  // namespace valdrin::testing
