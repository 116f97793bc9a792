// The interfacial-tension export. It checks the package and the caller's
// composition length before it touches the caller's arrays, writes every
// output it owns on every call, and lets nothing escape as an exception.
#include <limits>
#include <string>

#include "export_guard.hpp"
#include "fugacity_dispatch.hpp"
#include "frame_state.hpp"
#include "tension/tension.hpp"
#include "text_channels.hpp"
#include "valdrin.h"

using namespace valdrin;

extern "C" {

void CAPILLARY(const int32_t* nc, const double* T, double* P, const double* n, double* st, const int32_t* iopt,
               const int32_t* npmax, int32_t* npcal, double* denpath, int32_t* ierr) {
  *st = std::numeric_limits<double>::quiet_NaN();
  *npcal = 0;
  *ierr = tension::TENSION_BAD_INPUT;
  frame::guarded(
      "CAPILLARY",
      [&] {
        if (frame::setup_ok != 1) {
          frame::diagnose("CAPILLARY: the package is not set up (call PREPARE_PACKAGE first)");
          return;
        }
        if (*nc < 1 || *nc != frame::composition_length()) {
          frame::diagnose("CAPILLARY: " + std::to_string(*nc) + " components given, the package has " +
                          std::to_string(frame::composition_length()));
          return;
        }
        double value = 0.0;
        tension::surface_tension_driver(*nc, *T, *P, n, value, *iopt, *npmax, *npcal, denpath, *ierr);
        if (*ierr == tension::TENSION_OK) *st = value;
      },
      [&] {
        *npcal = 0;
        *ierr = tension::TENSION_BAD_INPUT;
      });
}

}  // extern "C"
