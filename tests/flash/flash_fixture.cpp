/*
 * Builds the flash test packages, swaps the property calculation for fake models whose answers are
 * known in closed form, and measures a flash result against the conditions of equilibrium. A
 * loader sends its entries in batches, prepares the package and reports the set-up state; isosplit
 * then runs the exported flash on it, and check_equilibrium evaluates the returned phases again to
 * judge them. The fake models take their parameters from variables of this file and share one
 * process-wide hook, so installing one replaces the one before. The two wrappers at the end pack
 * separate arrays into the flash's result structure to reach its inner routines directly.
 */
#include "flash_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "flash/flash.hpp"
#include "flash/flash_context.hpp"
#include "flash/flash_options.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/test_model_hook.hpp"
#include "api/valdrin.h"

namespace valdrin::testing {

namespace {

size_t at(int i) { return static_cast<size_t>(i); }

// Component 1 is water in both packages that use water_entries. The pair methane and n-decane (2,
// 3) gets no entry here.
const std::vector<Kij> kWaterAlkaneKij = {{1, 2, 0.05}, {1, 3, 0.05}};

// Water with its identity, dipole and polarizability.
void water_entries(std::vector<Entry>& e) {
  component_entries(MODEL_NO_CPA, 1, water(), e);
  e.insert(e.end(), {{13, 1, 1921}, {20, 1, 18.015}, {24, 1, 1.855}, {23, 1, 1.636}});
}

// The fake models.
std::vector<double> fake_lnk;
double fake_margules_a = 0.0;

// Both phases have composition-independent ln phi, so equal fugacities give y_i = K_i x_i and a
// flash must land on the Rachford-Rice solution. fake_lnk is indexed up to nc without a check, so
// it needs at least nc values.
void constant_k(int jobtype, int reqph, int nc, double, double, const double* n, int32_t& retroot, double& Z,
                double* lnphi, double* dlnphidn) {
  double total = 0.0, gl = 0.0;
  for (int i = 0; i < nc; ++i) total += n[i];
  // gl is the reduced Gibbs energy of the liquid less that of the vapour at the same composition.
  // With K = (3, 0.5), n = (0.5, 0.5) gives 0.549 - 0.347 = 0.203, so the vapour is chosen; n =
  // (0.2, 0.8) gives 0.220 - 0.555 = -0.335, so the liquid. A tie goes to the vapour.
  for (int i = 0; i < nc; ++i) gl += n[i] / total * fake_lnk[at(i)];
  bool liquid = false;
  // A phase asked for by sign is returned even where the other has the lower Gibbs energy; gl
  // decides only when reqph is 0.
  if (reqph > 0) {
    liquid = true;
    retroot = 1;
  } else if (reqph < 0) {
    retroot = 1;
  } else {
    liquid = gl < 0.0;  // the root of lower Gibbs energy
    retroot = liquid ? 2 : -2;
  }
  Z = liquid ? 0.05 : 1.0;
  for (int i = 0; i < nc; ++i) lnphi[i] = liquid ? fake_lnk[at(i)] : 0.0;
  if (jobtype >= 3)
    for (int e = 0; e < nc * nc; ++e) dlnphidn[e] = 0.0;
}

// Reads and writes two components whatever nc says, so the package must be a binary. There is one
// liquid-like root: reqph changes the reported retroot but not the values.
void margules(int jobtype, int reqph, int nc, double, double, const double* n, int32_t& retroot, double& Z,
              double* lnphi, double* dlnphidn) {
  const double A = fake_margules_a;
  const double total = n[0] + n[1];
  const double x1 = n[0] / total, x2 = n[1] / total;
  retroot = reqph < 0 ? -1 : (reqph > 0 ? 1 : 2);
  Z = 0.01;
  lnphi[0] = A * x2 * x2;
  lnphi[1] = A * x1 * x1;
  if (jobtype >= 3) {
    // These are the mole-number derivatives multiplied by the total amount, which is why no
    // division by total appears. For A = 2 and x = (0.25, 0.75) the entries are -2.25, 0.75, 0.75,
    // -0.25; the matrix is symmetric and weighting by x gives 0.25 * -2.25 + 0.75 * 0.75 = 0, as
    // Gibbs-Duhem requires.
    dlnphidn[0] = -2.0 * A * x2 * x2;
    dlnphidn[1] = 2.0 * A * x1 * x2;
    dlnphidn[2] = 2.0 * A * x1 * x2;
    dlnphidn[3] = -2.0 * A * x1 * x1;
  }
  (void)nc;
}

void margules_nan_derivatives(int jobtype, int reqph, int nc, double T, double P, const double* n, int32_t& retroot,
                              double& Z, double* lnphi, double* dlnphidn) {
  margules(jobtype, reqph, nc, T, P, n, retroot, Z, lnphi, dlnphidn);
  if (jobtype >= 3)
    for (int e = 0; e < nc * nc; ++e) dlnphidn[e] = std::nan("");
}

// Evaluations left before failing_model starts to fail; it runs on below zero, so the failure
// lasts until the next install.
int fake_good_calls = 0;

void failing_model(int jobtype, int reqph, int nc, double T, double P, const double* n, int32_t& retroot, double& Z,
                   double* lnphi, double* dlnphidn) {
  constant_k(jobtype, reqph, nc, T, P, n, retroot, Z, lnphi, dlnphidn);
  // The test uses the value before the decrement: 2 lets two calls through and fails the third, 0
  // fails the first.
  if (fake_good_calls-- > 0) return;
  retroot = 0;
  Z = std::nan("");
  for (int i = 0; i < nc; ++i) lnphi[i] = std::nan("");
}

// Tells whether a phase has to be evaluated as a liquid: the electrolyte level must be on and a
// component of kind 2 or higher must be present above 1e-16. The kinds are indexed like the flash
// composition, so a salt counts as one entry.
bool holds_ion(const std::vector<double>& x) {
  if (flash::flash_options.ispecialcomps < 1) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] > 1e-16 && flash::special_component_kind[i] >= 2) return true;
  return false;
}

// ln phi of the composition x on the root the flash would use; false when
// no root was found.
bool lnphi_of(double T, double P, const std::vector<double>& x, std::vector<double>& lnphi) {
  const int nc = static_cast<int>(x.size());
  std::vector<double> d(x.size() * x.size());
  lnphi.assign(x.size(), 0.0);
  int32_t root = 0;
  double Z = 0.0;
  frame::eos_fugacity_lite(0, holds_ion(x) ? 1 : 0, 0, nc, T, P, x.data(), root, Z, lnphi.data(), d.data());
  return root != 0;
}

}  // namespace

Species n_decane() {
  Species s;
  s.name = "n-decane";
  s.tc = 617.7;
  s.pc = 21.1;
  s.omega = 0.490;
  s.m = 4.6627;
  s.sigma = 3.8384;
  s.eps_k = 243.87;
  return s;
}

int load_water_methane_decane(int model) {
  set_batch({{0, 0, static_cast<double>(model)}, {10, 0, 3}});
  std::vector<Entry> e;
  water_entries(e);
  component_entries(model, 2, methane(), e);
  component_entries(model, 3, n_decane(), e);
  e.insert(e.end(), {{23, 2, 2.6}, {23, 3, 19.1}});
  set_batch(e);
  kij_entries(kWaterAlkaneKij);
  PREPARE_PACKAGE();
  return ISSETUPOK();
}

// The species are water, methane, Na+ and Cl-, but the flash works on three user-level components,
// so its feed has three entries and the salt is number 3.
int load_ecpa_water_methane_nacl() {
  set_batch({{0, 0, MODEL_NO_ECPA}, {10, 0, 4}});
  std::vector<Entry> e;
  water_entries(e);
  component_entries(MODEL_NO_ECPA, 2, methane(), e);
  e.push_back({23, 2, 2.6});
  // Na+ (co-volume from its diameter) and Cl-.
  e.insert(e.end(), {{80, 3, 1}, {81, 3, 2.32}, {20, 3, 22.99}, {23, 3, 0.2}, {80, 4, -1}, {81, 4, 3.62},
                     {30, 4, 33.0}, {20, 4, 35.45}, {23, 4, 0.2}});
  set_batch(e);
  kij_entries({{1, 2, 0.05}});
  // Water-ion energies of the mixing rule.
  set_batch({{110, 0, 2}, {111, 1, 1}, {112, 1, 3}, {113, 1, -900}, {114, 1, 400}, {119, 1, 0.1}, {120, 1, 0.1},
             {111, 2, 1}, {112, 2, 4}, {113, 2, -300}, {114, 2, 200}, {119, 2, 0.1}, {120, 2, 0.1}});
  // User-level components: water, methane, NaCl = Na+ + Cl-.
  set_batch({{9, 0, 3}, {161, 1, 1}, {171, 1, 1}, {161, 2, 2}, {171, 2, 1}, {161, 3, 3}, {162, 3, 4}, {171, 3, 1},
             {172, 3, 1}});
  PREPARE_PACKAGE();
  if (ISSETUPOK() != 1) return 0;
  // Index 3 is the user-level salt, not the species Na+. Its kind 2 together with level 1 is what
  // makes holds_ion true for a brine. A failed set-up returns before these options are changed.
  set_batch({{-8, 0, 1}, {-18, 3, 2}});
  return ISSETUPOK();
}

// The arrays have room for five phases whatever number is found, and r.nc is the stride by which
// x_of finds a phase's column.
FlashOutcome isosplit(double T, double P, const std::vector<double>& z) {
  FlashOutcome r;
  r.nc = z.size();
  const int32_t nc = static_cast<int32_t>(z.size());
  r.beta.assign(5, -7.0);
  r.x.assign(z.size() * 5, -7.0);
  std::vector<int32_t> type(5, -7);
  int32_t nfas = -7, iretc = -7;
  ISOSPLIT(&nc, &T, &P, z.data(), &nfas, r.beta.data(), r.x.data(), type.data(), &iretc);
  r.iretc = iretc;
  r.nfas = nfas;
  r.type.assign(type.begin(), type.end());
  return r;
}

std::string EquilibriumCheck::describe() const {
  std::ostringstream s;
  s << "max dlnf " << max_dlnf << ", transfer " << max_transfer << ", mass balance " << mass_balance << ", G "
    << gibbs << " (feed " << gibbs_feed
    << "), tm " << tm << " status " << tangent_status << (finite ? "" : ", not finite");
  return s.str();
}

// With no usable phase count only finite is cleared and the other measures keep their zeros, which
// look like a perfect result; callers must therefore test finite as well.
EquilibriumCheck check_equilibrium(double T, double P, const std::vector<double>& z, const FlashOutcome& r,
                                   double present) {
  EquilibriumCheck c;
  const size_t nc = z.size();
  const int np = r.nfas;
  double total = 0.0;
  for (double v : z) total += v;
  if (np < 1 || np > 5) {
    c.finite = false;
    return c;
  }
  std::vector<std::vector<double>> lnf(static_cast<size_t>(np));
  for (int k = 0; k < np; ++k) {
    std::vector<double> x(nc);
    for (size_t i = 0; i < nc; ++i) x[i] = r.x_of(static_cast<int>(i), k);
    std::vector<double> lnphi;
    if (!std::isfinite(r.beta[at(k)]) || !lnphi_of(T, P, x, lnphi)) c.finite = false;
    double g = 0.0;
    lnf[at(k)].assign(nc, 0.0);
    for (size_t i = 0; i < nc; ++i) {
      if (!std::isfinite(x[i])) c.finite = false;
      // ln P is left out because it is the same in each phase and cancels in the differences. An
      // absent component gives minus infinity here and is kept out of the sums and maxima by the
      // tests on x.
      lnf[at(k)][i] = std::log(x[i]) + lnphi[i];
      if (x[i] > 0.0) g += x[i] * lnf[at(k)][i];
    }
    c.gibbs += r.beta[at(k)] / total * g;
  }
  for (size_t i = 0; i < nc; ++i) {
    double s = 0.0;
    for (int k = 0; k < np; ++k) s += r.beta[at(k)] * r.x_of(static_cast<int>(i), k);
    // Taken before absent components are skipped, so a component missing from the feed but present
    // in a phase still shows up as an error.
    c.mass_balance = std::max(c.mass_balance, std::fabs(s - z[i]) / total);
    if (!(z[i] > 0.0)) continue;
    for (int k = 1; k < np; ++k) {
      const double d = std::fabs(lnf[at(k)][i] - lnf[0][i]);
      const double xmin = std::min(r.x_of(static_cast<int>(i), k), r.x_of(static_cast<int>(i), 0));
      // Traces would dominate a plain difference of logarithms, hence the limit. With x = 1e-12
      // and a difference of 2, max_dlnf ignores the component at the default limit while
      // max_transfer records 2e-12.
      if (xmin >= present) c.max_dlnf = std::max(c.max_dlnf, d);
      if (xmin > 0.0) c.max_transfer = std::max(c.max_transfer, xmin * d);
    }
  }
  std::vector<double> zn(z);
  for (double& v : zn) v /= total;
  std::vector<double> lnphi_feed;
  if (!lnphi_of(T, P, zn, lnphi_feed)) c.finite = false;
  for (size_t i = 0; i < nc; ++i)
    if (zn[i] > 0.0) c.gibbs_feed += zn[i] * (std::log(zn[i]) + lnphi_feed[i]);
  std::vector<double> frac(at(np));
  std::vector<std::vector<double>> comp(at(np));
  for (int k = 0; k < np; ++k) {
    frac[at(k)] = r.beta[at(k)] / total;
    for (size_t i = 0; i < nc; ++i) comp[at(k)].push_back(r.x_of(static_cast<int>(i), k));
  }
  const TangentResult t = tangent_check(0, T, P, frac, comp);
  c.tm = t.tm;
  c.tangent_status = t.status;
  return c;
}

std::vector<EquilibriumCase> equilibrium_cases() {
  // The loaders run only when a test calls them, so building the list loads nothing. The inner
  // lambda copies model because the outer call has ended by then.
  auto binary = [](int model) { return [model] { return load_package(model, {methane(), n_butane()}); }; };
  return {
      {"SRK_methane_butane", binary(MODEL_NO_SRK), 300.0, 50.0, {0.5, 0.5}, 2},
      {"PR_methane_butane", binary(MODEL_NO_PR), 300.0, 50.0, {0.5, 0.5}, 2},
      {"PCSAFT_methane_butane", binary(MODEL_NO_PCSAFT), 300.0, 50.0, {0.5, 0.5}, 2},
      {"CPA_water_hexane", [] { return load_package(MODEL_NO_CPA, {water(), n_hexane()}, {{1, 2, 0.0355}}); },
       300.0, 1.0, {0.5, 0.5}, 2},
      {"CPA_water_methane_decane", load_cpa_water_methane_decane, 350.0, 50.0, {0.4, 0.3, 0.3}, 3},
      {"eCPA_water_methane_decane", [] { return load_water_methane_decane(MODEL_NO_ECPA); }, 350.0, 50.0,
       {0.4, 0.3, 0.3}, 3},
      {"eCPA_water_methane_NaCl", load_ecpa_water_methane_nacl, 298.15, 50.0, {0.85, 0.1, 0.05}, 2},
  };
}

void set_option(int code, double value, int index) { set_batch({{code, index, value}}); }
double get_option(int code, int index) { return get1(code, index); }

void expect_rachford_rice_split(const FlashOutcome& r, double scale, double tol_beta, double tol_x,
                                double tol_sum) {
  ASSERT_EQ(r.iretc, 0);
  ASSERT_EQ(r.nfas, 2);
  EXPECT_EQ(r.type[0], flash::PHASE_TYPE_VAPOUR);
  EXPECT_EQ(r.type[1], flash::PHASE_TYPE_LIQUID);
  EXPECT_NEAR(r.beta[0] / scale, kRachfordRiceBeta, tol_beta);
  EXPECT_NEAR((r.beta[0] + r.beta[1]) / scale, 1.0, tol_sum);
  for (int i = 0; i < 3; ++i) {
    const double K = kRachfordRiceK[at(i)];
    // For the first component 0.2 / (1 + 0.20384 * 2) = 0.14208 in the liquid and 3 * 0.14208 =
    // 0.42623 in the vapour.
    const double x = kRachfordRiceZ[at(i)] / (1.0 + kRachfordRiceBeta * (K - 1.0));
    EXPECT_NEAR(r.x_of(i, 1), x, tol_x);
    EXPECT_NEAR(r.x_of(i, 0), K * x, tol_x);
  }
}

// In the third case phase 3 would sum to 1 + 0.01 (x_1 - x_2) of phase 1, and phase 1 is poorer in
// component 1 than in 2, so the sum stays below one and the phase vanishes. In the last case the
// K-weighted feed sums to 0.22 + 0.27 + 0.40 = 0.89, so phase 2 cannot form.
std::vector<MassBalanceCase> mass_balance_cases() {
  const std::vector<double>& z = kRachfordRiceZ;
  return {
      {"two phases, Rachford-Rice", z, {{1, 1, 1}, kRachfordRiceK}, {0.5, 0.5}},
      {"three phases", {0.3, 0.3, 0.2, 0.2}, {{1, 1, 1, 1}, {4.0, 0.5, 0.1, 9.0}, {0.3, 3.0, 0.2, 0.05}},
       {0.4, 0.3, 0.3}},
      {"three phases, one of them absent at the solution", {0.3, 0.3, 0.2, 0.2},
       {{1, 1, 1, 1}, {4.0, 0.5, 0.1, 9.0}, {1.01, 0.99, 1.0, 1.0}}, {0.4, 0.3, 0.3}},
      {"two phases, the feed outside: one phase takes all", z, {{1, 1, 1}, {1.1, 0.9, 0.8}}, {0.5, 0.5}},
  };
}

void install_constant_k_model(const std::vector<double>& K) {
  fake_lnk.clear();
  for (double k : K) fake_lnk.push_back(std::log(k));
  frame::test_fugacity_model = constant_k;
}

void install_margules_model(double A) {
  fake_margules_a = A;
  frame::test_fugacity_model = margules;
}

void install_margules_model_without_derivatives(double A) {
  fake_margules_a = A;
  frame::test_fugacity_model = margules_nan_derivatives;
}

void install_failing_model(const std::vector<double>& K, int good_calls) {
  // This call also puts constant_k in the hook, so failing_model has to be set after it.
  install_constant_k_model(K);
  fake_good_calls = good_calls;
  frame::test_fugacity_model = failing_model;
}

void remove_fake_model() { frame::test_fugacity_model = nullptr; }

void fixed_structure_flash(int nc, double T, double P, const double* z, int32_t& nfas, double* beta, int32_t* phasetype,
                           double* zfactor, double* x, int32_t& iretc) {
  flash::FlashContext ctx(flash::flash_options, T, P);
  // The structure takes zfactor before beta, unlike this function's arguments; both are double
  // pointers, so a swap would compile unnoticed.
  flash::FlashResult result{nfas, phasetype, zfactor, beta, x, iretc};
  flash::fixed_structure_flash(ctx, nc, z, result);
  nfas = result.nfas;
  iretc = result.iretc;
}

void order_result_phases(int nc, int nfas, double* beta, double* x, int32_t* phasetype, double* zfactor) {
  flash::FlashResult result{nfas, phasetype, zfactor, beta, x, 0};
  flash::order_result_phases(nc, result);
}

}  // namespace valdrin::testing
