// Process-wide state of the binary and ternary phase diagrams: the codes of
// the binary diagram, the auxiliary record every diagram evaluation fills,
// the line stores and the line tracer's state. Every call sets what it reads
// before reading it; the storage is fixed in size, so a diagram takes no heap
// storage.
#pragma once

#include <array>
#include <cstdint>

namespace valdrin::diagrams {

// Which variable a binary diagram solves for along its lines.
enum DiagramMode : int32_t {
  DIAGRAM_ISOTHERMAL = 1,  // T fixed, P solved for (P-x-y diagram)
  DIAGRAM_ISOBARIC = 2,    // P fixed, T solved for (T-x-y diagram); any value but 1 counts as isobaric
};

// Point type of a traced line: 0 to 3 for an ordinary point (1 when phase 1
// lies inside its spinodal, +2 when phase 2 does), or how the line ended.
enum LinePointType : int32_t {
  LINE_END_PURE = -1,      // added end point: the saturation point of a pure component
  LINE_END_CRITICAL = -2,  // added end point: the critical point extrapolated from the last point
  LINE_END_FAILED = -3,    // last point of a line stopped by its point limit, a too short step or its pass limit
  LINE_END_LIMIT = -4,     // last point, solved on the bound of the range (or on the caller's limit)
  LINE_END_THREE_PHASE = -5,  // last point: the line's two phases at a three-phase point, where a third
                              // phase becomes stable
};

// Status of the binary diagram (IRES).
enum BinaryDiagramStatus : int32_t {
  BINARY_DIAGRAM_OK = 0,
  BINARY_DIAGRAM_NONE = -1,     // no diagram: no line and no three-phase point in the range (both components
                                // supercritical at the fixed temperature with no split at its highest
                                // pressure, or no line could be started)
  BINARY_DIAGRAM_REFUSED = -2,  // the input was refused (see the exports)
  // 1, 2 and 3: a vapour-liquid line has an azeotrope and its solve failed with that status; the lines
  // are returned.
  BINARY_DIAGRAM_CUT = 4,  // a third phase appeared on a line and no three-phase point could be
                           // solved there: the line stops at its last stable point
  BINARY_DIAGRAM_LINE_LOST = 5,  // a three-phase point was found, but at least one of the three lines
                                 // that start from it could not be traced (its count is 0 or 1)
  BINARY_DIAGRAM_OVERFLOW = 6,   // a further line or three-phase point was found than the outputs hold
                                 // (three lines, one three-phase point): it is not returned
  BINARY_DIAGRAM_NO_ROOM = 7,    // a line stopped at npmax points before it reached its end: the rest of
                                 // its region is missing (a larger npmax holds it)
};

// The range of a diagram's lines: a P-x-y diagram from BINARY_LOWEST_PRESSURE
// to BINARY_HIGHEST_PRESSURE [bar], a T-x-y diagram from
// BINARY_LOWEST_TEMPERATURE_RATIO times the lower critical temperature of
// the two components upwards. A line that reaches a bound ends on it.
inline constexpr double BINARY_LOWEST_PRESSURE = 0.001;
inline constexpr double BINARY_HIGHEST_PRESSURE = 1000.0;
inline constexpr double BINARY_LOWEST_TEMPERATURE_RATIO = 0.4;

// Most points per line, and the leading dimension of the line stores.
inline constexpr int BINARY_MAX_POINTS = 1000;
// Leading dimension of the composition derivatives that diagram_fugacity
// returns, and so the most components it serves.
inline constexpr int DIAGRAM_LD = 15;
inline constexpr int AUX_RECORD = 16;

// The auxiliary-property record that every evaluation of the diagram
// routines receives (scratch; nothing reads it but diagram_fugacity's copy).
inline std::array<double, AUX_RECORD> diagram_aux{};

// ---- binary diagram ----

// Largest tracing step, copied from the caller by binary_diagram.
inline double binary_step_limit = 0.5;
// y (P or T) of the saturation points of pure component 1 and 2 at the fixed
// T or P; NaN for a component without one.
inline std::array<double, 2> pure_saturation_y{};
// Point type of each point of the line traced last.
inline std::array<int32_t, BINARY_MAX_POINTS> line_point_codes{};
// The three lines of the last diagram (first vapour-liquid line,
// liquid-liquid line, second vapour-liquid line): how each ended (a
// LinePointType, 0 when it was not traced) and the point type of each of
// its points as returned.
inline std::array<int32_t, 3> binary_line_ends{};
inline std::array<std::array<int32_t, BINARY_MAX_POINTS>, 3> binary_line_types{};
// The mole fraction of component 2 in phase 1 and in phase 2 of each point
// of those three lines, and the three phases (mole fractions of components
// 1 and 2) of the three-phase point in rising order of component 1 (so
// the first is X3 and the last W3; NaN when there is none), as solved: the
// trace amounts that the diagram's outputs, fractions of component 1, round
// away.
inline std::array<std::array<double, BINARY_MAX_POINTS>, 3> binary_line_x2{}, binary_line_w2{};
inline std::array<std::array<double, 2>, 3> binary_three_phase_compositions{};

// Columns of a line: the mole fraction of component 1 in phase 1 and in
// phase 2, y, and the mole fraction of component 2 in phase 1 and in phase 2.
// The last two are solved for in their own right, so that a trace of
// component 2 in a nearly pure phase, which 1 minus the fraction of
// component 1 rounds to 0, keeps its value.
inline constexpr int LINE_COLUMNS = 5;
// One line: row k is point k (leading dimension BINARY_MAX_POINTS).
struct LineStore {
  std::array<double, LINE_COLUMNS * BINARY_MAX_POINTS> data{};
};
// The lines of one diagram as they are traced (from the pure ends, from a
// three-phase point, from the bounds of the range, both ways from a split
// inside it), before they are put in the order of the diagram's outputs.
inline constexpr int BINARY_LINE_STORES = 8;
inline std::array<LineStore, BINARY_LINE_STORES> binary_line_stores{};

// State of the line tracer between its passes: the current variables and
// sensitivities (ln K1, ln K2, ln y), those of the last stored point, and
// the variables of the stored point before it.
struct LineTracerState {
  std::array<double, 3> X{}, dX{}, Xp{}, dXp{}, Xpp{};
};
inline LineTracerState line_tracer_state{};

// The values the exports pass for the variable that is not fixed (T of
// ISOPDIAGRAM, P of ISOTDIAGRAM): work variables, never read as input.
inline double isobaric_work_temperature = 200.0;
inline double isothermal_work_pressure = 1.0;

// Every variable above back to its value at load.
void reset_diagrams_state();

}  // namespace valdrin::diagrams
