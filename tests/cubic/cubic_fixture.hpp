// Packages of the cubic family for the tests: species with published
// parameters, loaded into the component store through the frame's setters and
// set up with cubic_setup.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "parameter_sets.hpp"

namespace valdrin::testing {

struct CubicSpecies {
  std::string name;
  double tc = 0, pc = 0, omega = 0;  // K, bar
  double b0 = 0, gamma = 0, c1 = 0;  // m3/mol, K
  double c2 = 0, c3 = 0, peneloux = 0;
  int scheme = 0;
  double assoc_energy = 0;  // eps/R, K
  double assoc_volume = 0;  // 1000 beta
};

// CPA parameters in their customary published units: a0 in bar L2/mol2,
// b in L/mol, eps in bar L/mol, beta dimensionless.
CubicSpecies cpa_species(const std::string& name, double tc, double pc, double omega, double a0, double b, double c1,
                         int scheme = 0, double eps = 0, double beta = 0);

// Critical data only (for SRK and PR).
CubicSpecies critical_species(const std::string& name, double tc, double pc, double omega);

// The shared published sets in the units above.
CubicSpecies critical_species(const CriticalSpecies& c);
CubicSpecies cpa_species(const CpaSpecies& c);

// Species used across the tests.
CubicSpecies methane();
CubicSpecies ethane();
CubicSpecies propane();
CubicSpecies n_butane();
CubicSpecies n_hexane();
CubicSpecies nitrogen();
CubicSpecies carbon_dioxide();
CubicSpecies water_4c();        // CPA 4C water
CubicSpecies methanol_2b();     // CPA 2B methanol
CubicSpecies acetic_acid_1a();  // CPA 1A acetic acid
CubicSpecies methane_cpa();     // CPA methane (no association)

struct KijRow {
  int i, j;
  double a, b = 0, c = 0, d = 0;
};
struct HvRow {
  int i, j;
  double u0ij, u0ji, alphaij, alphaji;
  double utij = 0, utji = 0, uttij = 0, uttji = 0;
};
struct CrossRow {
  int i, j;
  int stored_type;  // combining-rule number + 1
  double beta, epsR = 0, b = 0, c = 0;
};

struct CubicPackage {
  CubicPackage() = default;
  CubicPackage(int m, std::vector<CubicSpecies> s) : model(m), species(std::move(s)) {}
  int model = 1;  // model number: 1 CPA, 2 SRK, 3 PR
  std::vector<CubicSpecies> species;
  std::vector<KijRow> kij;
  std::vector<HvRow> hv;
  std::vector<CrossRow> cross;
};

// Fills the frame store from the package and runs cubic_setup; returns its result.
bool load_cubic_package(const CubicPackage& pkg);
// Runs cubic_cleanup and releases the frame store.
void unload_cubic_package();

// R in J/(mol K).
inline constexpr double R_GAS = 8.31446215927544;

}  // namespace valdrin::testing
