// Factor-and-solve kernels, the trust-region step, inverse iteration and the
// eigenvalue routine at orders 5, 10, 30 and 60. Every iteration restores
// the input matrix (a copy of n^2 doubles) before factorising it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "numerics/cholesky.hpp"
#include "numerics/crout.hpp"
#include "numerics/dense_factor.hpp"
#include "numerics/eigenvalues.hpp"
#include "numerics/inverse_iteration.hpp"
#include "numerics/lu_factor.hpp"
#include "numerics/symmetric_factor_ld.hpp"
#include "numerics/triangular_solve.hpp"
#include "numerics/trust_region.hpp"

namespace {

using namespace valdrin::numerics;

// Test data for one order n, stored column-major. The generator seed is fixed and a is drawn
// before b, so two benchmarks at the same order work on identical numbers and their times can be
// compared.
struct Problem {
  int n;
  std::vector<double> a;    // general, well conditioned
  std::vector<double> spd;  // symmetric positive definite
  std::vector<double> ind;  // symmetric indefinite
  std::vector<double> b;
  explicit Problem(int order) : n(order) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(-1, 1);
    a.resize(n * n);
    for (double& x : a) x = u(rng);
    // Entries lie in [-1, 1), so adding n leaves a diagonal of at least n - 1 against at most n -
    // 1 for the rest of the row: at n = 5, at least 4 against four entries of size up to 1. It
    // must precede the product below, which is built from this matrix.
    for (int i = 0; i < n; ++i) a[i + i * n] += n;
    spd.assign(n * n, 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double s = 0;
        // Dot product of columns i and j, so spd is the transpose of a times a: symmetric, and
        // positive definite as long as a is nonsingular.
        for (int k = 0; k < n; ++k) s += a[k + i * n] * a[k + j * n];
        spd[i + j * n] = s;
      }
    ind = spd;
    for (int i = 0; i < n; ++i) ind[i + i * n] -= 1.5 * n * n;
    b.resize(n);
    for (double& x : b) x = u(rng);
  }
};

void BM_lu_factor_solve(benchmark::State& state) {
  const Problem p(static_cast<int>(state.range(0)));
  // Sized once here, so the assignments in the loop copy values without allocating.
  std::vector<double> a(p.a), x(p.b);
  std::vector<int> piv(p.n);
  int info = 0;
  for (auto _ : state) {
    a = p.a;
    // The solve works in place: x enters as the right-hand side and leaves as the solution, so it
    // has to be refilled as well as the matrix.
    x = p.b;
    lu_factor(p.n, col_major(a.data(), p.n), IVec(piv.data()), info);
    lu_solve(p.n, col_major(a.data(), p.n), Vec(x.data()), CIVec(piv.data()));
    benchmark::DoNotOptimize(x.data());
  }
}

// Nothing is restored in this loop. The factor goes to the separate l and p is const, so the n^2
// copy that is part of the LU timing is absent here.
void BM_cholesky_factor_solve(benchmark::State& state) {
  const Problem p(static_cast<int>(state.range(0)));
  std::vector<double> l(p.spd.size()), x(p.b);
  double shift = 0;
  int info = 0;
  for (auto _ : state) {
    cholesky_factor(p.n, col_major(p.spd.data(), p.n), col_major(l.data(), p.n), 1, shift, info);
    cholesky_solve(p.n, col_major(l.data(), p.n), CVec(p.b.data()), Vec(x.data()));
    benchmark::DoNotOptimize(x.data());
  }
}

// Solves through the same cholesky_solve call as the plain Cholesky benchmark, so a difference
// between the two times comes from the factor step and its matrix.
void BM_modified_cholesky_solve(benchmark::State& state) {
  const Problem p(static_cast<int>(state.range(0)));
  std::vector<double> l(p.ind.size()), e(p.n), x(p.b);
  double emax = 0;
  for (auto _ : state) {
    modified_cholesky(p.n, col_major(p.ind.data(), p.n), col_major(l.data(), p.n), Vec(e.data()), 1e-8, emax);
    cholesky_solve(p.n, col_major(l.data(), p.n), CVec(p.b.data()), Vec(x.data()));
    benchmark::DoNotOptimize(x.data());
  }
}

// One call factorises and solves in place. Matrix and right-hand side match those of the variant
// below, which makes the two directly comparable.
void BM_symmetric_factor_solve(benchmark::State& state) {
  const Problem p(static_cast<int>(state.range(0)));
  std::vector<double> a(p.spd), x(p.b);
  for (auto _ : state) {
    a = p.spd;
    x = p.b;
    symmetric_factor_solve(p.n, col_major(a.data(), p.n), Vec(x.data()), 0);
    benchmark::DoNotOptimize(x.data());
  }
}

// The L D L^T factorisation with a leading dimension (as the collocation
// solver uses it), factor and solve together.
void BM_symmetric_factor_solve_ld(benchmark::State& state) {
  const Problem p(static_cast<int>(state.range(0)));
  std::vector<double> a(p.spd), x(p.b);
  for (auto _ : state) {
    a = p.spd;
    x = p.b;
    // Order and leading dimension are both n, so the columns are contiguous here.
    symmetric_factor_solve_ld(p.n, p.n, a.data(), x.data(), 0);
    benchmark::DoNotOptimize(x.data());
  }
}

// Uses the same a and b as the LU benchmark. The pivots written by crout_factor are read by
// crout_solve, so the two calls must stay in this order on the same arrays.
void BM_crout_factor_solve(benchmark::State& state) {
  const Problem p(static_cast<int>(state.range(0)));
  std::vector<double> a(p.a), x(p.b);
  std::vector<int> piv(p.n);
  for (auto _ : state) {
    a = p.a;
    x = p.b;
    crout_factor(p.n, IVec(piv.data()), col_major(a.data(), p.n));
    crout_solve(p.n, CIVec(piv.data()), col_major(a.data(), p.n), Vec(x.data()));
    benchmark::DoNotOptimize(x.data());
  }
}

void BM_trust_region_step(benchmark::State& state) {
  // Indefinite H: the subproblem solve the stability minimiser makes.
  const Problem p(static_cast<int>(state.range(0)));
  std::vector<double> h(p.ind), l(p.ind.size()), d(p.n);
  const double delta = 0.5;
  int iters = 0;
  for (auto _ : state) {
    double lo, hi, m, dnorm;
    int info, iter, refactor = -1;
    // Bounds, starting multiplier and the refactor flag are set afresh in each pass. Carrying them
    // over would let a pass start from the previous answer and shorten the search being timed.
    multiplier_bounds(p.n, col_major(h.data(), p.n), CVec(p.b.data()), delta, lo, hi);
    double lambda = safeguard_multiplier(lo, hi, 0.01);
    trust_region_step(p.n, col_major(h.data(), p.n), col_major(l.data(), p.n), CVec(p.b.data()), delta, 50, 0.01,
                      1e-5, refactor, lo, hi, lambda, Vec(d.data()), m, dnorm, info, iter);
    // iter lives inside the loop, so its value is saved here. The counter therefore shows the last
    // pass, not a sum or an average.
    iters = iter;
    benchmark::DoNotOptimize(d.data());
  }
  state.counters["iterations"] = iters;
}

void BM_inverse_iteration(benchmark::State& state) {
  const Problem p(static_cast<int>(state.range(0)));
  std::vector<double> a(p.spd), v(p.b);
  std::vector<int> piv(p.n);
  for (auto _ : state) {
    a = p.spd;
    // The start vector and lambda are reset together; otherwise a later pass would begin from
    // whatever the previous one left in them.
    v = p.b;
    double lambda = 0;
    int info = 0;
    inverse_iteration(p.n, col_major(a.data(), p.n), lambda, Vec(v.data()), IVec(piv.data()), 0, 100, 1e-5, info);
    benchmark::DoNotOptimize(lambda);
  }
}

void BM_eigen_real_general(benchmark::State& state) {
  const Problem p(static_cast<int>(state.range(0)));
  const int n = p.n;
  const int flag = static_cast<int>(state.range(1));
  // A negative flag gets a square array, any other a three times taller one: at n = 5, flag -1
  // gives 5 rows and 25 doubles, flag 1 gives 15 rows and 75.
  const int rows = flag < 0 ? n : 3 * n;
  std::vector<double> s(static_cast<std::size_t>(rows) * n);
  for (auto _ : state) {
    // Copied element by element because the leading dimensions can differ: with n = 5 and 15 rows,
    // column 1 starts at s[15] but at p.a[5]. Rows from n on are not reset between passes.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) s[i + j * rows] = p.a[i + j * n];
    eigen_real_general(n, col_major(s.data(), rows), &flag);
    benchmark::DoNotOptimize(s.data());
  }
}

// Begins with an arrow because it continues the benchmark pointer that BENCHMARK declares; the
// semicolon comes from the line of use.
#define ORDERS ->Arg(5)->Arg(10)->Arg(30)->Arg(60)
BENCHMARK(BM_lu_factor_solve) ORDERS;
BENCHMARK(BM_cholesky_factor_solve) ORDERS;
BENCHMARK(BM_modified_cholesky_solve) ORDERS;
BENCHMARK(BM_symmetric_factor_solve) ORDERS;
BENCHMARK(BM_symmetric_factor_solve_ld) ORDERS;
BENCHMARK(BM_crout_factor_solve) ORDERS;
BENCHMARK(BM_trust_region_step) ORDERS;
BENCHMARK(BM_inverse_iteration) ORDERS;
// Spelled out as pairs, since this benchmark reads a second argument, the flag.
BENCHMARK(BM_eigen_real_general)->Args({5, -1})->Args({10, -1})->Args({30, -1})->Args({60, -1})->Args({5, 1})->Args({10, 1})->Args({30, 1})->Args({60, 1});

}  // namespace
