#include "package_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "component_store.hpp"
#include "frame_state.hpp"
#include "fugacity_dispatch.hpp"
#include "interaction_tables.hpp"
#include "list_input.hpp"
#include "model_families.hpp"
#include "model_lifecycle.hpp"
#include "parameter_codes.hpp"
#include "registration.hpp"
#include "run_control.hpp"
#include "text_channels.hpp"

namespace valdrin::frame {

namespace {

struct SchemeRow {
  std::initializer_list<std::string_view> tokens;
  int code;
};

const SchemeRow kSchemes[] = {
    {{"1A", "1a"}, 100},
    {{"2B", "2b"}, 11},
    {{"3B", "3b"}, 12},
    {{"4C", "4c"}, 22},
    {{"-1", "SL-1", "Sl-1", "sL-1", "sl-1", "SL", "Sl", "sL", "sl"}, 1},
    {{"-2", "SL-2", "Sl-2", "sL-2", "sl-2"}, 2},
    {{"+1", "SL+1", "Sl+1", "sL+1", "sl+1", "SL1", "Sl1", "sL1", "sl1"}, 10},
    {{"+2", "SL+2", "Sl+2", "sL+2", "sl+2", "SL2", "Sl2", "sL2", "sl2"}, 20},
};

bool exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

// What a file-system entry that is not a regular file is, for a message.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Reads the file at path into in when it is a regular file. The file is
// opened without waiting (an ordinary open of a named pipe waits for a
// writer) and its kind is taken from the open descriptor, so that nothing
// but a regular file is read: a folder has nothing to read, and a pipe or a
// device may never end. Returns 0 with the device and inode of the file read
// in id; the errno value of a failed open or read; or, with what the entry
// is in kind, EISDIR for a folder and EINVAL for anything else that is not a
// regular file.
int read_regular_file(const std::string& path, ListReader& in, std::string& kind, std::array<uint64_t, 2>& id) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno != 0 ? errno : EIO;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno != 0 ? errno : EIO;
    ::close(fd);
    return err;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    kind = kind_of(st.st_mode);
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "r");
  if (!f) {
    const int err = errno != 0 ? errno : EIO;
    ::close(fd);
    return err;
  }
  const int st_read = in.read_stream(f);
  std::fclose(f);
  if (st_read != 0) return EIO;
  id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return 0;
}

// The columns of the pure-component records that hold a parameter code's
// value, in the layout of each family (the code of column k + 1; 0: none).
constexpr std::array<int, 15> kCubicColumns = {
    PARAM_MOLAR_MASS, PARAM_TC,      PARAM_PC,           PARAM_OMEGA,        PARAM_CPA_B0,
    PARAM_CPA_GAMMA,  PARAM_CPA_C1,  PARAM_ASSOC_ENERGY, PARAM_ASSOC_VOLUME, PARAM_ASSOC_SCHEME,
    PARAM_SPARE_1,    PARAM_SPARE_2, PARAM_PENELOUX,     PARAM_CPA_C2,       PARAM_CPA_C3};
constexpr std::array<int, 15> kSaftColumns = {
    PARAM_MOLAR_MASS, PARAM_TC,       PARAM_PC,           PARAM_OMEGA,        PARAM_SAFT_M,
    PARAM_SAFT_SIGMA, PARAM_SAFT_EPS, PARAM_ASSOC_ENERGY, PARAM_ASSOC_VOLUME, PARAM_ASSOC_SCHEME,
    PARAM_SPARE_1,    PARAM_SPARE_2,  0,                  0,                  0};

// The line of each value of each pure-component record (a record may run
// over several lines), for a message about a value the model set-up refused.
using RecordLines = std::vector<std::array<size_t, 15>>;

// A species index outside 1..nc would address entries that do not exist;
// field is the index's position in its record.
void check_index(RecordReader& r, int value, int upper, int field) {
  if (r.ok() && (value < 1 || value > upper))
    r.fail(PKG_BAD_INDEX, field,
           "species index " + std::to_string(value) + " is not between 1 and " + std::to_string(upper));
}

// One record of pure-component data, in the layout of the model's family;
// the line of each value goes to lines.
void read_pure_component(RecordReader& r, int i, std::array<size_t, 15>& lines) {
  const bool saft = active_family().pure_layout == PureParameterLayout::SAFT;
  r.begin();
  auto real = [&] {
    const double v = r.real();
    lines[static_cast<size_t>(r.field() - 1)] = r.input().token_line();
    return v;
  };
  auto text = [&] {
    std::string v = r.text();
    lines[static_cast<size_t>(r.field() - 1)] = r.input().token_line();
    return v;
  };
  const double molar_mass = real(), tc = real(), pc = real(), omega = real();
  if (saft) {
    const double m = real(), sigma = real(), eps = real();
    const double energy = real(), volume = real();
    const std::string token = text();
    const double spare_1 = real(), spare_2 = real();
    real();  // read and not used
    r.end();
    if (!r.ok()) return;
    set_basic_props(i, molar_mass, tc, pc, omega, &spare_1, &spare_2);
    set_saft_params(i, m, sigma * 1e-8, eps);  // Angstrom to cm
    set_assoc_params(i, scheme_code(token), energy, volume);
  } else {
    const double b0 = real() * 0.001, gamma = real(), c1 = real();  // L/mol to m3/mol
    const double energy = real(), volume = real();
    const std::string token = text();
    const double spare_1 = real(), spare_2 = real();
    const double peneloux = real() * 0.001, c2 = real(), c3 = real();
    r.end();
    if (!r.ok()) return;
    set_basic_props(i, molar_mass, tc, pc, omega, &spare_1, &spare_2);
    set_cubic_params(i, b0, gamma, c1, &peneloux, &c2, &c3);
    set_assoc_params(i, scheme_code(token), energy, volume);
  }
}

int read_count(RecordReader& r) {
  r.skip(1);
  r.begin();
  const int n = r.integer();
  r.end();
  return n;
}

void read_tables(RecordReader& r, int nc) {
  const double zero = 0.0;
  const int nk = read_count(r);
  r.need_records(nk);
  if (!r.ok()) return;
  alloc_kij_entries(nk);
  r.section("kij", nk);
  for (int k = 1; k <= nk && r.ok(); ++k) {
    r.begin();
    const int i = r.integer(), j = r.integer(), type = r.integer();
    const double x = r.real(), y = r.real();
    r.end();
    check_index(r, i, nc, 1);
    check_index(r, j, nc, 2);
    if (r.ok()) set_kij_entry(k, i, j, type, x, type == 1 ? &y : &zero, type == 0 ? &y : &zero);
  }

  const int nh = read_count(r);
  if (nh > 0) {
    r.need_records(nh);
    if (!r.ok()) return;
    alloc_hvnrtl_entries(nh);
    r.section("HV/NRTL", nh);
    for (int k = 1; k <= nh && r.ok(); ++k) {
      r.begin();
      const int i = r.integer(), j = r.integer();
      const double alpha = r.real(), u0ij = r.real(), u0ji = r.real(), utij = r.real(), utji = r.real();
      r.end();
      check_index(r, i, nc, 1);
      check_index(r, j, nc, 2);
      if (r.ok()) set_hvnrtl_entry(k, i, j, u0ij, u0ji, &alpha, &alpha, &utij, &utji, &zero, &zero);
    }
  }

  const int nx = read_count(r);
  if (nx > 0) {
    r.need_records(nx);
    if (!r.ok()) return;
    alloc_cross_assoc_entries(nx);
    r.section("cross-association", nx);
    for (int k = 1; k <= nx && r.ok(); ++k) {
      r.begin();
      const int i = r.integer(), j = r.integer(), crstyp = r.integer();
      const double beta = r.real(), epsR = r.real();
      r.end();
      check_index(r, i, nc, 1);
      check_index(r, j, nc, 2);
      if (r.ok() && crstyp == INT32_MAX) r.fail(IOSTAT_BAD_VALUE, 3, "the cross-association type is too large");
      if (r.ok()) set_cross_assoc_entry(k, i, j, crstyp + 1, beta, &epsR);
    }
  }
}

// Reads every record after the title; stops at the first failure.
void read_records(RecordReader& r, int32_t& nc, RecordLines& pure_lines) {
  r.skip(1);
  r.begin();
  const int count = r.integer();
  r.end();
  // A package holds at least one species.
  if (r.ok() && count < 1) {
    diagnose("The species count " + std::to_string(count) + " of the package file is not positive.");
    r.fail(IOSTAT_BAD_VALUE, 1, "the species count " + std::to_string(count) + " is not positive");
  }
  // Every species needs at least three records; a count the file cannot hold is a truncated file.
  r.need_records(3LL * count);
  if (!r.ok()) return;
  nc = count;
  resize_components(count);

  r.skip(1);
  r.begin();
  r.integer();
  const int model_number = r.integer();
  r.end();
  if (!r.ok()) return;
  select_model(model_number);

  r.skip(2);
  r.section("identity", count);
  for (int i = 1; i <= count && r.ok(); ++i) {
    r.begin();
    const int id = r.integer();
    const std::string species_name = r.text();
    const std::string cas = r.text();
    r.end();
    if (r.ok()) set_component_identity(i, id, species_name, cas);
  }

  r.skip(4);
  r.section("pure-component", count);
  pure_lines.assign(static_cast<size_t>(count), {});
  for (int i = 1; i <= count && r.ok(); ++i) read_pure_component(r, i, pure_lines[static_cast<size_t>(i - 1)]);

  r.skip(4);
  r.section("extra-data", count);
  for (int i = 1; i <= count && r.ok(); ++i) {
    r.begin();
    const double e1 = r.real(), e2 = r.real(), e3 = r.real();
    double coef[5];
    for (double& c : coef) c = r.real();
    const int cp_form = r.integer();
    r.end();
    if (r.ok()) set_extra_props(i, e1, e2, e3, cp_form, 5, coef);
  }

  if (count >= 2 && r.ok()) read_tables(r, count);
}

// Where the value the model set-up refused stands, and what is wrong with
// it as the family told it: 'The package file "f", line 13, field 2:
// species 1 (methane): the critical temperature -90.56 K is not positive;
// the model cannot be set up.'
std::string setup_failure_message(const std::string& path, const RecordLines& pure_lines) {
  const SetupRefusal& why = setup_refusal;
  std::string text = "The package file \"" + path + "\"";
  const int i = why.species;
  if (i >= 1 && static_cast<size_t>(i) <= pure_lines.size()) {
    const std::array<size_t, 15>& lines = pure_lines[static_cast<size_t>(i - 1)];
    const bool saft = active_family().pure_layout == PureParameterLayout::SAFT;
    const std::array<int, 15>& columns = saft ? kSaftColumns : kCubicColumns;
    size_t field = 0;
    for (size_t k = 0; k < columns.size() && why.code != 0; ++k)
      if (columns[k] == why.code) field = k + 1;
    if (field > 0)
      text += ", line " + std::to_string(lines[field - 1]) + ", field " + std::to_string(field);
    else
      text += ", line " + std::to_string(lines[0]);
    text += ": species " + std::to_string(i) + " (" + std::string(trimmed(component(i).name)) + ")";
  }
  if (why.reason.empty()) return text + ": the model cannot be set up with the values of the file.";
  return text + ": " + why.reason + "; the model cannot be set up.";
}

// A read that failed: the caller is told why (standard output and the
// diagnosis file), and SETUPDIAGNOSIS keeps it for a caller who asks.
void read_failed(const std::string& why) {
  tell_caller(why);
  setup_diagnosis = why + '\n';
}

// The three pair tables a package file gives, as they stood before a read. A
// read that fails puts them back: a section it reached would otherwise stay
// in the package, and a later file whose count of that section is 0 (which
// leaves the table as it was) would compute with it.
struct FileTables {
  std::vector<KijEntry> kij = kij_entries;
  int32_t n_kij = n_kij_entries;
  std::vector<HvNrtlEntry> hvnrtl = hvnrtl_entries;
  int32_t n_hvnrtl = n_hvnrtl_entries;
  std::vector<CrossAssocEntry> cross_assoc = cross_assoc_entries;
  int32_t n_cross_assoc = n_cross_assoc_entries;

  void put_back() {
    kij_entries = std::move(kij);
    n_kij_entries = n_kij;
    hvnrtl_entries = std::move(hvnrtl);
    n_hvnrtl_entries = n_hvnrtl;
    cross_assoc_entries = std::move(cross_assoc);
    n_cross_assoc_entries = n_cross_assoc;
  }
};

// After a read that failed once the package had begun to change: its reason
// stays what SETUPDIAGNOSIS says, and PREPARE_PACKAGE sets nothing up from
// what the read left (model_lifecycle.cpp), until a read succeeds or the
// package is released.
void keep_failed_read() {
  setup_ok = 0;
  calculation_setup = 0;
  failed_read_reason = setup_diagnosis;
}

}  // namespace

int scheme_code(std::string_view token) {
  for (const SchemeRow& row : kSchemes)
    for (std::string_view t : row.tokens)
      if (t == token) return row.code;
  return 0;
}

void read_total(std::string_view file, int32_t& nc, int32_t& ierr) {
  while (!file.empty() && file.back() == ' ') file.remove_suffix(1);
  const std::string name(file);
  std::string path;
  for (const std::string& candidate : {name, working_directory + name, package_directory + name})
    if (exists(candidate)) {
      path = candidate;
      break;
    }
  if (path.empty()) {
    diagnose("The propery (parameters) package setup file does not exist.");
    const SearchFolder folders[] = {{"working folder", working_directory, "CHANGEWORKINGDIRECTORY"},
                                    {"package folder", package_directory, "CHANGEPACKAGEDIRECTORY"}};
    read_failed(not_found_message("package file", name, folders, 2));
    ierr = -1;
    return;
  }

  // Nothing of the loaded package changes before the file is read whole: a
  // file that is refused or cannot be read leaves it as it was.
  ListReader in;
  std::string kind;
  std::array<uint64_t, 2> id{};
  if (int st = read_regular_file(path, in, kind, id); st != 0) {
    if (!kind.empty())
      read_failed("The package file \"" + path + "\" is " + kind +
                  ", not a file: nothing was read and the package is as it was.");
    else
      read_failed("The package file \"" + path + "\" cannot be opened for reading: " + std::strerror(st) + ".");
    ierr = st;
    return;
  }
  // No job report may replace the file read: it is known by device and inode.
  package_file_id = id;
  // The package changes from here on: the set-up made for it no longer holds,
  // and until the read ends well it is a read that failed (a read stopped by
  // an internal failure stays one).
  calculation_setup = 0;
  failed_read_reason = "The package file \"" + path + "\" was not read to its end.\n";
  FileTables tables_before;
  RecordReader r(in);
  RecordLines pure_lines;
  read_records(r, nc, pure_lines);
  if (!r.ok()) {
    const std::string where = read_failure_message(r, "package file", path);
    if (r.status() == IOSTAT_END) {
      diagnose(" Error occurs when setting up the property package file. Please check the file, e.g. the model "
               "number for PC-SAFT ");
      // Before close_units, which ends the diagnosis output; the release
      // clears the set-up's diagnosis, so the reason is kept after it.
      tell_caller(where);
      release_package();
      close_units();
      setup_diagnosis = where + '\n';
    } else {
      std::printf(" some error occured in read_total: iostat=%s\n", list_directed_int(r.status()).c_str());
      std::fflush(stdout);
      read_failed(where);
      tables_before.put_back();
    }
    // Whatever was read is incomplete: the package is not set up.
    keep_failed_read();
    ierr = r.status();
    return;
  }

  // Values that read well but with which the model cannot be set up (a
  // critical temperature below zero) fail the read like a value that cannot
  // be read: the package holds the file's species values and is not set up.
  if (!model_setup()) {
    std::printf(" some error occured in read_total: iostat=%s\n", list_directed_int(IOSTAT_BAD_VALUE).c_str());
    std::fflush(stdout);
    // The family's own lines (model_setup kept them), then where in the
    // file the value stands.
    const std::string where = setup_failure_message(path, pure_lines);
    tell_caller(where);
    setup_diagnosis.append(where).push_back('\n');
    tables_before.put_back();
    keep_failed_read();
    ierr = IOSTAT_BAD_VALUE;
    return;
  }
  failed_read_reason.clear();
  ierr = 0;
}

void setup_package_from_file(std::string_view file, int32_t& nc, int32_t& ierr) {
  read_total(file, nc, ierr);
  if (ierr == 0 && nc > 0) {
    const int set_up_for = composition_length();
    default_apparent_components();
    run_set_up_steps();
    // Calculations may follow at once (setup_ok stays as it was) when the
    // model set-up succeeded and the user-level table built here kept the
    // composition length that set-up was made for.
    if (model_ready == 1 && composition_length() == set_up_for) calculation_setup = 1;
  }
}

}  // namespace valdrin::frame
