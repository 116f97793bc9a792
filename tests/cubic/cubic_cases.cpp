/*
 * Builds the table of states the cubic tests run over and wraps the two evaluation calls so that
 * their results come back in vectors of the right size. A case only carries its package as data;
 * the package must be loaded before run_fugacity or run_helmholtz is called, because both take the
 * species from library state. root_volume turns a fugacity result back into a volume and reads the
 * loaded shifts as well, so it must run before the package is replaced.
 */
#include "cubic_cases.hpp"

#include "cubic/cubic_family.hpp"

namespace valdrin::testing {

double total(const std::vector<double>& n) {
  double s = 0.0;
  for (double v : n) s += v;
  return s;
}

// j = 0 means no second index, so callers pass j counted from 1: (name, 2, 0) gives "name 2" and
// (name, 2, 3) gives "name 2,3".
std::string label(const std::string& name, size_t i, size_t j) {
  std::string s(name);
  s += ' ';
  s += std::to_string(i);
  if (j > 0) {
    s += ',';
    s += std::to_string(j);
  }
  return s;
}

// Each case reads as name, {model, species}, amounts in species order, T, P and requested phase.
// The model is 1 in the cpa cases, 2 in the srk cases and 3 in the pr cases.
std::vector<CubicCase> cubic_identity_cases() {
  std::vector<CubicCase> cases;
  {
    CubicCase c{"srk_methane_gas", {2, {methane()}}, {1.0}, 250.0, 20e5, -1};
    cases.push_back(c);
  }
  {
    // Slightly above methane's critical point (about 190.6 K and 46 bar).
    CubicCase c{"pr_methane_near_critical", {3, {methane()}}, {1.0}, 195.0, 48e5, 1};
    cases.push_back(c);
  }
  {
    CubicCase c{"srk_binary_liquid_kij_of_T", {2, {methane(), n_butane()}}, {0.3, 0.7}, 300.0, 60e5, 1};
    // Interaction rows number the species from 1 in the order of the list above, so 1 is methane
    // and 2 is n-butane; reordering the list changes what the rows mean.
    c.pkg.kij = {{1, 2, 0.02, 1e-5, -1.0, 0.001}};
    cases.push_back(c);
  }
  {
    CubicCase c{"pr_five_gas",
                {3, {nitrogen(), carbon_dioxide(), methane(), ethane(), propane()}},
                {0.05, 0.1, 0.7, 0.1, 0.05},
                280.0,
                50e5,
                -1};
    c.pkg.kij = {{1, 2, -0.02}, {2, 3, 0.1}, {2, 4, 0.13, 0.0, 5.0}, {3, 5, 0.01, 2e-5}};
    cases.push_back(c);
  }
  {
    CubicCase c{"pr_five_liquid",
                {3, {methane(), propane(), n_butane(), n_hexane(), carbon_dioxide()}},
                {0.1, 0.2, 0.2, 0.4, 0.1},
                330.0,
                80e5,
                1};
    c.pkg.kij = {{1, 5, 0.1}, {4, 5, 0.11, 0.0, 0.0, 0.002}};
    cases.push_back(c);
  }
  {
    CubicCase c{"cpa_water_liquid", {1, {water_4c()}}, {1.0}, 350.0, 10e5, 1};
    cases.push_back(c);
  }
  {
    CubicCase c{"cpa_water_vapour", {1, {water_4c()}}, {1.0}, 420.0, 1e5, -1};
    cases.push_back(c);
  }
  {
    CubicCase c{"cpa_water_near_critical", {1, {water_4c()}}, {1.0}, 655.0, 230e5, 1};
    cases.push_back(c);
  }
  {
    CubicCase c{"cpa_methanol_water_cr1", {1, {methanol_2b(), water_4c()}}, {0.3, 0.7}, 320.0, 1e5, 1};
    c.pkg.cross = {{1, 2, 2, 0.0}};
    cases.push_back(c);
  }
  {
    CubicCase c{"cpa_custom_cross_energy", {1, {methanol_2b(), water_4c()}}, {0.4, 0.6}, 310.0, 2e5, 1};
    c.pkg.cross = {{1, 2, 5, 40.0, 1900.0, 0.3, 2e4}};
    cases.push_back(c);
  }
  {
    CubicCase c{"cpa_five_liquid",
                {1, {methane_cpa(), water_4c(), methanol_2b(), acetic_acid_1a(), propane()}},
                {0.05, 0.6, 0.2, 0.1, 0.05},
                330.0,
                50e5,
                1};
    c.pkg.kij = {{1, 2, 0.05}, {2, 5, 0.08, 1e-4}};
    // The three associating pairs among species 2, 3 and 4 each use a different stored type (2, 3
    // and 4), so one state covers all three.
    c.pkg.cross = {{2, 3, 2, 0.0}, {2, 4, 3, 60.0}, {3, 4, 4, 1.5}};
    cases.push_back(c);
  }
  {
    CubicCase c{"cpa_five_gas",
                {1, {methane_cpa(), water_4c(), methanol_2b(), acetic_acid_1a(), propane()}},
                {0.85, 0.04, 0.03, 0.02, 0.06},
                400.0,
                5e5,
                -1};
    c.pkg.cross = {{2, 3, 2, 0.0}, {2, 4, 3, 60.0}};
    cases.push_back(c);
  }
  {
    // SRK with an HV/NRTL pair (temperature-dependent energies), a kij on the
    // same pair (overridden), Mathias-Copeman terms and volume shifts.
    CubicSpecies e = ethane();
    e.c2 = 0.3;
    e.c3 = -0.2;
    e.peneloux = 3e-6;
    CubicSpecies h = n_hexane();
    h.c2 = -0.1;
    h.peneloux = -1e-6;
    CubicCase c{"srk_hv_nrtl_mc_shift", {2, {e, h, methanol_2b()}}, {0.3, 0.5, 0.2}, 300.0, 30e5, 1};
    c.pkg.hv = {{2, 3, 300.0, 150.0, 0.3, 0.25, 0.2, -0.1, 1e-4, -2e-4}};
    c.pkg.kij = {{1, 2, 0.01}, {2, 3, 0.05}};
    cases.push_back(c);
  }
  return cases;
}

CubicCase cubic_case(const std::string& name) {
  for (const CubicCase& c : cubic_identity_cases())
    if (c.name == name) return c;
  // An unknown name gives an empty case with no amounts and T = P = 0, not an error.
  return {};
}

FugacityResult run_fugacity(int jobtype, int reqph, double T, double P, const std::vector<double>& n) {
  const size_t nc = n.size();
  FugacityResult r;
  r.lnphi.assign(nc, 0.0);
  r.t_dlnphidt.assign(nc, 0.0);
  r.p_dlnphidp.assign(nc, 0.0);
  r.dlnphidn.assign(nc * nc, 0.0);
  r.aux.assign(16, 0.0);
  int32_t rr = 0;
  // No length is passed, so n must hold one amount per species of the loaded package; a shorter n
  // would be read, and the output vectors written, past their ends.
  cubic::cubic_fugacity(jobtype, reqph, T, P, n.data(), rr, r.Z, r.lnphi.data(), r.dlnphidn.data(), r.t_dlnphidt.data(),
                        r.p_dlnphidp.data(), r.aux.data());
  r.retroot = rr;
  return r;
}

HelmholtzResult run_helmholtz(int order, double T, double V, const std::vector<double>& n) {
  const size_t nc = n.size();
  HelmholtzResult r;
  r.FN.assign(nc, 0.0);
  r.FVN.assign(nc, 0.0);
  r.FTN.assign(nc, 0.0);
  r.FNN.assign(nc * nc, 0.0);
  cubic::cubic_helmholtz(order, T, V, n.data(), r.F, r.FV, r.FT, r.FN.data(), r.FVV, r.FVT, r.FTT, r.FVN.data(),
                         r.FTN.data(), r.FNN.data());
  return r;
}

double root_volume(const FugacityResult& r, double T, double P, const std::vector<double>& n) {
  double n_tot = 0.0, C = 0.0;
  for (size_t i = 0; i < n.size(); ++i) {
    n_tot += n[i];
    C += cubic::cubic_peneloux[i] * n[i];
  }
  // The reported Z includes the volume shift, so its share P C / (n R T) comes off first; the
  // result equals Z n R T / P - C. With P = 30e5, T = 300, one mole and C = 4e-7 m3, the share is
  // about 4.8e-4. P and the total amount must not be zero.
  const double Z_raw = r.Z - P * C / (n_tot * R_GAS * T);
  return Z_raw * n_tot * R_GAS * T / P;
}

}  // namespace valdrin::testing
