// The brines of the electrolyte tests, given code by code through
// SETPARAMETER as a host gives them: water, Na+ and Cl- (with methane when
// asked) under eCPA (model 11) or ePC-SAFT (model 600), the salt NaCl as a
// user-level component. eCPA: CPA 4C water with its dipole and
// polarizability, Na+ (diameter 2.32 Angstrom, co-volume from it) and Cl-
// (3.62 Angstrom, 33 cm3/mol), Huron-Vidal water-ion energies. ePC-SAFT: 2B
// water of Gross and Sadowski, Na+ and Cl- with m = 1 and kij to water.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace valdrin::testing {

enum class BrineModel { ECPA, EPCSAFT };
// How the salt is given: a table of every user-level component (code 9:
// water, [methane,] NaCl) or one salt record (code 160), after which the
// neutral species are user-level components of their own.
enum class SaltForm { EVERY_COMPONENT, SALT_RECORD };

std::string brine_model_name(BrineModel model);

// Moles of water in 1 kg: the amount ACTIVITY puts in 1 kg under eCPA, and
// 1000/18.015 under ePC-SAFT.
double water_per_kg(BrineModel model);

// One coded entry.
struct CodeEntry {
  int32_t code;
  int32_t index;
  double value;
};
void set_entries(const std::vector<CodeEntry>& entries);

// The model (code 0), the species and the interaction tables, without the
// user-level table: water (1), [methane (2),] Na+ and Cl- (the last two).
void brine_species(BrineModel model, bool methane = false);
// The user-level table of NaCl in the form asked.
void brine_salt(SaltForm form, bool methane = false);
// Both, then PREPARE_PACKAGE; returns ISSETUPOK.
int32_t load_brine(BrineModel model, SaltForm form = SaltForm::EVERY_COMPONENT, bool methane = false);

}  // namespace valdrin::testing
