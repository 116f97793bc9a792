// Once-per-set-up preparation of the cubic term: constants of the chosen
// form, per-species co-volume, energy root and alpha-function coefficients,
// and the packed kij and HV/NRTL pair lists.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "cubic_roots.hpp"
#include "cubic_terms.hpp"
#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/parameter_codes.hpp"
#include "frame/text_channels.hpp"

namespace valdrin::cubic {

namespace {

// Sets the values to zero but keeps the vector's length, so storage already sized by cubic_alloc
// stays usable.
template <class T>
void zero_fill(std::vector<T>& v) {
  std::fill(v.begin(), v.end(), T{});
}

// Fills cubic_constants from frame::cubic_kind: 1 selects PR, any other value SRK. It must run
// before the species loop of cubic_pure_setup, which derives b, Gamma, c1 and the energy root from
// these numbers.
void set_constants() {
  CubicConstants& k = cubic_constants;
  if (frame::cubic_kind == 1) {
    k.delta1 = 2.414213562373095;
    k.delta2 = -0.41421356237309515;
    k.omega_a = 0.45724;
    k.omega_b = 0.0778;
    k.m0 = 0.37464;
    k.m1 = 1.54226;
    k.m2 = -0.26992;
  } else {
    k.delta1 = 1.0;
    k.delta2 = 0.0;
    k.omega_a = 0.42748;
    k.omega_b = 0.08664;
    k.m0 = 0.48;
    k.m1 = 1.574;
    k.m2 = -0.176;
  }
  // Gamma of a derived species is this ratio times Tc: 0.42748 / 0.08664 = 4.934 for SRK, 5.877
  // for PR.
  k.omega_ratio = k.omega_a / k.omega_b;
  // For SRK this is ln(1/2) / (0 - 1) = 0.6931, so hv_scale becomes 1 / 0.6931 / 1 = 1.4427; for
  // PR the two are 0.6232 and 0.5673.
  k.lambda = std::log((1.0 + k.delta2) / (1.0 + k.delta1)) / (k.delta2 - k.delta1);
  k.hv_scale = 1.0 / k.lambda / (k.delta1 - k.delta2);
  k.q_loop = cubic_loop_onset(k.delta1, k.delta2);
  k.s_loop = cubic_loop_center(k.delta1, k.delta2);
}

// Species indices are 1-based; the arrays are addressed with i - 1 after this test.
bool index_in_package(int i, int nc) { return i >= 1 && i <= nc; }

// Which of b0, Gamma and c1 the set-up derives from Tc, Pc and omega: all
// three under SRK and PR; under CPA and eCPA those given as 0 or less (c1
// also when marked missing, or when it is 0 and b0 and Gamma are both
// derived).
struct DerivedParameters {
  // True means computed from the critical data, false taken from the component record.
  bool b0, gamma, c1;
};

// Used both by the set-up and by cubic_species_fault, so that a fault is blamed on the input the
// value really came from. Under the CPA rules a c1 of 0 beside a given b0 or Gamma counts as a
// real value and is kept.
DerivedParameters derived_parameters(const frame::ComponentRecord& r) {
  const bool cpa_rules = (frame::derive_cubic_params & 1) == 0;
  const bool b0_missing = r.b0 <= 0.0;
  const bool gamma_missing = r.cpa_gamma <= 0.0;
  const bool c1_missing = r.c1 == frame::MISSING_VALUE || (r.c1 == 0.0 && b0_missing && gamma_missing);
  return {!cpa_rules || b0_missing, !cpa_rules || gamma_missing, !cpa_rules || c1_missing};
}

// Cubic parameters from the critical data are not those a species with
// association sites is fitted with (CPA fits b0, Gamma and c1 together with
// the association energy and volume), so its phase equilibria may be far
// off: one line on the diagnosis file names the species and what was derived.
void diagnose_derived_for_associating(int i, const frame::ComponentRecord& r, const DerivedParameters& d) {
  // A positive scheme code has at least one site.
  if (frame::diagnosis_flag < 1 || r.assoc_scheme <= 0 || !(d.b0 || d.gamma || d.c1)) return;
  const char* derived[3];
  int count = 0;
  if (d.b0) derived[count++] = "b0";
  if (d.gamma) derived[count++] = "Gamma";
  if (d.c1) derived[count++] = "c1";
  // The early return leaves at least one name, so derived[0] is set. Three names join as "b0,
  // Gamma and c1".
  std::string names = derived[0];
  for (int k = 1; k < count; ++k) names += std::string(k + 1 < count ? ", " : " and ") + derived[k];
  frame::diagnose("Species " + std::to_string(i) + " (" + std::string(frame::trimmed(r.name)) +
                  ") has association sites, but its " + names + (count > 1 ? " are" : " is") +
                  " derived from Tc, Pc and omega by the cubic rules, not fitted with its association: its phase "
                  "equilibria may be far off. Give the fitted b0, Gamma and c1 of the species.");
}

// Ten significant digits with sign and exponent fit well within the 32 characters.
std::string number_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// "the <what> <v> <unit> is not positive", or that it is not a finite number.
std::string not_positive(const char* what, double v, const char* unit) {
  if (!std::isfinite(v)) return std::string("the ") + what + " is not a finite number";
  return std::string("the ") + what + " " + number_text(v) + unit + " is not positive";
}

// Only reports; the caller has to skip the entry itself.
void refuse_entry(const char* table, int entry, int i, int j) {
  frame::diagnose(std::string(table) + " entry " + std::to_string(entry) + " names species " + std::to_string(i) +
                  " and " + std::to_string(j) + ", outside the package; the entry is ignored.");
}

}  // namespace

// Each routine here that clears, resizes or refills these arrays calls
// cubic_temperature_stage_forget first; a new one should do the same.
void cubic_zero_species_arrays() {
  cubic_temperature_stage_forget();
  zero_fill(cubic_tc);
  zero_fill(cubic_pc);
  zero_fill(cubic_omega);
  zero_fill(cubic_peneloux);
  zero_fill(cubic_b);
  zero_fill(cubic_inv_b);
  zero_fill(cubic_b_mix);
  zero_fill(cubic_sqrt_a);
  zero_fill(sqrt_alpha_soave);
  zero_fill(sqrt_alpha_mc);
  zero_fill(hv_column_touched);
}

void cubic_zero_kij_pairs() {
  cubic_temperature_stage_forget();
  std::fill(kij_pairs.begin(), kij_pairs.end(), KijPair{});
}
void cubic_zero_hv_pairs() {
  cubic_temperature_stage_forget();
  std::fill(hv_pairs.begin(), hv_pairs.end(), HvPair{});
}

// The capacities must go to 0 along with the vectors, or the next cubic_alloc would take the empty
// arrays for large enough.
void cubic_dealloc() {
  cubic_temperature_stage_forget();
  for (auto* v : {&cubic_tc, &cubic_pc, &cubic_omega, &cubic_peneloux, &cubic_b, &cubic_inv_b, &cubic_b_mix,
                  &cubic_sqrt_a, &sqrt_alpha_soave, &sqrt_alpha_mc}) {
    v->clear();
    v->shrink_to_fit();
  }
  hv_column_touched.clear();
  hv_column_touched.shrink_to_fit();
  kij_pairs.clear();
  kij_pairs.shrink_to_fit();
  hv_pairs.clear();
  hv_pairs.shrink_to_fit();
  cubic_capacity = 0;
  kij_pairs_capacity = 0;
  hv_pairs_capacity = 0;
}

void cubic_alloc() {
  cubic_temperature_stage_forget();
  const int nc = cpa_n_components;
  // Storage is reused only when all three capacities suffice; otherwise everything is freed and
  // rebuilt at the exact new sizes. After reuse the arrays may be longer than needed (five
  // species, then three), so loops must run to the current counts, not to size().
  if (cubic_capacity >= nc && kij_pairs_capacity >= n_kij_pairs && hv_pairs_capacity >= n_hv_pairs) {
    cubic_zero_species_arrays();
    if (kij_pairs_capacity > 0) cubic_zero_kij_pairs();
    if (hv_pairs_capacity > 0) cubic_zero_hv_pairs();
    return;
  }
  cubic_dealloc();
  if (nc > 0) {
    const size_t m = static_cast<size_t>(nc);
    for (auto* v :
         {&cubic_tc, &cubic_pc, &cubic_omega, &cubic_peneloux, &cubic_b, &cubic_inv_b, &cubic_b_mix, &cubic_sqrt_a})
      v->assign(m, 0.0);
    // Two coefficients per species here and four in the next array, stored species by species.
    sqrt_alpha_soave.assign(2 * m, 0.0);
    sqrt_alpha_mc.assign(4 * m, 0.0);
    hv_column_touched.assign(m, 0);
    cubic_capacity = nc;
  }
  if (n_kij_pairs > 0) {
    kij_pairs.assign(static_cast<size_t>(n_kij_pairs), KijPair{});
    kij_pairs_capacity = n_kij_pairs;
  }
  if (n_hv_pairs > 0) {
    hv_pairs.assign(static_cast<size_t>(n_hv_pairs), HvPair{});
    hv_pairs_capacity = n_hv_pairs;
  }
}

void cubic_pure_setup() {
  cubic_temperature_stage_forget();
  const int nc = cpa_n_components;
  // The raw entry counts are upper bounds that cubic_alloc sizes the lists by, so they must be set
  // before it. Both are lowered to the kept entries further down.
  n_kij_pairs = frame::n_kij_entries;
  n_hv_pairs = frame::n_hvnrtl_entries;
  cubic_alloc();
  set_constants();
  const CubicConstants& k = cubic_constants;
  const double R = frame::R_SI;

  for (int i = 1; i <= nc; ++i) {
    const frame::ComponentRecord& r = frame::component(i);
    const size_t e = static_cast<size_t>(i - 1);
    const double tc = r.tc;
    // From bar to Pa, to match the SI gas constant in the co-volume.
    const double pc = r.pc * 100000.0;
    cubic_tc[e] = tc;
    cubic_pc[e] = pc;
    cubic_omega[e] = r.omega;
    cubic_peneloux[e] = r.peneloux;

    const DerivedParameters derived = derived_parameters(r);
    diagnose_derived_for_associating(i, r, derived);

    // Nothing is checked here: a zero pressure gives an infinite b, which cubic_species_fault
    // reports later. With SRK, Tc = 200 K and Pc = 50 bar, b is about 2.88e-5 m3/mol and Gamma
    // 986.8 K; omega = 0.1 gives c1 = 0.6356.
    const double b = derived.b0 ? k.omega_b * R * tc / pc : r.b0;
    const double gamma = derived.gamma ? k.omega_ratio * tc : r.cpa_gamma;
    const double c1 = derived.c1 ? k.m0 + r.omega * (k.m1 + k.m2 * r.omega) : r.c1;
    const double c2 = r.c2;
    const double c3 = r.c3;

    cubic_b[e] = b;
    cubic_inv_b[e] = 1.0 / b;
    // A positive ion co-volume replaces b in the mixing weights only; cubic_b and the energy root
    // keep b.
    cubic_b_mix[e] = r.ion_bmix > 0.0 ? r.ion_bmix : b;
    // The root of lambda Gamma b, stored once so that pair terms can be formed from products of
    // roots.
    cubic_sqrt_a[e] = std::sqrt(k.lambda * gamma * b);

    const double rtc = std::sqrt(tc);
    // 1 + c1 (1 - sqrt(T/Tc)) expanded in powers of sqrt(T): the constant, then the factor of
    // sqrt(T).
    sqrt_alpha_soave[2 * e] = 1.0 + c1;
    sqrt_alpha_soave[2 * e + 1] = -c1 / rtc;
    // The same expansion of 1 + c1 x + c2 x^2 + c3 x^3 with x = 1 - sqrt(T/Tc), up to T^(3/2). At
    // T = Tc the four terms add up to 1.
    sqrt_alpha_mc[4 * e] = 1.0 + c1 + c2 + c3;
    sqrt_alpha_mc[4 * e + 1] = -(c1 + 2.0 * c2 + 3.0 * c3) / rtc;
    sqrt_alpha_mc[4 * e + 2] = (c2 + 3.0 * c3) / tc;
    sqrt_alpha_mc[4 * e + 3] = -c3 / (tc * rtc);
  }

  // kij pairs: entries with an index <= 0 (never set) or i = j are dropped;
  // an index beyond the package is refused with a message.
  int m = 0;
  for (int entry = 1; entry <= frame::n_kij_entries; ++entry) {
    const frame::KijEntry& src = frame::kij_entries[static_cast<size_t>(entry - 1)];
    // Only an index of 0 is passed over silently; a negative one fails the range test and is
    // reported.
    if (src.i == 0 || src.j == 0) continue;
    if (!index_in_package(src.i, nc) || !index_in_package(src.j, nc)) {
      refuse_entry("Binary interaction", entry, src.i, src.j);
      continue;
    }
    // Comes after the range test, so an entry 7-7 in a package of five is still reported.
    if (src.i == src.j) continue;
    // Kept entries are packed at the front without merging, so a pair given twice stays in the
    // list twice.
    kij_pairs[static_cast<size_t>(m++)] = KijPair{src.i, src.j, src.kija, src.kijb, src.kijc, src.kijd};
  }
  n_kij_pairs = m;

  // HV/NRTL pairs: an entry with i = j is kept (it writes the diagonal).
  m = 0;
  for (int entry = 1; entry <= frame::n_hvnrtl_entries; ++entry) {
    const frame::HvNrtlEntry& src = frame::hvnrtl_entries[static_cast<size_t>(entry - 1)];
    if (src.i == 0 || src.j == 0) continue;
    if (!index_in_package(src.i, nc) || !index_in_package(src.j, nc)) {
      refuse_entry("Huron-Vidal/NRTL", entry, src.i, src.j);
      continue;
    }
    hv_pairs[static_cast<size_t>(m++)] =
        HvPair{src.i, src.j, src.u0ij, src.utij, src.uttij, src.alphaij, src.u0ji, src.utji, src.uttji, src.alphaji};
    // Both columns are marked because the entry carries parameters for ij and ji. An unmarked
    // column is given the common weights b_mix_k / D by the mixing sum, which would be wrong for
    // its HV/NRTL weights.
    hv_column_touched[static_cast<size_t>(src.i - 1)] = 1;
    hv_column_touched[static_cast<size_t>(src.j - 1)] = 1;
  }
  n_hv_pairs = m;
}

// Returns the parameter code of the first fault of species i with its reason in why, or 0 with why
// untouched. It reads what cubic_pure_setup stored, so that must have run. The order matters: each
// message relies on the earlier tests having passed.
int cubic_species_fault(int i, std::string& why) {
  const size_t e = static_cast<size_t>(i - 1);
  const frame::ComponentRecord& r = frame::component(i);
  const DerivedParameters derived = derived_parameters(r);
  const double tc = cubic_tc[e];
  if (!(tc > 0.0) || !std::isfinite(tc)) {
    why = not_positive("critical temperature", r.tc, " K");
    return frame::PARAM_TC;
  }
  const double b = cubic_b[e];
  // Written as !(b > 0) so that NaN fails too.
  if (!(b > 0.0) || !std::isfinite(b)) {
    // A given b0 is positive or NaN here, since 0 or less would have been derived, so only a
    // non-finite value is left.
    if (!derived.b0) {
      why = "the co-volume b0 is not a finite number";
      return frame::PARAM_CPA_B0;
    }
    why = not_positive("critical pressure", r.pc, " bar") + " (the co-volume b0 is derived from it)";
    // The pressure itself is acceptable but so extreme that forming b from it fails, as when the
    // division overflows.
    if (r.pc > 0.0 && std::isfinite(r.pc))
      why = "the critical pressure " + number_text(r.pc) + " bar gives no finite co-volume b0";
    return frame::PARAM_PC;
  }
  if (!std::isfinite(cubic_sqrt_a[e])) {
    why = "the reduced energy Gamma is not a finite number";
    return frame::PARAM_CPA_GAMMA;
  }
  if (!std::isfinite(cubic_b_mix[e])) {
    why = "the ion co-volume is not a finite number";
    return frame::PARAM_ION_BMIX;
  }
  bool alpha_finite = true;
  for (int c = 0; c < 2; ++c)
    alpha_finite = alpha_finite && std::isfinite(sqrt_alpha_soave[2 * e + static_cast<size_t>(c)]);
  for (int c = 0; c < 4; ++c)
    alpha_finite = alpha_finite && std::isfinite(sqrt_alpha_mc[4 * e + static_cast<size_t>(c)]);
  if (!alpha_finite) {
    // A bad omega reaches the coefficients only through a derived c1. Otherwise the code of c1
    // stands for all three coefficients, even if c2 or c3 is the cause.
    if (derived.c1 && !std::isfinite(r.omega)) {
      why = "the acentric factor is not a finite number (c1 is derived from it)";
      return frame::PARAM_OMEGA;
    }
    why = "the alpha-function coefficients c1, c2 and c3 give no finite alpha function";
    return frame::PARAM_CPA_C1;
  }
  return 0;
}

}  // namespace valdrin::cubic
