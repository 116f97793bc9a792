/*
 * Keeps one record per species, fills it field group by field group, sorts species into classes
 * and evaluates their pure-component temperature correlations. The store must be sized with
 * resize_components before the setters run, because growing it discards what was stored. The
 * single-species setters do the writing and the batch forms loop over them, so a rule in a single
 * setter also holds for its batch. Species numbers start at 1, while the flat arrays for critical
 * temperature, critical pressure and acentric factor start at 0. The correlations pick their
 * equation by the stored form number and read the stored coefficients directly.
 */
#include "component_store.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "interaction_tables.hpp"

namespace valdrin::frame {

namespace {

// Capacity goes back to 0 together with the vectors, so the next resize_components with a positive
// count allocates again instead of trusting storage that is gone.
void release_store() {
  free_apparent_components();
  apparent_table_ready = 0;
  component_records.clear();
  component_records.shrink_to_fit();
  species_is_ion.clear();
  critical_temperatures.clear();
  critical_pressures.clear();
  acentric_factors.clear();
  component_capacity = 0;
  n_components = 0;
}

constexpr std::string_view kWaterCas = "7732-18-5";
constexpr std::string_view kAlcoholCas[] = {"67-56-1",  "64-17-5",  "71-23-8",  "71-36-3", "71-41-0",
                                            "111-27-3", "111-70-6", "111-87-5", "112-53-8", "112-72-1",
                                            "67-63-0",  "108-93-0", "78-92-2",  "78-83-1", "75-85-4"};
constexpr std::string_view kGlycolCas[] = {"107-21-1", "111-46-6", "112-27-6", "57-55-6", "112-60-7"};
constexpr std::string_view kLightGasCas[] = {"124-38-9", "7783-06-4", "7727-37-9", "1333-74-0", "7782-44-7"};

// The stored 32-character field equals the literal padded with blanks.
bool cas_is(const FixedText32& cas, std::string_view literal) { return cas == to_fixed_text(literal); }

// A match on one entry is enough. The comparison covers the full 32 characters, so a longer number
// that merely begins like a listed one does not match.
template <size_t N>
bool cas_in(const FixedText32& cas, const std::string_view (&list)[N]) {
  return std::any_of(std::begin(list), std::end(list), [&](std::string_view s) { return cas_is(cas, s); });
}

// At most 12 coefficients are copied, though ncoef is stored as given. Slots from ncoef upward
// keep their earlier contents: writing 5 coefficients over 7 leaves coef[5] and coef[6] as they
// were. The correlations do not look at ncoef, so the caller must supply as many coefficients as
// the chosen form reads.
void copy_coefficients(PropertyCorrelation& c, int form, int ncoef, const double* coef) {
  c.form = form;
  c.ncoef = ncoef;
  const int k = std::min(ncoef, 12);
  for (int m = 0; m < k; ++m) c.coef[static_cast<size_t>(m)] = coef[m];
}

}  // namespace

// Storage only grows. With a capacity of 3, asking for 5 wipes all records and starts from default
// ones, whereas asking for 2 just lowers the count and leaves the three records with their values.
// Fill the species after the last growing call, not before it.
void resize_components(int nc) {
  if (nc > component_capacity) {
    release_store();
    const size_t count = static_cast<size_t>(std::max(nc, 0));
    component_records.assign(count, ComponentRecord{});
    species_is_ion.assign(count, 0);
    critical_temperatures.assign(count, 0.0);
    critical_pressures.assign(count, 0.0);
    acentric_factors.assign(count, 0.0);
    component_capacity = nc;
  }
  n_components = nc;
}

void free_components() { release_store(); }

int component_count() { return n_components; }

// The copy starts from an all-blank field, so the unused tail has a defined content and two texts
// can be compared as whole fields. The 9 characters of 7732-18-5 are followed by 23 blanks, and a
// text of 40 characters keeps its first 32.
FixedText32 to_fixed_text(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  FixedText32 t = ComponentRecord::blank_text();
  std::memcpy(t.data(), text.data(), std::min(text.size(), t.size()));
  return t;
}

// The result is a view into the argument, not a copy, so it must not outlive the field it was
// taken from. An all-blank field gives an empty view.
std::string_view trimmed(const FixedText32& text) {
  std::string_view v(text.data(), text.size());
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return v;
}

// The id and CAS text must be stored before the class tests, since those read them back from the
// record. The tests run in the order water, alcohol, glycol, light gas and the first match
// decides; with no match the class stays CLASS_NONE. A water species also becomes the current
// water index, so with several the one set last wins.
void set_component_identity(int i, int id, std::string_view name, std::string_view cas) {
  ComponentRecord& r = component(i);
  r.id = id;
  r.name = to_fixed_text(name);
  r.cas = to_fixed_text(cas);
  r.comp_class = CLASS_NONE;
  if (is_water(i)) {
    r.comp_class = CLASS_WATER;
    set_water_index(i);
  } else if (is_alcohol(i)) {
    r.comp_class = CLASS_ALCOHOL;
  } else if (is_glycol(i)) {
    r.comp_class = CLASS_GLYCOL;
  } else if (is_light_gas(i)) {
    r.comp_class = CLASS_LIGHT_GAS;
  }
}

// An omitted spare value is stored as 0, unlike the optional arguments of the hydrogen-bond, cubic
// and ion setters, which leave the old value in place.
void set_basic_props(int i, double molar_mass, double tc, double pc, double omega, const double* spare_1,
                     const double* spare_2) {
  ComponentRecord& r = component(i);
  r.molar_mass = molar_mass;
  r.tc = tc;
  r.pc = pc;
  r.omega = omega;
  r.spare_1 = spare_1 ? *spare_1 : 0.0;
  r.spare_2 = spare_2 ? *spare_2 : 0.0;
  // These arrays duplicate tc, pc and omega of the record. Change both together, or code reading
  // one will disagree with code reading the other.
  critical_temperatures[static_cast<size_t>(i - 1)] = tc;
  critical_pressures[static_cast<size_t>(i - 1)] = pc;
  acentric_factors[static_cast<size_t>(i - 1)] = omega;
}

// Overwrites the same heat capacity correlation as set_cp_correlation, so whichever is called last
// decides the form and coefficients.
void set_extra_props(int i, double extra_1, double extra_2, double extra_3, int cp_form, int ncoef,
                     const double* coef) {
  ComponentRecord& r = component(i);
  r.extra_1 = extra_1;
  r.extra_2 = extra_2;
  r.extra_3 = extra_3;
  copy_coefficients(r.cp, cp_form, ncoef, coef);
}

void set_cp_correlation(int i, int cp_form, int ncoef, const double* coef) {
  copy_coefficients(component(i).cp, cp_form, ncoef, coef);
}

// Negative inputs are stored as 0, so a caller may pass -1 for a missing value.
void set_polar_props(int i, double dipole, double polarizability) {
  ComponentRecord& r = component(i);
  r.dipole = dipole < 0 ? 0.0 : dipole;
  r.polarizability = polarizability < 0 ? 0.0 : polarizability;
}

// A null pointer means that the stored value stays, which allows a partial update; only hb_type is
// written on every call.
void set_hbond_props(int i, int hb_type, const double* hb_coord, const double* hb_dipole, const double* cos_phi,
                     const double* cos_theta, const double* cos_gamma) {
  ComponentRecord& r = component(i);
  r.hb_type = hb_type;
  if (hb_coord) r.hb_coord = *hb_coord;
  if (hb_dipole) r.hb_dipole = *hb_dipole;
  if (cos_phi) r.cos_phi = *cos_phi;
  if (cos_theta) r.cos_theta = *cos_theta;
  if (cos_gamma) r.cos_gamma = *cos_gamma;
}

void set_saft_params(int i, double m, double sigma_cm, double eps_k) {
  ComponentRecord& r = component(i);
  r.seg_m = m;
  r.seg_sigma = sigma_cm;
  r.seg_eps = eps_k;
}

// Null leaves peneloux, c2 or c3 unchanged here, while the batch form writes 0 for an absent
// array.
void set_cubic_params(int i, double b0, double gamma, double c1, const double* peneloux, const double* c2,
                      const double* c3) {
  ComponentRecord& r = component(i);
  r.b0 = b0;
  r.cpa_gamma = gamma;
  r.c1 = c1;
  if (peneloux) r.peneloux = *peneloux;
  if (c2) r.c2 = *c2;
  if (c3) r.c3 = *c3;
}

void set_assoc_params(int i, int scheme, double energy, double volume) {
  ComponentRecord& r = component(i);
  r.assoc_scheme = scheme;
  r.assoc_energy = energy;
  r.assoc_volume = volume;
}

void set_ion_params_cubic(int i, double sigma, double born, double bmix, const double* extra) {
  ComponentRecord& r = component(i);
  r.ion_sigma_cubic = sigma;
  r.ion_born_cubic = born;
  r.ion_bmix = bmix;
  if (extra) r.ion_extra_cubic = *extra;
}

void set_ion_params_saft(int i, double sigma, double born, const double* extra) {
  ComponentRecord& r = component(i);
  r.ion_sigma_saft = sigma;
  r.ion_born_saft = born;
  if (extra) r.ion_extra_saft = *extra;
}

// ---- batch twins ----

void set_component_identity_batch(int n, const int32_t* ids, const char* names, const char* cas) {
  // Names and CAS texts are packed fields of NAME_LEN characters without separators, so species 3
  // starts at offset 2 * NAME_LEN. Both arrays must hold n full fields.
  for (int k = 1; k <= n; ++k) {
    const size_t off = static_cast<size_t>(k - 1) * NAME_LEN;
    set_component_identity(k, ids[k - 1], std::string_view(names + off, NAME_LEN),
                           std::string_view(cas + off, NAME_LEN));
  }
}

void set_basic_props_batch(int n, const double* molar_mass, const double* tc, const double* pc,
                           const double* omega, const double* spare_1, const double* spare_2) {
  for (int k = 1; k <= n; ++k)
    set_basic_props(k, molar_mass[k - 1], tc[k - 1], pc[k - 1], omega[k - 1], spare_1 ? spare_1 + k - 1 : nullptr,
                    spare_2 ? spare_2 + k - 1 : nullptr);
}

namespace {
// Row k of an n-row column-major coefficient matrix, gathered into a buffer.
std::array<double, 12> coefficient_row(int n, int k, int ncoef, const double* coef) {
  // Element (k, c) lies at (k-1) + (c-1)*n: with n = 3, row 2 and column 3 give index 7. The
  // buffer has 12 places, the same limit copy_coefficients applies, so an ncoef above 12 reads
  // past neither the buffer nor the twelfth column.
  std::array<double, 12> row{};
  for (int c = 1; c <= std::min(ncoef, 12); ++c) row[static_cast<size_t>(c - 1)] = coef[(k - 1) + (c - 1) * n];
  return row;
}
}  // namespace

void set_extra_props_batch(int n, const double* extra_1, const double* extra_2, const double* extra_3,
                           const int32_t* cp_form, const int32_t* ncoef, const double* coef) {
  for (int k = 1; k <= n; ++k) {
    const auto row = coefficient_row(n, k, ncoef[k - 1], coef);
    set_extra_props(k, extra_1[k - 1], extra_2[k - 1], extra_3[k - 1], cp_form[k - 1], ncoef[k - 1], row.data());
  }
}

void set_cp_correlation_batch(int n, const int32_t* cp_form, const int32_t* ncoef, const double* coef) {
  for (int k = 1; k <= n; ++k) {
    const auto row = coefficient_row(n, k, ncoef[k - 1], coef);
    set_cp_correlation(k, cp_form[k - 1], ncoef[k - 1], row.data());
  }
}

void set_polar_props_batch(int n, const double* dipole, const double* polarizability) {
  for (int k = 1; k <= n; ++k) set_polar_props(k, dipole[k - 1], polarizability[k - 1]);
}

void set_hbond_props_batch(int n, const int32_t* hb_type, const double* hb_coord, const double* hb_dipole,
                           const double* cos_phi, const double* cos_theta, const double* cos_gamma) {
  // Null is passed on as null rather than offset, so the single setter still recognises an absent
  // array and keeps the stored value.
  auto at = [](const double* a, int k) { return a ? a + k - 1 : nullptr; };
  for (int k = 1; k <= n; ++k)
    set_hbond_props(k, hb_type[k - 1], at(hb_coord, k), at(hb_dipole, k), at(cos_phi, k), at(cos_theta, k),
                    at(cos_gamma, k));
}

void set_saft_params_batch(int n, const double* m, const double* sigma, const double* eps) {
  for (int k = 1; k <= n; ++k) set_saft_params(k, m[k - 1], sigma[k - 1], eps[k - 1]);
}

void set_cubic_params_batch(int n, const double* b0, const double* gamma, const double* c1, const double* peneloux,
                            const double* c2, const double* c3) {
  // An absent optional array stores 0 for every species.
  const double zero = 0.0;
  for (int k = 1; k <= n; ++k)
    set_cubic_params(k, b0[k - 1], gamma[k - 1], c1[k - 1], peneloux ? peneloux + k - 1 : &zero,
                     c2 ? c2 + k - 1 : &zero, c3 ? c3 + k - 1 : &zero);
}

void set_assoc_params_batch(int n, const int32_t* scheme, const double* energy, const double* volume) {
  for (int k = 1; k <= n; ++k) set_assoc_params(k, scheme[k - 1], energy[k - 1], volume[k - 1]);
}

void set_ion_params_cubic_batch(int n, const double* bmix, const double* sigma, const double* born,
                                const double* extra) {
  // The batch form takes bmix first and the single setter takes it third, so the arguments are
  // reordered here. All are doubles, and the compiler would not notice a swap.
  for (int k = 1; k <= n; ++k)
    set_ion_params_cubic(k, sigma[k - 1], born[k - 1], bmix[k - 1], extra ? extra + k - 1 : nullptr);
}

void set_ion_params_saft_batch(int n, const double* sigma, const double* born, const double* extra) {
  for (int k = 1; k <= n; ++k) set_ion_params_saft(k, sigma[k - 1], born[k - 1], extra ? extra + k - 1 : nullptr);
}

// ---- classification ----

bool is_water(int i) {
  const ComponentRecord& r = component(i);
  return r.id == 1921 || cas_is(r.cas, kWaterCas);
}

// Either the id range or the CAS text suffices, so a species with an id outside the range is still
// recognised by its CAS text.
bool is_alcohol(int i) {
  const ComponentRecord& r = component(i);
  return (r.id >= 1101 && r.id <= 1199) || cas_in(r.cas, kAlcoholCas);
}

bool is_glycol(int i) {
  const ComponentRecord& r = component(i);
  return (r.id >= 1201 && r.id <= 1209) || cas_in(r.cas, kGlycolCas);
}

bool is_light_gas(int i) {
  const ComponentRecord& r = component(i);
  return r.id == 905 || r.id == 909 || r.id == 1922 || cas_in(r.cas, kLightGasCas);
}

// Any index below 1 is stored as -1, the same value find_water_index returns for no water.
void set_water_index(int i) { water_index = i >= 1 ? i : -1; }

// The scan does not stop at a match: with water at 2 and 4 it returns 4. It only reports the index
// and leaves water_index alone.
int find_water_index() {
  int found = -1;
  for (int i = 1; i <= n_components; ++i)
    if (component(i).comp_class == CLASS_WATER || is_water(i)) found = i;
  return found;
}

// ---- correlations ----

void ideal_gas_cp(int i, double T, double& cp) {
  const auto& c = component(i).cp.coef;
  double v = 0.0;
  switch (component(i).cp.form) {
    case 0:
    case 107: {
      // x/sinh(x) tends to 1 as x -> 0; y/cosh(y) is finite everywhere.
      const double x = c[2] / T, y = c[4] / T;
      // A zero c[2] would otherwise give 0/0. At low T sinh and cosh may overflow to infinity,
      // which makes the quotients 0, the correct limit.
      const double s = x == 0.0 ? 1.0 : x / std::sinh(x), h = y / std::cosh(y);
      v = c[0] + c[1] * s * s + c[3] * h * h;
      break;
    }
    case 1: {
      // Planck-Einstein term x^2 e^x/(e^x - 1)^2, even in x, written in e^-|x| so that it cannot overflow.
      auto planck = [](double x) {
        x = std::abs(x);
        if (x == 0.0) return 1.0;
        const double e = std::exp(-x), d = 1.0 - e;
        // For x = 1, e = 0.368 and d = 0.632, giving 0.921; for large x the term fades to 0.
        return x * x * e / (d * d);
      };
      v = c[0] + c[1] * planck(c[2] / T) + c[3] * planck(c[4] / T) + c[5] * planck(c[6] / T);
      break;
    }
    case 2:
    case 100:
      v = c[0] + T * (c[1] + T * (c[2] + T * (c[3] + T * c[4])));
      break;
    default:
      // An unknown form yields a heat capacity of 0 and no error.
      v = 0.0;
  }
  cp = v * 0.001;
}

void vapour_pressure(int i, double T, double& p) {
  const PropertyCorrelation& k = component(i).psat;
  const auto& c = k.coef;
  if (k.form == 0)
    p = std::exp(c[0] + c[1] / T + c[2] * std::log(T) + c[3] * std::pow(T, c[4])) / 1000.0;
  else
    p = p / 1000.0;
}

void liquid_molar_volume(int i, double T, double& v) {
  const ComponentRecord& r = component(i);
  const auto& c = r.liqden.coef;
  // tau turns negative above the critical temperature, where the fractional powers of forms 1 and
  // 3 give NaN. Form 0 uses its own c[2] as the reference temperature instead of tc.
  const double tau = 1.0 - T / r.tc;
  double rho;
  switch (r.liqden.form) {
    case 0: rho = c[0] / std::pow(c[1], 1.0 + std::pow(1.0 - T / c[2], c[3])); break;
    case 1:
      rho = c[0] + c[1] * std::pow(tau, 0.35) + c[2] * std::pow(tau, 2.0 / 3.0) + c[3] * tau +
            c[4] * std::pow(tau, 4.0 / 3.0);
      break;
    case 2: rho = c[0] + T * (c[1] + T * (c[2] + T * (c[3] + T * c[4]))); break;
    case 3:
      rho = c[0] + c[1] * std::pow(tau, 1.0 / 3.0) + c[2] * std::pow(tau, 2.0 / 3.0) +
            c[3] * std::pow(tau, 5.0 / 3.0) + c[4] * std::pow(tau, 16.0 / 3.0) + c[5] * std::pow(tau, 43.0 / 3.0) +
            c[6] * std::pow(tau, 110.0 / 3.0);
      break;
    default: rho = v;
  }
  v = 1000.0 / rho;
}

// For a form other than 0, h keeps the caller's value. Otherwise the exponent is itself a
// polynomial in T/tc; with a positive exponent h falls to 0 at tc, and above tc a fractional
// exponent gives NaN.
void heat_of_vaporization(int i, double T, double& h) {
  const ComponentRecord& r = component(i);
  if (r.hvap.form != 0) return;
  const auto& c = r.hvap.coef;
  const double tr = T / r.tc;
  h = c[0] * std::pow(1.0 - tr, c[1] + tr * (c[2] + tr * (c[3] + tr * c[4])));
}

// The returned form tells the caller whether c was written: 0 and 1 set it, any other value leaves
// it untouched. x enters as passed, with no conversion from temperature, and form 0 divides by it,
// so x must not be 0 there.
int liquid_heat_capacity(int i, double x, double& c) {
  const PropertyCorrelation& k = component(i).liqcp;
  const double A = k.coef[0], B = k.coef[1], C = k.coef[2], D = k.coef[3], E = k.coef[4];
  if (k.form == 0) {
    c = A * A / x + B - 2 * A * C * x - A * D * x * x - C * C * x * x * x / 3 - C * D * std::pow(x, 4) / 2 -
        D * D * std::pow(x, 5) / 5;
  } else if (k.form == 1) {
    c = A + x * (B + x * (C + x * (D + x * E)));
  }
  return k.form;
}

}  // namespace valdrin::frame
