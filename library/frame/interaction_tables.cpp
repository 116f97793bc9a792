/*
 * Creates, fills and empties the user-level component table and the four pair tables held in the
 * frame state. Each pair table is a vector with a separate count, and the alloc and free routines
 * change both together. The single-entry setters write into an existing entry, so the table must
 * have been allocated first; the array setters for kij, HV/NRTL and cross-association allocate it
 * themselves, while the hydrogen-bond one fills only what is already there. Entry numbers count
 * from 1 and are not checked.
 */
#include "interaction_tables.hpp"

#include <algorithm>

namespace valdrin::frame {

namespace {

// Clearing before assigning means no value of an earlier table survives. With n below 1 the table
// ends empty and its count is 0, never negative.
template <class Entry>
void recreate(std::vector<Entry>& table, int32_t& count, int n) {
  table.clear();
  count = 0;
  if (n >= 1) {
    table.assign(static_cast<size_t>(n), Entry{});
    count = n;
  }
}

// Unlike recreate, this also asks the vector to give its storage back.
template <class Entry>
void release(std::vector<Entry>& table, int32_t& count) {
  table.clear();
  table.shrink_to_fit();
  count = 0;
}

double value_or(const double* p, double fallback) { return p ? *p : fallback; }
// Address of the m-th value, counted from 1. A null array stays null, so the entry setter sees a
// missing value and applies its own default.
const double* element(const double* a, int m) { return a ? a + m - 1 : nullptr; }

}  // namespace

// Builds the one-to-one mapping used when no table was supplied. A table already marked ready is
// left alone, so calling this after alloc_apparent_components does not overwrite it.
void default_apparent_components() {
  if (apparent_table_ready != 0) return;
  apparent_components.clear();
  n_salt_records = 0;
  salt_records_given = 0;
  const int nc = n_components;
  if (nc <= 0) {
    apparent_table_ready = 1;
    n_apparent = nc;
    return;
  }
  apparent_components.assign(static_cast<size_t>(nc), ApparentComponent{});
  // User component k is one mole of species k: with three components, the second entry gets
  // index[0] = 2 and coef[0] = 1.
  for (int k = 1; k <= nc; ++k) {
    apparent_components[static_cast<size_t>(k - 1)].index[0] = k;
    apparent_components[static_cast<size_t>(k - 1)].coef[0] = 1.0;
  }
  apparent_table_ready = 1;
  n_apparent = nc;
}

// The same vector serves two kinds of record, and napp_flag says which count n goes to. With n =
// 4, a nonzero flag gives n_apparent = 4, while zero gives n_salt_records = 4, n_apparent = 0 and
// salt_records_given = 1.
void alloc_apparent_components(int n, int napp_flag) {
  apparent_components.clear();
  n_apparent = 0;
  n_salt_records = 0;
  if (n >= 1) apparent_components.assign(static_cast<size_t>(n), ApparentComponent{});
  apparent_table_ready = 1;
  salt_records_given = napp_flag != 0 ? 0 : 1;
  if (napp_flag != 0)
    n_apparent = n;
  else
    n_salt_records = n;
}

void free_apparent_components() {
  apparent_components.clear();
  apparent_components.shrink_to_fit();
  n_apparent = 0;
  n_salt_records = 0;
  salt_records_given = 0;
}

void alloc_kij_entries(int n) { recreate(kij_entries, n_kij_entries, n); }
void alloc_hvnrtl_entries(int n) { recreate(hvnrtl_entries, n_hvnrtl_entries, n); }
void alloc_cross_assoc_entries(int n) { recreate(cross_assoc_entries, n_cross_assoc_entries, n); }
void alloc_cross_hbond_entries(int n) { recreate(cross_hbond_entries, n_cross_hbond_entries, n); }

void alloc_param_tables(int nkij, const int* nhv, const int* nxa, const int* nxh) {
  // Everything is released first, so a table whose count pointer is null ends empty instead of
  // keeping entries of an earlier set-up.
  free_param_tables();
  alloc_kij_entries(nkij);
  if (nhv) alloc_hvnrtl_entries(*nhv);
  if (nxa) alloc_cross_assoc_entries(*nxa);
  if (nxh) alloc_cross_hbond_entries(*nxh);
}

void free_param_tables() {
  release(kij_entries, n_kij_entries);
  release(hvnrtl_entries, n_hvnrtl_entries);
  release(cross_assoc_entries, n_cross_assoc_entries);
  release(cross_hbond_entries, n_cross_hbond_entries);
}

// An absent kijb, kijc or kijd leaves what the entry holds: the default after an allocation, or
// the earlier value when an entry is set twice. The type argument has no effect.
void set_kij_entry(int k, int i, int j, int /*type*/, double kija, const double* kijb, const double* kijc,
                   const double* kijd) {
  KijEntry& e = kij_entries[static_cast<size_t>(k - 1)];
  e.i = i;
  e.j = j;
  e.kija = kija;
  if (kijb) e.kijb = *kijb;
  if (kijc) e.kijc = *kijc;
  if (kijd) e.kijd = *kijd;
}

void set_hvnrtl_entry(int k, int i, int j, double u0ij, double u0ji, const double* alphaij, const double* alphaji,
                      const double* utij, const double* utji, const double* uttij, const double* uttji) {
  HvNrtlEntry& e = hvnrtl_entries[static_cast<size_t>(k - 1)];
  e.i = i;
  e.j = j;
  e.u0ij = u0ij;
  e.u0ji = u0ji;
  e.alphaij = value_or(alphaij, 0.3);
  // A missing alphaji copies the alphaij just stored, so giving only alphaij = 0.2 makes both 0.2,
  // and giving neither makes both 0.3. The order of these two lines matters.
  e.alphaji = value_or(alphaji, e.alphaij);
  e.utij = value_or(utij, 0.0);
  e.utji = value_or(utji, 0.0);
  e.uttij = value_or(uttij, 0.0);
  e.uttji = value_or(uttji, 0.0);
}

// Absent optional values are stored as 0, so setting an entry again without them erases the
// earlier ones, unlike set_kij_entry.
void set_cross_assoc_entry(int k, int i, int j, int stored_type, double beta, const double* epsR,
                           const double* eps_b, const double* eps_c) {
  CrossAssocEntry& e = cross_assoc_entries[static_cast<size_t>(k - 1)];
  e.i = i;
  e.j = j;
  e.crstyp = stored_type;
  e.beta = beta;
  e.epsR = value_or(epsR, 0.0);
  e.eps_b = value_or(eps_b, 0.0);
  e.eps_c = value_or(eps_c, 0.0);
}

// With n below 1 the existing table is kept, not emptied. Otherwise it is replaced whole. The type
// array is read for each entry although its value is unused, so it must hold n values.
void set_kij_entries(int n, const int32_t* i, const int32_t* j, const int32_t* type, const double* kija,
                     const double* kijb, const double* kijc, const double* kijd) {
  if (n < 1) return;
  alloc_kij_entries(n);
  for (int m = 1; m <= n; ++m)
    set_kij_entry(m, i[m - 1], j[m - 1], type[m - 1], kija[m - 1], element(kijb, m), element(kijc, m),
                  element(kijd, m));
}

void set_hvnrtl_entries(int n, const int32_t* i, const int32_t* j, const double* u0ij, const double* u0ji,
                        const double* alphaij, const double* alphaji, const double* utij, const double* utji,
                        const double* uttij, const double* uttji) {
  if (n < 1) return;
  alloc_hvnrtl_entries(n);
  // Unlike the single-entry setter, an absent alphaji array gives 0.3, not alphaij.
  const double default_alpha = 0.3;
  for (int m = 1; m <= n; ++m)
    set_hvnrtl_entry(m, i[m - 1], j[m - 1], u0ij[m - 1], u0ji[m - 1], element(alphaij, m),
                     alphaji ? alphaji + m - 1 : &default_alpha, element(utij, m), element(utji, m),
                     element(uttij, m), element(uttji, m));
}

void set_cross_assoc_entries(int n, const int32_t* i, const int32_t* j, const int32_t* stored_type,
                             const double* beta, const double* epsR, const double* eps_b, const double* eps_c) {
  if (n < 1) return;
  alloc_cross_assoc_entries(n);
  for (int m = 1; m <= n; ++m)
    set_cross_assoc_entry(m, i[m - 1], j[m - 1], stored_type[m - 1], beta[m - 1], element(epsR, m),
                          element(eps_b, m), element(eps_c, m));
}

// Does not allocate: alloc_cross_hbond_entries must come first, and rows beyond its count are
// dropped. With three entries and n = 5, only the first three rows are stored.
void set_cross_hbond_entries(int n, const int32_t* i, const int32_t* j, const int32_t* htij, const int32_t* htji,
                             const double* zij, const double* zji, const double* costheta, const double* cosgamma) {
  const int count = std::min(n, n_cross_hbond_entries);
  for (int m = 1; m <= count; ++m) {
    CrossHbondEntry& e = cross_hbond_entries[static_cast<size_t>(m - 1)];
    e.i = i[m - 1];
    e.j = j[m - 1];
    e.htij = htij[m - 1];
    e.htji = htji[m - 1];
    if (zij) e.zij = zij[m - 1];
    if (zji) e.zji = zji[m - 1];
    if (costheta) e.costheta = costheta[m - 1];
    if (cosgamma) e.cosgamma = cosgamma[m - 1];
  }
}

}  // namespace valdrin::frame
