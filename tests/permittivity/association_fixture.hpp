// Test fixture for the eCPA permittivity: a small package of species with CPA
// association sites, written straight into the frame and cubic state, and an
// exact association solve at (T, V, n) that supplies the site fractions with
// all the first and second derivatives the permittivity stages take.
//
// Derivatives of X come from hyper-dual numbers (a + a1 e1 + a2 e2 + a12 e1 e2
// with e1^2 = e2^2 = 0) carried through a Newton solve of the site-fraction
// equations, so they are exact to rounding and consistent with X.
#pragma once

#include <cmath>
#include <string>
#include <vector>

namespace valdrin::testing {

struct HyperDual {
  double v = 0, a = 0, b = 0, ab = 0;
  HyperDual() = default;
  HyperDual(double x) : v(x) {}  // NOLINT: implicit from a constant
  HyperDual(double x, double da, double db, double dab) : v(x), a(da), b(db), ab(dab) {}
};

inline HyperDual operator+(const HyperDual& x, const HyperDual& y) { return {x.v + y.v, x.a + y.a, x.b + y.b, x.ab + y.ab}; }
inline HyperDual operator-(const HyperDual& x, const HyperDual& y) { return {x.v - y.v, x.a - y.a, x.b - y.b, x.ab - y.ab}; }
inline HyperDual operator-(const HyperDual& x) { return {-x.v, -x.a, -x.b, -x.ab}; }
inline HyperDual operator*(const HyperDual& x, const HyperDual& y) {
  return {x.v * y.v, x.a * y.v + x.v * y.a, x.b * y.v + x.v * y.b, x.ab * y.v + x.a * y.b + x.b * y.a + x.v * y.ab};
}
inline HyperDual inverse(const HyperDual& y) {
  const double r = 1.0 / y.v;
  return {r, -y.a * r * r, -y.b * r * r, (2.0 * y.a * y.b * r - y.ab) * r * r};
}
inline HyperDual operator/(const HyperDual& x, const HyperDual& y) { return x * inverse(y); }
inline HyperDual exp(const HyperDual& x) {
  const double e = std::exp(x.v);
  return {e, e * x.a, e * x.b, e * (x.ab + x.a * x.b)};
}
inline HyperDual& operator+=(HyperDual& x, const HyperDual& y) { return x = x + y; }
inline HyperDual& operator-=(HyperDual& x, const HyperDual& y) { return x = x - y; }
inline double value(const HyperDual& x) { return x.v; }
inline double value(double x) { return x; }

// One species of a test package. Association scheme as in the component
// records: hundreds glue, tens positive, units negative sites.
struct TestSpecies {
  std::string name;
  double dipole = 0;          // Debye
  double polarizability = 0;  // 1e-40 C2 m2/J
  double b = 0;               // co-volume, m3/mol
  int scheme = 0;
  double energy = 0;  // eps/R, K
  double beta = 0;    // bond volume factor (bond volume = beta b)
};

TestSpecies water();     // "4C"
TestSpecies methanol();  // "2B"
TestSpecies ether();     // one negative site: solvates, does not self-associate
TestSpecies methane();   // non-polar, no sites

// Writes the species into the frame's component store (clearing the cross
// hydrogen-bond entries) and the CPA site tables into the cubic state: sites
// per species in the order glue, negative, positive, each standing for its
// multiplicity; bonding when the product of the site signs is below 1; bond
// volume sqrt(beta_A b_A beta_B b_B), energy the mean of the two energies.
// Does not run the permittivity set-up.
void install_species(const std::vector<TestSpecies>& species);

// Everything the permittivity stages take from the association term at one state.
struct AssocInputs {
  int nc = 0, ns = 0;
  double T = 0, V = 0;
  std::vector<double> n;
  std::vector<double> n_site, D, D_T;  // ns, ns x ns, ns x ns
  double h = 0, h1 = 0, h2 = 0;
  std::vector<double> hn, hvn, hnn;  // nc, nc, nc x nc
  std::vector<double> X, Xv, Xvv;    // ns
  std::vector<double> Xn, Xvn;       // ns x nc
  std::vector<double> Xnn;           // ns x nc x nc
  std::vector<double> X_T, X_TV, X_TT;  // ns
  std::vector<double> X_Tn;             // ns x nc
};

// Solves the association at (T, V, n) for the installed package and forms
// all derivatives. h = g/V with g = 1/(1 - 0.475 B/V), B = sum n_j b_j.
AssocInputs association_state(double T, double V, const std::vector<double>& n);

}  // namespace valdrin::testing
