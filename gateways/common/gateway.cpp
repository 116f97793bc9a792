/*
 * Carries a MEX call from MATLAB's arguments to the Valdrin library and back. A Call settles how
 * many outputs are served and where they go; the runners then check counts and input kinds, test
 * the library's state, read values in library units, call the library and build the outputs. The
 * order matters, because later steps read inputs without repeating the earlier checks. A failed
 * check does not return, so the code after it can rely on the condition. Parameters live in the
 * library and are reached only through SETPARAMETER and GETPARAMETER batches.
 */
#include "gateway.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>

#include "valdrin.h"

namespace valdrin::gateways {

namespace {

// A negative hi means no upper limit: 5 lies in the range 3 to -1.
bool in_range(int v, int lo, int hi) { return v >= lo && (hi < 0 || v <= hi); }

// Both counts must fit the same form; the outputs of one form with the inputs of another do not
// match.
bool matches(const CountForm& f, int nlhs, int nrhs) {
  return in_range(nlhs, f.min_lhs, f.max_lhs) && in_range(nrhs, f.min_rhs, f.max_rhs);
}

// A real, full double array: the only class whose data mxGetPr describes as
// the doubles the commands read.
bool is_real_double(const mxArray* a) { return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a); }

// Fails with a message that names the input (1-based position).
[[noreturn]] void fail_input(const Call& call, int k, const char* what) {
  // snprintf cuts a text that is too long for the buffer instead of running past it.
  char text[160];
  std::snprintf(text, sizeof text, "Input %d %s\n", k + 1, what);
  fail_with_usage(call.cmd, text);
}

}  // namespace

void print_text(const char* text) { mexPrintf("%s", text); }

void print_usage(const Command& cmd) {
  for (std::size_t k = 0; k < cmd.usage_lines; ++k) print_text(cmd.usage[k]);
}

// The usage text has to come first, because raising the error ends the command.
void fail_with_usage(const Command& cmd, const char* message) {
  print_usage(cmd);
  mexErrMsgTxt(message);
  std::abort();  // mexErrMsgTxt does not return
}

namespace {
bool any_form_matches(const Command& cmd, int nlhs, int nrhs) {
  for (std::size_t f = 0; f < cmd.nforms; ++f)
    if (matches(cmd.forms[f], nlhs, nrhs)) return true;
  return false;
}

// With four declared inputs, k = 4 (the fifth position) is the first to take `rest`.
Input input_kind(const Command& cmd, int k) {
  return static_cast<std::size_t>(k) < cmd.ninputs ? cmd.inputs[k] : cmd.rest;
}

// An input declared scalar or whole: one element, and for a whole number an
// integer within the 32-bit range.
void check_declared_input(const Call& call, int k) {
  const Input kind = input_kind(call.cmd, k);
  if (kind == Input::kArray) return;
  const mxArray* a = call.prhs[k];
  // Tested before the element count so that an empty input gets its own message.
  if (mxIsEmpty(a)) fail_input(call, k, "must not be empty");
  if (mxGetNumberOfElements(a) != 1) {
    char text[160];
    std::snprintf(text, sizeof text, "must be a single value, not an array of %zu elements",
                  static_cast<std::size_t>(mxGetNumberOfElements(a)));
    fail_input(call, k, text);
  }
  if (kind != Input::kInteger) return;
  const double v = mxGetScalar(a);
  // The finiteness test is needed because an infinity equals its own truncation and would pass the
  // second comparison.
  if (!std::isfinite(v) || v != std::trunc(v)) fail_input(call, k, "must be a whole number");
  if (v < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      v > static_cast<double>(std::numeric_limits<int32_t>::max()))
    fail_input(call, k, "is out of range (a whole number from -2147483648 to 2147483647)");
}
}  // namespace

// TCPCOMEGA(2) arrives with nlhs 0 and nrhs 1: the Set form needs four inputs, so the Get form
// decides and 3 is returned. With four inputs the Set form matches and the result stays 0. When no
// form accepts the inputs the result is also 0, and check_argument_counts then refuses the call.
int served_outputs(const Command& cmd, int nlhs, int nrhs) {
  if (nlhs != 0 || any_form_matches(cmd, 0, nrhs)) return nlhs;
  int fewest = 0;
  for (std::size_t f = 0; f < cmd.nforms; ++f) {
    const CountForm& form = cmd.forms[f];
    // Here 0 stands for "none found yet".
    if (in_range(nrhs, form.min_rhs, form.max_rhs) && (fewest == 0 || form.min_lhs < fewest)) fewest = form.min_lhs;
  }
  return fewest;
}

// The caller has room for max(lhs, 1) outputs. For 3 served and 0 requested, 3 > 1 selects the
// call's own slots; for 1 served and 0 requested the caller's array is enough. plhs is computed
// from nlhs, so nlhs must stay declared before it in the class.
Call::Call(const Command& c, int lhs, mxArray** pl, int rhs, const mxArray** pr)
    : cmd(c),
      nlhs(served_outputs(c, lhs, rhs)),
      plhs(nlhs > (lhs > 1 ? lhs : 1) ? own_slots_ : pl),
      nrhs(rhs),
      prhs(pr),
      caller_plhs_(pl) {}

// Nothing is left to do when the outputs were written directly to the caller's array. While an
// exception unwinds the stack, the slots are left alone.
Call::~Call() {
  if (plhs == caller_plhs_ || std::uncaught_exceptions() > 0) return;
  caller_plhs_[0] = own_slots_[0];
  // Starts at 1 because the array in slot 0 now belongs to the caller. Slots the command did not
  // fill are still null.
  for (int k = 1; k < kMaxOutputs; ++k)
    if (own_slots_[k] != nullptr) mxDestroyArray(own_slots_[k]);
}

// The class of every input is checked before any value is read, because the second loop uses
// mxGetScalar on data that must be real doubles.
void check_argument_counts(const Call& call) {
  if (!any_form_matches(call.cmd, call.nlhs, call.nrhs)) fail_with_usage(call.cmd, kMsgArgumentCount);
  for (int k = 0; k < call.nrhs; ++k)
    if (!is_real_double(call.prhs[k]))
      fail_input(call, k, "must be a real double array (not integer, logical, char, complex or sparse)");
  for (int k = 0; k < call.nrhs; ++k) check_declared_input(call, k);
}

double scalar_input(const Call& call, int k) {
  if (mxIsEmpty(call.prhs[k])) fail_input(call, k, "must not be empty");
  return mxGetScalar(call.prhs[k]);
}

// Examples: -2.7 gives -2 and 1e12 gives 2147483647. The limits are compared before the cast.
int32_t truncate_to_int(double v) {
  if (std::isnan(v)) return 0;
  const double t = std::trunc(v);
  if (t <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (t >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(t);
}

// A 1 x 1 array gives 1, and 0 x 1 and 1 x 0 arrays give 0. A length beyond int also gives -1, so
// a comparison with an expected size fails.
int vector_length(const mxArray* a) {
  const std::size_t m = mxGetM(a), n = mxGetN(a);
  std::size_t len = 0;
  if (n == 1)
    len = m;
  else if (m == 1)
    len = n;
  else
    return -1;
  return len > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? -1 : static_cast<int>(len);
}

int get_int_parameter(int code) {
  const int32_t nval = 1, typ = code, index = 0;
  double value = 0.0;
  GETPARAMETER(&nval, &typ, &index, &value);
  // Integers travel as doubles: round to the nearest one.
  return truncate_to_int(value >= 0.0 ? value + 0.5 : value - 0.5);
}

// A batch of one value; every argument is passed by address, hence the local copies.
void set_real_parameter(int code, double value) {
  const int32_t nval = 1, typ = code, index = 0;
  SETPARAMETER(&nval, &typ, &index, &value);
}

void set_int_parameter(int code, int value) { set_real_parameter(code, static_cast<double>(value)); }

// The runners size compositions by get_napp, while the component and pair parameter commands check
// their indices against get_nc.
int get_napp() { return get_int_parameter(9); }
int get_nc() { return get_int_parameter(10); }
int get_model_id() { return get_int_parameter(0); }

// The buffer needs room + 1 characters: when nothing is trimmed, the NUL lands at text[room]. A
// text of blanks only gives length 0.
int setup_reason(char* text, int32_t room) {
  SETUPDIAGNOSIS(text, room);
  int32_t length = room;
  while (length > 0 && text[length - 1] == ' ') --length;
  text[length] = '\0';
  return length;
}

// An empty reason selects the short message. The 100 extra bytes of the longer one hold its fixed
// words and the NUL.
void require_setup(const Call& call) {
  if (ISSETUPOK() > 0) return;
  char reason[kSetupReasonRoom + 1];
  if (setup_reason(reason, kSetupReasonRoom) == 0) fail_with_usage(call.cmd, kMsgNotSetUp);
  char message[kSetupReasonRoom + 100];
  std::snprintf(message, sizeof message, "Valdrin has not been setup yet; the last set-up failed:\n%s\n", reason);
  fail_with_usage(call.cmd, message);
}

int require_components(const Call& call) {
  const int nc = get_nc();
  if (!(nc > 0)) fail_with_usage(call.cmd, kMsgComponents);
  return nc;
}

// A count of 0 refuses every index, so an empty table has no entry to read or set.
int read_entry_index(const Call& call, int count, const char* message) {
  const int idx = truncate_to_int(scalar_input(call, 0));
  if (idx < 1 || idx > count) fail_with_usage(call.cmd, message);
  return idx;
}

double read_temperature(const Call& call, int k) {
  const double T = scalar_input(call, k);
  if (!(T > 0.0)) fail_with_usage(call.cmd, kMsgTemperature);
  return T;
}

// The test follows the division, so a positive input so small that it becomes 0 bar is refused
// too.
double read_pressure_bar(const Call& call, int k) {
  const double P = scalar_input(call, k) / kPaPerBar;
  if (!(P > 0.0)) fail_with_usage(call.cmd, kMsgPressure);
  return P;
}

// A matrix has vector_length -1 and so fails against any component count.
void check_composition_size(const Call& call, int k, int n) {
  if (vector_length(call.prhs[k]) != n) fail_with_usage(call.cmd, kMsgCompositionSize);
}

// Single zeros are allowed: {0, 2, 3} returns 5, while {0, 0, 0} fails on the sum. The negated
// comparisons also catch NaN.
double check_composition_entries(const Call& call, int k) {
  const mxArray* a = call.prhs[k];
  const std::size_t len = mxGetNumberOfElements(a);
  const double* v = mxGetPr(a);
  double sum = 0.0;
  for (std::size_t i = 0; i < len; ++i) {
    if (!(v[i] >= 0.0)) fail_with_usage(call.cmd, kMsgCompositionEntry);
    sum += v[i];
  }
  if (!(sum > 0.0)) fail_with_usage(call.cmd, kMsgCompositionSum);
  return sum;
}

int32_t read_phase_option(const Call& call, int k) {
  if (call.nrhs <= k) return 0;
  const int32_t ph = truncate_to_int(scalar_input(call, k));
  return ph < -1 ? -1 : (ph > 1 ? 1 : ph);
}

// A wanted array takes nothing from the scratch, so the scratch only has to cover the case in
// which no optional output is requested.
double* OutputArrays::take(int slot, bool wanted, std::size_t rows, std::size_t cols) {
  if (wanted) {
    plhs_[slot] = make_matrix(rows, cols);
    return mxGetPr(plhs_[slot]);
  }
  return scratch(rows * cols);
}

// Moves a pointer forward and checks no limit: all requests together must stay within the size
// given to the constructor.
double* OutputArrays::scratch(std::size_t count) {
  double* p = next_;
  next_ += count;
  return p;
}

// Set-up is required before get_napp supplies the expected size. s.n points into the caller's
// input array rather than to a copy, so it is valid only during the call and must not be written
// through.
TpState read_tp_state(const Call& call) {
  check_argument_counts(call);
  require_setup(call);
  TpState s{};
  s.nc = get_napp();
  check_composition_size(call, 2, s.nc);
  s.T = read_temperature(call, 0);
  s.P = read_pressure_bar(call, 1);
  s.n_total = check_composition_entries(call, 2);
  s.n = mxGetPr(call.prhs[2]);
  s.phase = read_phase_option(call, 3);
  return s;
}

// mxCreateDoubleMatrix sets the entries to 0, and a zero dimension gives an empty matrix.
mxArray* make_matrix(std::size_t rows, std::size_t cols) { return mxCreateDoubleMatrix(rows, cols, mxREAL); }

mxArray* make_column(const double* values, std::size_t n) {
  mxArray* a = make_matrix(n, 1);
  double* p = mxGetPr(a);
  for (std::size_t i = 0; i < n; ++i) p[i] = values[i];
  return a;
}

mxArray* make_scalar(double v) { return mxCreateDoubleScalar(v); }

// ---- whole-entry batches ----

namespace {
// The largest entry of any command (GEMIXPAIR).
constexpr int kMaxEntryCodes = 10;

// A null scale table means a factor of 1 for every field.
double scale_of(const EntryBatch& b, int k) { return b.scales ? b.scales[k] : 1.0; }
}  // namespace

// Converts to library units by division, so with scale 1e5 a value of 4.6e6 is stored as 46. The
// local arrays hold ten fields, which batch.k must not exceed.
void set_entry_batch(const EntryBatch& batch, int index, const double* values) {
  int32_t typ[kMaxEntryCodes], idx[kMaxEntryCodes];
  double val[kMaxEntryCodes];
  for (int k = 0; k < batch.k; ++k) {
    typ[k] = batch.codes[k];
    idx[k] = index;
    val[k] = values[k] / scale_of(batch, k);
  }
  const int32_t nval = batch.k;
  SETPARAMETER(&nval, typ, idx, val);
}

// The library writes into the caller's array, which needs batch.k elements and is then scaled in
// place.
void get_entry_batch(const EntryBatch& batch, int index, double* values) {
  int32_t typ[kMaxEntryCodes], idx[kMaxEntryCodes];
  for (int k = 0; k < batch.k; ++k) {
    typ[k] = batch.codes[k];
    idx[k] = index;
  }
  const int32_t nval = batch.k;
  GETPARAMETER(&nval, typ, idx, values);
  for (int k = 0; k < batch.k; ++k) values[k] *= scale_of(batch, k);
}

// ---- command families ----

void run_count_command(const Call& call, int code, const char* invalid_message) {
  check_argument_counts(call);
  // The form is told from the served outputs, not from the inputs: a call typed with neither has
  // already been given one output and counts as Get.
  if (is_set_form(call)) {
    const int n = truncate_to_int(scalar_input(call, 0));
    if (!(n > 0)) fail_with_usage(call.cmd, invalid_message);
    set_int_parameter(code, n);
    // The library ignores a count whose tables it cannot allocate; read back
    // so that the caller learns of it instead of going on with the old count.
    if (get_int_parameter(code) != n) {
      char text[200];
      std::snprintf(text, sizeof text, "The count %d was not taken: not enough memory for tables of that size\n", n);
      fail_with_usage(call.cmd, text);
    }
    return;
  }
  call.plhs[0] = make_scalar(get_int_parameter(code));
}

// Field f comes from input f + 1, because input 0 is the entry index. A null defaults table is
// permitted only if the forms demand every value, as those of TCPCOMEGA do with exactly four
// inputs.
void run_component_command(const Call& call, const ComponentCommand& settings) {
  check_argument_counts(call);
  const int nc = require_components(call);
  const int idx = read_entry_index(call, nc, kMsgComponentIndex);
  double values[kMaxEntryCodes];
  const int k = settings.batch.k;
  if (is_set_form(call)) {
    for (int f = 0; f < k; ++f) values[f] = f + 1 < call.nrhs ? scalar_input(call, f + 1) : settings.defaults[f];
    set_entry_batch(settings.batch, idx, values);
    return;
  }
  get_entry_batch(settings.batch, idx, values);
  // The hook sees values already in MATLAB units, and all fields of the entry even if fewer
  // outputs were requested.
  if (settings.after_get) settings.after_get(values);
  for (int f = 0; f < call.nlhs && f < k; ++f) call.plhs[f] = make_scalar(values[f]);
}

namespace {
// A component index of a pair, tested as given: it must lie in 1..nc, so
// that a value between 0 and 1 is refused rather than stored as 0; NaN fails.
int read_pair_index(const Call& call, int k, int nc, const char* message) {
  const double v = scalar_input(call, k);
  if (!(v >= 1.0 && v <= nc)) fail_with_usage(call.cmd, message);
  return truncate_to_int(v);
}
}  // namespace

// The valid range of idx is read from the library on every call, so it follows a changed table
// length. The first two fields are the component indices and are checked against nc; the others
// are passed on as given.
void run_pair_command(const Call& call, const PairCommand& settings) {
  check_argument_counts(call);
  const int nc = require_components(call);
  const int idx = read_entry_index(call, get_int_parameter(settings.count_code), settings.index_message);
  double values[kMaxEntryCodes];
  const int k = settings.batch.k;
  if (is_set_form(call)) {
    values[0] = read_pair_index(call, 1, nc, settings.first_index_message);
    values[1] = read_pair_index(call, 2, nc, settings.second_index_message);
    // Fields are filled in ascending order, so a partner must have a lower index than the field
    // that copies it; otherwise its value would not be set yet.
    for (int f = 2; f < k; ++f) {
      if (f + 1 < call.nrhs)
        values[f] = scalar_input(call, f + 1);
      else if (settings.defaults[f].partner >= 0)
        values[f] = values[settings.defaults[f].partner];
      else
        values[f] = settings.defaults[f].value;
    }
    set_entry_batch(settings.batch, idx, values);
    return;
  }
  get_entry_batch(settings.batch, idx, values);
  // Indices travel as doubles; any fraction is dropped before they are returned.
  values[0] = std::trunc(values[0]);
  values[1] = std::trunc(values[1]);
  for (int f = 0; f < call.nlhs && f < k; ++f) call.plhs[f] = make_scalar(values[f]);
}

// T and P both go to the solver by reference. The known one is checked to be positive, while the
// other carries the estimate in and the solution out.
void run_saturation_command(const Call& call, const SaturationCommand& settings) {
  check_argument_counts(call);
  require_setup(call);
  const int nc = get_napp();
  check_composition_size(call, 1, nc);
  // The unknown starts at -1 (no estimate) unless a third input gives one;
  // the library takes only a positive value as an estimate.
  const bool estimate = call.nrhs >= 3;
  double T = -1.0, P = -1.0;
  if (settings.temperature_unknown) {
    P = read_pressure_bar(call, 0);
    check_composition_entries(call, 1);
    if (estimate) T = scalar_input(call, 2);
  } else {
    // An estimated pressure arrives in Pa and must be in bar like the library's own values.
    if (estimate) P = scalar_input(call, 2) / kPaPerBar;
    check_composition_entries(call, 1);
    T = read_temperature(call, 0);
  }

  const std::size_t n = static_cast<std::size_t>(nc);
  // Holds ln K when the caller did not ask for it, so the solver has nc places to write to in
  // either case.
  OutputArrays out(call.plhs, n);
  double* lnK = out.take(1, call.nlhs >= 2, n, 1);
  int32_t ierr = 0;
  settings.solve(nc, T, P, mxGetPr(call.prhs[1]), ierr, lnK);
  // A solved pressure goes back to Pa: 2.5 bar is returned as 250000.
  call.plhs[0] = make_scalar(settings.temperature_unknown ? T : P * kPaPerBar);
  if (call.nlhs >= 3) call.plhs[2] = make_scalar(ierr);
}

// ---- binary diagram commands ----

void run_binary_diagram_command(const Call& call, const BinaryDiagramCommand& settings) {
  check_argument_counts(call);
  require_setup(call);
  if (get_napp() != 2) fail_with_usage(call.cmd, "Valdrin must be intialized with only two components\n");
  // From here on the fixed quantity is in library units, K or bar.
  const double fixed = settings.isothermal ? read_temperature(call, 0) : read_pressure_bar(call, 0);
  const double smax = call.nrhs >= 2 ? scalar_input(call, 1) : 0.5;
  const int32_t npmax = call.nrhs >= 3 ? truncate_to_int(scalar_input(call, 2)) : 100;
  // The lines are made from npmax: a room the library would refuse is
  // refused here, before anything is allocated.
  if (npmax < 1 || npmax > kDiagramMaxPoints) fail_with_usage(call.cmd, "npmax must be between 1 and 1000\n");

  const std::size_t room = static_cast<std::size_t>(npmax);
  // One block serves nine arrays, three per line in the order x, w, y. With npmax = 100 it holds
  // 900 doubles, and the second line's x values begin at element 300.
  std::vector<double> storage = allocate_scratch<double>(9 * room);
  double* a[9];
  for (std::size_t k = 0; k < 9; ++k) a[k] = storage.data() + k * room;
  int32_t count[3] = {0, 0, 0}, nscrit = 0, ires = 0;
  double x3 = 0.0, y3 = 0.0, w3 = 0.0;
  settings.trace(&fixed, &count[0], a[0], a[1], a[2], &count[1], a[3], a[4], a[5], &count[2], a[6], a[7], a[8], &x3,
                 &y3, &w3, &nscrit, &ires, &smax, &npmax);

  // Only on isotherms is y a pressure that needs converting from bar to Pa.
  const double y_scale = settings.isothermal ? kPaPerBar : 1.0;
  for (int l = 0; l < 3; ++l) {
    // A count outside the room is read as none, so that nothing beyond the
    // lines is copied.
    const std::size_t m = count[l] >= 0 && count[l] <= npmax ? static_cast<std::size_t>(count[l]) : 0;
    // Line l fills outputs 3l to 3l + 2, so the second line gives outputs 3, 4 and 5.
    call.plhs[3 * l] = make_column(a[3 * l], m);
    call.plhs[3 * l + 1] = make_column(a[3 * l + 1], m);
    call.plhs[3 * l + 2] = make_matrix(m, 1);
    double* y = mxGetPr(call.plhs[3 * l + 2]);
    for (std::size_t k = 0; k < m; ++k) y[k] = a[3 * l + 2][k] * y_scale;
  }
  // An x3 of practically 0 is read as "no three-phase point", which is also the starting value.
  // The three outputs are then created empty, since every served output must be assigned.
  if (std::fabs(x3) < 1e-16) {
    for (int k = 9; k < 12; ++k) call.plhs[k] = make_matrix(0, 1);
  } else {
    call.plhs[9] = make_scalar(x3);
    // The library returns the point as x3, y3, w3, but the outputs follow the order x, w, y of the
    // lines.
    call.plhs[10] = make_scalar(w3);
    call.plhs[11] = make_scalar(y3 * y_scale);
  }
  call.plhs[12] = make_scalar(nscrit);
  call.plhs[13] = make_scalar(ires);
}

}  // namespace valdrin::gateways
