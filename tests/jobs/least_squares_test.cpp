// The least-squares solver and its factorisation: a hard curved valley, a
// linear fit against the closed-form answer, inverses of random matrices, and
// the runs that must end although nothing improves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <random>
#include <vector>

#include "frame/text_channels.hpp"
#include "jobs/least_squares.hpp"
#include "library_state.hpp"
#include "temp_dir.hpp"

namespace valdrin::jobs {
namespace {

// Rosenbrock's valley as residuals: f = (10 (x2 - x1^2), 1 - x1).
void rosenbrock(void*, int, int, const double* x, double* f, int&) {
  // Squared and summed, the two residuals give 100 (x2 - x1^2)^2 + (1 - x1)^2, which is zero at
  // (1, 1). At the start (-1.2, 1) they are -4.4 and 2.2, so the sum of squares is 24.2.
  f[0] = 10.0 * (x[1] - x[0] * x[0]);
  f[1] = 1.0 - x[0];
}

// J^T J (lower triangle and diagonal) and J^T f from the Jacobian J (m x n) of ctx's routine.
struct Jacobian {
  // J is stored by columns, one column of m residual derivatives per parameter, so df[j]/dx[i]
  // belongs at J[j + i * m].
  void (*jac)(const double* x, double* J);
};
// ctx must point to a Jacobian. Since each column of J is contiguous, every product is a dot
// product of two columns with stride 1. Entries of A above the diagonal are left as the caller had
// them.
void normal_from_jacobian(void* ctx, int m, int n, const double* x, const double* f, double* A, double* V) {
  std::vector<double> J(static_cast<size_t>(m * n));
  static_cast<Jacobian*>(ctx)->jac(x, J.data());
  for (int i = 0; i < n; ++i) {
    V[i] = strided_dot_product(m, f, 1, &J[static_cast<size_t>(i * m)], 1);
    for (int k = 0; k <= i; ++k)
      A[i + k * n] = strided_dot_product(m, &J[static_cast<size_t>(i * m)], 1, &J[static_cast<size_t>(k * m)], 1);
  }
}

// At x1 = -1.2 the columns are (24, -1) and (10, 0), so normal_from_jacobian gives A[0] = 577,
// A[1] = 240, A[3] = 100 and, with f = (-4.4, 2.2), V = (-107.8, -44).
void rosenbrock_jacobian(const double* x, double* J) {
  J[0] = -20.0 * x[0];  // df1/dx1
  J[1] = -1.0;          // df2/dx1
  J[2] = 10.0;          // df1/dx2
  J[3] = 0.0;           // df2/dx2
}

TEST(Va07, RosenbrockFromTheClassicStart) {
  Jacobian jac{rosenbrock_jacobian};
  const LeastSquaresProblem p{rosenbrock, normal_from_jacobian, &jac};
  for (int scaling : {1, 2}) {
    double x[2] = {-1.2, 1.0}, f[2], fsq = -1, A[4], d[2] = {0, 0};
    const double accuracy[2] = {1e-12, 1e-12};
    // Start, sum of squares and d are set anew for each scaling, so the second run gains nothing
    // from the first.
    const Va07End end = va07(p, 2, 2, x, f, fsq, A, d, accuracy, 0, 10000, scaling);
    EXPECT_EQ(end, VA07_CONVERGED) << "scaling " << scaling;
    EXPECT_LT(fsq, 1e-20) << "scaling " << scaling;
    EXPECT_NEAR(x[0], 1.0, 1e-10);
    EXPECT_NEAR(x[1], 1.0, 1e-10);
    // The comparison is exact on purpose: fsq has to belong to the residuals handed back in f, not
    // to some other trial point.
    EXPECT_EQ(fsq, f[0] * f[0] + f[1] * f[1]);
  }
}

// A straight line through noisy points: the answer of the normal equations solved in closed form.
struct LineData {
  // The callbacks index both vectors up to m - 1, so each needs at least m entries.
  std::vector<double> t, y;
};
void line_residuals(void* ctx, int m, int, const double* x, double* f, int&) {
  const LineData& d = *static_cast<LineData*>(ctx);
  for (int i = 0; i < m; ++i) f[i] = x[0] + x[1] * d.t[static_cast<size_t>(i)] - d.y[static_cast<size_t>(i)];
}
// The derivatives of a residual are 1 and t, so J^T J is [[m, sum t], [sum t, sum t^2]] whatever x
// is, and the sums can be formed without storing J.
void line_normal(void* ctx, int m, int, const double*, const double* f, double* A, double* V) {
  const LineData& d = *static_cast<LineData*>(ctx);
  double st = 0, stt = 0, sf = 0, stf = 0;
  for (int i = 0; i < m; ++i) {
    const double t = d.t[static_cast<size_t>(i)];
    st += t, stt += t * t, sf += f[i], stf += t * f[i];
  }
  // The indices are fixed for n = 2 with column storage: A[1] is row 2 of column 1, and A[2],
  // above the diagonal, stays unwritten.
  A[0] = m, A[1] = st, A[3] = stt;
  V[0] = sf, V[1] = stf;
}

TEST(Va07, NoisyLineGivesTheClosedFormLeastSquaresAnswer) {
  LineData data;
  // The expected line is computed from the same points the solver gets, so the test does not hang
  // on the exact noise a library's normal_distribution yields for this seed.
  std::mt19937 gen(7);
  std::normal_distribution<double> noise(0.0, 0.3);
  for (int i = 0; i < 40; ++i) {
    data.t.push_back(0.25 * i);
    data.y.push_back(2.0 - 0.7 * 0.25 * i + noise(gen));
  }
  const double n = 40;
  double st = 0, stt = 0, sy = 0, sty = 0;
  for (size_t i = 0; i < 40; ++i) st += data.t[i], stt += data.t[i] * data.t[i], sy += data.y[i], sty += data.t[i] * data.y[i];
  // The slope has to come first because the intercept is formed from it.
  const double slope = (n * sty - st * sy) / (n * stt - st * st), intercept = (sy - slope * st) / n;

  const LeastSquaresProblem p{line_residuals, line_normal, &data};
  double x[2] = {0, 0}, f[40], fsq = 0, A[4], d[2];
  const double accuracy[2] = {1e-12, 1e-12};
  va07(p, 40, 2, x, f, fsq, A, d, accuracy, 0, 1000, 1);
  EXPECT_NEAR(x[0], intercept, 1e-10);
  EXPECT_NEAR(x[1], slope, 1e-10);
}

// What a run reports: its iterations and evaluations, and the diagonal of
// the first J^T J, which is zero for a parameter no residual depends on (the
// line's x3, which the residuals never read).
TEST(Va07, TheRunReportsItsEvaluationsAndTheParametersNoResidualDependsOn) {
  struct Counted {
    LineData data;
    int calls = 0;
  } counted;
  for (int i = 0; i < 10; ++i) {
    counted.data.t.push_back(i);
    // The offset cycles through -0.1, 0 and 0.1, giving y = 0.9, 1.5, 2.1, 2.4 and so on. No line
    // passes through all the points, so the least sum of squares stays above zero.
    counted.data.y.push_back(1.0 + 0.5 * i + (i % 3 - 1) * 0.1);
  }
  const LeastSquaresProblem p{
      [](void* ctx, int m, int n, const double* x, double* f, int& fail) {
        auto& c = *static_cast<Counted*>(ctx);
        ++c.calls;
        line_residuals(&c.data, m, n, x, f, fail);
      },
      [](void* ctx, int m, int, const double* x, const double* f, double* A, double* V) {
        // line_normal writes a 2 x 2 layout, so it works on temporaries that are then spread over
        // the 3 x 3 columns: the second diagonal entry moves from A2[3] to A[4]. The third row and
        // V[2] are zeroed because x3 has no derivative.
        double A2[4], V2[2];
        line_normal(&static_cast<Counted*>(ctx)->data, m, 2, x, f, A2, V2);
        A[0] = A2[0], A[1] = A2[1], A[4] = A2[3], A[2] = A[5] = A[8] = 0.0;
        V[0] = V2[0], V[1] = V2[1], V[2] = 0.0;
      },
      &counted};
  double x[3] = {0, 0, 0.7}, f[10], fsq = 0, A[9], d[3];
  const double accuracy[3] = {1e-10, 1e-10, 1e-10};
  Va07Run run;
  // Impossible values go in, so the checks below show that va07 itself fills both counters.
  run.iterations = run.calls = -5;
  const Va07End end = va07(p, 10, 3, x, f, fsq, A, d, accuracy, 0, 1000, 1, &run);
  // The callback keeps its own count, which must agree with the reported one, the evaluation at
  // the start included.
  EXPECT_EQ(run.calls, counted.calls);
  EXPECT_GE(run.iterations, 1);
  EXPECT_EQ(run.start_diagonal[0], 10.0);   // sum of 1^2
  EXPECT_EQ(run.start_diagonal[1], 285.0);  // sum of t^2
  EXPECT_EQ(run.start_diagonal[2], 0.0);
  EXPECT_EQ(x[2], 0.7);  // never moved
  EXPECT_NE(std::string(va07_end_words(end)), "");
  // rfind with position 0 can match at the very beginning and nowhere else, so this tests a
  // prefix.
  EXPECT_EQ(std::string(va07_end_words(VA07_CONVERGED)).rfind("converged", 0), 0u);
  EXPECT_NE(std::string(va07_end_words(VA07_CALL_LIMIT)).find("without converging"), std::string::npos);
}

TEST(FitStatistics, ConfidenceLimitsOfTheLineFit) {
  LineData data;
  for (int i = 0; i < 10; ++i) {
    data.t.push_back(i);
    data.y.push_back(1.0 + 0.5 * i + (i % 3 - 1) * 0.1);
  }
  const LeastSquaresProblem p{line_residuals, line_normal, &data};
  double x[2] = {0, 0}, f[10], fsq = 0, A[4], d[2], V[2], w[10];
  const double accuracy[2] = {1e-12, 1e-12};
  // The fit must run first: fit_statistics is given its x, f and A, and fsq supplies the expected
  // sigma below.
  va07(p, 10, 2, x, f, fsq, A, d, accuracy, 0, 1000, 1);
  valdrin::testing::ScopedTempDir dir;
  ASSERT_EQ(frame::open_unit(77, "fit_statistics.txt", "w"), 0);
  ::testing::internal::CaptureStdout();
  fit_statistics(p, 10, 2, x, f, A, V, w, 1e-6, 0, 77);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // nothing on the host's standard output
  // The unit is closed before the file is read back, as output still held in a buffer would be
  // missing from the text.
  frame::close_unit(77);
  const std::string out = valdrin::testing::read_file("fit_statistics.txt");
  // sigma^2 = fsq/(m - n); the covariance is sigma^2 (J^T J)^-1 with J^T J = [[10, 45], [45, 285]].
  const double sigma = std::sqrt(fsq / 8.0), det = 10.0 * 285.0 - 45.0 * 45.0;
  // The 8 is m - n = 10 - 2. On return w holds a limit for each parameter, followed by sigma at
  // w[n].
  EXPECT_NEAR(w[2], sigma, 1e-12);
  // The determinant is 2850 - 2025 = 825, and inverting a 2 x 2 matrix swaps its diagonal. The
  // intercept therefore takes 285/825 and the slope 10/825, making the limits about 1.175 sigma
  // and 0.220 sigma.
  EXPECT_NEAR(w[0], 2.0 * sigma * std::sqrt(285.0 / det), 1e-10);
  EXPECT_NEAR(w[1], 2.0 * sigma * std::sqrt(10.0 / det), 1e-10);
  EXPECT_NE(out.find(" AVERAGE ERROR IN PRESSURE:"), std::string::npos);
  EXPECT_NE(out.find(" parameter CORRELATION MATRIX:"), std::string::npos);
}

TEST(Va07, SingularDampedMatricesEndTheRunAfterBoundedRetries) {
  // A normal matrix that no damping makes positive definite.
  const LeastSquaresProblem p{
      rosenbrock,
      [](void*, int, int, const double*, const double*, double* A, double* V) {
        // Damping changes the diagonal, while the NaN sits off it. The second pivot has the square
        // of that entry subtracted, so it is NaN however large the damping grows.
        A[0] = 1.0, A[1] = std::nan(""), A[3] = 1.0;
        V[0] = V[1] = 1.0;
      },
      nullptr};
  double x[2] = {-1.2, 1.0}, f[2], fsq = 0, A[4], d[2];
  const double accuracy[2] = {1e-12, 1e-12};
  // Each failed factorisation leaves a line on the diagnosis file, none on
  // the host's standard output.
  ::testing::internal::CaptureStdout();
  const std::string out = valdrin::testing::diagnosis_of(
      [&] { EXPECT_EQ(va07(p, 2, 2, x, f, fsq, A, d, accuracy, 0, 10000, 1), VA07_NOT_POSITIVE_DEFINITE); });
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(x[0], -1.2);
  size_t lines = 0;
  for (size_t at = out.find("NOT POSITIVE"); at != std::string::npos; at = out.find("NOT POSITIVE", at + 1)) ++lines;
  // The first attempt also writes a line, hence one more than the number of retries.
  EXPECT_EQ(lines, static_cast<size_t>(VA07_MAX_FACTOR_RETRIES + 1));
}

TEST(Va07, FailingTrialEvaluationsEndAtTheCallLimit) {
  struct Count {
    int calls = 0;
  } count;
  Jacobian jac{rosenbrock_jacobian};
  static Jacobian* jac_ptr = &jac;
  const LeastSquaresProblem p{
      [](void* ctx, int, int, const double* x, double* f, int& fail) {
        rosenbrock(nullptr, 2, 2, x, f, fail);
        // The count is raised before the test, so call 1, the start, succeeds and calls 2 onwards
        // report failure even though f has been filled.
        if (++static_cast<Count*>(ctx)->calls > 1) fail = -1;  // every trial point fails
      },
      [](void*, int m, int n, const double* x, const double* f, double* A, double* V) {
        // ctx carries the counter here, so the Jacobian comes in through a static, which a lambda
        // without captures can name. A capturing lambda would not convert to a function pointer.
        normal_from_jacobian(jac_ptr, m, n, x, f, A, V);
      },
      &count};
  double x[2] = {-1.2, 1.0}, f[2], fsq = 0, A[4], d[2];
  const double accuracy[2] = {1e-12, 1e-12};
  EXPECT_EQ(va07(p, 2, 2, x, f, fsq, A, d, accuracy, 0, 50, 1), VA07_CALL_LIMIT);
  // The limit covers the start too: one good evaluation and 49 failed trials. As no trial was
  // accepted, x must come back as the starting point.
  EXPECT_EQ(count.calls, 50);
  EXPECT_EQ(x[0], -1.2);
  EXPECT_EQ(x[1], 1.0);
}

TEST(Va07, AFailedStartReturnsAtOnce) {
  const LeastSquaresProblem p{[](void*, int, int, const double*, double*, int& fail) { fail = 2; },
                              [](void*, int, int, const double*, const double*, double*, double*) { FAIL(); },
                              nullptr};
  // The markers -5 and -9 must survive, which shows that a failed start leaves fsq and d
  // unwritten. The normal-equations callback fails the test if it is reached.
  double x[1] = {1}, f[1], fsq = -5, A[1], d[1] = {-9};
  const double accuracy[1] = {1e-8};
  EXPECT_EQ(va07(p, 1, 1, x, f, fsq, A, d, accuracy, 0, 10, 1), VA07_INITIAL_FAILURE);
  EXPECT_EQ(fsq, -5);
  EXPECT_EQ(d[0], -9);
}

TEST(Ma10, InverseOfRandomWellConditionedMatrices) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n = 1; n <= 9; ++n) {
    // B B^T + n I is symmetric positive definite with a modest condition number.
    std::vector<double> B(static_cast<size_t>(n * n)), A(static_cast<size_t>(n * n)), inv;
    // B may be anything, even singular: x^T (B B^T + n I) x = |B^T x|^2 + n |x|^2, which is at
    // least n |x|^2.
    for (double& b : B) b = u(gen);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double s = i == j ? n : 0.0;
        for (int k = 0; k < n; ++k) s += B[static_cast<size_t>(i + k * n)] * B[static_cast<size_t>(j + k * n)];
        A[static_cast<size_t>(i + j * n)] = s;
      }
    // ma10 overwrites its matrix with the inverse and b with the solution, so A is kept apart for
    // the checks. These read both triangles of inv, so the full inverse is needed.
    inv = A;
    std::vector<double> b(static_cast<size_t>(n), 1.0);
    int fail = -1;
    ma10(inv.data(), b.data(), n, 1, fail, 1, n, n);
    ASSERT_EQ(fail, 0);
    for (int i = 0; i < n; ++i) {
      double Ax = 0.0;
      for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (int k = 0; k < n; ++k) s += A[static_cast<size_t>(i + k * n)] * inv[static_cast<size_t>(k + j * n)];
        EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14 * n) << "n " << n << " (" << i << "," << j << ")";
        Ax += A[static_cast<size_t>(i + j * n)] * b[static_cast<size_t>(j)];
      }
      EXPECT_NEAR(Ax, 1.0, 1e-13 * n);  // the solve of the right-hand side
    }
  }
}

// The 99s fill the upper triangle and must not be taken as input: the failing pivot comes from the
// 2 below the diagonal, as 1 - 2 * 2 = -3.
TEST(Ma10, NotPositiveDefiniteKeepsTheLowerTriangle) {
  // Column 1 factorises, the second pivot is 1 - 4 < 0.
  double A[9] = {1, 2, 0, 99, 1, 0, 99, 99, 1};
  double b[3] = {1, 1, 1};
  int fail = 0;
  ::testing::internal::CaptureStdout();
  EXPECT_NE(valdrin::testing::diagnosis_of([&] { ma10(A, b, 3, 1, fail, 0, 3, 3); })
                .find("MA10 HAS BEEN GIVEN A MATRIX THAT IS NOT POSITIVE DEFINITE"),
            std::string::npos);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(fail, 1);
  EXPECT_EQ(A[0], 1.0);  // u11
  EXPECT_EQ(A[1], 2.0);  // lower triangle as given
  EXPECT_EQ(b[0], 1.0);  // no solve
  double untouched[4] = {4, 1, 1, 4};
  // fail is still 1 from the call above, so the 0 expected next has to be written by this call.
  // With no right-hand sides, b may be null.
  ma10(untouched, nullptr, 2, 0, fail, -1, 2, 2);
  EXPECT_EQ(fail, 0);
  EXPECT_EQ(untouched[2], 1.0);
}

TEST(StridedDotProduct, Strides) {
  const double x[4] = {1, 2, 3, 4}, y[4] = {10, 20, 30, 40};
  EXPECT_EQ(strided_dot_product(4, x, 1, y, 1), 300.0);
  EXPECT_EQ(strided_dot_product(2, x, 2, y, 1), 1 * 10 + 3 * 20.0);
  // With two terms and stride -2 the walk begins at x[2] and steps back to x[0], giving 30 + 20 =
  // 50.
  EXPECT_EQ(strided_dot_product(2, x, -2, y, 1), 3 * 10 + 1 * 20.0);  // a negative stride starts at the far end
  // Stride 0 reuses x[0] for every term: 1 * (10 + 20 + 30).
  EXPECT_EQ(strided_dot_product(3, x, 0, y, 1), 60.0);
  EXPECT_EQ(strided_dot_product(0, x, 1, y, 1), 0.0);
}

}  // namespace
}  // namespace valdrin::jobs
