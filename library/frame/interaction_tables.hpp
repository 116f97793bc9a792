// User-level component table and the four pair tables (kij, HV/NRTL,
// cross-association, cross hydrogen-bond). Tables are always created whole.
#pragma once

#include <cstdint>

#include "frame_state.hpp"

namespace valdrin::frame {

// Has no effect once the table is marked ready.
void default_apparent_components();
// Replaces the table with n default records, user components when napp_flag is nonzero and salt
// records when it is zero.
void alloc_apparent_components(int n, int napp_flag);
void free_apparent_components();

// Each of these four discards the old table and leaves n default entries, or none for n below 1.
void alloc_kij_entries(int n);
void alloc_hvnrtl_entries(int n);
void alloc_cross_assoc_entries(int n);
void alloc_cross_hbond_entries(int n);
// Tables whose count is not given are emptied.
void alloc_param_tables(int nkij, const int* nhv = nullptr, const int* nxa = nullptr, const int* nxh = nullptr);
void free_param_tables();

// In the single-entry setters k counts from 1 and must lie within the allocated table.
void set_kij_entry(int k, int i, int j, int type, double kija, const double* kijb = nullptr,
                   const double* kijc = nullptr, const double* kijd = nullptr);
// Defaults: alphaij 0.3, alphaji equal to alphaij, the temperature terms 0.
void set_hvnrtl_entry(int k, int i, int j, double u0ij, double u0ji, const double* alphaij = nullptr,
                      const double* alphaji = nullptr, const double* utij = nullptr, const double* utji = nullptr,
                      const double* uttij = nullptr, const double* uttji = nullptr);
void set_cross_assoc_entry(int k, int i, int j, int stored_type, double beta, const double* epsR = nullptr,
                           const double* eps_b = nullptr, const double* eps_c = nullptr);

// The array setters take n rows; a null optional array counts as missing for every row. For n
// below 1 this one and the next two leave their tables untouched.
void set_kij_entries(int n, const int32_t* i, const int32_t* j, const int32_t* type, const double* kija,
                     const double* kijb = nullptr, const double* kijc = nullptr, const double* kijd = nullptr);
void set_hvnrtl_entries(int n, const int32_t* i, const int32_t* j, const double* u0ij, const double* u0ji,
                        const double* alphaij = nullptr, const double* alphaji = nullptr,
                        const double* utij = nullptr, const double* utji = nullptr, const double* uttij = nullptr,
                        const double* uttji = nullptr);
void set_cross_assoc_entries(int n, const int32_t* i, const int32_t* j, const int32_t* stored_type,
                             const double* beta, const double* epsR = nullptr, const double* eps_b = nullptr,
                             const double* eps_c = nullptr);
// Needs alloc_cross_hbond_entries beforehand; a null optional array leaves those fields as they
// are.
void set_cross_hbond_entries(int n, const int32_t* i, const int32_t* j, const int32_t* htij, const int32_t* htji,
                             const double* zij = nullptr, const double* zji = nullptr,
                             const double* costheta = nullptr, const double* cosgamma = nullptr);

}  // namespace valdrin::frame
