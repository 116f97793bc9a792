// The small routines of the classic flash, each on a table of cases and
// against an independent route: block copies, the row maximum, the ratio
// test, the phase-amount objective at the equilibrium amounts, the
// reference-entry exchange, the Newton direction, the pure-component trials
// against the pure liquids and the stable phases the flash leaves, and the
// amount of a new phase against closed-form liquid splits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "flash/classic/classic_flash.hpp"
#include "flash/flash.hpp"
#include "flash/flash_context.hpp"
#include "flash/flash_options.hpp"
#include "flash_fixture.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

namespace cl = flash::classic;
size_t at(int i) { return static_cast<size_t>(i); }
constexpr int kRows = cl::CMAX;

using ClassicAuxiliaryFlash = FlashTest;

TEST(ClassicAuxiliary, CopyColumnsCopiesTheBlockOnly) {
  struct Case {
    int m, n;
    int copied;  // entries expected to change
  };
  for (const Case c : {Case{3, 2, 6}, Case{4, 3, 12}, Case{1, 1, 1}, Case{0, 3, 0}, Case{3, 0, 0}, Case{-1, 2, 0}}) {
    SCOPED_TRACE(std::to_string(c.m) + " x " + std::to_string(c.n));
    const int ld = 4;
    std::vector<double> A(ld * 3), B(ld * 3, -1.0);
    for (size_t e = 0; e < A.size(); ++e) A[e] = static_cast<double>(e) + 0.5;
    cl::classic_copy_columns(c.m, c.n, ld, A.data(), B.data());
    int changed = 0;
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < ld; ++i) {
        const size_t e = at(i + ld * j);
        const bool inside = i < c.m && j < c.n;
        EXPECT_EQ(B[e], inside ? A[e] : -1.0);
        changed += inside;
      }
    EXPECT_EQ(changed, c.copied);
  }
}

TEST(ClassicAuxiliary, RowArgmaxTakesTheFirstLargestColumn) {
  struct Case {
    std::vector<double> row;
    int idx;
  };
  const std::vector<Case> cases = {
      {{0.1, 0.7, 0.2}, 1}, {{0.5, 0.5, 0.1}, 0}, {{0.2, 0.3, 0.3}, 1},
      {{-3.0, -1.0, -2.0}, 1}, {{0.9}, 0}, {{0.0, 0.0, 0.0, 1e-300}, 3},
  };
  std::vector<double> A(kRows * 5, 0.0);
  int m = 0;
  for (const Case& c : cases) m = std::max(m, static_cast<int>(c.row.size()));
  // One row per case, padded with -inf beyond its columns.
  for (size_t r = 0; r < cases.size(); ++r)
    for (int j = 0; j < m; ++j)
      A[r + at(kRows * j)] = at(j) < cases[r].row.size() ? cases[r].row[at(j)] : -INFINITY;
  std::vector<int> idx(cases.size(), -9);
  cl::classic_row_argmax(static_cast<int>(cases.size()), m, A.data(), idx.data());
  for (size_t r = 0; r < cases.size(); ++r) EXPECT_EQ(idx[r], cases[r].idx) << r;
  // One column: always column 0.
  int one = -9;
  cl::classic_row_argmax(1, 1, A.data(), &one);
  EXPECT_EQ(one, 0);
}

TEST(ClassicAuxiliary, StepToBoundStopsAtTheFirstBoundReachedInIndexOrder) {
  struct Case {
    std::vector<double> x, d;
    double c;
    int idx;
  };
  const std::vector<Case> cases = {
      {{1.0, 1.0}, {0.5, 2.0}, 1.0, -1},              // no negative direction
      {{1.0, 1.0}, {-0.5, -0.9}, 1.0, -1},            // negative, but within the bound
      {{1.0, 1.0}, {-2.0, -4.0}, 0.25, 1},            // the later entry limits more
      {{1.0, 1.0}, {-4.0, -2.0}, 0.25, 0},            // the first limits and the second no longer does
      {{1.0, 1.0}, {-2.0, -2.0}, 0.5, 0},             // a tie stays with the first
      {{0.0, 1.0, 2.0}, {-1.0, -3.0, 1.0}, 0.0, 0},   // already at the bound
      {{3.0, 0.2, 0.1}, {-1.0, -0.4, -0.5}, 0.2, 2},  // smallest ratio found in order
      {{}, {}, 1.0, -1},                              // no entries
  };
  for (const Case& c : cases) {
    double step = -1.0;
    int idx = -9;
    cl::classic_step_to_bound(static_cast<int>(c.x.size()), c.x.data(), c.d.data(), step, idx);
    EXPECT_EQ(step, c.c);
    EXPECT_EQ(idx, c.idx);
    for (size_t i = 0; i < c.x.size(); ++i) EXPECT_GE(c.x[i] + step * c.d[i], -1e-15);
  }
}

// Q(beta) = sum beta - sum z ln(sum_k beta_k E_ik) is smallest at the phase
// amounts of the equilibrium: its gradient vanishes there for the phases
// present (E_ik = K_ik, x_ik = z_i E_ik / S_i), and any other amounts give
// a larger value. Points where a component's S is not positive are refused.
TEST(ClassicAuxiliary, PhaseAmountObjectiveIsSmallestAtTheEquilibriumAmounts) {
  for (const MassBalanceCase& c : mass_balance_cases()) {
    SCOPED_TRACE(c.name);
    const int nc = static_cast<int>(c.z.size()), np = static_cast<int>(c.K.size());
    std::vector<double> E(kRows * 5, 0.0), lnphi(kRows * 5, 0.0), x(kRows * 5, 0.0), beta = c.start;
    for (int k = 0; k < np; ++k)
      for (int i = 0; i < nc; ++i) {
        E[cl::ix(i, k)] = c.K[at(k)][at(i)];
        lnphi[cl::ix(i, k)] = -std::log(c.K[at(k)][at(i)]);
      }
    int ierr = -9;
    cl::phase_amount_solver(nc, np, c.z.data(), beta.data(), lnphi.data(), x.data(), 50, ierr);
    ASSERT_GE(ierr, 0);
    // The solver scales E per component; Q and its minimiser do not depend
    // on that scale but for a constant, so evaluate with the unscaled E.
    double q0 = 0.0;
    cl::classic_phase_amount_objective(nc, np, c.z.data(), beta.data(), E.data(), q0);
    ASSERT_TRUE(std::isfinite(q0));
    for (int k = 0; k < np; ++k) {
      const double h = 1e-6;
      std::vector<double> up = beta, down = beta;
      up[at(k)] += h;
      down[at(k)] = std::max(0.0, down[at(k)] - h);
      double qu = 0.0, qd = 0.0;
      cl::classic_phase_amount_objective(nc, np, c.z.data(), up.data(), E.data(), qu);
      cl::classic_phase_amount_objective(nc, np, c.z.data(), down.data(), E.data(), qd);
      EXPECT_GE(qu, q0 - 1e-14);
      EXPECT_GE(qd, q0 - 1e-14);
      if (beta[at(k)] > 1e-3) {
        EXPECT_NEAR((qu - qd) / (up[at(k)] - down[at(k)]), 0.0, 1e-6);
      }
    }
  }
  // Infeasible and ignored rows.
  const double w[2] = {0.5, 0.5}, y[2] = {1.0, 0.0};
  std::vector<double> A(kRows * 2, 0.0);
  A[cl::ix(0, 0)] = 2.0;  // S_0 = 2; S_1 = 0
  double q = 0.0;
  cl::classic_phase_amount_objective(2, 2, w, y, A.data(), q);
  EXPECT_EQ(q, INFINITY);
  const double w_without[2] = {0.5, 0.0};
  cl::classic_phase_amount_objective(2, 2, w_without, y, A.data(), q);
  EXPECT_DOUBLE_EQ(q, 1.0 - 0.5 * std::log(2.0));
}

TEST(ClassicAuxiliary, SwapReferenceEntriesExchangesWithTheGivenColumn) {
  struct Case {
    std::vector<int> piv;
    int k;
    std::vector<double> expected;  // 3 x 3, column-major, from A(e) = e
  };
  const std::vector<Case> cases = {
      {{0, 2, 1}, 2, {6, 1, 2, 3, 4, 8, 0, 7, 5}},  // rows 0 and 2 exchange, row 1 is its own reference
      {{2, 2, 2}, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8}},  // every reference already in column k
      {{1, 0, 1}, 0, {3, 1, 5, 0, 4, 2, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    std::vector<double> A(9);
    for (size_t e = 0; e < A.size(); ++e) A[e] = static_cast<double>(e);
    const std::vector<double> original = A;
    cl::classic_swap_reference_entries(3, c.k, c.piv.data(), A.data());
    EXPECT_EQ(A, c.expected);
    // The exchange is its own inverse.
    cl::classic_swap_reference_entries(3, c.k, c.piv.data(), A.data());
    EXPECT_EQ(A, original);
  }
}

// The modified factor on a table of matrices, held to L L^T = A + diag(E)
// by multiplying the factor out: a positive definite matrix whose factor
// needs no bound is factorised exactly with nothing counted and E left as
// it was; an indefinite matrix, or one whose factor entries exceed the
// bound, gets a positive addition on exactly the columns counted, and the
// columns not counted keep the caller's E. The matrix is read from its
// diagonal and lower triangle: one given there alone (the upper triangle
// zero, or holding other values) is factorised as the symmetric matrix of
// its lower triangle.
TEST(ClassicAuxiliary, ModifiedCholeskyAddsToTheDiagonalOnlyWhereItCounts) {
  struct Case {
    const char* name;
    std::vector<double> A;  // n x n, column-major; the lower triangle counts
    double beta;            // bound on the entries below the diagonal
    int nmod;               // columns expected to be modified
  };
  constexpr double sentinel = 17.25;
  // The bound the minimiser uses: sqrt(max(largest |A_ii|, largest |A_ij| / n)).
  auto minimiser_bound = [](const std::vector<double>& A, int n) {
    double gamma = 0.0, xi = 0.0;
    for (int i = 0; i < n; ++i) {
      gamma = std::max(gamma, std::fabs(A[at(i + n * i)]));
      for (int j = 0; j < i; ++j) xi = std::max(xi, std::fabs(A[at(i + n * j)]));
    }
    return std::sqrt(std::max(gamma, xi / n));
  };
  const std::vector<double> spd3 = {6.0, 2.0, 1.0, 2.0, 5.0, 2.0, 1.0, 2.0, 4.0};
  const std::vector<double> indefinite3 = {1.0, 2.0, 0.0, 2.0, 1.0, 0.0, 0.0, 0.0, -3.0};
  const std::vector<double> saddle2 = {1.0, 0.0, 0.0, -1.0};
  const std::vector<double> singular2 = {1.0, 1.0, 1.0, 1.0};
  // Positive definite but with a tiny first pivot: its column would hold an
  // entry of 10, far above the bound of 1.
  const std::vector<double> ill2 = {1e-6, 1e-2, 1e-2, 2.0};
  // spd3 given in its lower triangle only, and with an upper triangle that
  // differs from it (an indefinite matrix there).
  const std::vector<double> spd3_lower = {6.0, 2.0, 1.0, 0.0, 5.0, 2.0, 0.0, 0.0, 4.0};
  const std::vector<double> spd3_other_upper = {6.0, 2.0, 1.0, 9.0, 5.0, 2.0, -7.0, 8.0, 4.0};
  const std::vector<Case> cases = {
      {"positive definite 1x1", {4.0}, minimiser_bound({4.0}, 1), 0},
      {"positive definite 3x3", spd3, minimiser_bound(spd3, 3), 0},
      {"indefinite 3x3", indefinite3, minimiser_bound(indefinite3, 3), 3},
      {"saddle 2x2", saddle2, minimiser_bound(saddle2, 2), 1},
      {"singular 2x2", singular2, 2.0, 1},
      {"small pivot 2x2", ill2, 1.0, 1},
      {"negative 1x1", {-2.0}, 1.0, 1},
      {"positive definite 3x3, lower triangle only", spd3_lower, minimiser_bound(spd3, 3), 0},
      {"positive definite 3x3, another upper triangle", spd3_other_upper, minimiser_bound(spd3, 3), 0},
  };
  const double delta = 1e-7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(std::lround(std::sqrt(static_cast<double>(c.A.size()))));
    std::vector<double> L = c.A, E(at(n), sentinel);
    int nmod = -1;
    cl::classic_modified_cholesky(n, n, nmod, c.beta, delta, L.data(), E.data());
    EXPECT_EQ(nmod, c.nmod);
    // The strict upper triangle keeps the matrix.
    for (int j = 1; j < n; ++j)
      for (int i = 0; i < j; ++i) EXPECT_EQ(L[at(i + n * j)], c.A[at(i + n * j)]);
    int added = 0;
    for (int i = 0; i < n; ++i) {
      EXPECT_GE(L[at(i + n * i)], delta);
      for (int j = 0; j < i; ++j) EXPECT_LE(std::fabs(L[at(i + n * j)]), c.beta * (1.0 + 1e-15));
      for (int j = 0; j <= i; ++j) {
        double s = 0.0;
        for (int k = 0; k <= j; ++k) s += L[at(i + n * k)] * L[at(j + n * k)];
        const double scale = std::max(1.0, std::fabs(c.A[at(i + n * j)]));
        if (i != j) {
          EXPECT_NEAR(s, c.A[at(i + n * j)], 1e-12 * scale) << i << "," << j;
          continue;
        }
        const double addition = s - c.A[at(i + n * i)];
        if (E[at(i)] == sentinel) {
          EXPECT_NEAR(addition, 0.0, 1e-12 * scale) << "column " << i;
        } else {
          ++added;
          EXPECT_GT(E[at(i)], 0.0);
          EXPECT_NEAR(addition, E[at(i)], 1e-12 * std::max(scale, E[at(i)])) << "column " << i;
        }
      }
    }
    EXPECT_EQ(added, c.nmod);
  }
}

// The direction from the factor of a positive definite matrix is the Newton
// step: H d = -g; the work rows hold g, the forward and the final solution.
TEST(ClassicAuxiliary, NewtonDirectionSolvesWithTheFactor) {
  struct Case {
    std::vector<double> H;  // n x n, column-major
    std::vector<double> g;
  };
  const std::vector<Case> cases = {
      {{4.0}, {2.0}},
      {{4.0, 1.0, 1.0, 3.0}, {1.0, -2.0}},
      {{6.0, 2.0, 1.0, 2.0, 5.0, 2.0, 1.0, 2.0, 4.0}, {1.0, 0.0, -3.0}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.g.size());
    std::vector<double> L = c.H, E(at(n), 0.0), W(at(5 * n), 0.0);
    int nmod = -1;
    cl::classic_modified_cholesky(n, n, nmod, 10.0, 1e-7, L.data(), E.data());
    ASSERT_EQ(nmod, 0);
    cl::classic_newton_direction(n, n, c.g.data(), L.data(), W.data());
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(W[at(4 + 5 * i)], c.g[at(i)]);
      double Hd = 0.0, Ly = 0.0;
      for (int j = 0; j < n; ++j) {
        Hd += c.H[at(i + n * j)] * W[at(2 + 5 * j)];
        if (j <= i) Ly += L[at(i + n * j)] * W[at(1 + 5 * j)];
      }
      EXPECT_NEAR(Hd, -c.g[at(i)], 1e-13);
      EXPECT_NEAR(Ly, -c.g[at(i)], 1e-13);
    }
  }
}

// ln phi of a pure component on the requested root, through the dispatch.
bool pure_lnphi(int nc, int k, double T, double P, int reqph, std::vector<double>& lnphi, int32_t& root) {
  std::vector<double> n(at(nc), 0.0), d(at(nc * nc));
  n[at(k)] = 1.0;
  lnphi.assign(at(nc), 0.0);
  double Z = 0.0;
  frame::eos_fugacity_lite(0, reqph, 0, nc, T, P, n.data(), root, Z, lnphi.data(), d.data());
  return root != 0;
}

// The classic state of a feed as the flash sets it: the reference
// potentials ln z + ln phi(z) at T and P.
void set_feed_state(double T, double P, const std::vector<double>& z) {
  cl::ClassicFlashState& s = flash::flash_work.classic;
  const int nc = static_cast<int>(z.size());
  std::vector<double> lnphi(at(nc)), d(at(nc * nc));
  int32_t root = 0;
  double Z = 0.0;
  frame::eos_fugacity_lite(0, 0, 0, nc, T, P, z.data(), root, Z, lnphi.data(), d.data());
  ASSERT_NE(root, 0);
  for (int i = 0; i < nc; ++i) s.feed_potential[i] = std::log(z[at(i)]) + lnphi[at(i)];
}

// The pure-component trials on the shared flash cases, against independent
// evaluations of the pure liquids; a component without a liquid root is
// never the best; a stable equilibrium left by the flash offers no
// pure-component trial.
TEST_F(ClassicAuxiliaryFlash, PureTrialsAgainstThePureLiquids) {
  constexpr int TLD = cl::CMAX + 2;
  int chosen = 0, without_liquid = 0;
  for (const EquilibriumCase& c : equilibrium_cases()) {
    if (c.name.find("NaCl") != std::string::npos) continue;  // ions form no pure phase
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.load(), 1);
    const int nc = static_cast<int>(c.z.size());
    set_feed_state(c.T, c.P, c.z);
    flash::FlashContext ctx(flash::flash_options, c.T, c.P);
    std::vector<double> E(at(TLD * nc), -77.0);
    int best = -5;
    cl::classic_pure_trials(ctx, nc, std::vector<int>(at(nc), -1).data(), best, E.data());
    double largest = 0.0;
    int expected = -5;
    for (int k = 0; k < nc; ++k) {
      std::vector<double> lnphi;
      int32_t root = 0;
      ASSERT_TRUE(pure_lnphi(nc, k, c.T, c.P, 1, lnphi, root));
      const bool liquid = root > 0;
      without_liquid += !liquid;
      double shift = 0.0;
      if (!liquid) {
        ASSERT_TRUE(pure_lnphi(nc, k, c.T, 1.25 * c.P, 0, lnphi, root));
        shift = std::log(1.25);
      }
      for (int j = 0; j < nc; ++j)
        EXPECT_NEAR(E[at(k + TLD * j)], ctx.work.classic.feed_potential[j] - shift - lnphi[at(j)], 1e-12);
      if (liquid && E[at(k + TLD * k)] > largest) {
        largest = E[at(k + TLD * k)];
        expected = k;
      }
    }
    EXPECT_EQ(best, expected);
    chosen += best >= 0;
    // With every component masked out nothing is evaluated or chosen.
    std::vector<double> untouched(at(TLD * nc), -77.0);
    int kept = 9;
    cl::classic_pure_trials(ctx, nc, std::vector<int>(at(nc), -2).data(), kept, untouched.data());
    EXPECT_EQ(kept, 9);
    for (double v : untouched) EXPECT_EQ(v, -77.0);
    // After a flash the state holds the lowest potentials of its stable
    // phases: no pure component lies below them.
    std::vector<double> beta(5), zf(5), x(at(nc) * 5);
    std::vector<int32_t> type(5);
    int32_t np = 0, status = -9;
    fixed_structure_flash(nc, c.T, c.P, c.z.data(), np, beta.data(), type.data(), zf.data(), x.data(), status);
    ASSERT_EQ(status, 0);
    int after = -5;
    cl::classic_pure_trials(ctx, nc, std::vector<int>(at(nc), -1).data(), after, E.data());
    EXPECT_EQ(after, -5) << "np " << np;
  }
  // The cases hold both kinds of pure component, and feeds with a trial.
  EXPECT_GT(chosen, 0);
  EXPECT_GT(without_liquid, 0);
}

// The amount of a new phase (Margules liquids with their closed-form
// splits): for a stable feed every bisection point lies on the side of too
// much, so the amount ends at the last point, 1/256 of the bound; for an
// unstable feed the estimate is near the lever-rule amount of the liquid
// rich in the trial's component, and mirrored feeds give the same amount.
// The remaining amounts stay positive and balance the feed.
TEST_F(ClassicAuxiliaryFlash, NewPhaseAmountStaysWithinTheFeed) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  struct Case {
    double A, z1;
    std::vector<double> y;
    double x_lean;  // mole fraction of component 1 in the liquid lean in it; 0: one phase
  };
  const std::vector<Case> cases = {
      {1.5, 0.3, {0.9, 0.1}, 0.0},
      {2.5, 0.3, {0.9, 0.1}, 0.1447941083},
      {2.5, 0.7, {0.1, 0.9}, 0.1447941083},
      {3.0, 0.5, {0.05, 0.95}, 0.0707201817},
  };
  std::vector<double> amounts;
  for (const Case& c : cases) {
    SCOPED_TRACE("A " + std::to_string(c.A) + " z1 " + std::to_string(c.z1));
    install_margules_model(c.A);
    const double z[2] = {c.z1, 1.0 - c.z1};
    double y[2] = {c.y[0], c.y[1]}, x[2] = {-1.0, -1.0}, beta = -1.0;
    ASSERT_TRUE(cl::classic_new_phase_amount(flash::flash_work.classic, 2, 300.0, 10.0, y, x, z, beta));
    const double w0 = y[0] / (y[0] + y[1]), w1 = 1.0 - w0;
    const double bound = 0.9900000095367432 * std::min(z[0] / w0, z[1] / w1);
    EXPECT_GT(beta, 0.0);
    EXPECT_LE(beta, bound);
    EXPECT_NEAR(x[0] + beta * w0, z[0], 1e-15);
    EXPECT_NEAR(x[1] + beta * w1, z[1], 1e-15);
    EXPECT_GT(x[0], 0.0);
    EXPECT_GT(x[1], 0.0);
    if (c.x_lean == 0.0) {
      EXPECT_NEAR(beta, bound / 256.0, 1e-12 * bound);
    } else {
      const double rich = w0 > 0.5 ? c.z1 - c.x_lean : 1.0 - c.x_lean - c.z1;
      EXPECT_NEAR(beta, rich / (1.0 - 2.0 * c.x_lean), 0.07 * beta);
      amounts.push_back(beta);
    }
  }
  EXPECT_NEAR(amounts[0], amounts[1], 1e-12);
  // Unusable input: NaN in every output, nothing else written.
  double y[2] = {0.5, 0.5}, x[2] = {1.0, 1.0}, beta = 1.0;
  const double bad[2] = {0.5, -0.5};
  EXPECT_FALSE(cl::classic_new_phase_amount(flash::flash_work.classic, 2, 300.0, 10.0, y, x, bad, beta));
  EXPECT_TRUE(std::isnan(beta));
  EXPECT_TRUE(std::isnan(x[0]) && std::isnan(y[1]));
  install_failing_model({1.0, 1.0}, 1);
  double y2[2] = {0.5, 0.5}, x2[2] = {1.0, 1.0}, beta2 = 1.0;
  const double z2[2] = {0.4, 0.6};
  EXPECT_FALSE(cl::classic_new_phase_amount(flash::flash_work.classic, 2, 300.0, 10.0, y2, x2, z2, beta2));
  EXPECT_TRUE(std::isnan(beta2));
}

}  // namespace
}  // namespace valdrin::testing
