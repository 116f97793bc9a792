// Null pointers at the exports. Every export is called with each of its
// pointer arguments null in turn, on a package of each model family: the
// call must not crash, must refuse with its failure status (nothing written
// when it has none, or when the null argument is the status's own), must say
// so on the diagnosis file, and the package must answer bit for bit as before
// afterwards. Null stays accepted where the call reads and writes nothing
// through the argument (outputs above FUGACITY's job type, arrays of a call
// of no entries, a text of length 0, CONTRIBUTIONS' unused first argument):
// there the call answers as it does with the argument given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

// Calls the exports with one pointer argument null at a time and checks the refusal. null_cases()
// describes each call as a function on a Call object, which numbers the arguments, replaces the
// chosen one with null and lends out marked memory for outputs. The test runs a case once per
// position, reads the outcome from the returned Seen, the growth of the diagnosis file and the
// state of the markers, and then compares answer() with its bits from the start. The order inside
// a case is fixed: take the memory, seal() it, call the export, report.
constexpr double kMarker = -12345.0;
// Differs from the failure codes the cases look for, so a status the export never wrote is not
// mistaken for a refusal.
constexpr int32_t kIntMarker = -777;
constexpr double kT = 300.0, kP = 10.0;
constexpr int32_t kEfault = EFAULT;  // 14, the errno value of a bad address

// A missing file reads as an empty text and thus as no messages, which is right before the first
// refusal has been written.
std::string read_file(const std::string& name) {
  std::ifstream in(name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The search resumes one character after each hit, so overlapping hits would count too; the
// message searched for cannot overlap itself.
std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// What a call reported: nothing (no status, or the status's own argument was
// null), or whether it failed, with a value to compare between calls.
struct Seen {
  // When this is false the test falls back on the markers: the call must then have left its memory
  // unwritten.
  bool reported = false;
  bool failed = false;
  // Compared only for positions that may be null, against the same call with the argument given.
  double value = 0.0;
};

// For calls without a status, and for runs in which the status's own pointer is the null one and
// cannot be read.
Seen nothing() { return {}; }
Seen report(bool failed, double value = 0.0) { return {true, failed, value}; }

// Two NaN count as the same here, since a call that answers NaN with the argument given must do so
// with it null.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The arguments of one call. arg(k, p) passes p, or null when k is the
// position being nulled. Outputs (and inputs that are also outputs) come
// from two blocks filled with markers; seal() takes their contents as passed,
// untouched() says whether the call wrote into them.
class Call {
 public:
  // Both blocks get their full size here, 65536 doubles and 4096 integers, and are not resized
  // later, so pointers handed out by d() and i() stay valid for the whole call. A null_at of -1
  // matches no position and gives the call with its arguments complete.
  explicit Call(int null_at) : null_at_(null_at), doubles_(1 << 16, kMarker), ints_(1 << 12, kIntMarker) {}

  // The position is recorded whether or not it is nulled. C++ leaves the order in which arguments
  // are evaluated open, so the caller states k explicitly and a set collects it; a running counter
  // could number them differently.
  template <class T>
  T* arg(int k, T* p) {
    seen_.insert(k);
    return k == null_at_ ? nullptr : p;
  }
  bool nulled(int k) const { return k == null_at_; }

  // Hands out the next count entries, preset to init. A count of 0 still uses up one entry, so the
  // pointer is its own and may be read, as with the solute arrays of a one-component package.
  double* d(std::size_t count, double init = kMarker) {
    double* p = doubles_.data() + next_double_;
    next_double_ += count > 0 ? count : 1;
    // Checked before the fill, so a request that is too large ends in an exception and not in
    // writes past the block.
    if (next_double_ > doubles_.size()) throw std::length_error("test block too small");
    for (std::size_t k = 0; k < count; ++k) p[k] = init;
    return p;
  }
  // The same for integers. The text cases also borrow their characters from this block, so that
  // untouched() sees them.
  int32_t* i(std::size_t count, int32_t init = kIntMarker) {
    int32_t* p = ints_.data() + next_int_;
    next_int_ += count > 0 ? count : 1;
    if (next_int_ > ints_.size()) throw std::length_error("test block too small");
    for (std::size_t k = 0; k < count; ++k) p[k] = init;
    return p;
  }

  // Has to come after the last d() or i() and before the export. Taken earlier, the presets of a
  // later request would look like writes of the call.
  void seal() {
    sealed_doubles_ = doubles_;
    sealed_ints_ = ints_;
  }
  // Compares the bytes of the whole blocks, including entries never handed out, so a write beyond
  // an output but inside the block shows as well. Bytes are used so that a NaN written over a
  // marker counts as a change and one left in place does not.
  bool untouched() const {
    return std::memcmp(doubles_.data(), sealed_doubles_.data(), doubles_.size() * sizeof(double)) == 0 &&
           std::memcmp(ints_.data(), sealed_ints_.data(), ints_.size() * sizeof(int32_t)) == 0;
  }
  // The positions passed through arg(), 0, 1, ... without a gap.
  int positions() const {
    // Counts up from 0 while the number was seen. Positions 0, 1, 2 give 3; with 0 and 2 the count
    // stops at 1 while the set holds two, and the result is -1.
    int k = 0;
    while (seen_.count(k)) ++k;
    return static_cast<int>(seen_.size()) == k ? k : -1;
  }

 private:
  int null_at_;
  // The sealed vectors are copies taken by seal(); before it they are empty, so untouched() has no
  // meaning until then.
  std::vector<double> doubles_, sealed_doubles_;
  std::vector<int32_t> ints_, sealed_ints_;
  // Index of the first entry not yet handed out in each block.
  std::size_t next_double_ = 0, next_int_ = 0;
  std::set<int> seen_;
};

// One way of calling an export. An export has several cases when the set of arguments it can do
// without depends on a count, a length or a job type.
struct NullCase {
  std::string routine;
  std::string label;             // the variant of the call
  // Counted from 0 in the order of the export's arguments, whereas the trace of the test prints
  // them from 1.
  std::vector<int> may_be_null;  // the positions that may be null in it
  // Must pass each pointer argument through arg(), numbered without a gap, and must not read an
  // output whose position is nulled.
  std::function<Seen(Call&)> call;
};

// The package the cases run on.
struct Package {
  // Length of the composition arrays, from which the cases size their outputs.
  int32_t nc;
  // The cases keep a bare pointer to this storage, so it must not be resized or destroyed while
  // they are in use.
  std::vector<double> feed;
  std::string file;
};

// Builds the table without calling an export; the calls happen when a case's function is run.
// Sizes and flags are captured by value, so the loop variables may go out of scope.
std::vector<NullCase> null_cases(const Package& pkg) {
  const int32_t nc = pkg.nc;
  const std::size_t m = static_cast<std::size_t>(nc);
  // Captured as a pointer, not as a copy of the amounts: pkg has to outlive the returned cases.
  const double* feed = pkg.feed.data();
  std::vector<NullCase> cases;

  // ---- parameters, lifecycle and run control: no status ----
  cases.push_back({"SETPARAMETER", "a critical temperature", {}, [](Call& a) {
                     // Applied, it would change the package and clear its set-up.
                     const int32_t nval = 1, typ = 16, idx = 1;
                     // The inputs are locals outside the blocks, so untouched() could not show
                     // that the value was applied. The comparison of answer() after the call is
                     // what would.
                     const double value = 999.0;
                     a.seal();
                     SETPARAMETER(a.arg(0, &nval), a.arg(1, &typ), a.arg(2, &idx), a.arg(3, &value));
                     return nothing();
                   }});
  cases.push_back({"GETPARAMETER", "one entry", {}, [](Call& a) {
                     const int32_t nval = 1, typ = 16, idx = 1;
                     double* values = a.d(1);
                     a.seal();
                     GETPARAMETER(a.arg(0, &nval), a.arg(1, &typ), a.arg(2, &idx), a.arg(3, values));
                     return nothing();
                   }});
  // With a count of 0 the three arrays are not read or written, but the count itself is, so
  // position 0 is still refused.
  cases.push_back({"GETPARAMETER", "no entries", {1, 2, 3}, [](Call& a) {
                     const int32_t nval = 0, typ = 16, idx = 1;
                     double* values = a.d(1);
                     a.seal();
                     GETPARAMETER(a.arg(0, &nval), a.arg(1, &typ), a.arg(2, &idx), a.arg(3, values));
                     return nothing();
                   }});
  cases.push_back({"PCSAFTUCMAT", "copy in", {}, [](Call& a) {
                     // Copied in, zeros would change every PC-SAFT result.
                     const int32_t iopt = 1;
                     double* ucmat = a.d(42, 0.0);
                     a.seal();
                     PCSAFTUCMAT(a.arg(0, &iopt), a.arg(1, ucmat));
                     return nothing();
                   }});
  cases.push_back({"PCSAFTUCMAT", "copy out", {}, [](Call& a) {
                     const int32_t iopt = 0;
                     // Left at markers, unlike the zeros of the copy in, so a copy made in spite
                     // of a null iopt would show as a write.
                     double* ucmat = a.d(42);
                     a.seal();
                     PCSAFTUCMAT(a.arg(0, &iopt), a.arg(1, ucmat));
                     return nothing();
                   }});
  cases.push_back({"SETUPPPKG_FROMFILE", "the package's file", {}, [file = pkg.file](Call& a) {
                     int32_t* nc_out = a.i(1);
                     int32_t* ierr = a.i(1);
                     a.seal();
                     SETUPPPKG_FROMFILE(a.arg(0, file.data()), a.arg(1, nc_out), a.arg(2, ierr),
                                        static_cast<int32_t>(file.size()));
                     // Position 2 is the status itself. With it null there is nothing to read, and
                     // the markers decide.
                     return a.nulled(2) ? nothing() : report(*ierr == kEfault, *ierr);
                   }});
  cases.push_back({"SETUPPPKG_FROMFILE", "a name of length 0", {0}, [](Call& a) {
                     int32_t* nc_out = a.i(1);
                     int32_t* ierr = a.i(1);
                     a.seal();
                     // The name may be null as its length is 0. The test asks for the same status
                     // as with an empty name given, whatever that status is.
                     SETUPPPKG_FROMFILE(a.arg(0, ""), a.arg(1, nc_out), a.arg(2, ierr), 0);
                     return a.nulled(2) ? nothing() : report(*ierr == kEfault, *ierr);
                   }});
  for (const char* routine : {"CHANGEPACKAGEDIRECTORY", "CHANGEWORKINGDIRECTORY"}) {
    // Character 6, counted from 0, is the first after CHANGE: P for the package folder, W for the
    // working folder.
    const bool package = routine[6] == 'P';
    cases.push_back({routine, "a folder", {}, [package](Call& a) {
                       const std::string dir = "elsewhere";
                       const std::string before = package ? frame::package_directory : frame::working_directory;
                       a.seal();
                       if (package)
                         CHANGEPACKAGEDIRECTORY(a.arg(0, dir.data()), static_cast<int32_t>(dir.size()));
                       else
                         CHANGEWORKINGDIRECTORY(a.arg(0, dir.data()), static_cast<int32_t>(dir.size()));
                       // No position of this case may be null, so it is never run with the name
                       // given, and the folder has to be the same after each run.
                       EXPECT_EQ(package ? frame::package_directory : frame::working_directory, before);
                       return nothing();
                     }});
    cases.push_back({routine, "a name of length 0", {0}, [package](Call& a) {
                       a.seal();
                       if (package)
                         CHANGEPACKAGEDIRECTORY(a.arg(0, ""), 0);
                       else
                         CHANGEWORKINGDIRECTORY(a.arg(0, ""), 0);
                       return nothing();
                     }});
  }
  cases.push_back({"SETUPDIAGNOSIS", "a text", {}, [](Call& a) {
                     // 16 integers of 4 bytes make the 64 characters passed as the length. Taken
                     // from the block, a text written in spite of the refusal is noticed.
                     char* text = reinterpret_cast<char*>(a.i(16));
                     a.seal();
                     SETUPDIAGNOSIS(a.arg(0, text), 64);
                     return nothing();
                   }});
  cases.push_back({"SETUPDIAGNOSIS", "a text of length 0", {0}, [](Call& a) {
                     char* text = reinterpret_cast<char*>(a.i(1));
                     a.seal();
                     SETUPDIAGNOSIS(a.arg(0, text), 0);
                     return nothing();
                   }});
  cases.push_back({"ISPRINT_DIAGNOSISINFO", "on", {}, [](Call& a) {
                     // The printing is already on from SetUp(). Were the refused call to switch it
                     // off, the next refusal would leave no message and fail the count.
                     const int32_t flag = 1;
                     a.seal();
                     ISPRINT_DIAGNOSISINFO(a.arg(0, &flag));
                     return nothing();
                   }});
  cases.push_back({"ISPLOT_USINGGNUPLOT", "on", {}, [](Call& a) {
                     const int32_t flag = 1;
                     a.seal();
                     ISPLOT_USINGGNUPLOT(a.arg(0, &flag));
                     return nothing();
                   }});

  // ---- properties ----
  // Job types 0 to 6 own the outputs of their level (lnphi 1, dlnphidP 2,
  // dlnphidn 3, dlnphidT 4, aux 5); a job type outside them owns none.
  for (int32_t job : {0, 1, 2, 3, 4, 5, 6, 9}) {
    // Positions of the outputs that this job type does not own. Position 9 is dlnphidT, which
    // needs job type 4, so the list does not simply end at a position: job type 2 gives 9, 11 and
    // 12, and job type 9 gives 8 to 12.
    std::vector<int> above;
    const bool valid = job >= 0 && job <= 6;
    if (!valid || job < 1) above.push_back(8);
    if (!valid || job < 4) above.push_back(9);
    if (!valid || job < 2) above.push_back(10);
    if (!valid || job < 3) above.push_back(11);
    if (!valid || job < 5) above.push_back(12);
    cases.push_back({"FUGACITY", "job type " + std::to_string(job), above, [=](Call& a) {
                       const int32_t reqph = 0;
                       int32_t* retroot = a.i(1);
                       double* Z = a.d(1);
                       double *lnphi = a.d(m), *dT = a.d(m), *dP = a.d(m), *dn = a.d(m * m), *aux = a.d(16);
                       a.seal();
                       FUGACITY(a.arg(0, &nc), a.arg(1, &job), a.arg(2, &reqph), a.arg(3, retroot), a.arg(4, &kT),
                                a.arg(5, &kP), a.arg(6, feed), a.arg(7, Z), a.arg(8, lnphi), a.arg(9, dT),
                                a.arg(10, dP), a.arg(11, dn), a.arg(12, aux));
                       if (a.nulled(3)) return nothing();
                       // lnphi is read only when the job type owns it and it was given; otherwise
                       // it counts as 0 and adds nothing to the value.
                       const double first = a.nulled(8) || !valid || job < 1 ? 0.0 : lnphi[0];
                       // A root of 0 is the failure. Z and the first lnphi are added into one
                       // value, so that a change in either shows when the call is compared with
                       // its complete form.
                       return report(*retroot == 0, a.nulled(7) ? first : *Z + first);
                     }});
  }
  for (const char* routine : {"RESIDFREE", "HELMHOLTZTERMS"}) {
    // The two exports share their first 14 arguments. RESIDFREE takes aux as a fifteenth, so
    // positions() gives 15 for it and 14 for HELMHOLTZTERMS.
    const bool terms = routine[0] == 'H';
    cases.push_back({routine, "a gas volume", {}, [=](Call& a) {
                       const double V = 1e5;
                       // HELMHOLTZTERMS gets arrays five times as long: with three components FNN
                       // has 5 * 9 = 45 entries, against 9 for RESIDFREE.
                       const std::size_t s = terms ? 5 : 1;
                       double *F = a.d(s), *FV = a.d(s), *FT = a.d(s), *FN = a.d(s * m), *FVV = a.d(s),
                              *FVT = a.d(s), *FTT = a.d(s), *FVN = a.d(s * m), *FTN = a.d(s * m),
                              *FNN = a.d(s * m * m), *aux = a.d(16);
                       a.seal();
                       if (terms)
                         HELMHOLTZTERMS(a.arg(0, &nc), a.arg(1, &kT), a.arg(2, &V), a.arg(3, feed), a.arg(4, F),
                                        a.arg(5, FV), a.arg(6, FT), a.arg(7, FN), a.arg(8, FVV), a.arg(9, FVT),
                                        a.arg(10, FTT), a.arg(11, FVN), a.arg(12, FTN), a.arg(13, FNN));
                       else
                         RESIDFREE(a.arg(0, &nc), a.arg(1, &kT), a.arg(2, &V), a.arg(3, feed), a.arg(4, F),
                                   a.arg(5, FV), a.arg(6, FT), a.arg(7, FN), a.arg(8, FVV), a.arg(9, FVT),
                                   a.arg(10, FTT), a.arg(11, FVN), a.arg(12, FTN), a.arg(13, FNN), a.arg(14, aux));
                       // No status: a failure is NaN in the values.
                       const double value = a.nulled(4) ? *FV : *F;
                       return report(std::isnan(value), value);
                     }});
  }
  cases.push_back({"UNBONDED", "at a volume", {}, [=](Call& a) {
                     const int32_t mt = 2;
                     const double V = 1e5;
                     // Read when the case runs, not when the table is built, because it belongs to
                     // the package loaded at that time.
                     const std::size_t sites = static_cast<std::size_t>(frame::n_sites);
                     int32_t *comp = a.i(sites), *sign = a.i(sites);
                     double* frac = a.d(sites);
                     a.seal();
                     UNBONDED(a.arg(0, &mt), a.arg(1, &nc), a.arg(2, &kT), a.arg(3, &V), a.arg(4, feed),
                              a.arg(5, comp), a.arg(6, sign), a.arg(7, frac));
                     // No status: a refusal is 0 in the site numbers and NaN in the fractions.
                     if (sites == 0) return nothing();
                     // The fractions are the first choice, which also serves the runs with comp or
                     // sign null. The site numbers are read below only when frac is the null one,
                     // and then both of them were given.
                     if (!a.nulled(7)) return report(std::isnan(frac[0]), frac[0]);
                     return report(comp[0] == 0 && sign[0] == 0, comp[0]);
                   }});
  // The electrolyte exports answer NaN under another model than eCPA.
  for (int32_t npts : {1, 0}) {
    // With no solutions the five arrays from molality to VAPP are not used, so they may be null;
    // the counts, T and P may not.
    const std::vector<int> arrays = npts == 0 ? std::vector<int>{4, 5, 6, 7, 8} : std::vector<int>{};
    cases.push_back({"ACTIVITY", std::to_string(npts) + " solutions", arrays, [=](Call& a) {
                       const int32_t nsolutes = nc - 1;
                       const double P = 1e5;
                       // One cell per solution and solute. A one-component package has no solutes
                       // and thus 0 cells, for which d() still hands out one entry.
                       const std::size_t cells = static_cast<std::size_t>(npts * nsolutes);
                       double* molality = a.d(cells, 0.5);
                       double *AW = a.d(1), *PHI = a.d(1), *GAMMA = a.d(cells), *VAPP = a.d(cells);
                       a.seal();
                       ACTIVITY(a.arg(0, &npts), a.arg(1, &nsolutes), a.arg(2, &kT), a.arg(3, &P),
                                a.arg(4, molality), a.arg(5, AW), a.arg(6, PHI), a.arg(7, GAMMA), a.arg(8, VAPP));
                       // Without the count, no entry can be written.
                       if (npts == 0 || a.nulled(0)) return nothing();
                       // AW is position 5; when it is the null one, PHI is read in its place.
                       const double value = a.nulled(5) ? *PHI : *AW;
                       return report(std::isnan(value), value);
                     }});
  }
  // M holds nsolute molalities: none in a one-component package.
  const std::vector<int> unread = nc > 1 ? std::vector<int>{0} : std::vector<int>{0, 4};
  cases.push_back({"CONTRIBUTIONS", "nc - 1 solutes", unread, [=](Call& a) {
                     const int32_t unused = 0, nsolute = nc - 1;
                     const double P = 1e5;
                     // Holds m entries, one more than the nc - 1 molalities announced by nsolute,
                     // so it is not empty for one component either.
                     double* M = a.d(m, 0.5);
                     double *cubic = a.d(m), *assoc = a.d(m), *elec = a.d(m), *perm = a.d(m), *Z_term = a.d(1);
                     a.seal();
                     CONTRIBUTIONS(a.arg(0, &unused), a.arg(1, &nsolute), a.arg(2, &kT), a.arg(3, &P), a.arg(4, M),
                                   a.arg(5, cubic), a.arg(6, assoc), a.arg(7, elec), a.arg(8, perm),
                                   a.arg(9, Z_term));
                     // Z_term is position 9; in the run that nulls it, the first cubic term shows
                     // the NaN.
                     const double value = a.nulled(9) ? *cubic : *Z_term;
                     return report(std::isnan(value), value);
                   }});

  // ---- stability test ----
  cases.push_back({"TANGENTCHECK", "pressure form", {}, [=](Call& a) {
                     const int32_t vflag = 0, nphase = 1;
                     const double frac = 1.0;
                     // P goes in through a pointer that allows writing, so it stands in the block,
                     // preset to kP, where a change by a refused call would be seen.
                     double* P = a.d(1, kP);
                     double *values = a.d(1), *trial = a.d(m), *zy = a.d(1), *tm = a.d(1);
                     int32_t *status = a.i(1), *info = a.i(1);
                     a.seal();
                     TANGENTCHECK(a.arg(0, &vflag), a.arg(1, &nc), a.arg(2, &kT), a.arg(3, P), a.arg(4, &nphase),
                                  a.arg(5, &frac), a.arg(6, feed), a.arg(7, values), a.arg(8, trial), a.arg(9, zy),
                                  a.arg(10, tm), a.arg(11, status), a.arg(12, info));
                     return a.nulled(11) ? nothing() : report(*status == -1, *status);
                   }});
  for (int32_t npts : {1, 0}) {
    // T, P, values and info have an entry per point and may be null when there are none.
    const std::vector<int> arrays = npts == 0 ? std::vector<int>{3, 4, 9, 10} : std::vector<int>{};
    cases.push_back({"TANGENTCHECK_TIMING", std::to_string(npts) + " points", arrays, [=](Call& a) {
                       const int32_t vflag = 0, nrep = 1, nphase = 1;
                       const double frac = 1.0, values = 1.0;
                       double* T = a.d(1, kT);
                       double* P = a.d(1, kP);
                       int32_t* info = a.i(1);
                       double* elapsed = a.d(1);
                       a.seal();
                       TANGENTCHECK_TIMING(a.arg(0, &vflag), a.arg(1, &nrep), a.arg(2, &npts), a.arg(3, T),
                                           a.arg(4, P), a.arg(5, &nc), a.arg(6, &nphase), a.arg(7, &frac),
                                           a.arg(8, feed), a.arg(9, &values), a.arg(10, info), a.arg(11, elapsed));
                       // There is a status per point: with no points, no count or no info there is
                       // none to read.
                       if (npts == 0 || a.nulled(2) || a.nulled(10)) return nothing();
                       return report(*info == -99, *info);
                     }});
  }

  // ---- flash ----
  cases.push_back({"ISOSPLIT", "one point", {}, [=](Call& a) {
                     int32_t* nfas = a.i(1);
                     // Room for five phases: five fractions, and a composition of m entries for
                     // each phase.
                     double *beta = a.d(5), *x = a.d(5 * m);
                     int32_t *type = a.i(5), *iretc = a.i(1);
                     a.seal();
                     ISOSPLIT(a.arg(0, &nc), a.arg(1, &kT), a.arg(2, &kP), a.arg(3, feed), a.arg(4, nfas),
                              a.arg(5, beta), a.arg(6, x), a.arg(7, type), a.arg(8, iretc));
                     // iretc is position 8. Its marker -777 is not -4, so an export that returns
                     // without setting it fails the test.
                     return a.nulled(8) ? nothing() : report(*iretc == -4, *iretc);
                   }});
  for (int32_t npts : {1, 0}) {
    // The arrays with an entry per point are T, P and iretc. The feed, elapsed and the counts are
    // needed even without points.
    const std::vector<int> arrays = npts == 0 ? std::vector<int>{2, 3, 6} : std::vector<int>{};
    cases.push_back({"ISOSPLIT_TIMING", std::to_string(npts) + " points", arrays, [=](Call& a) {
                       const int32_t nrep = 1;
                       int32_t* iretc = a.i(1);
                       double* elapsed = a.d(1);
                       a.seal();
                       ISOSPLIT_TIMING(a.arg(0, &nrep), a.arg(1, &npts), a.arg(2, &kT), a.arg(3, &kP),
                                       a.arg(4, &nc), a.arg(5, feed), a.arg(6, iretc), a.arg(7, elapsed));
                       // As iretc has an entry per point, it can be read only when there is a
                       // point, the count was given and iretc itself was not nulled.
                       if (npts == 0 || a.nulled(1) || a.nulled(6)) return nothing();
                       return report(*iretc == -4, *iretc);
                     }});
  }

  // ---- saturation points and envelope ----
  using Saturation = std::function<void(const int32_t*, double*, double*, const double*, int32_t*, double*)>;
  // The four exports take the same arguments in the same order, so one case body serves them all.
  const std::pair<const char*, Saturation> points[] = {{"BUBBLEPOINTTEMPERATURE", BUBBLEPOINTTEMPERATURE},
                                                       {"DEWPOINTTEMPERATURE", DEWPOINTTEMPERATURE},
                                                       {"BUBBLEPOINTPRESSURE", BUBBLEPOINTPRESSURE},
                                                       {"DEWPOINTPRESSURE", DEWPOINTPRESSURE}};
  for (const auto& [routine, point] : points) {
    // The function is captured under a new name because C++17 does not let a lambda capture a
    // structured binding directly.
    cases.push_back({routine, "Wilson's start", {}, [=, call = point](Call& a) {
                       // T and P both start at a usable state. Which of them is the unknown
                       // depends on the export, and the same body is used for either.
                       double* T = a.d(1, kT);
                       double* P = a.d(1, kP);
                       int32_t* ierr = a.i(1);
                       double* lnK = a.d(m);
                       a.seal();
                       call(a.arg(0, &nc), a.arg(1, T), a.arg(2, P), a.arg(3, feed), a.arg(4, ierr), a.arg(5, lnK));
                       // Here a refusal is ierr 1, unlike the negative codes of the flash.
                       return a.nulled(4) ? nothing() : report(*ierr == 1, *ierr);
                     }});
  }
  cases.push_back({"BOUNDARYTRACE", "bubble curve", {}, [=](Call& a) {
                     double* beta = a.d(1, 0.0);
                     const double Pinit = 1.0;
                     int32_t* npoints = a.i(1);
                     // The trace is given no array length, so the arrays have the 500 entries also
                     // used in the other tests of BOUNDARYTRACE.
                     double *T = a.d(500), *P = a.d(500);
                     int32_t *type = a.i(500), *status = a.i(1);
                     a.seal();
                     BOUNDARYTRACE(a.arg(0, &nc), a.arg(1, beta), a.arg(2, feed), a.arg(3, &Pinit),
                                   a.arg(4, npoints), a.arg(5, T), a.arg(6, P), a.arg(7, type), a.arg(8, status));
                     // status is position 8, and 4 is its value for a refused call.
                     return a.nulled(8) ? nothing() : report(*status == 4, *status);
                   }});

  // ---- diagrams ----
  for (const char* routine : {"ISOTDIAGRAM", "ISOPDIAGRAM"}) {
    // Character 3, counted from 0, tells the two names apart: T in ISOTDIAGRAM, P in ISOPDIAGRAM.
    const bool isothermal = routine[3] == 'T';
    cases.push_back({routine, "10 points per line", {}, [=](Call& a) {
                       const int32_t npmax = 10;
                       // The first argument is the property held constant, so it is a temperature
                       // for one export and a pressure for the other.
                       const double fixed = isothermal ? kT : kP, smax = 0.5;
                       int32_t *n1 = a.i(1), *nl = a.i(1), *n2 = a.i(1);
                       double* arr[9];
                       // The loop variable is a reference to the pointer, so the arrays are stored
                       // in arr and not in a copy that is lost.
                       for (double*& p : arr) p = a.d(npmax);
                       double *X3 = a.d(1), *Y3 = a.d(1), *W3 = a.d(1);
                       int32_t *nscrit = a.i(1), *ires = a.i(1);
                       a.seal();
                       // Both exports have the same signature, so the conditional gives one
                       // function pointer and the long argument list is written once.
                       auto diagram = isothermal ? ISOTDIAGRAM : ISOPDIAGRAM;
                       diagram(a.arg(0, &fixed), a.arg(1, n1), a.arg(2, arr[0]), a.arg(3, arr[1]), a.arg(4, arr[2]),
                               a.arg(5, nl), a.arg(6, arr[3]), a.arg(7, arr[4]), a.arg(8, arr[5]), a.arg(9, n2),
                               a.arg(10, arr[6]), a.arg(11, arr[7]), a.arg(12, arr[8]), a.arg(13, X3),
                               a.arg(14, Y3), a.arg(15, W3), a.arg(16, nscrit), a.arg(17, ires), a.arg(18, &smax),
                               a.arg(19, &npmax));
                       return a.nulled(17) ? nothing() : report(*ires == -2, *ires);
                     }});
  }
  cases.push_back({"TRIANGLEMAP", "one state", {}, [](Call& a) {
                     int32_t* nr_3p = a.i(1);
                     double *p1 = a.d(30), *p2 = a.d(30), *p3 = a.d(30);
                     int32_t *nr_tl = a.i(1), *idx = a.i(10);
                     double *tl1 = a.d(600), *tl2 = a.d(600);
                     a.seal();
                     TRIANGLEMAP(a.arg(0, &kT), a.arg(1, &kP), a.arg(2, nr_3p), a.arg(3, p1), a.arg(4, p2),
                                 a.arg(5, p3), a.arg(6, nr_tl), a.arg(7, idx), a.arg(8, tl1), a.arg(9, tl2));
                     // The number of three-phase regions also serves as the status, with -1 for a
                     // refusal, so position 2 takes the part that ierr has in other cases.
                     return a.nulled(2) ? nothing() : report(*nr_3p == -1, *nr_3p);
                   }});

  // ---- interfacial tension ----
  cases.push_back({"CAPILLARY", "equal-step tpd path", {}, [=](Call& a) {
                     const int32_t iopt = 1, npmax = 50;
                     double* P = a.d(1, kP);
                     double* st = a.d(1);
                     int32_t* npcal = a.i(1);
                     // m + 1 values at each of up to npmax points: 550 entries for a package of
                     // ten components.
                     double* path = a.d((m + 1) * npmax);
                     int32_t* ierr = a.i(1);
                     a.seal();
                     CAPILLARY(a.arg(0, &nc), a.arg(1, &kT), a.arg(2, P), a.arg(3, feed), a.arg(4, st),
                               a.arg(5, &iopt), a.arg(6, &npmax), a.arg(7, npcal), a.arg(8, path), a.arg(9, ierr));
                     return a.nulled(9) ? nothing() : report(*ierr == -4, *ierr);
                   }});
  cases.push_back({"ST_COLLOC", "general scheme", {}, [=](Call& a) {
                     const int32_t scheme = 1;
                     const double step_tol = 1e-10, length_tol = 1e-6;
                     // Read-only inputs, kept outside the block: c_pure has an entry per
                     // component, beta is a full m by m matrix of zeros.
                     const std::vector<double> c_pure(m, 1e-20), beta(m * m, 0.0);
                     const std::size_t nodes = 10;
                     // Length and npts are handed over through writable pointers, so they are
                     // preset inside the blocks where a refused call must leave them.
                     double* length = a.d(1, 0.5);
                     double *st = a.d(1), *st_gm = a.d(1), *history = a.d(12 * 501);
                     int32_t* npts = a.i(1, static_cast<int32_t>(nodes));
                     // The coordinates and the profile have room for 201 points beyond the nodes.
                     // With ten components the profile takes 10 * 211 = 2110 entries and the
                     // history above 6012, well within the block.
                     double *zcoord = a.d(nodes + 201), *profile = a.d(m * (nodes + 201)), *integrand = a.d(nodes),
                            *gradients = a.d(m * nodes);
                     int32_t *nrec = a.i(1), *ierr = a.i(1);
                     a.seal();
                     ST_COLLOC(a.arg(0, &nc), a.arg(1, &kT), a.arg(2, &kP), a.arg(3, feed), a.arg(4, c_pure.data()),
                               a.arg(5, beta.data()), a.arg(6, length), a.arg(7, &scheme), a.arg(8, &step_tol),
                               a.arg(9, &length_tol), a.arg(10, st), a.arg(11, st_gm), a.arg(12, history),
                               a.arg(13, npts), a.arg(14, zcoord), a.arg(15, profile), a.arg(16, integrand),
                               a.arg(17, gradients), a.arg(18, nrec), a.arg(19, ierr));
                     return a.nulled(19) ? nothing() : report(*ierr == -4, *ierr);
                   }});
  cases.push_back({"CAPILLARY_BETA", "no cross correction", {}, [=](Call& a) {
                     // Zeros for each pair of components, in the m by m layout also used for
                     // ST_COLLOC.
                     const std::vector<double> beta(m * m, 0.0);
                     double* st = a.d(1);
                     int32_t* ierr = a.i(1);
                     a.seal();
                     CAPILLARY_BETA(a.arg(0, &nc), a.arg(1, &kT), a.arg(2, &kP), a.arg(3, feed),
                                    a.arg(4, beta.data()), a.arg(5, st), a.arg(6, ierr));
                     return a.nulled(6) ? nothing() : report(*ierr == -4, *ierr);
                   }});

  // ---- jobs: a refused job runs nothing (the package stays loaded) ----
  using JobWithCount = void (*)(const char*, const int32_t*, int32_t*, int32_t);
  // These four take the component count between the file name and the status, so their status is
  // position 2; the two jobs further down have it at position 1.
  const std::pair<const char*, JobWithCount> counted[] = {{"ISOSPLITWRAPPER", ISOSPLITWRAPPER},
                                                          {"BOUNDARYTRACEWRAPPER", BOUNDARYTRACEWRAPPER},
                                                          {"SATURATIONWRAPPER", SATURATIONWRAPPER},
                                                          {"PHASEPROPSWRAPPER", PHASEPROPSWRAPPER}};
  for (const auto& [routine, job] : counted) {
    cases.push_back({routine, "a job file", {}, [=, job = job](Call& a) {
                       // The file need not exist: no position of this case is optional, so it runs
                       // only with one argument null and has to be refused.
                       const std::string file = "a.job";
                       int32_t* ierr = a.i(1);
                       a.seal();
                       job(a.arg(0, file.data()), a.arg(1, &nc), a.arg(2, ierr), static_cast<int32_t>(file.size()));
                       return a.nulled(2) ? nothing() : report(*ierr == kEfault, *ierr);
                     }});
  }
  using Job = void (*)(const char*, int32_t*, int32_t);
  // Without a component count there are just two pointers to null, the name and the status.
  const std::pair<const char*, Job> uncounted[] = {{"KIJREGRESS", KIJREGRESS}, {"PARAMEST", PARAMEST}};
  for (const auto& [routine, job] : uncounted) {
    cases.push_back({routine, "a job file", {}, [job = job](Call& a) {
                       const std::string file = "a.job";
                       int32_t* ierr = a.i(1);
                       a.seal();
                       job(a.arg(0, file.data()), a.arg(1, ierr), static_cast<int32_t>(file.size()));
                       return a.nulled(1) ? nothing() : report(*ierr == kEfault, *ierr);
                     }});
  }
  return cases;
}

// The packages: one of each family that reads from a file.
std::string package_file(const std::string& name) {
  // Names beginning with ppkg_ are test fixtures; others are looked up below examples, so
  // packages/natural_gas_pr.dat becomes examples/packages/natural_gas_pr.dat.
  return name.rfind("ppkg_", 0) == 0 ? fixture_path(name) : source_path("examples/" + name);
}

// Loads the package named by the parameter and keeps its description for the cases. The diagnosis
// file is switched on because the test counts the refusals in it.
class NullArguments : public LibraryTestWithParam<std::string> {
 protected:
  void SetUp() override {
    pkg_.file = package_file(GetParam());
    int32_t nc = 0, ierr = -1;
    SETUPPPKG_FROMFILE(pkg_.file.data(), &nc, &ierr, static_cast<int32_t>(pkg_.file.size()));
    ASSERT_EQ(ierr, 0);
    // The cases size their arrays by the composition length the library holds after the read, not
    // by the count returned in nc.
    pkg_.nc = frame::composition_length();
    ASSERT_GE(pkg_.nc, 1);
    // Equal amounts that add up to 1, for instance 0.5 each for two components, so no component is
    // absent.
    pkg_.feed.assign(static_cast<std::size_t>(pkg_.nc), 1.0 / pkg_.nc);
    const int32_t on = 1;
    ISPRINT_DIAGNOSISINFO(&on);
  }

  // Z, ln phi and n dln phi/dn at a fixed state, as bits: the package answers.
  std::vector<double> answer() const {
    // Job type 3 owns lnphi, dlnphidP and dlnphidn. The dT, dP and aux arrays are passed because
    // the call has the arguments, but they are not part of the answer.
    const int32_t job = 3, reqph = 0;
    int32_t retroot = 0;
    const std::size_t m = pkg_.feed.size();
    // Layout of the result: the root, Z, m values of lnphi, then the m by m derivatives. Two
    // components give 2 + 2 + 4 = 8 entries.
    std::vector<double> out(2 + m + m * m), dT(m), dP(m), aux(16);
    FUGACITY(&pkg_.nc, &job, &reqph, &retroot, &kT, &kP, pkg_.feed.data(), &out[1], &out[2], dT.data(), dP.data(),
             &out[2 + m], aux.data());
    // The root is kept with the numbers, so a later call that fails differs from the first answer
    // in this entry too.
    out[0] = retroot;
    return out;
  }

  // A member, not a local of SetUp(), since the cases point into its feed while the test runs.
  Package pkg_;
};

// Compares bytes, so a difference in the last bit counts, 0.0 and -0.0 differ, and a NaN equals
// itself when its bits are the same.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST_P(NullArguments, EachNullArgumentIsRefusedAndThePackageAnswersAsBefore) {
  const std::vector<double> before = answer();
  // A root of 0 means the evaluation failed; comparing against such an answer would prove nothing.
  ASSERT_NE(before[0], 0.0);
  const std::string message = ": the argument ";
  for (const NullCase& c : null_cases(pkg_)) {
    SCOPED_TRACE(c.routine + ", " + c.label);
    Seen given;
    // Reference run with no argument null, needed only where a position may be null. Cases without
    // one are not run complete, as some would change the package, such as the critical temperature
    // of SETPARAMETER. The Call is gone after this statement, but Seen holds plain values.
    if (!c.may_be_null.empty()) given = c.call(*std::make_unique<Call>(-1));
    // Starts at 1 so that the loop runs at least for position 0. That run tells how many arguments
    // there are: for SETPARAMETER positions becomes 4 and k goes on to 3.
    int positions = 1;
    for (int k = 0; k < positions; ++k) {
      SCOPED_TRACE("null argument " + std::to_string(k + 1));
      // The file is read before each call because it keeps the messages of earlier ones; only the
      // growth belongs to this call.
      const std::size_t refusals = count_of(read_file("DebugInfo_glb.dat"), message);
      // A new Call each time gives fresh markers and an empty set of positions.
      auto call = std::make_unique<Call>(k);
      const Seen seen = c.call(*call);
      if (k == 0) {
        positions = call->positions();
        // Stops the test, since with a result of -1 the loop would end after the first position
        // and the others would go unchecked.
        ASSERT_GT(positions, 0) << "the case numbers its arguments with a gap";
      }
      const std::string diagnosis = read_file("DebugInfo_glb.dat");
      // Splits the positions in two: those that may be null must change nothing, the others must
      // be refused.
      const bool optional = std::count(c.may_be_null.begin(), c.may_be_null.end(), k) > 0;
      if (optional) {
        // Read and written through by nothing: the call answers as with it given.
        EXPECT_EQ(count_of(diagnosis, message), refusals);
        // The outcome is compared, not required to be a success: job type 9, for instance, has to
        // answer alike with and without its outputs.
        EXPECT_EQ(seen.reported, given.reported);
        EXPECT_EQ(seen.failed, given.failed);
        EXPECT_TRUE(same(seen.value, given.value)) << seen.value << " with it null, " << given.value << " given";
      } else {
        // Exactly one more: no message means a silent refusal, and two would mean that the call
        // reported the same null twice or went on.
        EXPECT_EQ(count_of(diagnosis, message), refusals + 1);
        EXPECT_NE(diagnosis.find(c.routine + message), std::string::npos);
        // With a status to read, it must show the failure. Without one, the only proof of a
        // refusal besides the message is that the memory still holds its markers.
        if (seen.reported)
          EXPECT_TRUE(seen.failed) << "status or value " << seen.value;
        else
          EXPECT_TRUE(call->untouched()) << "written without a status to say the call was refused";
      }
      // Checked after each call, not once at the end, so that the trace names the case and the
      // argument that changed the package.
      EXPECT_TRUE(same_bits(answer(), before)) << "the package answers otherwise";
    }
  }
}

// The table holds every export of valdrin.h that takes a pointer.
TEST(NullArgumentTable, CoversEveryExportWithAPointerArgument) {
  // A stand-alone description is enough, because the cases are built here but never called and no
  // package is loaded.
  const Package pkg{2, {0.5, 0.5}, "unused"};
  const std::string header = read_file(source_path("library/api/valdrin.h"));
  // Sets, so the variants of one export, such as the eight job types of FUGACITY, count once.
  std::set<std::string> declared, tabled;
  // Declarations begin a line with VALDRIN_API: the name stands before the
  // first parenthesis, the arguments up to the next closing one.
  const std::string mark = "\nVALDRIN_API ";
  // The mark begins with a line break, so the word is found only at the start of a line and not
  // where it is defined or mentioned within one.
  for (std::size_t at = header.find(mark); at != std::string::npos; at = header.find(mark, at + 1)) {
    // The arguments are taken to end at the first closing parenthesis, which holds as long as no
    // declaration has a parenthesis inside its argument list.
    const std::size_t open = header.find('(', at), close = header.find(')', open);
    std::size_t begin = open;
    // Walks back from the parenthesis over letters, digits and underscores, and stops at the
    // character before the name; the bound at keeps it inside the declaration.
    while (begin > at && (std::isalnum(static_cast<unsigned char>(header[begin - 1])) || header[begin - 1] == '_'))
      --begin;
    // A star among the arguments marks a pointer. An export without one, like ISSETUPOK, has
    // nothing to null and is left out.
    if (header.substr(open, close - open).find('*') != std::string::npos)
      declared.insert(header.substr(begin, open - begin));
  }
  for (const NullCase& c : null_cases(pkg)) tabled.insert(c.routine);
  // Guards the reading of the header: if its layout changed and few declarations were found, this
  // says so more plainly than the comparison of the sets.
  EXPECT_GT(declared.size(), 30u);
  // Works both ways: a new export with a pointer needs a case in null_cases(), and a case for an
  // export no longer declared has to go.
  EXPECT_EQ(tabled, declared);
}

INSTANTIATE_TEST_SUITE_P(Families, NullArguments,
                         ::testing::Values("ppkg_pcsaft_two.dat", "ppkg_cpa_three.dat", "ppkg_water_only.dat",
                                           "methane_butane_srk.dat", "packages/natural_gas_pr.dat"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // Drops the folder. Without a slash rfind() gives npos, and npos + 1
                           // wraps to 0, so the whole name is kept.
                           std::string name = info.param.substr(info.param.rfind('/') + 1);
                           name = name.substr(0, name.find('.'));
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so packages/natural_gas_pr.dat ends up as natural_gas_pr.
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
}  // namespace valdrin::testing
