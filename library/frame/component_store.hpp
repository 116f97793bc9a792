// Species store: sizing, field-group setters, classification and the
// pure-component temperature correlations.
#pragma once

#include <cstdint>
#include <string_view>

#include "frame_state.hpp"

namespace valdrin::frame {

void resize_components(int nc);
void free_components();
int component_count();

// Text is stored with trailing blanks removed, blank-padded or cut to 32 characters.
FixedText32 to_fixed_text(std::string_view text);
std::string_view trimmed(const FixedText32& text);

// Single-species setters (species i, 1-based). Optional arguments are nullable.
void set_component_identity(int i, int id, std::string_view name, std::string_view cas);
void set_basic_props(int i, double molar_mass, double tc, double pc, double omega,
                     const double* spare_1 = nullptr, const double* spare_2 = nullptr);
void set_extra_props(int i, double extra_1, double extra_2, double extra_3, int cp_form, int ncoef,
                     const double* coef);
void set_cp_correlation(int i, int cp_form, int ncoef, const double* coef);
void set_polar_props(int i, double dipole, double polarizability);
void set_hbond_props(int i, int hb_type, const double* hb_coord = nullptr, const double* hb_dipole = nullptr,
                     const double* cos_phi = nullptr, const double* cos_theta = nullptr,
                     const double* cos_gamma = nullptr);
void set_saft_params(int i, double m, double sigma_cm, double eps_k);
void set_cubic_params(int i, double b0, double gamma, double c1, const double* peneloux = nullptr,
                      const double* c2 = nullptr, const double* c3 = nullptr);
void set_assoc_params(int i, int scheme, double energy, double volume);
void set_ion_params_cubic(int i, double sigma, double born, double bmix, const double* extra = nullptr);
void set_ion_params_saft(int i, double sigma, double born, const double* extra = nullptr);

// Batch twins: element k of each array goes to species k, k = 1..n.
void set_component_identity_batch(int n, const int32_t* ids, const char* names, const char* cas);
void set_basic_props_batch(int n, const double* molar_mass, const double* tc, const double* pc,
                           const double* omega, const double* spare_1 = nullptr, const double* spare_2 = nullptr);
void set_extra_props_batch(int n, const double* extra_1, const double* extra_2, const double* extra_3,
                           const int32_t* cp_form, const int32_t* ncoef, const double* coef);
void set_cp_correlation_batch(int n, const int32_t* cp_form, const int32_t* ncoef, const double* coef);
void set_polar_props_batch(int n, const double* dipole, const double* polarizability);
void set_hbond_props_batch(int n, const int32_t* hb_type, const double* hb_coord = nullptr,
                           const double* hb_dipole = nullptr, const double* cos_phi = nullptr,
                           const double* cos_theta = nullptr, const double* cos_gamma = nullptr);
void set_saft_params_batch(int n, const double* m, const double* sigma, const double* eps);
void set_cubic_params_batch(int n, const double* b0, const double* gamma, const double* c1,
                            const double* peneloux = nullptr, const double* c2 = nullptr,
                            const double* c3 = nullptr);
void set_assoc_params_batch(int n, const int32_t* scheme, const double* energy, const double* volume);
void set_ion_params_cubic_batch(int n, const double* bmix, const double* sigma, const double* born,
                                const double* extra = nullptr);
void set_ion_params_saft_batch(int n, const double* sigma, const double* born, const double* extra = nullptr);

// Classification of species i by id number and CAS text.
bool is_water(int i);
bool is_alcohol(int i);
bool is_glycol(int i);
bool is_light_gas(int i);
void set_water_index(int i);
// Index of the last species that is water (by class, id or CAS text), -1 when none.
int find_water_index();

// Temperature correlations of species i.
void ideal_gas_cp(int i, double T, double& cp);
void vapour_pressure(int i, double T, double& p);
void liquid_molar_volume(int i, double T, double& v);
void heat_of_vaporization(int i, double T, double& h);
int liquid_heat_capacity(int i, double x, double& c);

}  // namespace valdrin::frame
