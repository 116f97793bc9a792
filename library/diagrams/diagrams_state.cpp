/*
 * Puts the diagram storage back to its load values. The constants 0.5, 200.0 and 1.0 repeat the
 * initialisers in the header and must change with them; the ternary tracer and result set have
 * their own resets, called last.
 */
#include "diagrams_state.hpp"

#include "ternary.hpp"
#include "ternary_driver.hpp"

namespace valdrin::diagrams {

void reset_diagrams_state() {
  diagram_aux.fill(0.0);
  binary_step_limit = 0.5;
  pure_saturation_y.fill(0.0);
  line_point_codes.fill(0);
  binary_line_ends.fill(0);
  for (auto& t : binary_line_types) t.fill(0);
  for (auto& v : binary_line_x2) v.fill(0.0);
  for (auto& v : binary_line_w2) v.fill(0.0);
  for (auto& v : binary_three_phase_compositions) v.fill(0.0);
  for (LineStore& s : binary_line_stores) s.data.fill(0.0);
  line_tracer_state = LineTracerState{};
  isobaric_work_temperature = 200.0;
  isothermal_work_pressure = 1.0;
  reset_ternary_tracer_state();
  reset_ternary_diagram_state();
}

}  // namespace valdrin::diagrams
