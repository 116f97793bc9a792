// ePC-SAFT packages for the tests: water, methanol and the ions Na+, K+ and
// Cl- with PC-SAFT segment parameters, dipoles and polarizabilities, loaded
// into the store through the frame's setters with salts as user-level
// records, and set up through the package lifecycle; runners of the
// user-level evaluators on vectors.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame/frame_state.hpp"
#include "saft_fixtures.hpp"

namespace valdrin::saft::test {

struct ElectrolyteSpecies {
  std::string name;
  int id = 0;
  double m = 0, sigma_angstrom = 0, eps_k = 0;
  int32_t scheme = 0;
  double eps_ab = 0, kappa_ab = 0;
  double charge = 0;
  double dipole = 0, polarizability = 0;
  double molar_mass = 0;
  double ion_sigma = frame::MISSING_VALUE, ion_born = frame::MISSING_VALUE;  // Angstrom
};

ElectrolyteSpecies water();     // 2B water with its dipole
ElectrolyteSpecies methanol();  // 2B methanol
ElectrolyteSpecies sodium();    // Na+
ElectrolyteSpecies potassium(); // K+
ElectrolyteSpecies chloride();  // Cl-

// One user-level record: (species, coefficient) pairs.
using UserRow = std::vector<std::pair<int, double>>;

struct ElectrolytePackage {
  std::vector<ElectrolyteSpecies> species;
  std::vector<UserRow> rows;  // every user component; empty: the identity table
  struct Kij {
    int i, j;
    double a;
  };
  std::vector<Kij> kij;
  std::vector<frame::CrossHbondEntry> hbond;
};

// Water, Na+, Cl-; user components water and NaCl.
ElectrolytePackage water_nacl();
// Water, methanol, Na+, K+, Cl-; user components water, methanol, NaCl, KCl.
ElectrolytePackage water_methanol_two_salts();
// The same species with the identity table (every species a user component).
ElectrolytePackage water_methanol_ions_identity();

// Chooses the model number, fills the store and the tables and prepares the
// package; returns the set-up flag.
bool load_electrolyte_package(int model, const ElectrolytePackage& pkg);

// epcsaft_fugacity on user amounts; outputs not written by the job type hold 7.0.
using UserFugacity = Fugacity;
UserFugacity run_epcsaft_fugacity(int jobtype, int reqph, double T, double P, const std::vector<double>& n,
                                  int mode = 0, double Z = 0.0);

struct UserHelmholtz {
  int status = 0;
  double F = 0, FV = 0, FT = 0, FVV = 0, FVT = 0, FTT = 0;
  std::vector<double> FN, FVN, FTN, FNN, aux;
};
UserHelmholtz run_epcsaft_helmholtz(int order, double T, double V, const std::vector<double>& n);

// Total volume (cm3) of a fugacity result at T, P for amounts n.
double root_volume(const UserFugacity& f, double T, double P, const std::vector<double>& n);

}  // namespace valdrin::saft::test
