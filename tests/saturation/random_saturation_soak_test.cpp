// Long random runs of the four saturation exports, kept out of the regular
// suite: they build as build/release/tests/saturation/saturation_soak: 100,000 PR bubble and dew points of methane +
// n-butane + n-decane, a quarter of each kind, with feeds spread evenly over
// the composition triangle; the pressure kinds at temperatures between 150
// and 450 K, the temperature kinds at pressures spread evenly in ln P between
// 1e-9 and 100 bar (the incipient liquid of a dew point there has Z down to
// 1e-11). VALDRIN_SOAK_POINTS scales the run (a multiplier, default 1).
// Every success is checked on its own at the point returned: both phases on
// the root of their kind, the liquid the denser, and ln x_i + ln phi_i(x) -
// ln y_i - ln phi_i(y) within 1e-6 for every component, with the incipient
// phase formed from the ln K returned and normalised (so that a material
// balance that does not close counts too). Failures are counted and printed;
// wrong successes must be zero.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "saturation_fixture.hpp"

namespace valdrin::testing {
namespace {

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::BubbleP: return "BUBBLEPOINTPRESSURE";
    case Kind::DewP: return "DEWPOINTPRESSURE";
    case Kind::BubbleT: return "BUBBLEPOINTTEMPERATURE";
    case Kind::DewT: return "DEWPOINTTEMPERATURE";
  }
  return "?";
}

// The largest |d ln f| over the components at a reported point, or an
// explanation when the point is not one of two distinct phases on their own
// roots.
std::string check(Kind kind, const Point& p, const std::vector<double>& z, double& worst) {
  const bool bubble = kind == Kind::BubbleP || kind == Kind::BubbleT;
  const size_t nc = z.size();
  if (!(std::isfinite(p.T) && p.T > 0.0 && std::isfinite(p.P) && p.P > 0.0)) return "T or P not a state";
  std::vector<double> feed(nc), other(nc);
  double sz = 0.0, so = 0.0;
  for (size_t i = 0; i < nc; ++i) {
    if (!std::isfinite(p.lnK[i])) return "ln K not finite";
    feed[i] = z[i];
    other[i] = z[i] * std::exp(bubble ? p.lnK[i] : -p.lnK[i]);
    sz += feed[i];
    so += other[i];
  }
  for (size_t i = 0; i < nc; ++i) {
    feed[i] /= sz;
    other[i] /= so;
  }
  const std::vector<double>& x = bubble ? feed : other;
  const std::vector<double>& y = bubble ? other : feed;
  const PhaseState l = phase(1, p.T, p.P, x), v = phase(-1, p.T, p.P, y);
  if (l.retroot != 1 || v.retroot != 1) return "roots " + std::to_string(l.retroot) + " " + std::to_string(v.retroot);
  if (!(l.Z < v.Z)) return "the liquid is not the denser phase";
  worst = 0.0;
  for (size_t i = 0; i < nc; ++i)
    worst = std::max(worst, std::fabs(std::log(x[i]) + l.lnphi[i] - std::log(y[i]) - v.lnphi[i]));
  return "";
}

TEST(SaturationSoak, NoWrongSuccessOfThePrExports) {
  ASSERT_TRUE(load_mixture(Model::PR, {"methane", "n-butane", "n-decane"}));
  const char* scale = std::getenv("VALDRIN_SOAK_POINTS");
  const long n = static_cast<long>(100000.0 * (scale ? std::atof(scale) : 1.0));
  std::mt19937_64 random(20240923);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  long successes[4] = {}, failures[4] = {}, wrong[4] = {};
  double worst_success = 0.0;
  for (long k = 0; k < n; ++k) {
    const Kind kind = static_cast<Kind>(k % 4);
    const int ki = static_cast<int>(kind);
    const bool pressure = kind == Kind::BubbleP || kind == Kind::DewP;
    const double fixed = pressure ? 150.0 + 300.0 * u(random) : 1e-9 * std::pow(1e11, u(random));
    // Exponential variates, normalised: uniform over the simplex.
    std::vector<double> z(3);
    double sum = 0.0;
    for (double& v : z) sum += (v = -std::log(1.0 - u(random)));
    for (double& v : z) v /= sum;
    const Point p = solve(kind, fixed, z);
    if (p.ierr != 0) {
      ++failures[ki];
      continue;
    }
    ++successes[ki];
    double worst = 0.0;
    const std::string why = check(kind, p, z, worst);
    if (why.empty() && worst <= 1e-6) {
      worst_success = std::max(worst_success, worst);
      continue;
    }
    if (++wrong[ki] <= 10)
      ADD_FAILURE() << std::setprecision(17) << kind_name(kind) << " at " << fixed << ", z (" << z[0] << ", " << z[1]
                    << ", " << z[2] << "): T " << p.T << " P " << p.P << ": "
                    << (why.empty() ? "d ln f " + std::to_string(worst) : why);
  }
  std::ostringstream report;
  for (int ki = 0; ki < 4; ++ki)
    report << kind_name(static_cast<Kind>(ki)) << ": " << successes[ki] << " successes (" << wrong[ki]
           << " wrong), " << failures[ki] << " failures\n";
  report << "largest |d ln f| of a right success: " << worst_success << "\n";
  std::cout << report.str();
  for (long w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
}  // namespace valdrin::testing
