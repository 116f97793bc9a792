// The helper set shared by every plug-in: argument-count rules, the common
// checks with their messages, usage printing, unit factors, one-entry and
// whole-entry parameter batches, and the runners of the command families
// that differ only in their tables (counts, per-component parameters, pair
// tables). A plug-in keeps nothing between calls: every call reads what it
// needs from the library, and all package state lives there.
//
// Only the MEX API proper is used (mex.h), so that the same sources build
// with Octave's mkoctfile and with MATLAB's mex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "mex.h"

namespace valdrin::gateways {

// ---- messages shared by several commands ("\n" is part of a message) ----
inline constexpr char kMsgArgumentCount[] = "Function called with incorrect no. of input/output arguments";
inline constexpr char kMsgNotSetUp[] = "Valdrin has not been setup yet\n";
inline constexpr char kMsgComponents[] = "Number of components is invalid\n";
inline constexpr char kMsgComponentIndex[] = "idx must be between 1 and nc (number of components)";
inline constexpr char kMsgTemperature[] = "Temperature must be positive\n";
inline constexpr char kMsgPressure[] = "Pressure must be positive\n";
inline constexpr char kMsgCompositionSize[] = "The size of mole numbers is invalid\n";
inline constexpr char kMsgCompositionEntry[] = "Composition must be positive\n";
inline constexpr char kMsgCompositionSum[] = "You must define composition (sum(n) = 0)\n";

// ---- units: MATLAB side against library side ----
// A MATLAB value is the library value times the scale; conversions into the
// library divide by it, so that both directions are correctly rounded
// (4.6e6 Pa gives 46 bar exactly).
inline constexpr double kPaPerBar = 1e5;
inline constexpr double kAngstromPerCm = 1e8;
inline constexpr double kCm3PerM3 = 1e6;
// Gas constant, cm3 bar/(mol K).
inline constexpr double kGasConstant = 83.14462159275439;
// The library's marker of a parameter that was not given.
inline constexpr double kMissingValue = -435659.1;

// One form of an argument-count rule: a call matches when nlhs and nrhs lie
// in the ranges; a maximum of -1 sets no upper limit.
struct CountForm {
  int min_lhs, max_lhs, min_rhs, max_rhs;
};

// How an input is taken, checked with the argument counts before anything
// else: an array (a vector or matrix the command checks itself), a scalar
// (exactly one element, so that a matrix or a long vector given where one
// value belongs is refused rather than read by its first element), or a whole
// number (a scalar that is an integer within the 32-bit range: counts,
// indices, codes and options, which the library holds as integers).
enum class Input : unsigned char { kArray, kScalar, kInteger };

// What the common steps need of a command: its usage text, one entry per
// line printed verbatim, the forms of its argument-count rule, and how each
// input position is taken (positions beyond the list take `rest`).
struct Command {
  const char* const* usage;
  std::size_t usage_lines;
  const CountForm* forms;
  std::size_t nforms;
  const Input* inputs;
  std::size_t ninputs;
  Input rest;
};

// The largest number of outputs of any form (the binary diagrams' fourteen):
// the room a call gets for outputs its caller gave no slots for.
inline constexpr int kMaxOutputs = 14;

namespace detail {
// Every form names its largest number of outputs: a call asking for more
// than the command returns is refused with the usage text instead of ending
// in MATLAB's own error about an output that was never assigned. No form
// returns more than kMaxOutputs.
template <std::size_t F>
constexpr bool outputs_bounded(const CountForm (&forms)[F]) {
  for (const CountForm& f : forms)
    if (f.max_lhs < f.min_lhs || f.max_lhs > kMaxOutputs) return false;
  return true;
}
}  // namespace detail

template <std::size_t L, std::size_t F, std::size_t I>
consteval Command make_command(const char* const (&usage)[L], const CountForm (&forms)[F],
                               const Input (&inputs)[I], Input rest = Input::kArray) {
  if (!detail::outputs_bounded(forms)) throw "a form without a largest number of outputs";
  return Command{usage, L, forms, F, inputs, I, rest};
}
// A command without inputs.
template <std::size_t L, std::size_t F>
consteval Command make_command(const char* const (&usage)[L], const CountForm (&forms)[F]) {
  if (!detail::outputs_bounded(forms)) throw "a form without a largest number of outputs";
  return Command{usage, L, forms, F, nullptr, 0, Input::kArray};
}

// The number of outputs a call is served with: a call with no output
// variable that no form accepts as it is is served with the fewest outputs a
// form accepts for its inputs, and the first of them goes to `ans` (a Set
// form, which has no outputs, stays a Set form). Any other call is served
// with the outputs it asked for.
int served_outputs(const Command& cmd, int nlhs, int nrhs);

// One call of a command, as MATLAB hands it over. nlhs is the number of
// outputs it is served with (see served_outputs), and the command writes
// them to plhs[0 .. nlhs-1].
//
// MATLAB and Octave give a MEX function room for max(nargout, 1) outputs.
// A call served with more than that, such as [Tc, Pc, omega] = TCPCOMEGA(i)
// typed as TCPCOMEGA(i), has its plhs pointed at slots of its own; when the
// call ends normally its first output is handed to the caller's plhs[0]
// (MATLAB's `ans`) and the others are destroyed. A call ended by an error
// hands over nothing. A Call must therefore live until the command has
// written its outputs: a named object in mexFunction, or a temporary in the
// full expression that runs the whole command.
class Call {
 public:
  Call(const Command& c, int lhs, mxArray** pl, int rhs, const mxArray** pr);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  const Command& cmd;
  const int nlhs;
  mxArray** const plhs;
  const int nrhs;
  const mxArray** const prhs;

 private:
  mxArray** caller_plhs_;
  mxArray* own_slots_[kMaxOutputs] = {};
};

// ---- printing and failing ----
// Prints the usage text, one mexPrintf per line, each line as data (a "%"
// in a line is printed, never taken as a format directive).
void print_usage(const Command& cmd);
// Prints the usage text, then raises the MATLAB error with the message.
[[noreturn]] void fail_with_usage(const Command& cmd, const char* message);
// Prints text as data.
void print_text(const char* text);

// ---- arguments ----
// Matches nlhs and nrhs against the forms, then refuses any input that is not
// a real, full double array: integer, logical, char, single, complex, sparse,
// cell and struct inputs would otherwise be read as doubles they do not hold.
// Then each input is checked against the command's Input declaration: a
// scalar or whole number must have exactly one element, a whole number must
// be an integer (NaN and infinities are not) within the 32-bit range.
void check_argument_counts(const Call& call);
// True when the call has no outputs (the Set form of a parameter command).
inline bool is_set_form(const Call& call) { return call.nlhs == 0; }
// The value of input k (0-based slot); an empty input is refused, as there
// is no element to read. Inputs declared scalar or whole hold exactly one
// element by the time this is called.
double scalar_input(const Call& call, int k);
// A value truncated toward zero into int32; NaN gives 0 and values beyond
// the int32 range the nearest limit, so that no conversion is undefined.
int32_t truncate_to_int(double v);
// The length of a vector: rows when there is one column, columns when there
// is one row, otherwise -1 (a matrix or a 0 x 0 array).
int vector_length(const mxArray* a);

// ---- library access through one-entry batches (entry index 0) ----
int get_int_parameter(int code);
void set_int_parameter(int code, int value);
void set_real_parameter(int code, double value);
int get_napp();
int get_nc();
int get_model_id();

// The library's reason why the last set-up or package-file read failed
// (SETUPDIAGNOSIS), trailing blanks removed, into text (room characters and
// a terminating NUL); returns its length, 0 when there is none.
inline constexpr int32_t kSetupReasonRoom = 2000;
int setup_reason(char* text, int32_t room);

// ---- common checks (each fails with the usage text and its message) ----
// A package not set up fails with kMsgNotSetUp, followed by the library's
// reason when its last set-up failed.
void require_setup(const Call& call);
// Returns nc = get_nc(), which must be greater than 0.
int require_components(const Call& call);
// The entry index from input 1, truncated toward zero, in 1..count.
int read_entry_index(const Call& call, int count, const char* message);
// Temperature of input k in K, greater than 0 (a NaN fails).
double read_temperature(const Call& call, int k);
// Pressure of input k in Pa, returned in bar; greater than 0 after conversion.
double read_pressure_bar(const Call& call, int k);
// vector_length of input k must equal n.
void check_composition_size(const Call& call, int k, int n);
// Entries of input k (already of the right size) must be >= 0 and sum to
// more than 0; returns the sum.
double check_composition_entries(const Call& call, int k);
// Phase option of input k when given (truncated, clamped to -1..1), else 0.
int32_t read_phase_option(const Call& call, int k);

// ---- scratch storage ----
// The library outputs a caller did not ask for go to scratch storage: one
// allocation per call, released when the command returns. A failed
// allocation ends the command with an error (no library call is made).
template <class T>
std::vector<T> allocate_scratch(std::size_t n) {
  bool failed = false;
  try {
    return std::vector<T>(n);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  if (failed) mexErrMsgTxt("Not enough memory for the scratch storage of the command\n");
  return {};
}

// The library outputs of one call: each array goes to a new output (slot of
// plhs) when the caller asked for it, else to the next part of the scratch.
class OutputArrays {
 public:
  OutputArrays(mxArray** plhs, std::size_t scratch_doubles)
      : plhs_(plhs), scratch_(allocate_scratch<double>(scratch_doubles)), next_(scratch_.data()) {}
  double* take(int slot, bool wanted, std::size_t rows, std::size_t cols);
  // Scratch of the given size, for outputs no caller sees.
  double* scratch(std::size_t count);

 private:
  mxArray** plhs_;
  std::vector<double> scratch_;
  double* next_;
};

// ---- the state of a property command ----
// T (K), P (bar), the caller's mole numbers and their sum, and the phase
// option, read and checked in the order of the property commands at T and P:
// argument counts, set-up, size of the composition (input 3), temperature
// (input 1), pressure (input 2), composition entries, phase option (input 4).
struct TpState {
  int nc;
  double T, P;
  const double* n;
  double n_total;
  int32_t phase;
};
TpState read_tp_state(const Call& call);

// ---- outputs ----
mxArray* make_matrix(std::size_t rows, std::size_t cols);
mxArray* make_column(const double* values, std::size_t n);
mxArray* make_scalar(double v);

// ---- whole-entry batches of the parameter commands ----
// The codes of one entry in their fixed order, with the unit scale of each
// field (MATLAB value = library value times scale).
struct EntryBatch {
  const int32_t* codes;
  const double* scales;  // null: no conversion
  int k;
};
// One SETPARAMETER batch of every code of the entry, all with the entry index.
void set_entry_batch(const EntryBatch& batch, int index, const double* values);
// One GETPARAMETER batch of every code of the entry, values converted to MATLAB units.
void get_entry_batch(const EntryBatch& batch, int index, double* values);

// ---- command families ----
// The count commands: Set (no output, one input greater than 0 after
// truncation) and Get (one output, no input).
void run_count_command(const Call& call, int code, const char* invalid_message);

// Per-component parameter commands: Set (idx and values) and Get (idx).
// An omitted Set input takes its default; after a Get batch an optional
// hook adjusts the values before they become outputs.
struct ComponentCommand {
  EntryBatch batch;
  const double* defaults;              // k defaults for omitted Set inputs (null: none omitted)
  void (*after_get)(double* values);  // null: none
};
void run_component_command(const Call& call, const ComponentCommand& settings);

// Pair-table entry commands: a count code, the entry codes (i and j first),
// the index message, and per field either a default value or the field whose
// value an omitted input copies.
struct PairDefault {
  double value;
  int partner;  // >= 0: take the value of this field (0-based); -1: use value
};
struct PairCommand {
  int count_code;
  EntryBatch batch;
  const PairDefault* defaults;  // k entries; those of i and j are not used
  const char* index_message;
  const char* first_index_message;
  const char* second_index_message;
};
void run_pair_command(const Call& call, const PairCommand& settings);

// Saturation commands: the given quantity (input 1), the composition
// (input 2) and an optional start estimate of the unknown (input 3). The
// export solves for T (K) at given P (bar) or for P at given T, writing the
// solution into the unknown and the ln K-factors at it into lnK (nc values).
using SaturationExport = void (*)(int32_t nc, double& T, double& P, const double* n, int32_t& ierr, double* lnK);
struct SaturationCommand {
  bool temperature_unknown;  // true: P given, T solved for
  SaturationExport solve;
};
void run_saturation_command(const Call& call, const SaturationCommand& settings);

// Binary diagram commands: the given temperature (K) or pressure (Pa, passed
// in bar) as input 1, the largest tracing step (input 2) and the room of each
// line (input 3, 1 to kDiagramMaxPoints, checked before the lines are made).
// Fourteen outputs: x, w and y of the three lines, the three-phase point (0 x 1
// empties when there is none), the subcritical code and the library's status.
// y is a pressure (returned in Pa) on isotherms and a temperature on isobars.
using BinaryDiagramExport = void (*)(const double* fixed, int32_t* n1, double* x1, double* w1, double* y1,
                                     int32_t* nl, double* xl, double* wl, double* yl, int32_t* n2, double* x2,
                                     double* w2, double* y2, double* x3, double* y3, double* w3, int32_t* nscrit,
                                     int32_t* ires, const double* smax, const int32_t* npmax);
struct BinaryDiagramCommand {
  bool isothermal;  // true: T given, pressures traced
  BinaryDiagramExport trace;
};
// The largest room per line the library accepts.
inline constexpr int kDiagramMaxPoints = 1000;
// The lines of the usage texts of both binary diagram commands that list
// the status codes (IRES); spliced into each command's usage array.
#define VALDRIN_DIAGRAM_STATUS_LINES \
  "IRES: Return value\n", \
  "     0: everything's OK\n", \
  "    -1: no diagram (e.g. both components supercritical); no lines are returned\n", \
  "    -2: the input was refused by the library\n", \
  "     1, 2, 3: the azeotrope search failed (1: liquid and vapor roots coincide, 2: it left 0 < x < 1,\n", \
  "        3: it did not converge); the lines are still returned\n", \
  "     4: no three-phase point was found; the lines are cut where a third phase is the stable one\n", \
  "     5: the three-phase point was found but at least one line from it could not be started; such lines are empty\n",

void run_binary_diagram_command(const Call& call, const BinaryDiagramCommand& settings);

}  // namespace valdrin::gateways
