// Set-up and clean-up of the SAFT family: segment basis, dispersion tables,
// association sites, the permittivity model, the ion data and the scratch of
// the evaluators, for the species of the package.
#include <cmath>
#include <cstdio>
#include <string>

#include "association_sites.hpp"
#include "dispersion_constants.hpp"
#include "dispersion_term.hpp"
#include "frame/frame_state.hpp"
#include "frame/memory_budget.hpp"
#include "frame/model_lifecycle.hpp"
#include "frame/parameter_codes.hpp"
#include "frame/text_channels.hpp"
#include "ion_terms.hpp"
#include "pcsaft_family.hpp"
#include "permittivity/saft_dielectric_setup.hpp"
#include "permittivity_inputs.hpp"
#include "segment_basis.hpp"

namespace valdrin::saft {

namespace {

bool valid_positive(double v) { return std::isfinite(v) && v > 0.0; }
bool valid_non_negative(double v) { return std::isfinite(v) && v >= 0.0; }

// The diagnosis message of a species whose value of the given parameter code
// the family cannot compute with, and the refusal told to the frame: what
// is wrong with the value ("the segment number 0 is not positive"). value
// is in the unit of the code, shown in unit (sigma in cm is shown in
// Angstrom, as it is given).
bool refuse(int i, const char* what, int code, double value, bool positive, double shown_scale = 1.0,
            const char* unit = "") {
  frame::diagnose("Species " + std::to_string(i) + " has no valid " + what +
                  " for PC-SAFT; the package is not set up.");
  std::string why = std::string("the ") + what;
  if (std::isfinite(value)) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value * shown_scale);
    why += std::string(" ") + text + unit + (positive ? " is not positive" : " is negative");
  } else {
    why += " is not a finite number";
  }
  frame::refuse_setup(i, code, why);
  return false;
}

// Every parameter the family computes with must have been given: the segment
// number and diameter positive, the segment energy and, for a species with
// association sites, its association energy and volume not negative. So must
// the critical temperature and pressure of every species but an ion (which
// carries no critical data, as under eCPA), and its acentric factor must be
// a number (it may be negative): the start estimates of the bubble and dew
// points, envelopes and diagrams are formed from them, and a package whose
// omega was not a number was set up and failed every bubble point with
// status 2.
bool parameters_given(int nc) {
  bool ok = true;
  for (int i = 1; i <= nc; ++i) {
    const frame::ComponentRecord& r = frame::component(i);
    if (!(std::abs(r.charge) > 0)) {
      if (!valid_positive(r.tc)) ok = refuse(i, "critical temperature", frame::PARAM_TC, r.tc, true, 1.0, " K");
      if (!valid_positive(r.pc)) ok = refuse(i, "critical pressure", frame::PARAM_PC, r.pc, true, 1.0, " bar");
      if (!std::isfinite(r.omega)) ok = refuse(i, "acentric factor", frame::PARAM_OMEGA, r.omega, false);
    }
    if (!valid_positive(r.seg_m)) ok = refuse(i, "segment number", frame::PARAM_SAFT_M, r.seg_m, true);
    if (!valid_positive(r.seg_sigma))
      ok = refuse(i, "segment diameter", frame::PARAM_SAFT_SIGMA, r.seg_sigma, true, 1e8, " Angstrom");
    if (!valid_non_negative(r.seg_eps))
      ok = refuse(i, "segment energy", frame::PARAM_SAFT_EPS, r.seg_eps, false, 1.0, " K");
    const int32_t c = r.assoc_scheme;
    const bool has_sites = c > 0 && (c / 100 > 0 || (c % 100) / 10 > 0 || c % 10 > 0);
    if (has_sites) {
      if (!valid_non_negative(r.assoc_energy))
        ok = refuse(i, "association energy", frame::PARAM_ASSOC_ENERGY, r.assoc_energy, false, 1.0, " K");
      if (!valid_non_negative(r.assoc_volume))
        ok = refuse(i, "association volume", frame::PARAM_ASSOC_VOLUME, r.assoc_volume, false);
    }
  }
  return ok;
}

void size_scratch(TermScratch& s, int nc) {
  const std::size_t n = static_cast<std::size_t>(nc);
  s.fn.assign(n, 0.0);
  s.fvn.assign(n, 0.0);
  s.ftn.assign(n, 0.0);
  s.fnn.assign(n * n, 0.0);
}

void release_scratch(TermScratch& s) {
  for (auto* v : {&s.fn, &s.fvn, &s.ftn, &s.fnn}) {
    v->clear();
    v->shrink_to_fit();
  }
}

}  // namespace

bool saft_family_setup() {
  const int nc = frame::n_components;
  // The pair tables and scratch of the species, and those of the site groups
  // (at most three per species), with room to spare.
  const double n = nc > 0 ? nc : 0, g = 3.0 * n;
  if (!frame::allocation_fits(8.0 * (40.0 * n * n + 16.0 * g * g + 12.0 * g * n + 128.0 * n),
                              "The PC-SAFT set-up of " + std::to_string(nc) + " species"))
    return false;
  if (!parameters_given(nc)) return false;
  segment_setup(nc);
  dispersion_setup(nc);
  saft_assoc_site_setup(nc);
  permittivity::dielectric_setup(nc, permittivity_site_groups());
  ion_setup_saft(nc);
  if (evaluator_capacity < nc) {
    for (TermScratch* s : {&evaluator_hc_scratch, &evaluator_assoc_scratch, &evaluator_ion_scratch,
                           &evaluator_sum_scratch})
      size_scratch(*s, nc);
    evaluator_capacity = nc;
  }
  return true;
}

void saft_family_cleanup() {
  segment_dealloc();
  dispersion_dealloc();
  saft_assoc_dealloc();
  permittivity::dielectric_dealloc();
  // The ion arrays are kept for the next set-up.
  for (TermScratch* s : {&evaluator_hc_scratch, &evaluator_assoc_scratch, &evaluator_ion_scratch,
                         &evaluator_sum_scratch})
    release_scratch(*s);
  evaluator_capacity = 0;
}

void reset_saft_state() {
  epcsaft_cleanup();
  select_dispersion_constants(1);
  set_hard_chain_variant(HC_SIMPLIFIED_BOTH);
  last_temperature = 0;
  saft_inverse_temperature = saft_total_moles = saft_inverse_total_moles = 0;
  saft_zeta = saft_zeta_db = saft_zeta_dbb = {};
  saft_mean_segment_number = saft_inverse_mean_segment_number = 0;
  saft_density_terms = DensityTerms{};
  saft_assoc_rdf = AssocRdf{};
  saft_assoc_status = saft_assoc_status_saved = 0;
  density_roots_coincide = 0;
}

}  // namespace valdrin::saft
