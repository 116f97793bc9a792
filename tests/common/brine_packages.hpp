// The brines of the electrolyte tests, given code by code through
// SETPARAMETER as a host gives them: water, Na+ and Cl- (with methane when
// asked) under eCPA (model 11) or ePC-SAFT (model 600), the salt NaCl as a
// user-level component. eCPA: CPA 4C water with its dipole and
// polarizability, Na+ (diameter 2.32 Angstrom, co-volume from it) and Cl-
// (3.62 Angstrom, 33 cm3/mol), Huron-Vidal water-ion energies. ePC-SAFT: 2B
// water of Gross and Sadowski, Na+ and Cl- with m = 1 and kij to water.
//
// The salt may also be CaCl2 or NaCl beside CaCl2 ("mixed"), with a Ca++
// whose values are made up for these checks, not fitted: eCPA charge 2,
// diameter 2.0 Angstrom, M 40.08, polarizability 0.2, Huron-Vidal
// water/Ca++ energies -1200/500 K with alpha 0.1; ePC-SAFT charge 2, m 1,
// sigma 2.4 Angstrom, eps/k 250 K, ion diameter 2.4 Angstrom, M 40.08, no
// kij. The ions are those of the salts, in the order Na+, Cl-, Ca++.
//
// The gas beside water (species 2 where asked for) is methane, or nitrogen:
// under eCPA from its critical data alone (b0, Gamma and c1 derived), no
// kij; under ePC-SAFT m 1.2053, sigma 3.313 Angstrom, eps/k 90.96 K.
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
// The salts: NaCl, CaCl2 (Ca++ 1, Cl- 2), or both (NaCl, then CaCl2).
enum class Salt { NACL, CACL2, MIXED };

std::string salt_name(Salt salt);
// The number of salts (user-level components after water [and methane]).
int salt_count(Salt salt);

std::string brine_model_name(BrineModel model);

// The gas of a brine package that holds one.
enum class BrineGas { METHANE, NITROGEN };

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
// user-level table: water (1), [methane (2),] then the ions of the salts.
void brine_species(BrineModel model, bool methane = false, Salt salt = Salt::NACL, BrineGas gas = BrineGas::METHANE);
// The user-level table of the salts in the form asked.
void brine_salt(SaltForm form, bool methane = false, Salt salt = Salt::NACL);
// Both, then PREPARE_PACKAGE; returns ISSETUPOK.
// methane: a gas (species 2 and user component 2), the one gas names.
int32_t load_brine(BrineModel model, SaltForm form = SaltForm::EVERY_COMPONENT, bool methane = false,
                   Salt salt = Salt::NACL, BrineGas gas = BrineGas::METHANE);

}  // namespace valdrin::testing
