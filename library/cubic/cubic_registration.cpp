// The rows of the cubic family and of eCPA in the frame's table of model
// families, and the family's package step.
#include "cubic_registration.hpp"

#include <cstddef>

#include "cubic_family.hpp"
#include "cubic_model_numbers.hpp"
#include "cubic_state.hpp"
#include "frame/model_families.hpp"
#include "frame/parameter_codes.hpp"
#include "frame/registration.hpp"

namespace valdrin::cubic {

namespace {

// Moles of species s in one mole of user component u (both 1-based) of the
// eCPA mapping set up; 0 outside it.
double ecpa_user_coefficient(int u, int s) {
  const int nu = ecpa_n_user;
  if (u < 1 || u > nu || s < 1 || s > cpa_n_components) return 0.0;
  return ecpa_stoichiometry[static_cast<std::size_t>(u - 1) +
                            static_cast<std::size_t>(s - 1) * static_cast<std::size_t>(nu)];
}

// A model chosen by parameter code 0: the user-level table then describes
// every user component (a package file leaves the switch as it is).
void salt_input_from_codes() { ecpa_set_salt_input(1); }

// The codes whose values the set-ups take beyond those they check
// themselves (the critical data, b0, Gamma, c1 to c3 and the ion co-volume
// are checked through what the set-up forms from them): the volume shift,
// the association energy and volume, and the kij, Huron-Vidal/NRTL and
// cross-association tables (eCPA adds the ion values of the frame's list).
constexpr int32_t CUBIC_TAKEN[] = {frame::PARAM_PENELOUX, frame::PARAM_ASSOC_ENERGY, frame::PARAM_ASSOC_VOLUME,
                                   frame::PARAM_KIJ_A,    frame::PARAM_KIJ_B,        frame::PARAM_KIJ_C,
                                   frame::PARAM_KIJ_D,    frame::PARAM_HV_U0IJ,      frame::PARAM_HV_U0JI,
                                   frame::PARAM_HV_UTIJ,  frame::PARAM_HV_UTJI,      frame::PARAM_HV_UTTIJ,
                                   frame::PARAM_HV_UTTJI, frame::PARAM_HV_ALPHAIJ,   frame::PARAM_HV_ALPHAJI,
                                   frame::PARAM_XA_ENERGY, frame::PARAM_XA_VOLUME,   frame::PARAM_XA_ENERGY_B,
                                   frame::PARAM_XA_ENERGY_C};

// SRK, PR and CPA share their functions; CPA alone estimates association.
constexpr frame::ModelFamily cubic_row(int32_t id, std::span<const frame::ModelRow> numbers, bool association) {
  return {
      .id = id,
      .name = "SRK, PR and CPA",
      .setup = &cubic_setup,
      .cleanup = &cubic_cleanup,
      .site_count = &cubic_family_site_count,
      .site = &cubic_family_site,
      .fugacity = &cubic_family_fugacity,
      .helmholtz = &cubic_family_helmholtz,
      .helmholtz_terms = &cubic_family_helmholtz_terms,
      .user_level = false,
      .taken_codes = CUBIC_TAKEN,
      .volume_shift = &cubic_family_volume_shift,
      .trial_roots = &cubic_family_trial_roots,
      .numbers = numbers,
      .estimates_association = association,
  };
}

constexpr frame::ModelFamily kCpaRow = cubic_row(frame::MODEL_CPA, CPA_NUMBERS, true);
constexpr frame::ModelFamily kSrkRow = cubic_row(frame::MODEL_SRK, SRK_NUMBERS, false);
constexpr frame::ModelFamily kPrRow = cubic_row(frame::MODEL_PR, PR_NUMBERS, false);

constexpr frame::ModelFamily kEcpaRow{
    .id = frame::MODEL_ECPA,
    .name = "eCPA",
    .setup = &ecpa_setup,
    .cleanup = &ecpa_cleanup,
    .site_count = &cubic_family_site_count,
    .site = &cubic_family_site,
    .fugacity = &ecpa_family_fugacity,
    .helmholtz = &ecpa_family_helmholtz,
    .helmholtz_terms = &ecpa_family_helmholtz_terms,
    .user_level = true,
    .taken_codes = CUBIC_TAKEN,
    .taken_ion_codes = frame::ION_VALUE_CODES,
    .volume_shift = &ecpa_family_volume_shift,
    .numbers = ECPA_NUMBERS,
    .fallback = &ECPA_FALLBACK,
    .user_coefficient = &ecpa_user_coefficient,
    .activity = &ecpa_activity,
    .contributions = &ecpa_contributions,
};

}  // namespace

void register_with_frame() {
  for (const frame::ModelFamily* row : {&kCpaRow, &kSrkRow, &kPrRow, &kEcpaRow}) frame::register_model_family(*row);
  frame::register_package_steps({.owner = "cubic", .model_chosen = &salt_input_from_codes});
}

}  // namespace valdrin::cubic
