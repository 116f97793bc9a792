// The component count a caller passes to a calculation export is checked
// against the package before it sizes anything: a count that is not the
// package's is refused with the export's failure status, and no array of the
// caller's is read or written past what the package's count gives - here not
// at all. The arrays are exactly as long as the package needs (so that the
// sanitizer build sees any write past them) and are compared entry by entry
// afterwards (so that the release build sees any write into them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "frame_test_util.hpp"
#include "library_fixture.hpp"
#include "library_state.hpp"
#include "temp_dir.hpp"

namespace valdrin::testing {
namespace {

constexpr int NC = 2;  // the package: methane and n-butane under PR
constexpr double MARK = -777.0;
constexpr int32_t IMARK = -77;

// Arrays the caller owns for one call, each of an exact length, filled with
// MARK; untouched() tells whether every entry still holds it.
class CallerArrays {
 public:
  double* reals(size_t n) { return real_.emplace_back(n, MARK).data(); }
  int32_t* ints(size_t n) { return int_.emplace_back(n, IMARK).data(); }
  // Input arrays: the package's values, never read by a refused call.
  const double* input(std::vector<double> v) { return real_in_.emplace_back(std::move(v)).data(); }
  bool untouched() const {
    for (const std::vector<double>& v : real_)
      for (double x : v)
        if (x != MARK) return false;
    for (const std::vector<int32_t>& v : int_)
      for (int32_t x : v)
        if (x != IMARK) return false;
    return true;
  }

 private:
  std::list<std::vector<double>> real_, real_in_;
  std::list<std::vector<int32_t>> int_;
};

struct CountCase {
  const char* routine;
  // Calls the export with the count nc on arrays sized for the package and
  // returns whether its scalar outputs report the refusal.
  std::function<bool(int32_t nc, CallerArrays& a)> call;
};

const double T = 300.0, P = 20.0;
const std::vector<double> FEED = {0.5, 0.5};

// The saturation exports share one shape: T, P in/out, z, ierr, lnK.
CountCase saturation_case(const char* routine,
                          void (*fn)(const int32_t*, double*, double*, const double*, int32_t*, double*),
                          bool solves_pressure) {
  return {routine, [fn, solves_pressure](int32_t nc, CallerArrays& a) {
            double t = T, p = P;
            int32_t ierr = IMARK;
            fn(&nc, &t, &p, a.input(FEED), &ierr, a.reals(NC));
            return ierr == 1 && std::isnan(solves_pressure ? p : t) && (solves_pressure ? t == T : p == P);
          }};
}

void bubble_t(const int32_t* nc, double* t, double* p, const double* z, int32_t* ierr, double* lnK) {
  BUBBLEPOINTTEMPERATURE(nc, t, p, z, ierr, lnK);
}
void bubble_p(const int32_t* nc, double* t, double* p, const double* z, int32_t* ierr, double* lnK) {
  BUBBLEPOINTPRESSURE(nc, t, p, z, ierr, lnK);
}
void dew_t(const int32_t* nc, double* t, double* p, const double* z, int32_t* ierr, double* lnK) {
  DEWPOINTTEMPERATURE(nc, t, p, z, ierr, lnK);
}
void dew_p(const int32_t* nc, double* t, double* p, const double* z, int32_t* ierr, double* lnK) {
  DEWPOINTPRESSURE(nc, t, p, z, ierr, lnK);
}

std::vector<CountCase> count_cases() {
  const size_t n = NC;
  return {
      {"FUGACITY",
       [n](int32_t nc, CallerArrays& a) {
         const int32_t job = 6, req = 0;
         int32_t retroot = IMARK;
         double Z = MARK;
         double aux[16];
         FUGACITY(&nc, &job, &req, &retroot, &T, &P, a.input(FEED), &Z, a.reals(n), a.reals(n), a.reals(n),
                  a.reals(n * n), aux);
         bool aux_nan = true;
         for (double v : aux) aux_nan = aux_nan && std::isnan(v);
         return retroot == 0 && std::isnan(Z) && aux_nan;
       }},
      {"RESIDFREE",
       [n](int32_t nc, CallerArrays& a) {
         const double V = 1000.0;
         double F = MARK, FV = MARK, FT = MARK, FVV = MARK, FVT = MARK, FTT = MARK, aux[16];
         RESIDFREE(&nc, &T, &V, a.input(FEED), &F, &FV, &FT, a.reals(n), &FVV, &FVT, &FTT, a.reals(n), a.reals(n),
                   a.reals(n * n), aux);
         return std::isnan(F) && std::isnan(FV) && std::isnan(FTT);
       }},
      {"HELMHOLTZTERMS",
       [n](int32_t nc, CallerArrays& a) {
         const double V = 1000.0;
         double s[6][5];
         HELMHOLTZTERMS(&nc, &T, &V, a.input(FEED), s[0], s[1], s[2], a.reals(5 * n), s[3], s[4], s[5],
                        a.reals(5 * n), a.reals(5 * n), a.reals(5 * n * n));
         for (const auto& row : s)
           for (double v : row)
             if (!std::isnan(v)) return false;
         return true;
       }},
      saturation_case("BUBBLEPOINTTEMPERATURE", bubble_t, false),
      saturation_case("BUBBLEPOINTPRESSURE", bubble_p, true),
      saturation_case("DEWPOINTTEMPERATURE", dew_t, false),
      saturation_case("DEWPOINTPRESSURE", dew_p, true),
      {"ISOSPLIT",
       [n](int32_t nc, CallerArrays& a) {
         int32_t nfas = IMARK, iretc = IMARK, type[5];
         double beta[5];
         ISOSPLIT(&nc, &T, &P, a.input(FEED), &nfas, beta, a.reals(5 * n), type, &iretc);
         return iretc == -4 && nfas == 0 && std::isnan(beta[0]) && type[4] == 0;
       }},
      {"TANGENTCHECK",
       [n](int32_t nc, CallerArrays& a) {
         const int32_t pressure_form = 0, nphase = 1;
         const double frac = 1.0;
         double p = P, zy = MARK, tm = MARK, zphase = MARK;  // one value per phase: written
         int32_t status = IMARK, info = IMARK;
         TANGENTCHECK(&pressure_form, &nc, &T, &p, &nphase, &frac, a.input(FEED), &zphase, a.reals(n), &zy, &tm,
                      &status, &info);
         return status == -1 && std::isnan(tm) && std::isnan(zy) && std::isnan(zphase);
       }},
      {"BOUNDARYTRACE",
       [](int32_t nc, CallerArrays& a) {
         double beta = 0.0, pinit = 1.0, Tt[500], Pt[500];
         int32_t count = IMARK, status = IMARK, type[500];
         BOUNDARYTRACE(&nc, &beta, a.input(FEED), &pinit, &count, Tt, Pt, type, &status);
         return status == 4 && count == 0 && std::isnan(Tt[0]) && type[499] == 0;
       }},
      {"CAPILLARY",
       [n](int32_t nc, CallerArrays& a) {
         const int32_t iopt = 0, npmax = 8;
         double p = P, st = MARK;
         int32_t npcal = IMARK, ierr = IMARK;
         CAPILLARY(&nc, &T, &p, a.input(FEED), &st, &iopt, &npmax, &npcal, a.reals((n + 1) * 8), &ierr);
         return ierr == -4 && std::isnan(st) && npcal == 0 && p == P;
       }},
  };
}

class ExportCounts : public LibraryTest {
 protected:
  void SetUp() override {
    set_batch({{0, 0, 3}, {10, 0, NC}});
    std::vector<Entry> e = critical_entries(1, critical::METHANE);
    for (const Entry& x : critical_entries(2, critical::N_BUTANE)) e.push_back(x);
    set_batch(e);
    PREPARE_PACKAGE();
    ASSERT_EQ(ISSETUPOK(), 1);
  }
};

TEST_F(ExportCounts, ACountThatIsNotThePackagesSizesNoWrite) {
  const FugacityOut before = call_fugacity(NC, 3, T, P, FEED);
  ASSERT_NE(before.retroot, 0);
  for (const CountCase& c : count_cases()) {
    for (int32_t nc : {NC + 1, 2147483647, NC - 1, 0, -5}) {
      SCOPED_TRACE(std::string(c.routine) + " with nc " + std::to_string(nc));
      CallerArrays a;
      EXPECT_TRUE(c.call(nc, a)) << "the refusal is not reported";
      EXPECT_TRUE(a.untouched()) << "a caller's array was written";
    }
  }
  // Nothing of the package was changed by the refused calls.
  const FugacityOut after = call_fugacity(NC, 3, T, P, FEED);
  EXPECT_EQ(after.retroot, before.retroot);
  EXPECT_EQ(after.Z, before.Z);
  EXPECT_EQ(after.lnphi, before.lnphi);
  EXPECT_EQ(after.dn, before.dn);
}

// The package's own count on a package whose parameters changed since its
// set-up: refused too, and the arrays, of the right length, get NaN.
TEST_F(ExportCounts, ThePackagesCountBeforeASetUpGetsNaN) {
  set1(16, 2, 425.0);
  ASSERT_EQ(ISSETUPOK(), 0);
  double t = T, p = 0.0;
  int32_t nc = NC, ierr = IMARK;
  std::vector<double> lnK(NC, MARK);
  BUBBLEPOINTPRESSURE(&nc, &t, &p, FEED.data(), &ierr, lnK.data());
  EXPECT_EQ(ierr, 1);
  EXPECT_TRUE(std::isnan(p));
  for (double v : lnK) EXPECT_TRUE(std::isnan(v));
  const FugacityOut f = call_fugacity(NC, 3, T, P, FEED);
  EXPECT_EQ(f.retroot, 0);
  for (double v : f.lnphi) EXPECT_TRUE(std::isnan(v));
  int32_t nfas = IMARK, iretc = IMARK, type[5];
  double beta[5];
  std::vector<double> x(NC * 5, MARK);
  ISOSPLIT(&nc, &T, &P, FEED.data(), &nfas, beta, x.data(), type, &iretc);
  EXPECT_EQ(iretc, -4);
  EXPECT_EQ(nfas, 0);
  for (double v : x) EXPECT_TRUE(std::isnan(v));
}

// ACTIVITY and CONTRIBUTIONS count solutes: solute j is user-level component
// j + 1, so a package of nu user-level components has at most nu - 1. A
// solute count beyond that, or a negative one, sizes no write: GAMMA and
// VAPP (npts x nsolutes) keep what the caller left in them, while AW and PHI
// (npts entries) and the contributions (nu entries, the package's count) get
// NaN. The caller's arrays hold one solution of nu - 1 solutes (at least one
// slot). Returns the diagnosis text of the calls.
std::string expect_solute_counts_size_no_write(int nu, bool electrolyte_model) {
  DiagnosisCapture capture;
  const int32_t npts = 1, unused = 0;
  const double T = 298.15, P = 1e5;
  const size_t slots = static_cast<size_t>(nu > 1 ? nu - 1 : 1);
  const int32_t imin = std::numeric_limits<int32_t>::min(), imax = std::numeric_limits<int32_t>::max();
  for (int32_t ns : {nu - 1, nu, nu + 1, imax, -1, imin}) {
    SCOPED_TRACE("nsolutes " + std::to_string(ns));
    const bool agrees = ns == nu - 1;
    CallerArrays a;
    const double* m = a.input(std::vector<double>(slots, 0.1));
    double aw = MARK, phi = MARK;
    double* gamma = a.reals(slots);
    double* vapp = a.reals(slots);
    ACTIVITY(&npts, &ns, &T, &P, m, &aw, &phi, gamma, vapp);
    if (agrees && electrolyte_model) {
      // Pure water when there is no solute: an evaluated solution.
      EXPECT_EQ(aw, 1.0);
      EXPECT_EQ(phi, 1.0);
    } else {
      EXPECT_TRUE(std::isnan(aw) && std::isnan(phi));
    }
    if (agrees && ns > 0) {
      for (size_t k = 0; k < slots; ++k) EXPECT_EQ(std::isnan(gamma[k]), !electrolyte_model) << k;
    } else {
      EXPECT_TRUE(a.untouched()) << "a solute column was written";
    }

    std::vector<double> c(static_cast<size_t>(4 * nu), MARK);
    double z = MARK;
    CONTRIBUTIONS(&unused, &ns, &T, &P, m, c.data(), c.data() + nu, c.data() + 2 * nu, c.data() + 3 * nu, &z);
    if (!(agrees && electrolyte_model)) {
      EXPECT_TRUE(std::isnan(z));
      for (double v : c) EXPECT_TRUE(std::isnan(v));
    } else {
      EXPECT_NEAR(z, 0.0, 1e-12);
    }
  }
  return capture.text();
}

TEST_F(ExportCounts, ASoluteCountBeyondTheUserComponentsSizesNoWrite) {
  expect_solute_counts_size_no_write(NC, false);
}

// The same on an eCPA package of water alone (one user-level component, no
// solute): the counts are refused with a message naming them, before any
// molality is read.
class ExportCountsElectrolyte : public LibraryTest {
 protected:
  void SetUp() override {
    const std::string file = fixture_path("ppkg_water_only.dat");
    int32_t nc = 0, ierr = -1;
    SETUPPPKG_FROMFILE(file.data(), &nc, &ierr, static_cast<int32_t>(file.size()));
    ASSERT_EQ(ierr, 0);
    ASSERT_EQ(nc, 1);
    PREPARE_PACKAGE();
    ASSERT_EQ(ISSETUPOK(), 1);
  }
};

TEST_F(ExportCountsElectrolyte, ASoluteCountBeyondTheUserComponentsSizesNoWrite) {
  const std::string log = expect_solute_counts_size_no_write(1, true);
  for (const char* routine : {"ACTIVITY", "CONTRIBUTIONS"})
    EXPECT_NE(log.find(std::string(routine) +
                       ": 2147483647 solutes need 2147483648 user-level components, the package has 1."),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace valdrin::testing
