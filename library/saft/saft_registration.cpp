// The rows of PC-SAFT and ePC-SAFT in the frame's table of model families.
#include "saft_registration.hpp"

#include "dispersion_constants.hpp"
#include "frame/model_families.hpp"
#include "frame/parameter_codes.hpp"
#include "frame/user_components.hpp"
#include "pcsaft_family.hpp"
#include "saft_model_numbers.hpp"
#include "saft_state.hpp"

namespace valdrin::saft {

namespace {

// The variant settings of a chosen number: the dispersion constants and the
// hard-chain form (a cubic model leaves both as they are).
void select_variant(const frame::ModelRow& row) {
  select_dispersion_constants(row.constant_set);
  set_hard_chain_variant(row.variant);
}

// Moles of species s in one mole of user component u (both 1-based) of the
// ePC-SAFT mapping set up; 0 outside it.
double epcsaft_user_coefficient(int u, int s) {
  const frame::UserMapping& m = epcsaft_stoichiometry;
  if (u < 1 || u > m.n_user || s < 1 || s > m.n_species) return 0.0;
  return m(u - 1, s - 1);
}

void epcsaft_user_mass_and_cp(int u, double T, double& mass, double& cp) {
  frame::user_mass_and_cp(epcsaft_stoichiometry, u - 1, T, mass, cp);
}

// The codes whose values the set-ups take beyond those they check
// themselves (the critical data, the segment and association parameters):
// the kij and cross-association tables (ePC-SAFT adds the ion values of the
// frame's list).
constexpr int32_t SAFT_TAKEN[] = {frame::PARAM_KIJ_A,     frame::PARAM_KIJ_B,     frame::PARAM_KIJ_C,
                                  frame::PARAM_KIJ_D,     frame::PARAM_XA_ENERGY, frame::PARAM_XA_VOLUME,
                                  frame::PARAM_XA_ENERGY_B, frame::PARAM_XA_ENERGY_C};

constexpr frame::ModelFamily kPcSaftRow{
    .id = frame::MODEL_PCSAFT,
    .name = "PC-SAFT",
    .setup = &saft_family_setup,
    .cleanup = &saft_family_cleanup,
    .site_count = &pcsaft_family_site_count,
    .site = &pcsaft_family_site,
    .fugacity = &pcsaft_family_fugacity,
    .helmholtz = &pcsaft_family_helmholtz,
    .helmholtz_terms = &pcsaft_family_helmholtz_terms,
    .user_level = false,
    .taken_codes = SAFT_TAKEN,
    .trial_roots = &pcsaft_trial_roots,
    .numbers = PCSAFT_NUMBERS,
    .select = &select_variant,
    .pure_layout = frame::PureParameterLayout::SAFT,
    .estimates_association = true,
};

// ePC-SAFT: the PC-SAFT site tables, evaluations on user-level components
// mapped to ions and neutral species.
constexpr frame::ModelFamily kEpcSaftRow{
    .id = frame::MODEL_EPCSAFT,
    .name = "ePC-SAFT",
    .setup = &epcsaft_setup,
    .cleanup = &epcsaft_cleanup,
    .site_count = &pcsaft_family_site_count,
    .site = &pcsaft_family_site,
    .fugacity = &epcsaft_fugacity,
    .helmholtz = &epcsaft_helmholtz,
    .helmholtz_terms = &epcsaft_helmholtz_terms,
    .user_level = true,
    .taken_codes = SAFT_TAKEN,
    .taken_ion_codes = frame::ION_VALUE_CODES,
    .numbers = EPCSAFT_NUMBERS,
    .select = &select_variant,
    .pure_layout = frame::PureParameterLayout::SAFT,
    .estimates_association = true,
    .ion_fields = frame::IonFieldSet::SAFT,
    .user_coefficient = &epcsaft_user_coefficient,
    .user_mass_and_cp = &epcsaft_user_mass_and_cp,
};

}  // namespace

void register_with_frame() {
  frame::register_model_family(kPcSaftRow);
  frame::register_model_family(kEpcSaftRow);
}

}  // namespace valdrin::saft
