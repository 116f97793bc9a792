#include "brine_packages.hpp"

#include "api/valdrin.h"
#include "frame/frame_state.hpp"
#include "parameter_sets.hpp"

namespace valdrin::testing {

std::string brine_model_name(BrineModel model) { return model == BrineModel::ECPA ? "eCPA" : "ePC-SAFT"; }

double water_per_kg(BrineModel model) { return model == BrineModel::ECPA ? 55.5093005604272 : 1000.0 / 18.015; }

void set_entries(const std::vector<CodeEntry>& entries) {
  for (const CodeEntry& e : entries) {
    const int32_t n = 1;
    SETPARAMETER(&n, &e.code, &e.index, &e.value);
  }
}

void brine_species(BrineModel model, bool methane) {
  const int32_t w = 1, c = 2, na = methane ? 3 : 2, cl = na + 1;
  const double na_species = na, cl_species = cl;  // species named as values (codes 102, 112)
  const double R = frame::R_SI;
  set_entries({{0, 0, model == BrineModel::ECPA ? 11.0 : 600.0}, {10, 0, methane ? 4.0 : 3.0}});
  // Water: identity, molar mass, critical data, dipole and polarizability.
  set_entries({{13, w, 1921}, {20, w, 18.015}, {16, w, 647.29}, {17, w, 220.64}, {24, w, 1.855}, {23, w, 1.636}});
  if (methane)
    set_entries({{20, c, 16.043}, {16, c, critical::METHANE.tc}, {17, c, critical::METHANE.pc},
                 {18, c, critical::METHANE.omega}, {23, c, 2.6}});
  if (model == BrineModel::ECPA) {
    const CpaSpecies& s = cpa::WATER_4C;
    set_entries({{18, w, 0.344}, {30, w, s.b * 1000.0}, {31, w, s.a0 * 0.1 / (R * s.b * 1e-3)}, {32, w, s.c1},
                 {61, w, 22}, {62, w, s.eps * 100.0 / R}, {63, w, s.beta * 1000.0}});
    if (methane) {
      const CpaSpecies& m = cpa::METHANE;
      set_entries({{30, c, m.b * 1000.0}, {31, c, m.a0 * 0.1 / (R * m.b * 1e-3)}, {32, c, m.c1}});
      set_entries({{100, 0, 1}, {101, 1, w}, {102, 1, 2}, {103, 1, 0.05}});
    }
    // Na+ (co-volume from its diameter) and Cl-.
    set_entries({{80, na, 1}, {81, na, 2.32}, {20, na, 22.99}, {23, na, 0.2}, {80, cl, -1}, {81, cl, 3.62},
                 {30, cl, 33.0}, {20, cl, 35.45}, {23, cl, 0.2}});
    // Huron-Vidal/NRTL water-ion energies.
    set_entries({{110, 0, 2}, {111, 1, w}, {112, 1, na_species}, {113, 1, -900}, {114, 1, 400}, {119, 1, 0.1},
                 {120, 1, 0.1}, {111, 2, w}, {112, 2, cl_species}, {113, 2, -300}, {114, 2, 200}, {119, 2, 0.1},
                 {120, 2, 0.1}});
  } else {
    const PcSaftSpecies& s = pcsaft::WATER_2B;
    set_entries({{18, w, 0.3443}, {50, w, s.m}, {51, w, s.sigma_angstrom * 1e-8}, {52, w, s.eps_k}, {61, w, 11},
                 {62, w, s.eps_ab}, {63, w, s.kappa_ab}});
    if (methane) {
      const PcSaftSpecies& m = pcsaft::METHANE;
      set_entries({{50, c, m.m}, {51, c, m.sigma_angstrom * 1e-8}, {52, c, m.eps_k}});
    }
    set_entries({{80, na, 1}, {50, na, 1}, {51, na, 2.8232e-8}, {52, na, 230}, {81, na, 2.8232}, {20, na, 22.99},
                 {23, na, 0.2}, {80, cl, -1}, {50, cl, 1}, {51, cl, 2.756e-8}, {52, cl, 170}, {81, cl, 2.756},
                 {20, cl, 35.45}, {23, cl, 0.2}});
    set_entries({{100, 0, 2}, {101, 1, w}, {102, 1, na_species}, {103, 1, 0.0045}, {101, 2, w}, {102, 2, cl_species},
                 {103, 2, -0.25}});
  }
}

void brine_salt(SaltForm form, bool methane) {
  const int32_t salt = methane ? 3 : 2;
  const double na = methane ? 3.0 : 2.0, cl = na + 1.0;
  if (form == SaltForm::SALT_RECORD) {
    set_entries({{160, 0, 1}, {161, 1, na}, {162, 1, cl}, {171, 1, 1}, {172, 1, 1}});
    return;
  }
  set_entries({{9, 0, static_cast<double>(salt)}, {161, 1, 1}, {171, 1, 1}});
  if (methane) set_entries({{161, 2, 2}, {171, 2, 1}});
  set_entries({{161, salt, na}, {162, salt, cl}, {171, salt, 1}, {172, salt, 1}});
}

int32_t load_brine(BrineModel model, SaltForm form, bool methane) {
  brine_species(model, methane);
  brine_salt(form, methane);
  PREPARE_PACKAGE();
  return ISSETUPOK();
}

}  // namespace valdrin::testing
