// The classic fixed-structure flash and its pieces: the two-phase flash
// against closed-form Rachford-Rice splits and the multiphase flash, the
// phase-amount solver against the multiphase mass balance, the minimiser on
// quadratics and on an objective that never decreases, the objectives
// against central differences, and the cases where an unsound result was
// possible (empty feed, empty phase, a vanishing extrapolation denominator,
// an endless run of rejected steps, excluded trial components, a salt left
// out of the tangent-plane search's variables).
#include "flash/classic/classic_flash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "flash/flash.hpp"
#include "flash/flash_context.hpp"
#include "flash/flash_options.hpp"
#include "flash/phase_split.hpp"
#include "flash_fixture.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/test_model_hook.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

namespace cl = flash::classic;
size_t at(int i) { return static_cast<size_t>(i); }

using ClassicFlash = FlashTest;

constexpr double kBetaV = kRachfordRiceBeta;
const std::vector<double>& kZ = kRachfordRiceZ;
const std::vector<double>& kK = kRachfordRiceK;

// fixed_structure_flash on its own, its phases put into the result order.
FlashOutcome classic_flash(double T, double P, const std::vector<double>& z) {
  FlashOutcome r;
  r.nc = z.size();
  const int nc = static_cast<int>(z.size());
  r.beta.assign(5, 0.0);
  r.x.assign(z.size() * 5, 0.0);
  std::vector<int32_t> type(5, 0);
  double zf[5] = {};
  int32_t nfas = -7, iretc = -7;
  fixed_structure_flash(nc, T, P, z.data(), nfas, r.beta.data(), type.data(), zf, r.x.data(), iretc);
  r.iretc = iretc;
  r.nfas = nfas;
  if (iretc == 0) order_result_phases(nc, nfas, r.beta.data(), r.x.data(), type.data(), zf);
  r.type.assign(type.begin(), type.end());
  return r;
}

// ---------------------------------------------------------------- two-phase

TEST_F(ClassicFlash, TwoPhaseFlashWithConstantKGivesTheRachfordRiceSplit) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane(), n_hexane()}), 1);
  install_constant_k_model(kK);
  for (int start : {0, -1}) {
    for (double scale : {1.0, 40.0}) {
      SCOPED_TRACE("start " + std::to_string(start) + " scale " + std::to_string(scale));
      std::vector<double> z = kZ;
      for (double& v : z) v *= scale;
      double x[3] = {}, y[3] = {}, beta = -1, zl = 0, zv = 0;
      int mode = start, ierr = -9;
      cl::two_phase_flash(3, 300.0, 10.0, z.data(), x, y, beta, zl, zv, mode, ierr);
      ASSERT_EQ(ierr, 0);
      EXPECT_EQ(mode, 1);
      EXPECT_NEAR(beta, kBetaV, 1e-8);
      for (int i = 0; i < 3; ++i) {
        const double xi = kZ[at(i)] / (1.0 + kBetaV * (kK[at(i)] - 1.0));
        EXPECT_NEAR(x[i], xi, 1e-8);
        EXPECT_NEAR(y[i], kK[at(i)] * xi, 1e-8);
        // The phases balance the normalised feed whatever the last Newton step.
        EXPECT_NEAR((1.0 - beta) * x[i] + beta * y[i], kZ[at(i)], 1e-14);
      }
      EXPECT_EQ(zl, 0.05);
      EXPECT_EQ(zv, 1.0);
    }
  }
}

TEST_F(ClassicFlash, RachfordRiceRootAndItsOnePhaseEnds) {
  struct Case {
    std::vector<double> K;
    double beta;  // expected; NaN: check the residual only
  };
  const std::vector<Case> cases = {
      {kK, kBetaV},
      {{0.9, 0.8, 0.5}, 0.0},   // sum z K <= 1: all liquid
      {{3.0, 2.0, 1.1}, 1.0},   // sum z / K <= 1: all vapour
      {{50.0, 1.0, 1e-3}, std::nan("")},
  };
  for (const Case& c : cases) {
    double lnk[3], x[3], y[3], beta = 0.5;
    for (int i = 0; i < 3; ++i) lnk[i] = std::log(c.K[at(i)]);
    int ierr = -9;
    cl::rachford_rice_two_phase(3, x, y, kZ.data(), lnk, beta, ierr);
    ASSERT_EQ(ierr, 0);
    if (!std::isnan(c.beta)) {
      EXPECT_NEAR(beta, c.beta, 1e-8);
    }
    double g = 0.0;
    for (int i = 0; i < 3; ++i) {
      g += y[i] - x[i];
      EXPECT_NEAR(y[i], c.K[at(i)] * x[i], 1e-15 * y[i] + 1e-300);
    }
    if (beta > 0.0 && beta < 1.0) {
      EXPECT_NEAR(g, 0.0, 1e-7);
    }
  }
}

// The two-phase flash and the multiphase flash are independent routes to
// the same split; a feed outside the two-phase region stays one phase.
TEST_F(ClassicFlash, TwoPhaseFlashAgreesWithTheMultiphaseFlash) {
  struct Case {
    int model;
    double T, P;
    std::vector<double> z;
  };
  for (const Case& c : {Case{MODEL_NO_SRK, 300.0, 50.0, {0.5, 0.5}}, Case{MODEL_NO_PR, 280.0, 30.0, {0.3, 0.7}},
                        Case{MODEL_NO_PCSAFT, 300.0, 50.0, {0.5, 0.5}}}) {
    SCOPED_TRACE("model " + std::to_string(c.model) + " T " + std::to_string(c.T));
    ASSERT_EQ(load_package(c.model, {methane(), n_butane()}), 1);
    set_option(-6, 1e-10);
    const FlashOutcome ref = isosplit(c.T, c.P, c.z);
    ASSERT_EQ(ref.iretc, 0);
    ASSERT_EQ(ref.nfas, 2);
    double x[2] = {}, y[2] = {}, beta = 0, zl = 0, zv = 0;
    int mode = 0, ierr = -9;
    cl::two_phase_flash(2, c.T, c.P, c.z.data(), x, y, beta, zl, zv, mode, ierr);
    ASSERT_EQ(ierr, 0);
    EXPECT_EQ(mode, 1);
    EXPECT_NEAR(beta, ref.beta[0], 1e-6);
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(y[i], ref.x_of(i, 0), 1e-6);
      EXPECT_NEAR(x[i], ref.x_of(i, 1), 1e-6);
    }
    // From those phases (start 2) the flash returns after the first step.
    int again = 2;
    double b2 = 0.0;
    cl::two_phase_flash(2, c.T, c.P, c.z.data(), x, y, b2, zl, zv, again, ierr);
    ASSERT_EQ(ierr, 0);
    EXPECT_NEAR(b2, beta, 1e-7);
  }
  // Methane-rich gas far above the two-phase region.
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  const std::vector<double> z = {0.95, 0.05};
  double x[2] = {}, y[2] = {}, beta = 0, zl = 0, zv = 0;
  int mode = 0, ierr = -9;
  cl::two_phase_flash(2, 350.0, 20.0, z.data(), x, y, beta, zl, zv, mode, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(beta, 1.0);
  EXPECT_NEAR(y[0], 0.95, 1e-15);
}

// ln z + ln phi(z) of a feed (any scale) on the root of lower Gibbs energy.
std::vector<double> feed_potential(double T, double P, const std::vector<double>& z) {
  const int nc = static_cast<int>(z.size());
  double sum = 0.0;
  for (double v : z) sum += v;
  std::vector<double> zn(z.size()), lnphi(z.size()), d(z.size() * z.size());
  for (size_t i = 0; i < z.size(); ++i) zn[i] = z[i] / sum;
  int32_t root = 0;
  double Z = 0.0;
  frame::eos_fugacity_lite(0, 0, 0, nc, T, P, zn.data(), root, Z, lnphi.data(), d.data());
  for (size_t i = 0; i < z.size(); ++i) lnphi[i] += std::log(zn[i]);
  return lnphi;
}

// At the split the two-phase flash converged to, one substitution step
// moves nothing, and its Gibbs energy change and tangent-plane distances
// agree with those formed from the fugacities of the phases; the stability
// substitution step gives the same distance for the vapour, and the
// trivial solution (the feed as its own trial) is its fixed point.
TEST_F(ClassicFlash, SubstitutionStepsHoldAtTheConvergedSplit) {
  for (const int model : {MODEL_NO_PR, MODEL_NO_PCSAFT}) {
    SCOPED_TRACE("model " + std::to_string(model));
    ASSERT_EQ(load_package(model, {methane(), n_butane()}), 1);
    set_option(-6, 1e-10);
    const double T = 280.0, P = 30.0;
    const std::vector<double> z = {0.3, 0.7};
    double x[2] = {}, y[2] = {}, beta = 0, zl = 0, zv = 0;
    int mode = 0, ierr = -9;
    cl::two_phase_flash(2, T, P, z.data(), x, y, beta, zl, zv, mode, ierr);
    ASSERT_EQ(ierr, 0);
    ASSERT_GT(beta, 0.05);
    ASSERT_LT(beta, 0.95);
    const std::vector<double> d = feed_potential(T, P, z);
    double lnk[2], lnk_next[2], change[2], xs[2], ys[2];
    for (int i = 0; i < 2; ++i) lnk[i] = std::log(y[i] / x[i]);
    double b = 0.5, sq = -1, mx = -1, tm_x = 0, tm_y = 0, dG = 0, zl2 = 0, zv2 = 0;
    cl::ClassicFlashState& st = flash::flash_work.classic;
    cl::two_phase_ss_step(st, 2, T, P, xs, ys, z.data(), lnk, lnk_next, b, change, sq, mx, d.data(), tm_x, tm_y, dG,
                          zl2, zv2, ierr);
    ASSERT_EQ(ierr, 0);
    EXPECT_LT(mx, 1e-6);
    EXPECT_LT(sq, 1e-12);
    EXPECT_NEAR(b, beta, 1e-8);
    // tm of each phase and dG from the phases' own potentials.
    const std::vector<double> mu_x = feed_potential(T, P, {xs[0], xs[1]});
    const std::vector<double> mu_y = feed_potential(T, P, {ys[0], ys[1]});
    double tx = 0.0, ty = 0.0;
    for (int i = 0; i < 2; ++i) {
      tx += xs[i] * (mu_x[at(i)] - d[at(i)]);
      ty += ys[i] * (mu_y[at(i)] - d[at(i)]);
      EXPECT_EQ(change[i], lnk_next[i] - lnk[i]);
    }
    // x and y of the Rachford-Rice solve sum to 1 within its tolerance, and
    // the routes below normalise them (or not) differently.
    EXPECT_NEAR(tm_x, tx, 1e-9);
    EXPECT_NEAR(tm_y, ty, 1e-9);
    EXPECT_LT(dG, -1e-6);
    EXPECT_NEAR(dG, (1.0 - b) * tx + b * ty, 1e-9);
    // The vapour as a trial of the stability test: tm = sum y (mu - d).
    double lnW[2] = {std::log(ys[0]), std::log(ys[1])}, W[2], lnW_next[2], c[2], S = 0, mc = 0, tm = 0;
    ASSERT_TRUE(cl::stability_ss_step(st, 2, T, P, z.data(), d.data(), lnW, W, lnW_next, c, S, mc, tm));
    EXPECT_NEAR(tm, tm_y, 1e-9);
    EXPECT_NEAR(W[0], ys[0], 1e-15);
    // The feed itself: no change, tm 0.
    const double zn[2] = {0.3, 0.7};
    double lnz[2] = {std::log(zn[0]), std::log(zn[1])};
    ASSERT_TRUE(cl::stability_ss_step(st, 2, T, P, zn, d.data(), lnz, W, lnW_next, c, S, mc, tm));
    EXPECT_LT(mc, 1e-12);
    EXPECT_NEAR(tm, 0.0, 1e-12);
    EXPECT_LT(S, 1e-24);
  }
}

TEST(ClassicTwoPhaseHelpers, NormaliseBySumAndSymmetricFactorOrSolve) {
  // Normalisation: a zero sum leaves the vector alone.
  struct Norm {
    std::vector<double> v, expect;
    double sum;
  };
  for (const Norm& c : {Norm{{1.0, 3.0}, {0.25, 0.75}, 4.0}, Norm{{0.0, 0.0}, {0.0, 0.0}, 0.0},
                        Norm{{-1.0, 1.0}, {-1.0, 1.0}, 0.0}, Norm{{2.0}, {1.0}, 2.0}}) {
    std::vector<double> v = c.v;
    double sum = -1.0;
    cl::normalise_by_sum(static_cast<int>(v.size()), v.data(), sum);
    EXPECT_EQ(sum, c.sum);
    EXPECT_EQ(v, c.expect);
  }
  // Factor once in an array of leading dimension 4, then solve twice: the
  // solutions satisfy A x = b with the original A, and the rows beyond n
  // are never touched. A symmetric indefinite matrix with non-zero leading
  // minors factorises too; a zero leading pivot is reported.
  struct Sym {
    const char* name;
    int n;
    std::vector<double> A;  // n x n, column-major
    bool factorises;
  };
  const std::vector<Sym> cases = {
      {"positive definite", 3, {6.0, 2.0, 1.0, 2.0, 5.0, 2.0, 1.0, 2.0, 4.0}, true},
      {"indefinite", 2, {1.0, 2.0, 2.0, 1.0}, true},
      {"zero pivot", 2, {0.0, 1.0, 1.0, 0.0}, false},
  };
  constexpr int ld = 4;
  constexpr double pad = -77.0;
  for (const Sym& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> A(ld * at(c.n), pad);
    for (int j = 0; j < c.n; ++j)
      for (int i = 0; i < c.n; ++i) A[at(i + ld * j)] = c.A[at(i + c.n * j)];
    std::vector<double> unused(at(c.n), 0.0);
    const int info = cl::symmetric_factor_or_solve_ld(ld, c.n, A.data(), unused.data(), 1);
    EXPECT_EQ(info == 0, c.factorises);
    for (int j = 0; j < c.n; ++j)
      for (int i = c.n; i < ld; ++i) EXPECT_EQ(A[at(i + ld * j)], pad);
    if (!c.factorises) continue;
    for (double shift : {0.0, 1.5}) {
      std::vector<double> b(at(c.n)), xsol;
      for (int i = 0; i < c.n; ++i) b[at(i)] = 1.0 + shift * i - 0.25 * i * i;
      xsol = b;
      EXPECT_EQ(cl::symmetric_factor_or_solve_ld(ld, c.n, A.data(), xsol.data(), 2), 0);
      for (int i = 0; i < c.n; ++i) {
        double r = 0.0;
        for (int j = 0; j < c.n; ++j) r += c.A[at(i + c.n * j)] * xsol[at(j)];
        EXPECT_NEAR(r, b[at(i)], 1e-13);
      }
    }
  }
}

// -------------------------------------------------------- phase amounts

TEST_F(ClassicFlash, PhaseAmountSolverAgreesWithTheMultiphaseMassBalance) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane(), n_hexane(), nitrogen()}), 1);
  for (const MassBalanceCase& c : mass_balance_cases()) {
    SCOPED_TRACE(c.name);
    const int nc = static_cast<int>(c.z.size()), np = static_cast<int>(c.start.size());
    // ln phi_ik = -ln K_ik: equal fugacities give x_ik = K_ik x_i1.
    std::vector<double> lnphi(cl::CMAX * cl::PMAX, 0.0), lnk;
    for (int k = 0; k < np; ++k)
      for (int i = 0; i < nc; ++i) {
        lnphi[at(cl::ix(i, k))] = -std::log(c.K[at(k)][at(i)]);
        lnk.push_back(std::log(c.K[at(k)][at(i)]));
      }
    std::vector<double> beta = c.start, x(cl::CMAX * cl::PMAX, 0.0);
    int ierr = -9;
    cl::phase_amount_solver(nc, np, c.z.data(), beta.data(), lnphi.data(), x.data(), 50, ierr);
    ASSERT_EQ(ierr, 0);
    std::vector<double> b2 = c.start, x2(at(nc) * 5), s(5);
    flash::FlashContext mass_balance(flash::flash_options);
    mass_balance.mass_balance_mode = 1;
    ASSERT_EQ(flash::multiphase_mass_balance(mass_balance, nc, np, c.z.data(), b2.data(), x2.data(), lnk.data(),
                                             s.data(), 1e-10, 1e-12),
              0);
    for (int k = 0; k < np; ++k) {
      EXPECT_NEAR(beta[at(k)], b2[at(k)], 1e-7) << "phase " << k;
      if (b2[at(k)] > 1e-6) {
        for (int i = 0; i < nc; ++i) EXPECT_NEAR(x[at(cl::ix(i, k))], x2[at(i + k * nc)], 1e-7);
      }
    }
    for (int i = 0; i < nc; ++i) {
      double sum = 0.0;
      for (int k = 0; k < np; ++k) sum += beta[at(k)] * x[at(cl::ix(i, k))];
      EXPECT_NEAR(sum, c.z[at(i)], 1e-12);
    }
  }
  // One iteration only: status 1.
  std::vector<double> lnphi(cl::CMAX * cl::PMAX, 0.0), beta = {0.5, 0.5}, x(cl::CMAX * cl::PMAX);
  for (int i = 0; i < 3; ++i) lnphi[at(cl::ix(i, 1))] = -std::log(kK[at(i)]);
  int ierr = -9;
  cl::phase_amount_solver(3, 2, kZ.data(), beta.data(), lnphi.data(), x.data(), 1, ierr);
  EXPECT_EQ(ierr, 1);
}

// The iteration limit is reported whenever the solver stops on it, also
// when the step of that last iteration was small enough to stop anyway:
// with the limit one below the number of iterations a solve takes from the
// start, and with a limit of 1 from the solution itself, the amounts and
// compositions are those of the converged solve and the status is 1.
TEST_F(ClassicFlash, PhaseAmountSolverReportsAStopAtTheIterationLimitWhateverTheStep) {
  for (const MassBalanceCase& c : mass_balance_cases()) {
    SCOPED_TRACE(c.name);
    const int nc = static_cast<int>(c.z.size()), np = static_cast<int>(c.start.size());
    std::vector<double> lnphi(cl::CMAX * cl::PMAX, 0.0);
    for (int k = 0; k < np; ++k)
      for (int i = 0; i < nc; ++i) lnphi[at(cl::ix(i, k))] = -std::log(c.K[at(k)][at(i)]);
    struct Solve {
      std::vector<double> beta, x;
      int ierr = -9;
    };
    auto solve = [&](const std::vector<double>& start, int maxit) {
      Solve r{start, std::vector<double>(cl::CMAX * cl::PMAX, 0.0)};
      cl::phase_amount_solver(nc, np, c.z.data(), r.beta.data(), lnphi.data(), r.x.data(), maxit, r.ierr);
      return r;
    };
    // The smallest limit the solve from the start ends within.
    int enough = 1;
    Solve converged = solve(c.start, enough);
    while (converged.ierr != 0 && enough < 50) converged = solve(c.start, ++enough);
    ASSERT_EQ(converged.ierr, 0);
    ASSERT_GE(enough, 2);  // the limit 1 reached at least once
    const Solve at_limit = solve(c.start, enough - 1);
    EXPECT_EQ(at_limit.ierr, 1);
    EXPECT_EQ(at_limit.beta, converged.beta);
    EXPECT_EQ(at_limit.x, converged.x);
    // From the solution: one iteration with a vanishing step.
    const Solve again = solve(converged.beta, 1);
    EXPECT_EQ(again.ierr, 1);
    const Solve free_again = solve(converged.beta, 2);
    EXPECT_EQ(free_again.ierr, 0);
    EXPECT_EQ(again.beta, free_again.beta);
    for (int k = 0; k < np; ++k) EXPECT_NEAR(again.beta[at(k)], converged.beta[at(k)], 1e-12);
  }
}

// The Newton direction of the phase amounts: at the solution of the amount
// problem it vanishes; away from it, it descends Q; and the ratios it
// returns are E_ik / S_i, so that sum_k beta_k E_ik / S_i = 1.
TEST_F(ClassicFlash, PhaseAmountNewtonStepVanishesAtTheSolutionAndDescendsElsewhere) {
  for (const MassBalanceCase& c : mass_balance_cases()) {
    SCOPED_TRACE(c.name);
    const int nc = static_cast<int>(c.z.size()), np = static_cast<int>(c.start.size());
    std::vector<double> lnphi(cl::CMAX * cl::PMAX, 0.0), E(cl::CMAX * cl::PMAX, 0.0);
    for (int k = 0; k < np; ++k)
      for (int i = 0; i < nc; ++i) lnphi[at(cl::ix(i, k))] = -std::log(c.K[at(k)][at(i)]);
    for (int i = 0; i < nc; ++i) {
      double m = 100.0;
      for (int k = 0; k < np; ++k) m = std::min(m, lnphi[at(cl::ix(i, k))]);
      for (int k = 0; k < np; ++k) E[at(cl::ix(i, k))] = std::exp(m - lnphi[at(cl::ix(i, k))]);
    }
    auto gradient = [&](const std::vector<double>& beta, int k) {
      double g = 1.0;
      for (int i = 0; i < nc; ++i) {
        double S = 0.0;
        for (int l = 0; l < np; ++l) S += beta[at(l)] * E[at(cl::ix(i, l))];
        g -= c.z[at(i)] * E[at(cl::ix(i, k))] / S;
      }
      return g;
    };
    // Away from the solution: a descent direction of Q.
    std::vector<double> step(5, 9.0), ratio(cl::CMAX * cl::PMAX, 0.0);
    double norm2 = -1.0;
    ASSERT_EQ(cl::phase_amount_newton_step(nc, np, c.start.data(), c.z.data(), E.data(), step.data(), norm2,
                                           ratio.data()),
              0);
    double slope = 0.0, len2 = 0.0;
    for (int k = 0; k < np; ++k) {
      slope += gradient(c.start, k) * step[at(k)];
      len2 += step[at(k)] * step[at(k)];
    }
    EXPECT_NEAR(norm2, len2, 1e-14 * std::max(1.0, len2));
    if (len2 > 1e-20) {
      EXPECT_LT(slope, 0.0);
    }
    for (int i = 0; i < nc; ++i) {
      double s = 0.0;
      for (int k = 0; k < np; ++k) s += c.start[at(k)] * ratio[at(cl::ix(i, k))];
      EXPECT_NEAR(s, 1.0, 1e-14);
    }
    // At the solution the step vanishes.
    std::vector<double> beta = c.start, x(cl::CMAX * cl::PMAX, 0.0);
    int ierr = -9;
    cl::phase_amount_solver(nc, np, c.z.data(), beta.data(), lnphi.data(), x.data(), 50, ierr);
    ASSERT_EQ(ierr, 0);
    ASSERT_EQ(cl::phase_amount_newton_step(nc, np, beta.data(), c.z.data(), E.data(), step.data(), norm2,
                                           ratio.data()),
              0);
    EXPECT_LT(norm2, 1e-12);
  }
}

// ---------------------------------------------------------------- minimiser

// f = 1/2 (x - c)^T A (x - c) over three variables, all active; counts calls.
int quad_hessian_calls = 0, quad_gradient_calls = 0;
bool quad_never_lower = false;
const double quad_A[9] = {4.0, 1.0, 0.5, 1.0, 3.0, 0.2, 0.5, 0.2, 2.0};
const double quad_c[3] = {0.3, -0.2, 0.1};

void quadratic(flash::FlashContext& ctx, int& n, int mode, double& f, double* g, double* H, double* x) {
  (mode == cl::OBJ_HESSIAN ? quad_hessian_calls : quad_gradient_calls)++;
  cl::ClassicFlashState& s = ctx.work.classic;
  if (mode == cl::OBJ_HESSIAN) {
    s.n_active = n;
    for (int i = 0; i < n; ++i) s.active_list[i] = i + 1;
  }
  double d[3];
  for (int i = 0; i < 3; ++i) d[i] = x[i] - quad_c[i];
  f = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) f += 0.5 * d[i] * quad_A[i + 3 * j] * d[j];
  // An objective that rises along every direction away from its base.
  if (quad_never_lower && mode == cl::OBJ_GRADIENT) f = 1e3 + quad_gradient_calls;
  for (int i = 0; i < 3; ++i) {
    g[i] = 0.0;
    for (int j = 0; j < 3; ++j) g[i] += quad_A[i + 3 * j] * d[j];
  }
  if (mode == cl::OBJ_HESSIAN)
    for (int e = 0; e < 9; ++e) H[e] = quad_A[e];
}

TEST_F(ClassicFlash, MinimiserSolvesAQuadraticInOneIterationAndHonoursItsLimits) {
  double x[3] = {0.0, 0.0, 0.0}, g[3], H[9], work[15], f = 0.0, step = 10.0;
  int ierr = -9;
  flash::FlashContext ctx(flash::flash_options, 300.0, 1.0);
  quad_hessian_calls = quad_gradient_calls = 0;
  quad_never_lower = false;
  cl::newton_minimiser(ctx, 3, 10, step, 1e-20, f, x, g, H, work, quadratic, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(quad_hessian_calls, 1);
  EXPECT_EQ(quad_gradient_calls, 1);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], quad_c[i], 1e-14);
  EXPECT_LT(f, 1e-28);
  // A start at the minimum returns after one evaluation with x unchanged.
  quad_hessian_calls = quad_gradient_calls = 0;
  step = 10.0;
  cl::newton_minimiser(ctx, 3, 10, step, 1e-20, f, x, g, H, work, quadratic, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(quad_hessian_calls, 1);
  EXPECT_EQ(quad_gradient_calls, 0);
  // A step bound below the Newton step: the first trial stays within it.
  double y[3] = {0.0, 0.0, 0.0};
  step = 0.01;
  quad_hessian_calls = quad_gradient_calls = 0;
  cl::newton_minimiser(ctx, 3, 50, step, 1e-20, f, y, g, H, work, quadratic, ierr);
  EXPECT_EQ(ierr, 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(y[i], quad_c[i], 1e-12);
  EXPECT_GT(quad_hessian_calls, 1);
  // Never a decrease: at most eleven trials per line search, and the
  // iteration limit ends the run with -1.
  double z[3] = {0.0, 0.0, 0.0};
  quad_never_lower = true;
  quad_hessian_calls = quad_gradient_calls = 0;
  step = 10.0;
  cl::newton_minimiser(ctx, 3, 4, step, 1e-20, f, z, g, H, work, quadratic, ierr);
  quad_never_lower = false;
  EXPECT_EQ(ierr, -1);
  EXPECT_EQ(quad_hessian_calls, 4);
  EXPECT_LE(quad_gradient_calls, 4 * 11);
  EXPECT_GT(step, 0.0);  // step returns gg / tol
}

TEST_F(ClassicFlash, ModifiedCholeskyIsExactOnAPositiveDefiniteMatrixAndBoundsAnIndefiniteOne) {
  double H[9];
  double E[3];
  for (int e = 0; e < 9; ++e) H[e] = quad_A[e];
  for (int j = 0; j < 3; ++j) E[j] = 0.0;
  int nmod = -1;
  cl::classic_modified_cholesky(3, 3, nmod, 2.0, 1e-7, H, E);
  EXPECT_EQ(nmod, 0);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(E[j], 0.0);
  // L L^T reproduces the matrix.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j <= i; ++j) {
      double s = 0.0;
      for (int k = 0; k <= j; ++k) s += H[i + 3 * k] * H[j + 3 * k];
      EXPECT_NEAR(s, quad_A[i + 3 * j], 1e-14);
    }
  // An indefinite matrix: L L^T = H + diag(E) with E >= 0 and every pivot >= 1e-7.
  const double B[9] = {1.0, 2.0, 0.0, 2.0, 1.0, 0.0, 0.0, 0.0, -3.0};
  for (int e = 0; e < 9; ++e) H[e] = B[e];
  for (int j = 0; j < 3; ++j) E[j] = 0.0;
  cl::classic_modified_cholesky(3, 3, nmod, std::sqrt(3.0), 1e-7, H, E);
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(E[i], 0.0);
    EXPECT_GE(H[i + 3 * i], 1e-7);
    for (int j = 0; j <= i; ++j) {
      double s = 0.0;
      for (int k = 0; k <= j; ++k) s += H[i + 3 * k] * H[j + 3 * k];
      EXPECT_NEAR(s, B[i + 3 * j] + (i == j ? E[i] : 0.0), 1e-12);
    }
  }
}

// -------------------------------------------------------------- objectives

// Loads methane + n-butane + n-hexane (PR) and puts the feed into the state
// as the start-up of the flash does.
void state_with_feed(double T, double P, const std::vector<double>& z) {
  flash::FlashContext ctx(flash::flash_options, T, P);
  cl::ClassicFlashState& s = ctx.work.classic;
  const int nc = static_cast<int>(z.size());
  s.nc = nc;
  // The options and component kinds, as an entry takes them.
  cl::classic_take_settings(s, ctx.options.ispecialcomps, ctx.options.tolerance, ctx.stability.component_kinds,
                            ctx.stability.capacity);
  double lnphi[cl::CMAX], Z = 0.0;
  ASSERT_NE(cl::classic_phase_lnphi(s, nc, 1, 0, T, P, Z, z.data(), lnphi, nullptr), 0);
  s.feed_gibbs = 0.0;
  for (int i = 0; i < nc; ++i) {
    s.feed[i] = z[at(i)];
    s.feed_potential[i] = std::log(z[at(i)]) + lnphi[i];
    s.lnphi_work[i] = lnphi[i];
    s.feed_gibbs += z[at(i)] * s.feed_potential[i];
  }
}

TEST_F(ClassicFlash, TangentPlaneObjectiveAgainstCentralDifferences) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane(), n_hexane()}), 1);
  flash::FlashContext ctx(flash::flash_options, 330.0, 40.0);
  cl::ClassicFlashState& s = ctx.work.classic;
  const std::vector<double> z = {0.4, 0.3, 0.3};
  for (const std::vector<double>& W : {std::vector<double>{0.9, 0.08, 0.02}, std::vector<double>{0.1, 0.3, 0.7},
                                       std::vector<double>{0.35, 0.3, 0.2}}) {
    state_with_feed(330.0, 40.0, z);
    int n = 3;
    double x[3], g[3], H[9], f = 0.0;
    for (int i = 0; i < 3; ++i) {
      x[i] = 2.0 * std::sqrt(W[at(i)]);
      s.active_flags[i] = -1;
    }
    cl::classic_tm_objective(ctx, n, cl::OBJ_HESSIAN, f, g, H, x);
    ASSERT_EQ(s.n_active, 3);
    for (int j = 0; j < 3; ++j) {
      const double h = 1e-5 * x[j];
      double xp[3] = {x[0], x[1], x[2]}, xm[3] = {x[0], x[1], x[2]}, fp = 0, fm = 0, gp[3], gm[3];
      xp[j] += h;
      xm[j] -= h;
      cl::classic_tm_objective(ctx, n, cl::OBJ_GRADIENT, fp, gp, H + 9, xp);
      cl::classic_tm_objective(ctx, n, cl::OBJ_GRADIENT, fm, gm, H + 9, xm);
      EXPECT_NEAR((fp - fm) / (2 * h), g[j], 1e-7 * (1.0 + std::fabs(g[j])));
      for (int i = 0; i < 3; ++i) {
        // g_i = (a_i/2)(ln W_i + ln phi_i - d_i): H carries the symmetric
        // part plus the identity; the gradient term (1/2) g_i on the
        // diagonal is left out of the modified Hessian.
        const double fd = (gp[i] - gm[i]) / (2 * h);
        const double expect = H[i + 3 * j] + (i == j ? 0.5 * (2.0 * g[i] / x[i]) : 0.0);
        EXPECT_NEAR(fd, expect, 1e-5 * (1.0 + std::fabs(expect))) << i << "," << j;
      }
    }
  }
}

// A salt that is inactive in the tangent-plane search follows successive
// substitution on its own amount. Its ln phi grows with ln W at low amounts,
// so the amount must still settle where its potential ln W + ln phi meets
// the reference d, from a trace and from an excess alike, rather than swing
// between a trace and amounts of 1e50.
TEST_F(ClassicFlash, InactiveSaltSettlesAtItsReferencePotential) {
  ASSERT_EQ(load_ecpa_water_methane_nacl(), 1);
  flash::FlashContext ctx(flash::flash_options, 298.15, 50.0);
  cl::ClassicFlashState& s = ctx.work.classic;
  for (double salt : {1e-26, 1e-8, 0.5}) {
    SCOPED_TRACE(salt);
    state_with_feed(298.15, 50.0, {0.85, 0.1, 0.05});
    const double W[3] = {0.95, 0.001, salt};
    int n = 3;
    double x[3], g[3], H[9], f = 0.0;
    for (int i = 0; i < 3; ++i) {
      x[i] = 2.0 * std::sqrt(W[i]);
      s.active_flags[i] = i < 2 ? -1 : 0;
    }
    for (int it = 0; it < 30; ++it) cl::classic_tm_objective(ctx, n, cl::OBJ_VALUE, f, g, H, x);
    ASSERT_TRUE(std::isfinite(f));
    EXPECT_EQ(x[0], 2.0 * std::sqrt(W[0]));  // active amounts stay where they are
    const double Ws = 0.25 * x[2] * x[2];
    EXPECT_LT(Ws, 1.0);
    EXPECT_NEAR(std::log(Ws) + s.lnphi_work[2], s.feed_potential[2], 1e-8);
  }
}

// The Gibbs objective in its variables: the gradient at position p is the
// derivative along the variable the minimiser moves for p (active_list(p)
// into x), and the Hessian the derivative of that gradient.
TEST_F(ClassicFlash, GibbsObjectiveAgainstCentralDifferencesInTheMinimisersVariables) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane(), n_hexane()}), 1);
  flash::FlashContext ctx(flash::flash_options, 330.0, 40.0);
  cl::ClassicFlashState& s = ctx.work.classic;
  const std::vector<double> z = {0.4, 0.3, 0.3};
  struct Split {
    int np;
    std::vector<double> v;  // shares, 3 x np, column per phase
  };
  for (const Split& sp : {Split{2, {0.7, 0.3, 0.2, 0.3, 0.7, 0.8}},
                          Split{2, {0.2, 0.6, 0.9, 0.8, 0.4, 0.1}},
                          Split{3, {0.5, 0.2, 0.1, 0.3, 0.5, 0.2, 0.2, 0.3, 0.7}}}) {
    SCOPED_TRACE("np " + std::to_string(sp.np));
    state_with_feed(330.0, 40.0, z);
    s.n_phases = sp.np;
    s.classic_tolerance = 0.0;
    for (int k = 0; k < sp.np; ++k) {
      double b = 0.0;
      for (int i = 0; i < 3; ++i) {
        s.best_distribution[cl::ix(i, k)] = sp.v[at(i + 3 * k)];
        b += z[at(i)] * sp.v[at(i + 3 * k)];
      }
      s.phase_amount[k] = b;
    }
    s.best_gibbs = 1e300;
    const int n0 = 3 * (sp.np - 1);
    int n = n0;
    double x[cl::VMAX] = {}, g[cl::VMAX], H[cl::VMAX * cl::VMAX / 4], f = 0.0;
    cl::classic_gibbs_objective(ctx, n, cl::OBJ_HESSIAN, f, g, H, x);
    ASSERT_EQ(s.n_phases, sp.np);  // no merge of these phases
    const int m = s.n_active;
    ASSERT_EQ(m, n0);
    std::vector<double> Hm(H, H + n0 * n0);
    // A call at the same point leaves every variable where it was: x stays
    // in the minimiser's order between calls (some components here have
    // their reference phase before the last, where the two orders differ).
    {
      double xs[cl::VMAX], gs[cl::VMAX], Hs[cl::VMAX], fs = 0.0;
      std::copy(x, x + 3 * sp.np, xs);
      int n1 = n0;
      cl::classic_gibbs_objective(ctx, n1, cl::OBJ_GRADIENT, fs, gs, Hs, xs);
      for (int e = 0; e < n0; ++e) EXPECT_NEAR(xs[e], x[e], 1e-15) << "variable " << e;
      EXPECT_NEAR(fs, f, 1e-13);
      for (int p = 0; p < m; ++p) EXPECT_NEAR(gs[p], g[p], 1e-12);
    }
    for (int p = 0; p < m; ++p) {
      const int var = s.active_list[p] - 1;
      const double h = 1e-6;
      double xp[cl::VMAX], xm[cl::VMAX], gp[cl::VMAX], gm[cl::VMAX], fp = 0, fm = 0, Hs[cl::VMAX];
      std::copy(x, x + 3 * sp.np, xp);
      std::copy(x, x + 3 * sp.np, xm);
      xp[var] += h;
      xm[var] -= h;
      int n1 = n0, n2 = n0;
      cl::classic_gibbs_objective(ctx, n1, cl::OBJ_GRADIENT, fp, gp, Hs, xp);
      cl::classic_gibbs_objective(ctx, n2, cl::OBJ_GRADIENT, fm, gm, Hs, xm);
      EXPECT_NEAR((fp - fm) / (2 * h), g[p], 1e-7 * (1.0 + std::fabs(g[p]))) << "p " << p;
      for (int q = 0; q < m; ++q) {
        const double fd = (gp[q] - gm[q]) / (2 * h);
        EXPECT_NEAR(fd, Hm[at(q + p * n0)], 1e-5 * (1.0 + std::fabs(fd))) << q << "," << p;
      }
    }
    // A Newton step of the minimiser lowers G: the steps land on the
    // variables they were computed for.
    s.best_gibbs = 1e300;
    for (int k = 0; k < sp.np; ++k) {
      double b = 0.0;
      for (int i = 0; i < 3; ++i) b += z[at(i)] * sp.v[at(i + 3 * k)];
      s.phase_amount[k] = b;
    }
    double work[5 * cl::VMAX], Hw[cl::VMAX * cl::VMAX / 4], step = 0.2, G = 0.0;
    double xv[cl::VMAX] = {};
    int ierr = -9;
    cl::newton_minimiser(ctx, n0, 40, step, 1e-14, G, xv, g, Hw, work, cl::classic_gibbs_objective, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_LT(s.best_gibbs, f);
    // At the minimum the chemical potentials of every component are equal
    // across the phases that remain.
    const int np = s.n_phases;
    std::vector<double> mu(3 * at(np));
    for (int k = 0; k < np; ++k) {
      double nk[3], lnphi[3], Z = 0.0, b = 0.0;
      for (int i = 0; i < 3; ++i) {
        nk[i] = s.best_distribution[cl::ix(i, k)] * z[at(i)];
        b += nk[i];
      }
      ASSERT_NE(cl::classic_phase_lnphi(s, 3, 1, 0, 330.0, 40.0, Z, nk, lnphi, nullptr), 0);
      for (int i = 0; i < 3; ++i) mu[at(i + 3 * k)] = std::log(nk[i] / b) + lnphi[i];
    }
    for (int k = 1; k < np; ++k)
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(mu[at(i + 3 * k)], mu[at(i)], 1e-5);
  }
}

// --------------------------------------------------------------- GDEM

TEST_F(ClassicFlash, ExtrapolationIsRefusedWhenItsDenominatorVanishes) {
  const double d1[4] = {1.0, 0.0, 0.5, 0.0}, d2[4] = {0.0, 1.0, 0.0, 0.5};
  double d3[4], delta[4] = {7, 7, 7, 7};
  // d3 = (d1 + d2) / 2: the coefficients add up to -1.
  for (int e = 0; e < 4; ++e) d3[e] = 0.5 * (d1[e] + d2[e]);
  EXPECT_FALSE(cl::gdem_extrapolation(4, d1, d2, d3, delta));
  // A geometric sequence of changes: the extrapolation is the remaining sum,
  // capped at 0.5 per entry.
  const double r = 0.5, u[4] = {0.1, -0.05, 0.02, 0.01}, v[4] = {0.03, 0.02, -0.01, 0.0};
  double a1[4], a2[4], a3[4];
  for (int e = 0; e < 4; ++e) {
    a1[e] = u[e] + v[e];
    a2[e] = r * u[e] + 0.1 * v[e];
    a3[e] = r * r * u[e] + 0.01 * v[e];
  }
  ASSERT_TRUE(cl::gdem_extrapolation(4, a1, a2, a3, delta));
  for (double dlt : delta) {
    EXPECT_TRUE(std::isfinite(dlt));
    EXPECT_LE(std::fabs(dlt), 0.5);
  }
  double dot = 0.0;
  for (int e = 0; e < 4; ++e) dot += delta[e] * a3[e];
  EXPECT_GE(dot, 0.0);
  // Vanishing last change.
  const double zero[4] = {};
  EXPECT_FALSE(cl::gdem_extrapolation(4, a1, a2, zero, delta));
}

// ------------------------------------------------------------- mended faults

TEST_F(ClassicFlash, EmptyFeedReturnsAFailureStatusNotTheCallersOld) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  for (const std::vector<double>& z : {std::vector<double>{0.0, 0.0}, std::vector<double>{4e-11, 5e-11}}) {
    int32_t nfas = 3, iretc = 0, type[5] = {};
    double beta[5] = {}, zf[5] = {}, x[10] = {};
    fixed_structure_flash(2, 300.0, 50.0, z.data(), nfas, beta, type, zf, x, iretc);
    EXPECT_LT(iretc, 0);
  }
  // A sum of exactly 1e-10 is flashed.
  const std::vector<double> z = {0.5e-10, 0.5e-10};
  int32_t nfas = 0, iretc = -7, type[5] = {};
  double beta[5] = {}, zf[5] = {}, x[10] = {};
  fixed_structure_flash(2, 300.0, 50.0, z.data(), nfas, beta, type, zf, x, iretc);
  EXPECT_EQ(iretc, 0);
  EXPECT_EQ(nfas, 2);
  EXPECT_NEAR(beta[0] + beta[1], 1e-10, 1e-22);
}

// A component of special kind 1 is kept out of the pure-component trials,
// even where its pure liquid would be the most unstable trial.
TEST_F(ClassicFlash, SpecialKindOneNeverFormsAPureComponentTrial) {
  ASSERT_EQ(load_package(MODEL_NO_CPA, {water(), n_hexane()}, {{1, 2, 0.0355}}), 1);
  const std::vector<double> z = {0.5, 0.5};
  auto screened = [&](int& kept) {
    state_with_feed(300.0, 1.0, z);
    flash::FlashContext ctx(flash::flash_options, 300.0, 1.0);
    cl::ClassicFlashState& s = ctx.work.classic;
    s.n_phases = 1;
    for (int i = 0; i < 2; ++i) s.composition[cl::ix(i, 0)] = z[at(i)];
    s.phase_z[0] = 0.01;
    bool screen = true;
    int mask[2] = {-1, -1}, ierr = -9;
    double trial[2] = {}, tm = 0.0;
    cl::classic_trial_phases(ctx, screen, 2, mask, s.composition, trial, tm, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_FALSE(screen);
    kept = tm == -1.0 ? (trial[0] == 1.0 ? 0 : (trial[1] == 1.0 ? 1 : -1)) : -1;
    return tm;
  };
  int kept = -2;
  screened(kept);
  ASSERT_GE(kept, 0);  // without the kind, a pure liquid is the trial
  set_option(-18, 1, kept + 1);
  int again = -2;
  screened(again);
  EXPECT_NE(again, kept);
  // The flash still finds the two liquids.
  const FlashOutcome r = classic_flash(300.0, 1.0, z);
  EXPECT_EQ(r.iretc, 0);
  EXPECT_EQ(r.nfas, 2);
}

// An empty phase has no composition: the second-order finish refuses it.
TEST_F(ClassicFlash, SecondOrderFinishRefusesAnEmptyPhase) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  const double z[2] = {0.5, 0.5};
  for (double V : {0.0, 1.0}) {
    double l[2] = {(1 - V) * 0.5, (1 - V) * 0.5}, v[2] = {V * 0.5, V * 0.5}, zl = 0, zv = 0;
    int ierr = -9;
    cl::two_phase_second_order(flash::flash_work.classic, 2, 300.0, 50.0, l, v, z, zl, zv, ierr);
    EXPECT_EQ(ierr, -1);
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(std::isfinite(l[i]));
      EXPECT_TRUE(std::isfinite(v[i]));
    }
  }
}

// A model whose every new evaluation is worse than the last: the stability
// test's trust-region stage rejects every trial and must still end.
int worsening_calls = 0;
void worsening_model(int jobtype, int, int nc, double, double, const double*, int32_t& retroot, double& Z,
                     double* lnphi, double* dlnphidn) {
  ++worsening_calls;
  retroot = 2;
  Z = 0.05;
  for (int i = 0; i < nc; ++i) lnphi[i] = 1e-3 * worsening_calls * (i + 1);
  if (jobtype >= 3)
    for (int e = 0; e < nc * nc; ++e) dlnphidn[e] = 0.0;
}

TEST_F(ClassicFlash, StabilityTestEndsAfterARunOfRejectedSteps) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  frame::test_fugacity_model = worsening_model;
  worsening_calls = 0;
  const double z[2] = {0.5, 0.5}, d[2] = {std::log(0.5), std::log(0.5)};
  double W[2] = {0.3, 0.7}, tm = 0.0;
  int status = -9, unstable = -9, ierr = 0;
  cl::two_phase_stability_test(flash::flash_work.classic, 2, 1, status, unstable, 300.0, 50.0, W, z, d, tm, ierr);
  EXPECT_LT(ierr, 0);
  // The substitution stage, one Hessian and a bounded run of rejected trials.
  EXPECT_LT(worsening_calls, 100) << worsening_calls;
}

// A phase without a root ends the flash with a failure, never with numbers
// computed from a failed evaluation.
TEST_F(ClassicFlash, EvaluationFailureEndsTheFlash) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane(), n_hexane()}), 1);
  for (int good : {0, 1, 5, 20, 60}) {
    SCOPED_TRACE("good calls " + std::to_string(good));
    install_failing_model(kK, good);
    const FlashOutcome r = classic_flash(300.0, 10.0, kZ);
    if (good < 5) {
      EXPECT_LT(r.iretc, 0);
    }
    // Whatever ran before the failure: a success is the true split.
    if (r.iretc == 0) {
      ASSERT_EQ(r.nfas, 2);
      EXPECT_NEAR(r.beta[0], kBetaV, 1e-8);
    }
    double x[3] = {}, y[3] = {}, beta = 0, zl = 0, zv = 0;
    int mode = 0, ierr = 0;
    install_failing_model(kK, good);
    cl::two_phase_flash(3, 300.0, 10.0, kZ.data(), x, y, beta, zl, zv, mode, ierr);
    if (good < 5) {
      EXPECT_LT(ierr, 0);
    }
  }
}

// ------------------------------------------------------------- the driver

TEST_F(ClassicFlash, ConstantKAndMargulesSplitsAndTheirScale) {
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane(), n_hexane()}), 1);
  install_constant_k_model(kK);
  for (double scale : {1.0, 2.0, 7.5}) {
    std::vector<double> z = kZ;
    for (double& v : z) v *= scale;
    expect_rachford_rice_split(classic_flash(300.0, 10.0, z), scale, 1e-8, 1e-8, 1e-13);
  }
  remove_fake_model();
  ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1);
  struct Case {
    double A, x1;
  };
  for (const Case c : {Case{2.5, 0.1447941083}, Case{3.0, 0.0707201817}}) {
    install_margules_model(c.A);
    for (double z1 : {0.3, 0.5, 0.8}) {
      SCOPED_TRACE("A " + std::to_string(c.A) + " z1 " + std::to_string(z1));
      const FlashOutcome r = classic_flash(300.0, 10.0, {z1, 1.0 - z1});
      ASSERT_EQ(r.iretc, 0);
      ASSERT_EQ(r.nfas, 2);
      const double lo = std::min(r.x_of(0, 0), r.x_of(0, 1)), hi = std::max(r.x_of(0, 0), r.x_of(0, 1));
      EXPECT_NEAR(lo, c.x1, 1e-7);
      EXPECT_NEAR(hi, 1.0 - c.x1, 1e-7);
      const double b_hi = r.x_of(0, 0) > r.x_of(0, 1) ? r.beta[0] : r.beta[1];
      EXPECT_NEAR(b_hi, (z1 - c.x1) / (1.0 - 2.0 * c.x1), 1e-6);
    }
  }
  install_margules_model(1.9);
  const FlashOutcome one = classic_flash(300.0, 10.0, {0.5, 0.5});
  ASSERT_EQ(one.iretc, 0);
  EXPECT_EQ(one.nfas, 1);
  EXPECT_NEAR(one.beta[0], 1.0, 1e-15);
}

}  // namespace
}  // namespace valdrin::testing
