// Parameter sets of the pure components the tests load, shared by every test
// folder. Each block gives its units; each folder converts the values into
// what its packages load.
#pragma once

#include <cstdint>
#include <string>

namespace valdrin::testing {

// Critical temperature (K), critical pressure (bar) and acentric factor:
// enough for SRK and PR.
struct CriticalSpecies {
  std::string name;
  double tc, pc, omega;
};

namespace critical {
inline const CriticalSpecies METHANE{"methane", 190.56, 45.99, 0.011};
inline const CriticalSpecies ETHANE{"ethane", 305.32, 48.72, 0.099};
inline const CriticalSpecies PROPANE{"propane", 369.83, 42.48, 0.152};
inline const CriticalSpecies N_BUTANE{"n-butane", 425.12, 37.96, 0.200};
inline const CriticalSpecies N_HEXANE{"n-hexane", 507.6, 30.25, 0.301};
inline const CriticalSpecies N_DECANE{"n-decane", 617.7, 21.1, 0.490};
inline const CriticalSpecies NITROGEN{"nitrogen", 126.2, 33.98, 0.037};
inline const CriticalSpecies CARBON_DIOXIDE{"carbon dioxide", 304.13, 73.77, 0.225};
}  // namespace critical

// CPA: a0 (bar L2/mol2), b (L/mol), c1, and for associating species the
// association scheme, energy eps (bar L/mol) and bond volume beta.
struct CpaSpecies {
  CriticalSpecies critical;
  double a0, b, c1;
  int32_t scheme = 0;
  double eps = 0, beta = 0;
};

namespace cpa {
inline const CpaSpecies WATER_4C{{"water", 647.29, 220.64, 0.344}, 1.2277, 0.014515, 0.67359, 22, 166.55, 0.0692};
inline const CpaSpecies METHANOL_2B{{"methanol", 512.64, 80.97, 0.565}, 4.0531, 0.0309, 0.4310, 11, 245.91, 0.0161};
inline const CpaSpecies ACETIC_ACID_1A{
    {"acetic acid", 591.95, 57.86, 0.467}, 9.1196, 0.0468, 0.4644, 100, 403.23, 0.0045};
inline const CpaSpecies METHANE{{"methane", 190.56, 45.99, 0.011}, 2.3204, 0.0291, 0.4472};
inline const CpaSpecies N_HEXANE{{"n-hexane", 507.6, 30.25, 0.301}, 23.681, 0.10789, 0.8313};
inline const CpaSpecies ETHANOL_2B{{"ethanol", 513.92, 61.48, 0.649}, 8.6716, 0.0491, 0.7369, 11, 215.32, 0.0080};
}  // namespace cpa

// PC-SAFT: segment number m, segment diameter (Angstrom), dispersion energy
// eps/k (K), and for associating species the association scheme, energy
// eps_AB/k (K) and volume kappa_AB.
struct PcSaftSpecies {
  std::string name;
  double m, sigma_angstrom, eps_k;
  int32_t scheme = 0;
  double eps_ab = 0, kappa_ab = 0;
};

namespace pcsaft {
inline const PcSaftSpecies METHANE{"methane", 1.0000, 3.7039, 150.03};
inline const PcSaftSpecies ETHANE{"ethane", 1.6069, 3.5206, 191.42};
inline const PcSaftSpecies PROPANE{"propane", 2.0020, 3.6184, 208.11};
inline const PcSaftSpecies N_BUTANE{"n-butane", 2.3316, 3.7086, 222.88};
inline const PcSaftSpecies N_HEXANE{"n-hexane", 3.0576, 3.7983, 236.77};
inline const PcSaftSpecies WATER_2B{"water", 1.0656, 3.0007, 366.51, 11, 2500.7, 0.034868};
inline const PcSaftSpecies METHANOL_2B{"methanol", 1.5255, 3.2300, 188.90, 11, 2899.5, 0.035176};
}  // namespace pcsaft

// Permittivity and ion data: the solvents' dipole moment (D) and
// polarizability (1e-40 C2 m2/J); the ions' charge, diameter (Angstrom),
// co-volume (m3/mol, 0: from the diameter), polarizability and molar mass
// (g/mol).
struct PolarData {
  double dipole, polarizability;
};

struct IonSpecies {
  std::string name;
  double charge, sigma, b0, polarizability, molar_mass;
};

namespace ecpa {
inline constexpr PolarData WATER{1.855, 1.636};
inline constexpr PolarData METHANOL{1.70, 3.66};
inline const IonSpecies SODIUM{"Na+", 1.0, 2.32, 0.0, 0.2, 22.99};
inline const IonSpecies POTASSIUM{"K+", 1.0, 2.90, 0.0, 0.2, 39.098};
inline const IonSpecies CHLORIDE{"Cl-", -1.0, 3.62, 3.3e-5, 0.2, 35.45};
}  // namespace ecpa

}  // namespace valdrin::testing
