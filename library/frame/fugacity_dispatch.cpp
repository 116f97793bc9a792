#include "fugacity_dispatch.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "component_store.hpp"
#include "dispatch_scratch.hpp"
#include "evaluation_checks.hpp"
#include "frame_state.hpp"
#include "model_families.hpp"
#include "test_model_hook.hpp"
#include "text_channels.hpp"

namespace valdrin::frame {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void fill(double* a, int count) {
  if (a)
    for (int k = 0; k < count; ++k) a[k] = kNaN;
}

// Whether every value is a finite number: the sum of the values times 0 is
// 0 then and NaN otherwise (one multiply-add per value, no branch).
bool all_finite(const double* a, int count) {
  if (!a) return true;
  double s = 0.0;
  for (int k = 0; k < count; ++k) s += a[k] * 0.0;
  return s == 0.0;
}

// Whether a root's outputs are a result: Z a finite positive number whose
// molar volume R T Z / P is one too (the volume a caller forms from Z; at
// 1e300 K and 1e-10 bar it overflows, and no caller can use the root), and
// every output the job type writes (up to the aux slots 1 to 9; the derived
// slots 11 to 14 are checked where they are formed, and a family with a
// permittivity refuses a state without one itself) a finite number. A root whose heat capacity or pressure derivative cannot be formed
// in double precision (a gas at 1e-300 bar, where dP/dV underflows to 0) is
// no root to return beside NaN.
bool result_holds(int jobtype, int nc, double T, double P, double Z, const double* lnphi, const double* dlnphidn,
                  const double* dlnphidT, const double* dlnphidP, const double* aux) {
  if (!positive_finite(Z) || !positive_finite(R_CM3_BAR * T * Z / P)) return false;
  if (jobtype >= 1 && !all_finite(lnphi, nc)) return false;
  if (jobtype >= 2 && !all_finite(dlnphidP, nc)) return false;
  if (jobtype >= 3 && !all_finite(dlnphidn, nc * nc)) return false;
  if (jobtype >= 4 && !all_finite(dlnphidT, nc)) return false;
  if (jobtype >= 5 && aux && !all_finite(aux, AUX_DPDT)) return false;
  return true;
}

// Checks what every family needs of a call and routes it to the row of the
// active family; the amounts reach the family with the negatives of rounding
// set to zero.
void route(int jobtype, int reqph, int mode, int nc, double T, double P, const double* n, int32_t& retroot, double& Z,
           double* lnphi, double* dlnphidn, double* dlnphidT, double* dlnphidP, double* aux) {
  if (test_fugacity_model) {
    test_fugacity_model(jobtype, reqph, nc, T, P, n, retroot, Z, lnphi, dlnphidn);
    return;
  }
  // The shape of the call is checked here; the state (T, P, the amounts) by
  // the family, which refuses what it cannot evaluate.
  const ModelFamily& family = active_family();
  const double* amounts = nullptr;
  if (model_ready == 1 && nc == (family.user_level ? n_apparent : n_components) && jobtype_valid(jobtype) &&
      reqph_valid(reqph))
    amounts = amounts_for_family(nc, n, dispatch_buffer.data() + dispatch_amounts_offset(nc));
  if (amounts)
    family.fugacity(jobtype, reqph, mode, nc, T, P, amounts, retroot, Z, lnphi, dlnphidn, dlnphidT, dlnphidP, aux);
  // A family's failure covers what it writes; the job type may own more
  // (the derived aux slots, the permittivity slots). A root whose outputs
  // are not all finite numbers is no result either (result_holds).
  if (!amounts || retroot == 0 || !result_holds(jobtype, nc, T, P, Z, lnphi, dlnphidn, dlnphidT, dlnphidP, aux))
    fugacity_failure(jobtype, nc, retroot, Z, lnphi, dlnphidn, dlnphidT, dlnphidP, aux);
}

// Element k of an output, NaN for an output that was not given.
double at(const double* a, int k) { return a ? a[k] : kNaN; }

void trace_header(int jobtype, int reqph, double T, double P, double Z, int32_t retroot) {
  write_line(UNIT_PROPERTY_TRACE, fixed_width("jobtype", 10) + fixed_width("reqph", 10) + fixed_width("T(K)", 10) +
                                      fixed_width("P(bar)", 16) + fixed_width("ZFact", 16) +
                                      fixed_width("retroot", 10));
  write_line(UNIT_PROPERTY_TRACE, format_int(jobtype, 10) + format_int(reqph, 10) + format_fixed(T, 10, 3) +
                                      format_fixed(P, 16, 8) + format_fixed(Z, 16, 8) + format_int(retroot, 10));
}

void trace_full(int jobtype, int reqph, int nc, double T, double P, const double* n, int32_t retroot, double Z,
                const double* lnphi, const double* dlnphidn, const double* dlnphidT, const double* dlnphidP) {
  if (open_unit(UNIT_PROPERTY_TRACE, "ppkg.dat", "a") != 0) return;
  trace_header(jobtype, reqph, T, P, Z, retroot);
  std::string labels;
  for (const char* l : {"Feed", "lnphi", "dlnphidP", "dlnphidT", "dlnphidn"}) labels += fixed_width(l, 16);
  write_line(UNIT_PROPERTY_TRACE, labels);
  for (int i = 0; i < nc; ++i) {
    std::string line = format_fixed(n[i], 16, 8) + format_fixed(at(lnphi, i), 16, 8) +
                       format_fixed(at(dlnphidP, i), 16, 8) + format_fixed(at(dlnphidT, i), 16, 8);
    for (int j = 0; j < nc; ++j) line += format_fixed(at(dlnphidn, i + j * nc), 16, 8);
    write_line(UNIT_PROPERTY_TRACE, line);
  }
  close_unit(UNIT_PROPERTY_TRACE);
}

void trace_lite(int jobtype, int reqph, int nc, double T, double P, const double* n, int32_t retroot, double Z,
                const double* lnphi, const double* dlnphidn) {
  if (open_unit(UNIT_PROPERTY_TRACE, "ppkg.dat", "a") != 0) return;
  trace_header(jobtype, reqph, T, P, Z, retroot);
  write_line(UNIT_PROPERTY_TRACE, fixed_width("Feed", 16) + fixed_width("lnphi", 16) + fixed_width("dlnphidn", 16));
  for (int i = 0; i < nc; ++i) {
    std::string line = format_fixed(n[i], 16, 8) + format_fixed(at(lnphi, i), 16, 8);
    for (int j = 0; j < nc; ++j) line += format_exp(at(dlnphidn, i + j * nc), 16, 8);
    write_line(UNIT_PROPERTY_TRACE, line);
  }
  close_unit(UNIT_PROPERTY_TRACE);
}

// Molar mass [g/mol] and ideal-gas heat capacity [J/(mol K)] of component i
// of the composition vector: the species record i, or under a user-level
// model the sum over the species of user component i with their
// stoichiometric amounts (a salt is not a species record).
void component_mass_and_cp(int i, double T, double& mass, double& cp) {
  const ModelFamily& family = active_family();
  if (family.user_mass_and_cp) {
    family.user_mass_and_cp(i, T, mass, cp);
    return;
  }
  mass = component_molar_mass(i);
  if (family.user_level) {
    cp = 0.0;
    for (int s = 1; s <= n_components; ++s) {
      const double m = user_species_coefficient(i, s);
      if (m == 0.0) continue;
      double c = 0.0;
      ideal_gas_cp(s, T, c);
      cp += m * c;
    }
    return;
  }
  ideal_gas_cp(i, T, cp);
}

// Heat capacities, speed of sound and Joule-Thomson coefficient of the
// amounts given, from the residual properties and the ideal-gas Cp.
void derived_properties(int nc, double T, double P, const double* n, double Z, double* aux) {
  const double V = R_CM3_BAR * Z * T / P;  // cm3 per mole of the amounts' total
  double total = 0.0, mass = 0.0, cp_ideal = 0.0;
  for (int i = 1; i <= nc; ++i) {
    double m = 0.0, cp = 0.0;
    component_mass_and_cp(i, T, m, cp);
    total += n[i - 1];
    mass += n[i - 1] * m;
    cp_ideal += n[i - 1] * cp;
  }
  if (cp_ideal < 1e-30) {
    for (int s = AUX_CP; s <= AUX_JT; ++s) aux[s - 1] = 0.0;
    return;
  }
  const double dpdv = aux[AUX_DPDV - 1], dpdt = aux[AUX_DPDT - 1];
  const double cp = cp_ideal + R_SI * aux[AUX_CPR - 1];
  const double cv = cp + 0.1 * T * dpdt * dpdt / dpdv;  // bar cm3 to J
  // The residual properties belong to the amounts given, so dP/dV is that of
  // the total volume; with it the speed of sound and the Joule-Thomson
  // coefficient are the same for any total amount.
  const double v_total = total * V;
  // v_total^2 dP/dV as (v_total dP/dV) v_total: v_total^2 overflows above
  // 1e154 cm3 where the product is about -P v_total.
  const double w2 = 100.0 * (v_total * dpdv) * v_total * (cp / cv) / (-mass);  // bar cm3/g to m2/s2
  aux[AUX_CP - 1] = cp;
  aux[AUX_CV - 1] = cv;
  aux[AUX_SOS - 1] = w2 > 0 ? std::sqrt(w2) : 0.0;
  aux[AUX_JT - 1] = -0.1 * (v_total + T * dpdt / dpdv) / cp;
}

}  // namespace

double user_species_coefficient(int u, int s) {
  // The user-level mapping of the electrolyte family set up.
  const ModelFamily& family = active_family();
  return family.user_coefficient ? family.user_coefficient(u, s) : 0.0;
}

void record_ionic_components() {
  const int n = composition_length();
  ionic_component_flags.assign(static_cast<std::size_t>(std::max(n, 0)), 0);
  component_species_table.clear();
  if (!active_family().user_level) return;
  component_species_table.assign(static_cast<std::size_t>(std::max(n, 0)), 0);
  for (int i = 1; i <= n; ++i) {
    int named = 0, only = 0;
    double coefficient = 0.0;
    for (int s = 1; s <= n_components; ++s) {
      const double c = user_species_coefficient(i, s);
      if (c == 0.0) continue;
      ++named;
      only = s;
      coefficient = c;
      if (std::abs(component(s).charge) >= 1e-30) ionic_component_flags[static_cast<std::size_t>(i - 1)] = 1;
    }
    if (named == 1 && coefficient == 1.0 && !ionic_component_flags[static_cast<std::size_t>(i - 1)])
      component_species_table[static_cast<std::size_t>(i - 1)] = only;
  }
}

int component_species(int i) {
  if (component_species_table.empty()) return i;
  return i >= 1 && i <= static_cast<int>(component_species_table.size())
             ? component_species_table[static_cast<std::size_t>(i - 1)]
             : 0;
}

bool component_holds_ions(int i) {
  return i >= 1 && i <= static_cast<int>(ionic_component_flags.size()) &&
         ionic_component_flags[static_cast<std::size_t>(i - 1)] != 0;
}

void fugacity_failure(int jobtype, int nc, int32_t& retroot, double& Z, double* lnphi, double* dlnphidn,
                      double* dlnphidT, double* dlnphidP, double* aux) {
  retroot = 0;
  Z = kNaN;
  const int m = nc > 0 ? nc : 0;
  // A job type outside the range writes NaN into every output given.
  const int level = jobtype_valid(jobtype) ? jobtype : JOBTYPE_MAX;
  if (level >= 1) fill(lnphi, m);
  if (level >= 2) fill(dlnphidP, m);
  if (level >= 3) fill(dlnphidn, m * m);
  if (level >= 4) fill(dlnphidT, m);
  if (level >= 5 && aux) {
    for (int s = AUX_UR; s <= AUX_DPDT; ++s) aux[s - 1] = kNaN;
    aux[AUX_STPM - 1] = aux[AUX_SRI - 1] = kNaN;
  }
  if (level >= 6 && aux)
    for (int s = AUX_CP; s <= AUX_JT; ++s) aux[s - 1] = kNaN;
}

double component_molar_mass(int i) {
  if (i < 1 || i > composition_length()) return 0.0;
  const ModelFamily& family = active_family();
  if (family.user_mass_and_cp) {
    // The family's own sum; its heat capacity, at any temperature, is not wanted.
    double mass = 0.0, cp = 0.0;
    family.user_mass_and_cp(i, 298.15, mass, cp);
    return mass;
  }
  if (family.user_level) {
    double mass = 0.0;
    for (int s = 1; s <= n_components; ++s) {
      const double m = user_species_coefficient(i, s);
      if (m != 0.0) mass += m * component(s).molar_mass;
    }
    return mass;
  }
  return component(i).molar_mass;
}

double model_volume_shift(int nc, const double* n) {
  const ModelFamily& family = active_family();
  return family.volume_shift ? family.volume_shift(nc, n) : 0.0;
}

int composition_length() { return active_family().user_level ? n_apparent : n_components; }

void reserve_dispatch_scratch(int nc) { dispatch_scratch_reserve(nc); }

void eos_fugacity(int jobtype, int reqph, int nc, double T, double P, const double* n, int32_t& retroot, double& Z,
                  double* lnphi, double* dlnphidn, double* dlnphidT, double* dlnphidP, double* aux,
                  const int32_t* mode) {
  ++eos_fugacity_calls;
  const int evaluator_mode = (mode && *mode > 0) ? *mode : 0;
  if (jobtype == 1)
    ++lnphi_eval_count;
  else
    ++deriv_eval_count;
  route(jobtype, reqph, evaluator_mode, nc, T, P, n, retroot, Z, lnphi, dlnphidn, dlnphidT, dlnphidP, aux);
  if (property_trace_on == 1)
    trace_full(jobtype, reqph, nc, T, P, n, retroot, Z, lnphi, dlnphidn, dlnphidT, dlnphidP);
  if (jobtype > 5 && jobtype_valid(jobtype) && retroot != 0 && aux) {
    derived_properties(nc, T, P, n, Z, aux);
    if (!all_finite(aux + AUX_CP - 1, AUX_JT - AUX_CP + 1))
      fugacity_failure(jobtype, nc, retroot, Z, lnphi, dlnphidn, dlnphidT, dlnphidP, aux);
  }
}

void eos_fugacity_lite(int deriv_flag, int reqph, int mode, int nc, double T, double P, const double* n,
                       int32_t& retroot, double& Z, double* lnphi, double* dlnphidn) {
  ++eos_fugacity_lite_calls;
  int jobtype = 1;
  if (deriv_flag == 0) {
    ++lnphi_eval_count;
  } else {
    jobtype = 3;
    ++deriv_eval_count;
  }
  // Job type 3 also forms dlnphidP on the way; it goes to scratch.
  double* dlnphidP = jobtype == 3 ? dispatch_scratch(nc).v[0] : nullptr;
  route(jobtype, reqph, mode, nc, T, P, n, retroot, Z, lnphi, jobtype == 3 ? dlnphidn : nullptr, nullptr, dlnphidP,
        nullptr);
  if (property_trace_on == 1)
    trace_lite(jobtype, reqph, nc, T, P, n, retroot, Z, lnphi, jobtype == 3 ? dlnphidn : nullptr);
}

void eos_trial_roots(int nc, double T, double P, const double* n, const bool* want, int32_t* found, double* Z,
                     double* lnphi_liquid, double* lnphi_vapour) {
  found[0] = found[1] = 0;
  const ModelFamily& family = active_family();
  // The family's shared evaluation only where a plain call would reach the
  // family with these amounts as they are, and nothing records the calls.
  bool plain = family.trial_roots && !test_fugacity_model && property_trace_on != 1 && model_ready == 1 &&
               density_warm_start == 0 && nc == (family.user_level ? n_apparent : n_components);
  for (int i = 0; plain && i < nc; ++i) plain = n[i] >= 0.0;
  if (plain) {
    for (int k = 0; k < 2; ++k)
      if (want[k]) {
        ++eos_fugacity_lite_calls;
        ++lnphi_eval_count;
      }
    family.trial_roots(nc, T, P, n, want, found, Z, lnphi_liquid, lnphi_vapour);
    // What a plain evaluation would refuse (result_holds) is not found.
    if (found[0] == 1 && !result_holds(1, nc, T, P, Z[0], lnphi_liquid, nullptr, nullptr, nullptr, nullptr))
      found[0] = 0;
    if (found[1] == 1 && !result_holds(1, nc, T, P, Z[1], lnphi_vapour, nullptr, nullptr, nullptr, nullptr))
      found[1] = 0;
    return;
  }
  double* out[2] = {lnphi_liquid, lnphi_vapour};
  for (int k = 0; k < 2; ++k) {
    if (!want[k]) continue;
    int32_t retroot = 0;
    eos_fugacity_lite(0, k == 0 ? 1 : -1, 0, nc, T, P, n, retroot, Z[k], out[k], nullptr);
    found[k] = retroot == 1 ? 1 : 0;
  }
}

}  // namespace valdrin::frame
