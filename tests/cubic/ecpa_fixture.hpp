// eCPA packages for the tests: water, methanol and ions loaded into the
// component store through the frame's setters, salts as user-level
// component records, set up with ecpa_setup; and runners of the eCPA
// evaluators at the species and at the user level.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cubic_fixture.hpp"
#include "frame/frame_state.hpp"

namespace valdrin::testing {

struct EcpaSpecies {
  CubicSpecies base;  // cubic and association parameters
  int id = 0;         // 1921 marks water
  double charge = 0;
  double sigma = frame::MISSING_VALUE;  // ion diameter, Angstrom
  double born = frame::MISSING_VALUE;   // Born radius, Angstrom
  double dipole = 0, polarizability = 0;
  double hydration_target = frame::MISSING_VALUE;  // kJ/mol
};

EcpaSpecies ecpa_water();     // 4C water with its dipole and polarizability
EcpaSpecies ecpa_methanol();  // 2B methanol
EcpaSpecies sodium();         // Na+: diameter only (co-volume from it)
EcpaSpecies potassium();      // K+: diameter only
EcpaSpecies chloride();       // Cl-: diameter and co-volume

// One user-level record: (species, coefficient) pairs.
using ApparentRow = std::vector<std::pair<int, double>>;

struct EcpaPackage {
  std::vector<EcpaSpecies> species;
  // salt_input_flag 0: the salt records; 1: every user component.
  std::vector<ApparentRow> rows;
  int salt_input_flag = 0;
  std::vector<HvRow> hv;
  std::vector<KijRow> kij;
};

// Water, Na+, Cl-; user components water and NaCl.
EcpaPackage water_nacl();
// Water, methanol, Na+, K+, Cl-; user components water, methanol, NaCl, KCl.
EcpaPackage water_methanol_two_salts();
// Water and methanol, no ions.
EcpaPackage water_methanol();

// Fills the store (model 11), the user-level table and frame::water_index,
// runs ecpa_setup and returns its result.
bool load_ecpa_package(const EcpaPackage& pkg);
// Runs ecpa_cleanup, releases the store and restores born_scale and the
// salt input switch.
void unload_ecpa_package();

int n_species();
int n_user();

struct EcpaFugacity {
  int retroot = 0;
  double Z = 0;
  std::vector<double> lnphi, t_dlnphidt, p_dlnphidp, dlnphidn, aux;
};
// user: ecpa_fugacity on user amounts; otherwise ecpa_fugacity_core on species.
EcpaFugacity run_ecpa_fugacity(bool user, int jobtype, int reqph, double T, double P, const std::vector<double>& n);

struct EcpaHelmholtz {
  double F = 0, FV = 0, FT = 0, FVV = 0, FVT = 0, FTT = 0;
  std::vector<double> FN, FVN, FTN, FNN, aux;
};
EcpaHelmholtz run_ecpa_helmholtz(bool user, int order, double T, double V, const std::vector<double>& n);

// Species amounts of user amounts.
std::vector<double> species_amounts(const std::vector<double>& n_user);

}  // namespace valdrin::testing
