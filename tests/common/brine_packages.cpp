/*
 * Sets up water and salt packages, optionally with a gas, by feeding code, index and value entries
 * one at a time to SETPARAMETER. Species are numbered water 1, gas 2 if present, then the ions.
 * brine_species writes the species and their interactions, brine_salt says which ions make up each
 * salt, and load_brine runs both before preparing the package. Both steps derive the ion numbers
 * from the methane flag and the salt, so they must be given the same values.
 */
#include "brine_packages.hpp"

#include "api/valdrin.h"
#include "frame/frame_state.hpp"
#include "parameter_sets.hpp"

namespace valdrin::testing {

namespace {

// Species numbers of the ions (0: not in the package).
struct Ions {
  int32_t na = 0, cl = 0, ca = 0, count = 0;
};

// Numbers the ions in the order Na, Cl, Ca after the last neutral species. With methane and the
// mixed salt they get 3, 4 and 5 and count is 3; CaCl2 without methane gives Cl 2 and Ca 3, and na
// stays 0.
Ions ions_of(bool methane, Salt salt) {
  Ions i;
  int32_t next = methane ? 3 : 2;
  if (salt != Salt::CACL2) i.na = next++;
  i.cl = next++;
  if (salt != Salt::NACL) i.ca = next++;
  i.count = next - (methane ? 3 : 2);
  return i;
}

}  // namespace

std::string brine_model_name(BrineModel model) { return model == BrineModel::ECPA ? "eCPA" : "ePC-SAFT"; }

std::string salt_name(Salt salt) {
  return salt == Salt::NACL ? "NaCl" : salt == Salt::CACL2 ? "CaCl2" : "NaCl + CaCl2";
}

int salt_count(Salt salt) { return salt == Salt::MIXED ? 2 : 1; }

// Moles of water in one kilogram. The two values differ from the sixth decimal on, so a molality
// must be converted with the one for its model.
double water_per_kg(BrineModel model) { return model == BrineModel::ECPA ? 55.5093005604272 : 1000.0 / 18.015; }

// Sends the entries in list order, one per call, so a count can be placed ahead of the entries it
// covers.
void set_entries(const std::vector<CodeEntry>& entries) {
  for (const CodeEntry& e : entries) {
    const int32_t n = 1;
    SETPARAMETER(&n, &e.code, &e.index, &e.value);
  }
}

void brine_species(BrineModel model, bool methane, Salt salt, BrineGas gas) {
  const int32_t w = 1, c = 2;
  const Ions ion = ions_of(methane, salt);
  const double R = frame::R_SI;
  set_entries({{0, 0, model == BrineModel::ECPA ? 11.0 : 600.0},
               {10, 0, static_cast<double>((methane ? 2 : 1) + ion.count)}});
  // Water: identity, molar mass, critical data, dipole and polarizability.
  set_entries({{13, w, 1921}, {20, w, 18.015}, {16, w, 647.29}, {17, w, 220.64}, {24, w, 1.855}, {23, w, 1.636}});
  // The gas choice counts only when methane is true; otherwise species 2 is the first ion and must
  // not receive gas constants.
  const bool nitrogen = methane && gas == BrineGas::NITROGEN;
  if (nitrogen)
    set_entries({{20, c, 28.014}, {16, c, critical::NITROGEN.tc}, {17, c, critical::NITROGEN.pc},
                 {18, c, critical::NITROGEN.omega}, {23, c, 1.74}});
  else if (methane)
    set_entries({{20, c, 16.043}, {16, c, critical::METHANE.tc}, {17, c, critical::METHANE.pc},
                 {18, c, critical::METHANE.omega}, {23, c, 2.6}});
  if (model == BrineModel::ECPA) {
    const CpaSpecies& s = cpa::WATER_4C;
    set_entries({{18, w, 0.344}, {30, w, s.b * 1000.0}, {31, w, s.a0 * 0.1 / (R * s.b * 1e-3)}, {32, w, s.c1},
                 {61, w, 22}, {62, w, s.eps * 100.0 / R}, {63, w, s.beta * 1000.0}});
    if (methane && !nitrogen) {
      const CpaSpecies& m = cpa::METHANE;
      set_entries({{30, c, m.b * 1000.0}, {31, c, m.a0 * 0.1 / (R * m.b * 1e-3)}, {32, c, m.c1}});
      set_entries({{100, 0, 1}, {101, 1, w}, {102, 1, 2}, {103, 1, 0.05}});
    }
    // Na+ (co-volume from its diameter), Cl- and Ca++ (co-volume from its
    // diameter), with Huron-Vidal/NRTL water-ion energies (species named as
    // values, codes 112); the count first, which makes that many entries.
    set_entries({{110, 0, static_cast<double>(ion.count)}});
    // Numbers the water-ion entries without gaps over the ions present, so the last one equals the
    // count sent under code 110.
    int32_t e = 0;
    auto water_ion = [&e](int32_t ion_species, double u0ij, double u0ji) {
      ++e;
      set_entries({{111, e, 1.0}, {112, e, static_cast<double>(ion_species)}, {113, e, u0ij}, {114, e, u0ji},
                   {119, e, 0.1}, {120, e, 0.1}});
    };
    // Zero can mark an absent ion because water holds number 1 and ions start at 2 or later.
    if (ion.na) {
      set_entries({{80, ion.na, 1}, {81, ion.na, 2.32}, {20, ion.na, 22.99}, {23, ion.na, 0.2}});
      water_ion(ion.na, -900, 400);
    }
    set_entries({{80, ion.cl, -1}, {81, ion.cl, 3.62}, {30, ion.cl, 33.0}, {20, ion.cl, 35.45}, {23, ion.cl, 0.2}});
    water_ion(ion.cl, -300, 200);
    if (ion.ca) {
      set_entries({{80, ion.ca, 2}, {81, ion.ca, 2.0}, {20, ion.ca, 40.08}, {23, ion.ca, 0.2}});
      water_ion(ion.ca, -1200, 500);
    }
  } else {
    const PcSaftSpecies& s = pcsaft::WATER_2B;
    // The factor 1e-8 turns angstroms into centimetres for code 51, while the ion diameters under
    // code 81 stay in angstroms.
    set_entries({{18, w, 0.3443}, {50, w, s.m}, {51, w, s.sigma_angstrom * 1e-8}, {52, w, s.eps_k}, {61, w, 11},
                 {62, w, s.eps_ab}, {63, w, s.kappa_ab}});
    if (nitrogen) {
      set_entries({{50, c, 1.2053}, {51, c, 3.3130e-8}, {52, c, 90.96}});
    } else if (methane) {
      const PcSaftSpecies& m = pcsaft::METHANE;
      set_entries({{50, c, m.m}, {51, c, m.sigma_angstrom * 1e-8}, {52, c, m.eps_k}});
    }
    // kij water-Na+ and water-Cl-; none for Ca++.
    set_entries({{100, 0, ion.na ? 2.0 : 1.0}});
    // Cl- takes entry 2 after Na+, or entry 1 when only CaCl2 is present, which matches the count
    // of 2 or 1 just sent.
    int32_t e = 0;
    auto water_ion = [&e](int32_t ion_species, double k) {
      ++e;
      set_entries({{101, e, 1.0}, {102, e, static_cast<double>(ion_species)}, {103, e, k}});
    };
    if (ion.na) {
      set_entries({{80, ion.na, 1}, {50, ion.na, 1}, {51, ion.na, 2.8232e-8}, {52, ion.na, 230},
                   {81, ion.na, 2.8232}, {20, ion.na, 22.99}, {23, ion.na, 0.2}});
      water_ion(ion.na, 0.0045);
    }
    set_entries({{80, ion.cl, -1}, {50, ion.cl, 1}, {51, ion.cl, 2.756e-8}, {52, ion.cl, 170}, {81, ion.cl, 2.756},
                 {20, ion.cl, 35.45}, {23, ion.cl, 0.2}});
    water_ion(ion.cl, -0.25);
    if (ion.ca)
      set_entries({{80, ion.ca, 2}, {50, ion.ca, 1}, {51, ion.ca, 2.4e-8}, {52, ion.ca, 250}, {81, ion.ca, 2.4},
                   {20, ion.ca, 40.08}, {23, ion.ca, 0.2}});
  }
}

// Salt records are numbered from 1 on their own; in the other form water and the gas take the
// first records and the salts follow them.
void brine_salt(SaltForm form, bool methane, Salt salt) {
  const Ions ion = ions_of(methane, salt);
  // The salt records: NaCl (Na+ 1, Cl- 1), then CaCl2 (Ca++ 1, Cl- 2).
  const int32_t first = form == SaltForm::SALT_RECORD ? 1 : (methane ? 3 : 2);
  if (form == SaltForm::SALT_RECORD) {
    set_entries({{160, 0, static_cast<double>(salt_count(salt))}});
  } else {
    // The count covers neutral species and salts: with methane and both salts, first is 3 and the
    // count is 3 - 1 + 2 = 4. Water is record 1, made of one unit of species 1.
    set_entries({{9, 0, static_cast<double>(first - 1 + salt_count(salt))}, {161, 1, 1}, {171, 1, 1}});
    if (methane) set_entries({{161, 2, 2}, {171, 2, 1}});
  }
  int32_t r = first;
  // Writes one salt at record r and moves on, so the mixed salt fills two consecutive records. The
  // coefficients must keep the salt neutral, as in CaCl2: 1 * 2 + 2 * (-1) = 0.
  auto record = [&r](int32_t cation, double nu_cation, int32_t anion, double nu_anion) {
    set_entries({{161, r, static_cast<double>(cation)}, {162, r, static_cast<double>(anion)}, {171, r, nu_cation},
                 {172, r, nu_anion}});
    ++r;
  };
  if (ion.na) record(ion.na, 1, ion.cl, 1);
  if (ion.ca) record(ion.ca, 1, ion.cl, 2);
}

// The entries must all be in place before PREPARE_PACKAGE; the result of ISSETUPOK afterwards is
// handed to the caller, who has to check it.
int32_t load_brine(BrineModel model, SaltForm form, bool methane, Salt salt, BrineGas gas) {
  brine_species(model, methane, salt, gas);
  brine_salt(form, methane, salt);
  PREPARE_PACKAGE();
  return ISSETUPOK();
}

}  // namespace valdrin::testing
