// Process-wide state of the cubic and CPA family.
#pragma once

#include <cstdint>
#include <vector>

namespace valdrin::cubic {

// 1: the user-level component table describes every user component;
// 0: neutral species are user components by themselves and the table lists only salts.
// Set by model selection through the parameter codes; never reset.
inline int32_t salt_input_flag = 0;

inline void ecpa_set_salt_input(int flag) { salt_input_flag = flag; }

// Species count of the cubic, association, ion and eCPA permittivity modules.
inline int32_t cpa_n_components = 0;

// Association sites after set-up (1-based site k is element k-1).
inline int32_t cpa_site_count = 0;
inline std::vector<int32_t> site_component;  // owning species
inline std::vector<int32_t> site_sign;       // 0 glue, +1 positive, -1 negative
inline std::vector<double> site_multiplicity;
inline std::vector<double> site_bond_volume;  // site x site, m3/mol
inline std::vector<double> site_energy;       // site x site, eps_AB/R in K
// Co-volume used by the cubic term per species, m3/mol.
inline std::vector<double> cubic_b;
// Site fractions X of the last root of cubic_fugacity.
inline std::vector<double> site_fractions_last;

// Set when the last cubic_fugacity call found no volume root (its outputs are
// then not results); cleared by every successful call.
inline int32_t cubic_fugacity_failed = 0;

// ---- eCPA ion data per species, rebuilt at every eCPA set-up ----
struct IonData {
  std::vector<double> charge_sq;                  // z^2
  std::vector<double> diameter;                   // sigma, m
  std::vector<double> charge_sq_per_diameter;     // h = z^2/sigma, 1/m
  std::vector<double> charge_sq_per_born_radius;  // g = z^2/r, 1/m
};
inline IonData ion_data;
// Factor on the permittivity-independent part of the Born term (1 at load).
inline double born_scale = 1.0;

}  // namespace valdrin::cubic
