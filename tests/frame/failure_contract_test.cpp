// The failure contract over every model family, at the dispatch and at the
// exports: every bad input of a table (temperature, pressure or volume not
// finite and positive, amounts not finite, clearly negative or all zero,
// job types and root requests out of range, no root, a volume below the
// co-volume, a failed association solve, absurd counts) gives the failure
// status and NaN in every output the call owns, writes nothing past the
// caller's buffers, aborts nothing, and leaves the package answering the
// next good call exactly as before.
//
// The families are one table; a family that lands later is one more row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/helmholtz_dispatch.hpp"
#include "api/valdrin.h"
#include "frame_test_util.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::frame;

constexpr int NC = 2;  // water, methane
constexpr double MARK = 1234.5;  // what the caller's buffers hold before a call
constexpr int GUARD = 4;  // slots past the end of every buffer that no call may touch
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct Family {
  int model;
  const char* name;
  bool associating;
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

const Family kFamilies[] = {
    {2, "Srk", false}, {3, "Pr", false}, {1, "Cpa", true}, {11, "Ecpa", true}, {400, "PcSaft", true},
    {600, "EpcSaft", true},
};

// Water (associating where the family has association) and methane, given
// through the parameter codes as a host would.
void load_package(int model, double water_assoc_energy_scale = 1.0) {
  set_batch({{0, 0, static_cast<double>(model)}, {10, 0, NC}});
  set_batch({{13, 1, 1921}, {20, 1, 18.015}, {16, 1, 647.1}, {17, 1, 220.64}, {18, 1, 0.3443},
             {20, 2, 16.043}, {16, 2, 190.56}, {17, 2, 45.99}, {18, 2, 0.0115}});
  if (model == 400 || model == 600) {
    set_batch({{50, 1, 1.0656}, {51, 1, 3.0007e-8}, {52, 1, 366.51}, {61, 1, 11},
               {62, 1, 2500.7 * water_assoc_energy_scale}, {63, 1, 0.034868}, {50, 2, 1.0}, {51, 2, 3.7039e-8},
               {52, 2, 150.03}});
  } else if (model == 1 || model == 11) {
    set_batch({{30, 1, 14.515}, {31, 1, 0.12277 / (R_SI * 1.4515e-5)}, {32, 1, 0.67359}, {61, 1, 22},
               {62, 1, 16655.0 / R_SI * water_assoc_energy_scale}, {63, 1, 69.2}, {30, 2, 29.104},
               {31, 2, 0.23204 / (R_SI * 2.9104e-5)}, {32, 2, 0.44718}});
  }
  PREPARE_PACKAGE();
}

// A buffer of n slots filled with MARK, with GUARD more slots behind it.
struct Buffer {
  std::vector<double> v;
  int n;
  explicit Buffer(int count) : v(static_cast<size_t>(count + GUARD), MARK), n(count) {}
  double* data() { return v.data(); }
  double operator[](int k) const { return v[static_cast<size_t>(k)]; }
  bool all_nan() const {
    for (int k = 0; k < n; ++k)
      if (!std::isnan(v[static_cast<size_t>(k)])) return false;
    return true;
  }
  bool guard_intact() const {
    for (int k = n; k < n + GUARD; ++k)
      if (v[static_cast<size_t>(k)] != MARK) return false;
    return true;
  }
};

// ---- the good state and the calls whose answers must not change ----

constexpr double T_GOOD = 330.0, P_GOOD = 80.0;
const std::vector<double> N_GOOD = {0.75, 0.25};

struct FugacityCall {
  int32_t retroot = -99;
  double Z = MARK;
  Buffer lnphi{NC}, dT{NC}, dP{NC}, dn{NC * NC}, aux{AUX_SIZE};
};

FugacityCall fugacity_export(int jobtype, int reqph, double T, double P, const std::vector<double>& n,
                             int nc = NC) {
  FugacityCall c;
  const int32_t nc32 = nc, job = jobtype, req = reqph;
  FUGACITY(&nc32, &job, &req, &c.retroot, &T, &P, n.data(), &c.Z, c.lnphi.data(), c.dT.data(), c.dP.data(),
           c.dn.data(), c.aux.data());
  return c;
}

struct HelmholtzCall {
  Buffer s{6}, FN{NC}, FVN{NC}, FTN{NC}, FNN{NC * NC}, aux{AUX_SIZE};
};

HelmholtzCall residual_export(double T, double V, const std::vector<double>& n) {
  HelmholtzCall c;
  const int32_t nc = NC;
  double* s = c.s.data();
  RESIDFREE(&nc, &T, &V, n.data(), &s[0], &s[1], &s[2], c.FN.data(), &s[3], &s[4], &s[5], c.FVN.data(), c.FTN.data(),
            c.FNN.data(), c.aux.data());
  return c;
}

struct TermsCall {
  Buffer F{5}, FV{5}, FT{5}, FVV{5}, FVT{5}, FTT{5}, FN{5 * NC}, FVN{5 * NC}, FTN{5 * NC}, FNN{5 * NC * NC};
  std::vector<const Buffer*> all() const { return {&F, &FV, &FT, &FVV, &FVT, &FTT, &FN, &FVN, &FTN, &FNN}; }
};

TermsCall terms_export(double T, double V, const std::vector<double>& n) {
  TermsCall c;
  const int32_t nc = NC;
  HELMHOLTZTERMS(&nc, &T, &V, n.data(), c.F.data(), c.FV.data(), c.FT.data(), c.FN.data(), c.FVV.data(), c.FVT.data(),
                 c.FTT.data(), c.FVN.data(), c.FTN.data(), c.FNN.data());
  return c;
}

struct SitesCall {
  std::vector<int32_t> comp, sign;
  Buffer frac;
  explicit SitesCall(int ns) : comp(static_cast<size_t>(ns + GUARD), -77), sign(comp), frac(ns) {}
};

SitesCall sites_export(int mt, double T, double P_or_V, const std::vector<double>& n) {
  SitesCall c(n_sites);
  const int32_t nc = NC, m = mt;
  UNBONDED(&m, &nc, &T, &P_or_V, n.data(), c.comp.data(), c.sign.data(), c.frac.data());
  return c;
}

void expect_close(double a, double b, const std::string& what) {
  if (std::isnan(b)) {
    EXPECT_TRUE(std::isnan(a)) << what;
    return;
  }
  EXPECT_NEAR(a, b, 1e-12 * (1.0 + std::abs(b))) << what;
}

void expect_same(const Buffer& a, const Buffer& b, const std::string& what) {
  for (int k = 0; k < a.n; ++k) expect_close(a[k], b[k], what + " " + std::to_string(k));
}

// The answers of the good calls, kept before any bad call.
struct Reference {
  FugacityCall fugacity;
  double V = 0;
  HelmholtzCall residual;
  TermsCall terms;
};

Reference good_answers() {
  Reference r;
  r.fugacity = fugacity_export(6, 1, T_GOOD, P_GOOD, N_GOOD);
  r.V = r.fugacity.Z * (N_GOOD[0] + N_GOOD[1]) * R_CM3_BAR * T_GOOD / P_GOOD;
  r.residual = residual_export(T_GOOD, r.V, N_GOOD);
  r.terms = terms_export(T_GOOD, r.V, N_GOOD);
  return r;
}

// The good calls again: the same answers.
void expect_good_answers(const Reference& r) {
  const FugacityCall f = fugacity_export(6, 1, T_GOOD, P_GOOD, N_GOOD);
  EXPECT_EQ(f.retroot, r.fugacity.retroot);
  expect_close(f.Z, r.fugacity.Z, "Z");
  expect_same(f.lnphi, r.fugacity.lnphi, "lnphi");
  expect_same(f.dT, r.fugacity.dT, "dlnphidT");
  expect_same(f.dP, r.fugacity.dP, "dlnphidP");
  expect_same(f.dn, r.fugacity.dn, "dlnphidn");
  expect_same(f.aux, r.fugacity.aux, "aux");
  const HelmholtzCall h = residual_export(T_GOOD, r.V, N_GOOD);
  expect_same(h.s, r.residual.s, "residual scalars");
  expect_same(h.FNN, r.residual.FNN, "FNN");
  const TermsCall t = terms_export(T_GOOD, r.V, N_GOOD);
  for (size_t k = 0; k < t.all().size(); ++k) expect_same(*t.all()[k], *r.terms.all()[k], "terms");
}

// ---- the table of bad states ----

// P and V are bad together where the row is about them.
struct BadState {
  const char* what;
  double T, P, V;
  std::vector<double> n;
};

std::vector<BadState> bad_states() {
  const double V = 500.0;
  return {
      {"temperature zero", 0.0, P_GOOD, V, N_GOOD},
      {"temperature negative", -5.0, P_GOOD, V, N_GOOD},
      {"temperature not a number", kNaN, P_GOOD, V, N_GOOD},
      {"temperature infinite", kInf, P_GOOD, V, N_GOOD},
      {"pressure and volume zero", T_GOOD, 0.0, 0.0, N_GOOD},
      {"pressure and volume negative", T_GOOD, -10.0, -500.0, N_GOOD},
      {"pressure and volume not a number", T_GOOD, kNaN, kNaN, N_GOOD},
      {"pressure and volume infinite", T_GOOD, kInf, kInf, N_GOOD},
      {"amount not a number", T_GOOD, P_GOOD, V, {kNaN, 0.25}},
      {"amount infinite", T_GOOD, P_GOOD, V, {kInf, 0.25}},
      {"amount clearly negative", T_GOOD, P_GOOD, V, {0.75, -1e-3}},
      {"every amount zero", T_GOOD, P_GOOD, V, {0.0, 0.0}},
  };
}

class FailureContract : public ::testing::TestWithParam<Family> {
 protected:
  void SetUp() override {
    reset_library_state();
    load_package(GetParam().model);
    ASSERT_EQ(ISSETUPOK(), 1);
    ref_ = good_answers();
    ASSERT_NE(ref_.fugacity.retroot, 0);
  }
  void TearDown() override { reset_library_state(); }
  ScopedTempDir dir_;
  Reference ref_;
};

INSTANTIATE_TEST_SUITE_P(Families, FailureContract, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

// The failure outputs of a fugacity call of jobtype: NaN in Z and in every
// output of the job type (of job type 6 for one outside the range), the
// caller's values in the others; aux slot 10 is no evaluation's.
void expect_fugacity_failure(const FugacityCall& c, int jobtype = 6) {
  const int level = (jobtype >= 0 && jobtype <= 6) ? jobtype : 6;
  EXPECT_EQ(c.retroot, 0);
  EXPECT_TRUE(std::isnan(c.Z));
  auto expect_level = [](const Buffer& b, bool written, const char* what) {
    for (int k = 0; k < b.n; ++k) {
      if (written)
        EXPECT_TRUE(std::isnan(b[k])) << what << " " << k;
      else
        EXPECT_EQ(b[k], MARK) << what << " " << k;
    }
    EXPECT_TRUE(b.guard_intact()) << what;
  };
  expect_level(c.lnphi, level >= 1, "lnphi");
  expect_level(c.dP, level >= 2, "dlnphidP");
  expect_level(c.dn, level >= 3, "dlnphidn");
  expect_level(c.dT, level >= 4, "dlnphidT");
  for (int s = 1; s <= AUX_SIZE; ++s) {
    const bool written = s != 10 && (s <= AUX_DPDT || s >= AUX_STPM ? level >= 5 : level >= 6);
    if (written)
      EXPECT_TRUE(std::isnan(c.aux[s - 1])) << "aux slot " << s;
    else
      EXPECT_EQ(c.aux[s - 1], MARK) << "aux slot " << s;
  }
  EXPECT_TRUE(c.aux.guard_intact());
}

// A call the export refuses before any evaluation (package not set up,
// wrong component count): NaN in every output, the whole aux record too.
void expect_fugacity_refused(const FugacityCall& c) {
  EXPECT_EQ(c.retroot, 0);
  EXPECT_TRUE(std::isnan(c.Z));
  for (const Buffer* b : {&c.lnphi, &c.dT, &c.dP, &c.dn, &c.aux}) EXPECT_TRUE(b->all_nan() && b->guard_intact());
}

// A call refused for a count that is not the package's: the status, Z and
// the fixed aux slots are failures; the arrays of nc entries keep what the
// caller left in them, since that count sizes no write.
void expect_fugacity_refused_count(const FugacityCall& c) {
  EXPECT_EQ(c.retroot, 0);
  EXPECT_TRUE(std::isnan(c.Z));
  EXPECT_TRUE(c.aux.all_nan() && c.aux.guard_intact());
  for (const Buffer* b : {&c.lnphi, &c.dT, &c.dP, &c.dn})
    for (int k = 0; k < b->n + GUARD; ++k) EXPECT_EQ((*b)[k], MARK) << k;
}

TEST_P(FailureContract, TheDispatchRefusesEveryBadState) {
  for (const BadState& b : bad_states()) {
    SCOPED_TRACE(b.what);
    // The full fugacity routine at its highest job type.
    {
      FugacityCall c;
      eos_fugacity(6, 1, NC, b.T, b.P, b.n.data(), c.retroot, c.Z, c.lnphi.data(), c.dn.data(), c.dT.data(),
                   c.dP.data(), c.aux.data());
      expect_fugacity_failure(c);
    }
    // Job type 1 writes ln phi only: null for the rest is accepted.
    {
      FugacityCall c;
      eos_fugacity(1, 0, NC, b.T, b.P, b.n.data(), c.retroot, c.Z, c.lnphi.data(), nullptr, nullptr, nullptr,
                   nullptr);
      EXPECT_EQ(c.retroot, 0);
      EXPECT_TRUE(c.lnphi.all_nan());
    }
    // The light routine.
    {
      FugacityCall c;
      eos_fugacity_lite(1, -1, 0, NC, b.T, b.P, b.n.data(), c.retroot, c.Z, c.lnphi.data(), c.dn.data());
      EXPECT_EQ(c.retroot, 0);
      EXPECT_TRUE(std::isnan(c.Z));
      EXPECT_TRUE(c.lnphi.all_nan() && c.dn.all_nan());
    }
    // The Helmholtz routines at every order.
    {
      Buffer s(6), FN(NC), FVN(NC), FTN(NC), FNN(NC * NC);
      double* a = s.data();
      EXPECT_NE(eos_helmholtz(3, NC, b.T, b.V, b.n.data(), a[0], a[1], a[2], FN.data(), a[3], a[4], a[5], FVN.data(),
                              FTN.data(), FNN.data()),
                0);
      for (const Buffer* x : {&s, &FN, &FVN, &FTN, &FNN}) EXPECT_TRUE(x->all_nan() && x->guard_intact());
      Buffer t(6), tFN(NC);
      double* c = t.data();
      EXPECT_NE(eos_helmholtz(1, NC, b.T, b.V, b.n.data(), c[0], c[1], c[2], tFN.data(), c[3], c[4], c[5], nullptr,
                              nullptr, nullptr),
                0);
      EXPECT_TRUE(std::isnan(c[0]) && std::isnan(c[1]) && std::isnan(c[3]) && tFN.all_nan());
      EXPECT_EQ(c[2], MARK);  // FT is not an output of order 1
      Buffer u(6), uFN(NC), uFVN(NC), uFTN(NC), uFNN(NC * NC);
      double* d = u.data();
      EXPECT_NE(eos_helmholtz_total(3, NC, b.T, b.V, b.n.data(), d[0], d[1], d[2], uFN.data(), d[3], d[4], d[5],
                                    uFVN.data(), uFTN.data(), uFNN.data()),
                0);
      for (const Buffer* x : {&u, &uFN, &uFVN, &uFTN, &uFNN}) EXPECT_TRUE(x->all_nan());
      double p_rt = MARK;
      Buffer lnf(NC), dlnfdn(NC * NC);
      EXPECT_NE(eos_tv_fugacity(1, NC, b.T, b.V, b.n.data(), p_rt, lnf.data(), dlnfdn.data()), 0);
      EXPECT_TRUE(std::isnan(p_rt) && lnf.all_nan() && dlnfdn.all_nan());
      EXPECT_NE(eos_tv_fugacity(0, NC, b.T, b.V, b.n.data(), p_rt, lnf.data(), nullptr), 0);
    }
    {
      TermsCall c;
      EXPECT_NE(eos_helmholtz_terms(NC, b.T, b.V, b.n.data(), c.F.data(), c.FV.data(), c.FT.data(), c.FN.data(),
                                    c.FVV.data(), c.FVT.data(), c.FTT.data(), c.FVN.data(), c.FTN.data(),
                                    c.FNN.data()),
                0);
      for (const Buffer* x : c.all()) EXPECT_TRUE(x->all_nan() && x->guard_intact());
    }
    // Site fractions of a state given by its pressure and by its volume.
    for (bool by_pressure : {true, false}) {
      SitesCall c(n_sites);
      const int32_t reqph = 1;
      EXPECT_NE(site_fractions(NC, b.T, by_pressure ? b.P : b.V, b.n.data(), c.comp.data(), c.sign.data(),
                               c.frac.data(), by_pressure ? &reqph : nullptr),
                0);
      EXPECT_TRUE(c.frac.all_nan() && c.frac.guard_intact());
    }
  }
  expect_good_answers(ref_);
}

// Job types and root requests outside their ranges, and states without a
// root or below the co-volume.
TEST_P(FailureContract, OutOfRangeRequestsAndImpossibleStates) {
  for (auto [jobtype, reqph] : {std::pair{7, 1}, std::pair{-1, 1}, std::pair{3, 3}, std::pair{3, -2}}) {
    SCOPED_TRACE("jobtype " + std::to_string(jobtype) + ", reqph " + std::to_string(reqph));
    expect_fugacity_failure(fugacity_export(jobtype, reqph, T_GOOD, P_GOOD, N_GOOD), jobtype);
  }
  {
    SCOPED_TRACE("a pressure no root reaches");
    expect_fugacity_failure(fugacity_export(6, 1, T_GOOD, 1e30, N_GOOD));
  }
  {
    SCOPED_TRACE("a volume below the co-volume");
    const HelmholtzCall h = residual_export(T_GOOD, 1e-3, N_GOOD);
    for (const Buffer* x : {&h.s, &h.FN, &h.FVN, &h.FTN, &h.FNN}) EXPECT_TRUE(x->all_nan() && x->guard_intact());
    const TermsCall t = terms_export(T_GOOD, 1e-3, N_GOOD);
    for (const Buffer* x : t.all()) EXPECT_TRUE(x->all_nan());
    const SitesCall s = sites_export(2, T_GOOD, 1e-3, N_GOOD);
    EXPECT_TRUE(s.frac.all_nan());
  }
  expect_good_answers(ref_);
}

// At absurd pressures a root is returned only where it gives the pressure
// back: RESIDFREE at its volume gives the input pressure to 1e-6. SRK
// methane and water at 1e16 bar and above returned Z of 1e13 to 4.5e15
// (retroot 1, 2 or -1) with a volume at or below the co-volume, where no
// double density resolves the root (at 1e20 bar Z was 1/(1 - s) at the last
// double s below 1, 2^52, and the volume a sixtieth of the co-volume).
TEST_P(FailureContract, AtAbsurdPressuresARootGivesThePressureBack) {
  int failures = 0;
  for (const double P : {1e3, 1e5, 1e8, 1e10, 1e12, 1e14, 1e16, 1e20, 1e50, 1e100, 1e200, 1e303}) {
    for (const int reqph : {1, -1, 0}) {
      SCOPED_TRACE("P " + std::to_string(P) + " bar, reqph " + std::to_string(reqph));
      const FugacityCall f = fugacity_export(1, reqph, T_GOOD, P, N_GOOD);
      if (f.retroot == 0) {
        EXPECT_TRUE(std::isnan(f.Z));
        ++failures;
        continue;
      }
      const double V = f.Z * (N_GOOD[0] + N_GOOD[1]) * R_CM3_BAR * T_GOOD / P;
      const HelmholtzCall h = residual_export(T_GOOD, V, N_GOOD);
      const double P_back = (N_GOOD[0] + N_GOOD[1]) * R_CM3_BAR * T_GOOD / V - R_CM3_BAR * T_GOOD * h.s[1];
      EXPECT_NEAR(P_back / P, 1.0, 1e-6) << "Z " << f.Z << ", V " << V << " cm3";
    }
  }
  // Where no root is resolved the state fails (at 1e20 bar and above for
  // every family).
  EXPECT_GE(failures, 15);
  expect_good_answers(ref_);
}

// A zero amount of one component is infinite dilution, not a bad state; a
// negative amount of rounding counts as zero.
TEST_P(FailureContract, AZeroAmountIsAValidState) {
  const FugacityCall zero = fugacity_export(6, 1, T_GOOD, P_GOOD, {1.0, 0.0});
  ASSERT_NE(zero.retroot, 0);
  for (int k = 0; k < NC; ++k) EXPECT_TRUE(std::isfinite(zero.lnphi[k]));
  const FugacityCall rounding = fugacity_export(6, 1, T_GOOD, P_GOOD, {1.0, -1e-17});
  ASSERT_EQ(rounding.retroot, zero.retroot);
  for (int k = 0; k < NC; ++k) EXPECT_EQ(rounding.lnphi[k], zero.lnphi[k]);
}

TEST_P(FailureContract, TheExportsWriteEveryOutputSlot) {
  for (const BadState& b : bad_states()) {
    SCOPED_TRACE(b.what);
    expect_fugacity_failure(fugacity_export(6, 1, b.T, b.P, b.n));
    const HelmholtzCall h = residual_export(b.T, b.V, b.n);
    for (const Buffer* x : {&h.s, &h.FN, &h.FVN, &h.FTN, &h.FNN}) EXPECT_TRUE(x->all_nan() && x->guard_intact());
    EXPECT_TRUE(std::isnan(h.aux[AUX_STPM - 1]) && std::isnan(h.aux[AUX_SRI - 1]));
    const TermsCall t = terms_export(b.T, b.V, b.n);
    for (const Buffer* x : t.all()) EXPECT_TRUE(x->all_nan() && x->guard_intact());
    for (int mt : {1, 2}) {
      const SitesCall s = sites_export(mt, b.T, mt == 1 ? b.P : b.V, b.n);
      EXPECT_TRUE(s.frac.all_nan() && s.frac.guard_intact());
      // The site table itself is written: the owner and sign of each site.
      for (int k = 0; k < n_sites; ++k) EXPECT_EQ(s.comp[static_cast<size_t>(k)], 1) << "site " << k + 1;
      for (int k = n_sites; k < n_sites + GUARD; ++k) EXPECT_EQ(s.comp[static_cast<size_t>(k)], -77);
    }
  }
  // Refused calls: a wrong component count, then a package not set up.
  {
    const std::vector<double> three = {0.2, 0.3, 0.5};
    FugacityCall c;
    c.lnphi = Buffer(3);
    c.dT = Buffer(3);
    c.dP = Buffer(3);
    c.dn = Buffer(9);
    const int32_t nc = 3, job = 1, req = 1;
    FUGACITY(&nc, &job, &req, &c.retroot, &T_GOOD, &P_GOOD, three.data(), &c.Z, c.lnphi.data(), c.dT.data(),
             c.dP.data(), c.dn.data(), c.aux.data());
    expect_fugacity_refused_count(c);
  }
  expect_good_answers(ref_);
  set1(16, 2, 190.56);  // a parameter batch: the package must be set up again
  ASSERT_EQ(ISSETUPOK(), 0);
  expect_fugacity_refused(fugacity_export(1, 1, T_GOOD, P_GOOD, N_GOOD));
  const TermsCall t = terms_export(T_GOOD, ref_.V, N_GOOD);
  for (const Buffer* x : t.all()) EXPECT_TRUE(x->all_nan());
  PREPARE_PACKAGE();
  expect_good_answers(ref_);
}

// The electrolyte exports: NaN for a model other than eCPA, for a negative
// molality and for a state that cannot be evaluated; a good solution of the
// same call is untouched by a bad one beside it.
TEST_P(FailureContract, ElectrolyteExportsRefuseNegativeMolalities) {
  const double T = 298.15, P = 1e5;
  auto activity = [](double t, double p, const std::vector<double>& m) {
    std::vector<Buffer> out;
    const int32_t npts = static_cast<int32_t>(m.size()), ns = 1;
    Buffer AW(npts), PHI(npts), GAMMA(npts), VAPP(npts);
    ACTIVITY(&npts, &ns, &t, &p, m.data(), AW.data(), PHI.data(), GAMMA.data(), VAPP.data());
    return std::vector<Buffer>{AW, PHI, GAMMA, VAPP};
  };
  auto contributions = [](double t, double p, double m) {
    const int32_t unused = 0, ns = 1;
    Buffer C(4 * NC), Z(1);
    double* c = C.data();
    CONTRIBUTIONS(&unused, &ns, &t, &p, &m, c, c + NC, c + 2 * NC, c + 3 * NC, Z.data());
    return std::vector<Buffer>{C, Z};
  };
  const bool ecpa = GetParam().model == 11;
  const std::vector<Buffer> good = activity(T, P, {0.01, 0.02});
  const std::vector<Buffer> good_c = contributions(T, P, 0.01);
  for (const Buffer& b : good) EXPECT_EQ(b.all_nan(), !ecpa);
  for (const Buffer& b : good_c) EXPECT_EQ(b.all_nan(), !ecpa);

  const std::vector<Buffer> mixed = activity(T, P, {-1.0, 0.02});
  for (size_t k = 0; k < mixed.size(); ++k) {
    EXPECT_TRUE(std::isnan(mixed[k][0])) << "output " << k;
    expect_close(mixed[k][1], good[k][1], "second solution, output " + std::to_string(k));
    EXPECT_TRUE(mixed[k].guard_intact());
  }
  for (const Buffer& b : activity(kNaN, P, {0.01, 0.02})) EXPECT_TRUE(b.all_nan() && b.guard_intact());
  for (const Buffer& b : activity(T, -P, {0.01, 0.02})) EXPECT_TRUE(b.all_nan());
  for (const Buffer& b : contributions(T, P, -1.0)) EXPECT_TRUE(b.all_nan() && b.guard_intact());
  for (const Buffer& b : contributions(-T, P, 0.01)) EXPECT_TRUE(b.all_nan());

  const std::vector<Buffer> again = activity(T, P, {0.01, 0.02});
  for (size_t k = 0; k < again.size(); ++k) expect_same(again[k], good[k], "activity again");
  const std::vector<Buffer> again_c = contributions(T, P, 0.01);
  for (size_t k = 0; k < again_c.size(); ++k) expect_same(again_c[k], good_c[k], "contributions again");
  expect_good_answers(ref_);
}

// Counts no memory can hold are refused with a message before anything grows.
// A refused count changes nothing: the package stays set up and answers as
// before without a new set-up. A batch that also writes a parameter changed
// the package, and that needs the set-up again.
TEST_P(FailureContract, AbsurdCountsAreRefused) {
  const int32_t on = 1;
  ISPRINT_DIAGNOSISINFO(&on);
  for (int code : {10, 9, 100, 110, 130, 150, 160}) {
    SCOPED_TRACE("code " + std::to_string(code));
    const double before = get1(code);
    set1(code, 0, 2147483647.0);
    EXPECT_EQ(get1(code), before);
    EXPECT_EQ(ISSETUPOK(), 1);
    expect_good_answers(ref_);
  }
  set_batch({{10, 0, 2147483647.0}, {100, 0, 2147483647.0}, {150, 0, 2147483647.0}});
  EXPECT_EQ(ISSETUPOK(), 1);
  expect_good_answers(ref_);
  set_batch({{100, 0, 2147483647.0}, {18, 2, 0.0115}});  // methane's omega, written again
  EXPECT_EQ(ISSETUPOK(), 0);
  EXPECT_EQ(fugacity_export(6, 1, T_GOOD, P_GOOD, N_GOOD).retroot, 0);
  PREPARE_PACKAGE();
  ASSERT_EQ(ISSETUPOK(), 1);
  expect_good_answers(ref_);
  EXPECT_NE(read_file("DebugInfo_glb.dat").find("count too large"), std::string::npos);

  // A species count the store can hold but no model set-up can: refused at
  // set-up, with a message, before its arrays are made.
  set1(10, 0, 100000);
  PREPARE_PACKAGE();
  EXPECT_EQ(ISSETUPOK(), 0);
  expect_fugacity_refused_count(fugacity_export(6, 1, T_GOOD, P_GOOD, N_GOOD));
  // The grown store started from fresh records: the package is given again.
  FINISHUP();
  load_package(GetParam().model);
  ASSERT_EQ(ISSETUPOK(), 1);
  expect_good_answers(ref_);
  const std::string log = read_file("DebugInfo_glb.dat");
  EXPECT_NE(log.find("species would need"), std::string::npos) << log;
  // Refused by the checks, not stopped by a failed allocation.
  EXPECT_EQ(log.find("internal failure"), std::string::npos) << log;
}

// A failed association solve (an association energy that overflows the
// strength) is a state that cannot be evaluated, not a model without
// association.
TEST(FailureContractAssociation, AFailedSolveIsAFailure) {
  ScopedTempDir dir;
  for (const Family& f : kFamilies) {
    if (!f.associating) continue;
    SCOPED_TRACE(f.name);
    reset_library_state();
    load_package(f.model, 1e4);
    ASSERT_EQ(ISSETUPOK(), 1);
    expect_fugacity_failure(fugacity_export(6, 1, T_GOOD, P_GOOD, N_GOOD));
    const HelmholtzCall h = residual_export(T_GOOD, 500.0, N_GOOD);
    for (const Buffer* x : {&h.s, &h.FN, &h.FVN, &h.FTN, &h.FNN}) EXPECT_TRUE(x->all_nan());
    const SitesCall s = sites_export(2, T_GOOD, 500.0, N_GOOD);
    EXPECT_TRUE(s.frac.all_nan());
    // Without the methane the water alone fails the same way.
    expect_fugacity_failure(fugacity_export(6, 0, T_GOOD, 1.0, {1.0, 0.0}));
  }
  reset_library_state();
}

}  // namespace
}  // namespace valdrin::testing
