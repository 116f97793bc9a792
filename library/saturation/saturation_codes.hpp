// Kinds, statuses and point types of the saturation solvers and the
// phase-envelope tracer.
#pragma once

#include <cstdint>

namespace valdrin::saturation {

// Which saturation point saturation_point computes.
enum SaturationKind : int32_t {
  SATURATION_BUBBLE_P = 1,  // bubble-point pressure at given T
  SATURATION_BUBBLE_T = 2,  // bubble-point temperature at given P
  SATURATION_DEW_P = 3,     // dew-point pressure at given T
  SATURATION_DEW_T = 4,     // dew-point temperature at given P
};

// Status of a saturation solver (no negative codes).
enum SaturationStatus : int32_t {
  SATURATION_OK = 0,
  // No point: a pure feed above its critical temperature, no liquid root, a
  // start temperature out of range, a refinement that did not converge,
  // input that cannot describe a state, a feed that is not stable at the
  // point found, or a point between two liquids (no vapour-liquid point).
  SATURATION_NOT_FOUND = 1,
  SATURATION_VAPOUR_ROOT_FAILED = 2,  // no vapour root
  // The trivial solution: every K within 0.99..1.01 with four or more
  // components, or two phases that are one phase (every ln K within 5e-7 of
  // zero at the same density) at any count.
  SATURATION_TRIVIAL = 10,
};

// Status of the envelope tracer.
enum EnvelopeStatus : int32_t {
  ENVELOPE_DONE = 0,               // went round: back below the starting pressure
  ENVELOPE_SHORT_STEP = 1,         // the step was halved below 1e-4 of the step limit
  ENVELOPE_FIRST_POINT_FAILED = 2, // the first point did not converge
  ENVELOPE_POINT_LIMIT = 3,        // another entry would have exceeded the caller's room
  // The input was refused before anything was traced: more than 30
  // components, beta outside [0, 1], a feed or pressure that is not finite and
  // positive.
  ENVELOPE_REFUSED = 4,
  // The curve left the stable envelope of the feed: beyond the last entry
  // the feed splits into a vapour and a liquid before the incipient phase
  // forms (a trace of beta 0 or 1), or the incipient phase is no phase of its
  // own (past a cusp of the curve, where it crosses its own limit of
  // stability).
  ENVELOPE_LEFT_STABLE = 5,
  // The curve reached the pressure limit (2000 bar): the last entry lies on
  // it.
  ENVELOPE_PRESSURE_LIMIT = 6,
};

// Type of an entry of the envelope trace.
enum EnvelopePointType : int32_t {
  ENVELOPE_CRITICAL = 1,
  ENVELOPE_T_MAX = 2,
  ENVELOPE_P_MAX = 3,
  ENVELOPE_ORDINARY = 4,  // converged point, or crossing of a grid temperature or pressure
  ENVELOPE_T_MIN = 5,
  ENVELOPE_P_MIN = 6,
};

}  // namespace valdrin::saturation
