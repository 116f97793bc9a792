/*
 * Turns numeric parameter codes into reads and writes of the package's shared stores. Each entry
 * of a batch goes first to a registered handler if one claims the code; otherwise the code alone
 * decides which table its index points into, the index and any integer value are checked, and a
 * switch picks the field. Reads take the same path in the other direction. The order within a
 * batch matters: the count that sizes a table has to come before the entries of that table, and
 * the model before the ion values. Entries that cannot be taken are reported and skipped, and
 * set_parameters collects the effects of the whole batch to decide which set-up flags to clear.
 */
#include "parameter_codes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "component_store.hpp"
#include "frame_state.hpp"
#include "interaction_tables.hpp"
#include "memory_budget.hpp"
#include "model_families.hpp"
#include "model_lifecycle.hpp"
#include "registration.hpp"
#include "text_channels.hpp"

namespace valdrin::frame {

namespace {

// The table that the index of a code points into. Global codes take no index, so whatever the
// caller passes for them is ignored.
enum class Scope { Global, Species, Kij, HvNrtl, CrossAssoc, CrossHbond, Apparent };

// The ranges rely on the numeric order of the enumerators: code 82 is a species code because it
// lies between 80 and 85, while 60 and 90 lie in no range. A new species code must fall in a range
// here, or it counts as Global: its index goes unchecked and its case in the species switches is
// never reached.
bool is_species_code(int code) {
  return code == PARAM_COMP_ID || code == PARAM_COMP_CLASS || (code >= PARAM_TC && code <= PARAM_OMEGA) ||
         (code >= PARAM_MOLAR_MASS && code <= PARAM_DIPOLE) || (code >= PARAM_CPA_B0 && code <= PARAM_PENELOUX) ||
         (code >= PARAM_SAFT_M && code <= PARAM_SAFT_EPS) || (code >= PARAM_ASSOC_SCHEME && code <= PARAM_ASSOC_VOLUME) ||
         (code >= PARAM_HB_TYPE && code <= PARAM_HB_COS_GAMMA) || (code >= PARAM_ION_CHARGE && code <= PARAM_POLAR_BP) ||
         (code >= PARAM_DGT_FLAG && code <= PARAM_DGT_C3);
}

// The code that sets a table's count stays outside the range of its entries: 100 is Global, 101 to
// 106 are Kij. Unknown codes also end up as Global and are ignored later by the switches.
Scope scope_of(int code) {
  if (is_species_code(code)) return Scope::Species;
  if (code >= 101 && code <= 106) return Scope::Kij;
  if (code >= 111 && code <= 120) return Scope::HvNrtl;
  if (code >= 131 && code <= 137) return Scope::CrossAssoc;
  if (code >= 151 && code <= 158) return Scope::CrossHbond;
  if ((code >= 161 && code <= 166) || (code >= 171 && code <= 176)) return Scope::Apparent;
  return Scope::Global;
}

// Indices are 1-based. The lower bound is tested first, so a negative index never reaches the
// cast, where it would become a huge unsigned number.
bool in_range(int index, size_t count) { return index >= 1 && static_cast<size_t>(index) <= count; }

// An index outside its table would write or read past the end of the store.
bool index_valid(Scope scope, int index) {
  switch (scope) {
    case Scope::Global: return true;
    // Both limits are needed: the species count says which records are in use, the store size
    // which ones exist. The interaction tables below are checked against the store size alone.
    case Scope::Species: return index >= 1 && index <= n_components && in_range(index, component_records.size());
    case Scope::Kij: return in_range(index, kij_entries.size());
    case Scope::HvNrtl: return in_range(index, hvnrtl_entries.size());
    case Scope::CrossAssoc: return in_range(index, cross_assoc_entries.size());
    case Scope::CrossHbond: return in_range(index, cross_hbond_entries.size());
    case Scope::Apparent: return in_range(index, apparent_components.size());
  }
  // Reached only by a value that is none of the enumerators, which is refused.
  return false;
}

// Codes whose value set_one converts to int32_t before storing it. A code stored from the integer
// but absent from this list would skip the conversion and store 0 whatever the caller gave.
bool is_integer_target(int code) {
  switch (code) {
    case PARAM_MODEL: case PARAM_N_APPARENT: case PARAM_N_COMPONENTS: case PARAM_COMP_ID: case PARAM_COMP_CLASS:
    case PARAM_ASSOC_SCHEME: case PARAM_HB_TYPE: case PARAM_PERM_CORR: case PARAM_N_KIJ: case PARAM_KIJ_I:
    case PARAM_KIJ_J: case PARAM_N_HVNRTL: case PARAM_HV_I: case PARAM_HV_J: case PARAM_N_CROSS_ASSOC:
    case PARAM_XA_I: case PARAM_XA_J: case PARAM_XA_TYPE: case PARAM_N_CROSS_HBOND: case PARAM_XH_I:
    case PARAM_XH_J: case PARAM_XH_TYPE_IJ: case PARAM_XH_TYPE_JI: case PARAM_N_SALTS: case PARAM_DGT_FLAG:
    case OPT_TRACE_LEVEL: case OPT_DENSITY_WARM_START: case CNT_DENSITY_STEPS: case CNT_LNPHI_CALLS: case CNT_DERIV_CALLS:
    case CNT_TV_CALLS_1: case CNT_TV_CALLS_2:
      return true;
    default:
      // The six apparent-component indices, 161 to 166; their coefficients, 171 to 176, stay real.
      return code >= PARAM_APP_INDEX_1 && code <= PARAM_APP_INDEX_6;
  }
}

// Truncation toward zero; NaN and values outside the int32 range are refused.
bool to_int32(double v, int32_t& out) {
  // NaN has to go before the comparisons below, since it compares false with both limits and would
  // pass them.
  if (!std::isfinite(v)) return false;
  const double t = std::trunc(v);
  // The range is tested on the truncated value and before the cast, because converting an
  // out-of-range double to an integer is undefined behaviour. So 2.9 gives 2, -2.9 gives -2, and
  // 2147483647.5 is still accepted as 2147483647.
  if (t < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      t > static_cast<double>(std::numeric_limits<int32_t>::max()))
    return false;
  // Written only on success; after a refusal the caller's variable keeps its former value.
  out = static_cast<int32_t>(t);
  return true;
}

// Only reports. The caller must leave the entry unapplied itself, by returning or breaking right
// after the call.
void refuse(const char* routine, int code, int index, const char* why) {
  diagnose(std::string(routine) + ": entry with code " + std::to_string(code) + " and index " +
           std::to_string(index) + " ignored (" + why + ")");
}

// A count whose table cannot be allocated is refused before anything grows.
bool count_fits(int code, int index, int32_t count, std::size_t entry_size) {
  // The size asked for is that of the whole table for the new count, not just its growth.
  if (allocation_fits(bytes_for(count, entry_size),
                      "SETPARAMETER: a count of " + std::to_string(count) + " (code " + std::to_string(code) + ")"))
    return true;
  refuse("SETPARAMETER", code, index, "count too large");
  return false;
}

// Bytes per species of the store and its mirrors.
constexpr std::size_t SPECIES_ENTRY_SIZE = sizeof(ComponentRecord) + sizeof(int32_t) + 3 * sizeof(double);

// 0 given for an ion value means "not given".
double missing_if_zero(double v) { return v == 0.0 ? MISSING_VALUE : v; }

// The ion fields of the active family's set.
double& ion_field(ComponentRecord& r, int code) {
  // The two sets are stored side by side, so an ion value written under one family is not seen
  // once a model of the other is active. Returning a reference lets the setter and the getter
  // share this choice. The co-volume, code 82, has a single field and does not come through here.
  const bool saft = active_family().ion_fields == IonFieldSet::SAFT;
  switch (code) {
    case PARAM_ION_SIGMA: return saft ? r.ion_sigma_saft : r.ion_sigma_cubic;
    case PARAM_ION_BORN: return saft ? r.ion_born_saft : r.ion_born_cubic;
    // The default stands for PARAM_ION_EXTRA, since the callers pass only the codes 81, 83 and 84.
    default: return saft ? r.ion_extra_saft : r.ion_extra_cubic;
  }
}

// What one entry means for the set-up: an entry of a parameter (applied, or
// ignored for its index or value), a change of the model or a component count
// (after which the set-up must run again in any case), or a count refused for
// lack of memory, which changed nothing.
enum class EntryEffect { kParameter, kStructure, kCountRefused };

// The entry of a code that a subsystem handles (registration.hpp).
void set_handled(const CodeHandler& h, int code, int index, double value) {
  // The index check of a handler is optional; without one, its set and get receive the index as
  // the caller gave it.
  if (h.index_valid && !h.index_valid(code, index)) {
    refuse("SETPARAMETER", code, index, "index out of range");
    return;
  }
  // Stays 0 unless the handler declares the code INTEGER. The handler gets both the raw value and
  // this integer and must use the one that fits its kind.
  int32_t iv = 0;
  const CodeValue kind = h.value(code);
  if (kind == CodeValue::INTEGER && !to_int32(value, iv)) {
    refuse("SETPARAMETER", code, index, "value is not a finite 32-bit integer");
    return;
  }
  // The finite test applies to handler codes of kind REAL. The frame's own real codes are stored
  // as given, and find_non_finite can look for bad ones afterwards.
  if (kind == CodeValue::REAL) {
    if (!std::isfinite(value)) {
      refuse("SETPARAMETER", code, index, "value is not a finite number");
      return;
    }
    // The refusal hook is optional too and returns the reason as text, or null to accept. It is
    // asked after the finite test, so it need not deal with NaN or infinity.
    if (const char* why = h.refusal ? h.refusal(code, value) : nullptr) {
      refuse("SETPARAMETER", code, index, why);
      return;
    }
  }
  h.set(code, index, value, iv);
}

// A bad index is reported and reads as 0.0, the same answer an unknown code gives.
double get_handled(const CodeHandler& h, int code, int index) {
  if (h.index_valid && !h.index_valid(code, index)) {
    refuse("GETPARAMETER", code, index, "index out of range");
    return 0.0;
  }
  return h.get(code, index);
}

// Applies one entry.
EntryEffect set_one(int code, int index, double value) {
  // Handlers are asked before the frame's own table, so one that claims a frame code would take it
  // over. The effect is kParameter even if the handler's entry was refused.
  if (const CodeHandler* h = code_handler(code)) {
    set_handled(*h, code, index, value);
    return EntryEffect::kParameter;
  }
  const Scope scope = scope_of(code);
  // This check must come before any access to a store, as the cases below index the tables without
  // further tests.
  if (!index_valid(scope, index)) {
    refuse("SETPARAMETER", code, index, "index out of range");
    return EntryEffect::kParameter;
  }
  int32_t iv = 0;
  if (is_integer_target(code) && !to_int32(value, iv)) {
    refuse("SETPARAMETER", code, index, "value is not a finite 32-bit integer");
    return EntryEffect::kParameter;
  }
  // For a Global code the index was not checked and k may be meaningless, for example the largest
  // size_t for index 0. Only cases whose scope has a checked index may use it.
  const size_t k = static_cast<size_t>(index - 1);

  if (scope == Scope::Species) {
    ComponentRecord& r = component(index);
    switch (code) {
      case PARAM_COMP_ID: r.id = iv; break;
      case PARAM_COMP_CLASS: r.comp_class = iv; break;
      // The critical constants and the acentric factor are kept twice, in the record and in a
      // mirror array by species. Both must be written together; the getter reads the record only
      // and would not reveal a stale mirror.
      case PARAM_TC: r.tc = value; critical_temperatures[k] = value; break;
      case PARAM_PC: r.pc = value; critical_pressures[k] = value; break;
      case PARAM_OMEGA: r.omega = value; acentric_factors[k] = value; break;
      case PARAM_MOLAR_MASS: r.molar_mass = value; break;
      case PARAM_SPARE_1: r.spare_1 = value; break;
      case PARAM_SPARE_2: r.spare_2 = value; break;
      case PARAM_POLARIZABILITY: r.polarizability = value; break;
      case PARAM_DIPOLE: r.dipole = value; break;
      // The caller's unit is a million times smaller than the stored one: 14.5 is stored as
      // 1.45e-5, and get_one multiplies by 1e6 to give 14.5 back. The volume shift and the ion
      // co-volume are scaled the same way.
      case PARAM_CPA_B0: r.b0 = value * 1e-6; break;
      case PARAM_CPA_GAMMA: r.cpa_gamma = value; break;
      case PARAM_CPA_C1: r.c1 = value; break;
      case PARAM_CPA_C2: r.c2 = value; break;
      case PARAM_CPA_C3: r.c3 = value; break;
      case PARAM_PENELOUX: r.peneloux = value * 1e-6; break;
      case PARAM_SAFT_M: r.seg_m = value; break;
      case PARAM_SAFT_SIGMA: r.seg_sigma = value; break;
      case PARAM_SAFT_EPS: r.seg_eps = value; break;
      case PARAM_ASSOC_SCHEME: r.assoc_scheme = iv; break;
      case PARAM_ASSOC_ENERGY: r.assoc_energy = value; break;
      case PARAM_ASSOC_VOLUME: r.assoc_volume = value; break;
      case PARAM_HB_TYPE: r.hb_type = iv; break;
      case PARAM_HB_COORD: r.hb_coord = value; break;
      case PARAM_HB_DIPOLE: r.hb_dipole = value; break;
      case PARAM_HB_COS_PHI: r.cos_phi = value; break;
      case PARAM_HB_COS_THETA: r.cos_theta = value; break;
      case PARAM_HB_COS_GAMMA: r.cos_gamma = value; break;
      case PARAM_ION_CHARGE: r.charge = value; break;
      case PARAM_ION_SIGMA:
      case PARAM_ION_BORN:
      // The field depends on the family active now, so the model code has to come earlier in the
      // batch than these values.
      case PARAM_ION_EXTRA: ion_field(r, code) = missing_if_zero(value); break;
      // Zero is tested before scaling, so that the marker itself is stored and not a millionth of
      // it.
      case PARAM_ION_BMIX: r.ion_bmix = value == 0.0 ? MISSING_VALUE : value * 1e-6; break;
      case PARAM_DGT_FLAG: r.dgt_flag = iv; break;
      case PARAM_DGT_C0: r.dgt_c0 = value; break;
      case PARAM_DGT_C1: r.dgt_c1 = value; break;
      case PARAM_DGT_C2: r.dgt_c2 = value; break;
      case PARAM_DGT_C3: r.dgt_c3 = value; break;
      default: break;  // PARAM_POLAR_BP and gaps: accepted, nothing stored
    }
    return EntryEffect::kParameter;
  }

  switch (code) {
    case PARAM_MODEL:
      // The model is selected first because the registered steps run for the model just chosen.
      // The entry counts as a structure change even if the same model is given again.
      select_model(iv);
      run_model_chosen_steps();
      return EntryEffect::kStructure;
    case PARAM_N_APPARENT:
      if (!count_fits(code, index, iv, sizeof(ApparentComponent))) return EntryEffect::kCountRefused;
      // The same table serves apparent components and salts; the second argument, 1 here and 0 for
      // PARAM_N_SALTS, tells the two apart.
      alloc_apparent_components(iv, 1);
      return EntryEffect::kStructure;
    case PARAM_N_COMPONENTS:
      // Memory is checked only when the store has to grow: with a capacity of 10, a count of 8
      // passes straight on, while 12 is checked for the size of 12 species, mirrors included.
      if (iv > component_capacity && !count_fits(code, index, iv, SPECIES_ENTRY_SIZE))
        return EntryEffect::kCountRefused;
      resize_components(iv);
      free_param_tables();
      return EntryEffect::kStructure;
    case PARAM_N_SALTS:
      if (!count_fits(code, index, iv, sizeof(ApparentComponent))) return EntryEffect::kCountRefused;
      alloc_apparent_components(iv, 0);
      return EntryEffect::kStructure;
    // Anything other than 0 or 1 selects 1, so a value of 7 is not refused but stored as 1.
    case PARAM_PERM_CORR: permittivity_correlation_switch = (iv == 0 || iv == 1) ? iv : 1; break;
    case PARAM_PERM_C0: permittivity_corr_c0 = value; break;
    case PARAM_PERM_CA: permittivity_corr_c1 = value; break;
    case PARAM_PERM_CB: permittivity_corr_c15 = value; break;
    case PARAM_PERM_CC: permittivity_corr_c25 = value; break;

    case PARAM_N_KIJ:
      // A count of interaction entries ends as kParameter, unlike a species count: it can clear
      // the set-up flags but leaves model_ready alone. Entries for indices beyond the allocated
      // table are refused, so this count has to come first.
      if (!count_fits(code, index, iv, sizeof(KijEntry))) return EntryEffect::kCountRefused;
      alloc_kij_entries(iv);
      break;
    // Species numbers of a pair are stored without a check against the species count. An entry
    // with 0 for either species is treated as unused by names_pair.
    case PARAM_KIJ_I: kij_entries[k].i = iv; break;
    case PARAM_KIJ_J: kij_entries[k].j = iv; break;
    case PARAM_KIJ_A: kij_entries[k].kija = value; break;
    case PARAM_KIJ_B: kij_entries[k].kijb = value; break;
    case PARAM_KIJ_C: kij_entries[k].kijc = value; break;
    case PARAM_KIJ_D: kij_entries[k].kijd = value; break;

    case PARAM_N_HVNRTL:
      if (!count_fits(code, index, iv, sizeof(HvNrtlEntry))) return EntryEffect::kCountRefused;
      alloc_hvnrtl_entries(iv);
      break;
    case PARAM_HV_I: hvnrtl_entries[k].i = iv; break;
    case PARAM_HV_J: hvnrtl_entries[k].j = iv; break;
    case PARAM_HV_U0IJ: hvnrtl_entries[k].u0ij = value; break;
    case PARAM_HV_U0JI: hvnrtl_entries[k].u0ji = value; break;
    case PARAM_HV_UTIJ: hvnrtl_entries[k].utij = value; break;
    case PARAM_HV_UTJI: hvnrtl_entries[k].utji = value; break;
    case PARAM_HV_UTTIJ: hvnrtl_entries[k].uttij = value; break;
    case PARAM_HV_UTTJI: hvnrtl_entries[k].uttji = value; break;
    case PARAM_HV_ALPHAIJ: hvnrtl_entries[k].alphaij = value; break;
    case PARAM_HV_ALPHAJI: hvnrtl_entries[k].alphaji = value; break;

    case PARAM_N_CROSS_ASSOC:
      if (!count_fits(code, index, iv, sizeof(CrossAssocEntry))) return EntryEffect::kCountRefused;
      alloc_cross_assoc_entries(iv);
      break;
    case PARAM_XA_I: cross_assoc_entries[k].i = iv; break;
    case PARAM_XA_J: cross_assoc_entries[k].j = iv; break;
    case PARAM_XA_TYPE:
      // The type is stored one higher than given, and adding 1 to the largest int32_t would
      // overflow, so that single value is refused.
      if (iv == std::numeric_limits<int32_t>::max()) {
        refuse("SETPARAMETER", code, index, "value is not a finite 32-bit integer");
        break;
      }
      // A given type 0 is stored as 1; get_one subtracts the 1 again.
      cross_assoc_entries[k].crstyp = iv + 1;
      break;
    case PARAM_XA_ENERGY: cross_assoc_entries[k].epsR = value; break;
    case PARAM_XA_VOLUME: cross_assoc_entries[k].beta = value; break;
    case PARAM_XA_ENERGY_B: cross_assoc_entries[k].eps_b = value; break;
    case PARAM_XA_ENERGY_C: cross_assoc_entries[k].eps_c = value; break;

    case PARAM_N_CROSS_HBOND:
      if (!count_fits(code, index, iv, sizeof(CrossHbondEntry))) return EntryEffect::kCountRefused;
      alloc_cross_hbond_entries(iv);
      break;
    case PARAM_XH_I: cross_hbond_entries[k].i = iv; break;
    case PARAM_XH_J: cross_hbond_entries[k].j = iv; break;
    case PARAM_XH_TYPE_IJ: cross_hbond_entries[k].htij = iv; break;
    case PARAM_XH_TYPE_JI: cross_hbond_entries[k].htji = iv; break;
    case PARAM_XH_Z_IJ: cross_hbond_entries[k].zij = value; break;
    case PARAM_XH_Z_JI: cross_hbond_entries[k].zji = value; break;
    case PARAM_XH_COS_THETA: cross_hbond_entries[k].costheta = value; break;
    case PARAM_XH_COS_GAMMA: cross_hbond_entries[k].cosgamma = value; break;

    case OPT_TRACE_LEVEL:
      trace_level = iv;
      // Every setting of the trace level restarts the flash count, even when the level stays the
      // same.
      flash_calls = 0;
      break;
    case OPT_DENSITY_WARM_START: density_warm_start = iv; break;
    // The counters can be written like any other value, so a host can reset one by setting it to
    // 0.
    case CNT_DENSITY_STEPS: density_step_count = iv; break;
    case CNT_LNPHI_CALLS: lnphi_eval_count = iv; break;
    case CNT_DERIV_CALLS: deriv_eval_count = iv; break;
    case CNT_TV_CALLS_1: tv_eval_count_0 = iv; break;
    case CNT_TV_CALLS_2: tv_eval_count_1 = iv; break;
    default: break;  // unknown codes are ignored
  }

  // Apparent-component codes match no case of the switch above and pass through its default to
  // here.
  if (scope == Scope::Apparent) {
    ApparentComponent& a = apparent_components[k];
    // The position follows from the distance to the first code of the run: 161 gives index[0] and
    // 166 index[5], 171 gives coef[0] and 176 coef[5]. The codes of each run must therefore stay
    // consecutive.
    if (code >= PARAM_APP_INDEX_1 && code <= PARAM_APP_INDEX_6)
      a.index[static_cast<size_t>(code - PARAM_APP_INDEX_1)] = iv;
    else
      a.coef[static_cast<size_t>(code - PARAM_APP_COEF_1)] = value;
  }
  return EntryEffect::kParameter;
}

// Counterpart of set_one with the same order of tests: handler, scope, index, field. Unit factors
// and offsets applied there are undone here, so a change to one must be made in both.
double get_one(int code, int index) {
  if (const CodeHandler* h = code_handler(code)) return get_handled(*h, code, index);
  const Scope scope = scope_of(code);
  if (!index_valid(scope, index)) {
    if (scope != Scope::Global) refuse("GETPARAMETER", code, index, "index out of range");
    return 0.0;
  }
  const size_t k = static_cast<size_t>(index - 1);

  if (scope == Scope::Species) {
    ComponentRecord& r = component(index);
    switch (code) {
      case PARAM_COMP_ID: return r.id;
      case PARAM_COMP_CLASS: return r.comp_class;
      case PARAM_TC: return r.tc;
      case PARAM_PC: return r.pc;
      case PARAM_OMEGA: return r.omega;
      case PARAM_MOLAR_MASS: return r.molar_mass;
      case PARAM_SPARE_1: return r.spare_1;
      case PARAM_SPARE_2: return r.spare_2;
      case PARAM_POLARIZABILITY: return r.polarizability;
      case PARAM_DIPOLE: return r.dipole;
      case PARAM_CPA_B0: return r.b0 * 1e6;
      case PARAM_CPA_GAMMA: return r.cpa_gamma;
      case PARAM_CPA_C1: return r.c1;
      case PARAM_CPA_C2: return r.c2;
      case PARAM_CPA_C3: return r.c3;
      case PARAM_PENELOUX: return r.peneloux * 1e6;
      case PARAM_SAFT_M: return r.seg_m;
      case PARAM_SAFT_SIGMA: return r.seg_sigma;
      case PARAM_SAFT_EPS: return r.seg_eps;
      case PARAM_ASSOC_SCHEME: return r.assoc_scheme;
      case PARAM_ASSOC_ENERGY: return r.assoc_energy;
      case PARAM_ASSOC_VOLUME: return r.assoc_volume;
      case PARAM_HB_TYPE: return r.hb_type;
      case PARAM_HB_COORD: return r.hb_coord;
      case PARAM_HB_DIPOLE: return r.hb_dipole;
      case PARAM_HB_COS_PHI: return r.cos_phi;
      case PARAM_HB_COS_THETA: return r.cos_theta;
      case PARAM_HB_COS_GAMMA: return r.cos_gamma;
      case PARAM_ION_CHARGE: return r.charge;
      case PARAM_ION_SIGMA:
      case PARAM_ION_BORN:
      // Reads the set of the family active at the time of the call. A value that was given as 0
      // comes back as MISSING_VALUE.
      case PARAM_ION_EXTRA: return ion_field(r, code);
      case PARAM_ION_BMIX: return r.ion_bmix * 1e6;
      // The gradient-theory fields read back what was stored, so that a host
      // can check the influence parameters it gave.
      case PARAM_DGT_FLAG: return r.dgt_flag;
      case PARAM_DGT_C0: return r.dgt_c0;
      case PARAM_DGT_C1: return r.dgt_c1;
      case PARAM_DGT_C2: return r.dgt_c2;
      case PARAM_DGT_C3: return r.dgt_c3;
      default: return 0.0;  // SET-only code 85 and gaps
    }
  }

  switch (code) {
    case PARAM_MODEL: return model_id;
    case PARAM_N_APPARENT: return n_apparent;
    case PARAM_N_COMPONENTS: return n_components;
    // Can be read but not set: set_one has no case for this code and ignores it.
    case PARAM_N_SITES: return n_sites;
    case PARAM_PERM_CORR: return permittivity_correlation_switch;
    case PARAM_PERM_C0: return permittivity_corr_c0;
    case PARAM_PERM_CA: return permittivity_corr_c1;
    case PARAM_PERM_CB: return permittivity_corr_c15;
    case PARAM_PERM_CC: return permittivity_corr_c25;

    // Counts are answered from the counter, not from the size of the store, as the two may differ.
    case PARAM_N_KIJ: return n_kij_entries;
    case PARAM_KIJ_I: return kij_entries[k].i;
    case PARAM_KIJ_J: return kij_entries[k].j;
    case PARAM_KIJ_A: return kij_entries[k].kija;
    case PARAM_KIJ_B: return kij_entries[k].kijb;
    case PARAM_KIJ_C: return kij_entries[k].kijc;
    case PARAM_KIJ_D: return kij_entries[k].kijd;

    case PARAM_N_HVNRTL: return n_hvnrtl_entries;
    case PARAM_HV_I: return hvnrtl_entries[k].i;
    case PARAM_HV_J: return hvnrtl_entries[k].j;
    case PARAM_HV_U0IJ: return hvnrtl_entries[k].u0ij;
    case PARAM_HV_U0JI: return hvnrtl_entries[k].u0ji;
    case PARAM_HV_UTIJ: return hvnrtl_entries[k].utij;
    case PARAM_HV_UTJI: return hvnrtl_entries[k].utji;
    case PARAM_HV_UTTIJ: return hvnrtl_entries[k].uttij;
    case PARAM_HV_UTTJI: return hvnrtl_entries[k].uttji;
    case PARAM_HV_ALPHAIJ: return hvnrtl_entries[k].alphaij;
    case PARAM_HV_ALPHAJI: return hvnrtl_entries[k].alphaji;

    case PARAM_N_CROSS_ASSOC: return n_cross_assoc_entries;
    case PARAM_XA_I: return cross_assoc_entries[k].i;
    case PARAM_XA_J: return cross_assoc_entries[k].j;
    // The conversion to double comes before the subtraction, so even the smallest int32_t cannot
    // overflow. A stored 1 reads as 0.
    case PARAM_XA_TYPE: return static_cast<double>(cross_assoc_entries[k].crstyp) - 1.0;
    case PARAM_XA_ENERGY: return cross_assoc_entries[k].epsR;
    case PARAM_XA_VOLUME: return cross_assoc_entries[k].beta;
    case PARAM_XA_ENERGY_B: return cross_assoc_entries[k].eps_b;
    case PARAM_XA_ENERGY_C: return cross_assoc_entries[k].eps_c;

    case PARAM_N_CROSS_HBOND: return n_cross_hbond_entries;
    case PARAM_XH_I: return cross_hbond_entries[k].i;
    case PARAM_XH_J: return cross_hbond_entries[k].j;
    case PARAM_XH_TYPE_IJ: return cross_hbond_entries[k].htij;
    case PARAM_XH_TYPE_JI: return cross_hbond_entries[k].htji;
    case PARAM_XH_Z_IJ: return cross_hbond_entries[k].zij;
    case PARAM_XH_Z_JI: return cross_hbond_entries[k].zji;
    case PARAM_XH_COS_THETA: return cross_hbond_entries[k].costheta;
    case PARAM_XH_COS_GAMMA: return cross_hbond_entries[k].cosgamma;

    case PARAM_N_SALTS: return n_salt_records;

    case CNT_DENSITY_STEPS: return density_step_count;
    case CNT_LNPHI_CALLS: return lnphi_eval_count;
    case CNT_DERIV_CALLS: return deriv_eval_count;
    case CNT_TV_CALLS_1: return tv_eval_count_0;
    case CNT_TV_CALLS_2: return tv_eval_count_1;
    default: break;  // -100, -150 read 0; unknown codes read 0
  }

  if (scope == Scope::Apparent) {
    const ApparentComponent& a = apparent_components[k];
    if (code >= PARAM_APP_INDEX_1 && code <= PARAM_APP_INDEX_6)
      return a.index[static_cast<size_t>(code - PARAM_APP_INDEX_1)];
    return a.coef[static_cast<size_t>(code - PARAM_APP_COEF_1)];
  }
  return 0.0;
}

}  // namespace

// The views refer to string literals and stay valid for the whole run. Several codes share one
// label, such as the four kij coefficients, so a message that must single out one value needs the
// code or index as well.
std::string_view code_label(int code) {
  switch (code) {
    case PARAM_POLARIZABILITY: return "polarizability";
    case PARAM_DIPOLE: return "dipole moment";
    case PARAM_PENELOUX: return "volume shift";
    case PARAM_ASSOC_ENERGY: return "association energy";
    case PARAM_ASSOC_VOLUME: return "association volume";
    case PARAM_HB_COORD: return "hydrogen-bond coordination number";
    case PARAM_HB_DIPOLE: return "hydrogen-bond dipole moment";
    case PARAM_HB_COS_PHI: case PARAM_HB_COS_THETA: case PARAM_HB_COS_GAMMA: return "hydrogen-bond angle cosine";
    case PARAM_ION_CHARGE: return "ion charge";
    case PARAM_ION_SIGMA: return "ion diameter";
    case PARAM_ION_BMIX: return "ion co-volume";
    case PARAM_ION_BORN: return "Born radius";
    case PARAM_ION_EXTRA: return "third ion value";
    case PARAM_KIJ_A: case PARAM_KIJ_B: case PARAM_KIJ_C: case PARAM_KIJ_D: return "kij coefficient";
    case PARAM_HV_U0IJ: case PARAM_HV_U0JI: case PARAM_HV_UTIJ: case PARAM_HV_UTJI: case PARAM_HV_UTTIJ:
    case PARAM_HV_UTTJI: return "Huron-Vidal/NRTL energy coefficient";
    case PARAM_HV_ALPHAIJ: case PARAM_HV_ALPHAJI: return "NRTL non-randomness";
    case PARAM_XA_ENERGY: case PARAM_XA_ENERGY_B: case PARAM_XA_ENERGY_C: return "cross-association energy";
    case PARAM_XA_VOLUME: return "cross-association volume";
    case PARAM_XH_Z_IJ: case PARAM_XH_Z_JI: return "cross hydrogen-bond coordination number";
    case PARAM_XH_COS_THETA: case PARAM_XH_COS_GAMMA: return "cross hydrogen-bond angle cosine";
    default: return "value";
  }
}

namespace {

// The entries of a table that name two species: the set-ups skip the others.
bool names_pair(Scope scope, size_t k) {
  switch (scope) {
    case Scope::Kij: return kij_entries[k].i != 0 && kij_entries[k].j != 0;
    case Scope::HvNrtl: return hvnrtl_entries[k].i != 0 && hvnrtl_entries[k].j != 0;
    case Scope::CrossAssoc: return cross_assoc_entries[k].i != 0 && cross_assoc_entries[k].j != 0;
    case Scope::CrossHbond: return cross_hbond_entries[k].i != 0 && cross_hbond_entries[k].j != 0;
    // Scopes without pairs count as filled, so find_non_finite tests every species in use.
    default: return true;
  }
}

// The entries a code's table holds (the species for a species code).
size_t count(Scope scope) {
  // Takes the smaller of the counter and the store size, with a negative counter as 0: a counter
  // of 5 over 3 stored entries gives 3, and -1 gives 0. Every index from 1 to the result therefore
  // passes index_valid, and loops over it cause no refusal messages.
  auto held = [](int32_t n, size_t size) { return std::min(static_cast<size_t>(std::max(n, 0)), size); };
  switch (scope) {
    case Scope::Species: return held(n_components, component_records.size());
    case Scope::Kij: return held(n_kij_entries, kij_entries.size());
    case Scope::HvNrtl: return held(n_hvnrtl_entries, hvnrtl_entries.size());
    case Scope::CrossAssoc: return held(n_cross_assoc_entries, cross_assoc_entries.size());
    case Scope::CrossHbond: return held(n_cross_hbond_entries, cross_hbond_entries.size());
    // Global and apparent-component codes have no entries here, so find_non_finite passes over
    // them without reading a value.
    default: return 0;
  }
}

}  // namespace

// The count codes themselves, such as 100, are Global and give 0; pass the code of an entry's
// field, such as 103, to get the table.
int pair_table_of(int code) {
  switch (scope_of(code)) {
    case Scope::Kij: return 1;
    case Scope::HvNrtl: return 2;
    case Scope::CrossAssoc: return 3;
    case Scope::CrossHbond: return 4;
    default: return 0;
  }
}

int pair_entry_count(int code) {
  return pair_table_of(code) == 0 ? 0 : static_cast<int>(count(scope_of(code)));
}

bool entry_names_pair(int code, int entry) {
  const Scope scope = scope_of(code);
  // The range test must stay in front, as names_pair reads the store without checking. For a
  // species code this is true for every species in use.
  return entry >= 1 && static_cast<size_t>(entry) <= count(scope) && names_pair(scope, static_cast<size_t>(entry - 1));
}

// Gives the value in the caller's units, as GETPARAMETER would. An entry outside the table is
// reported and reads as 0.0.
double entry_value(int code, int entry) { return get_one(code, entry); }

// The effect returned by set_one is dropped, which is why the set-up flags stay as they are. The
// usual checks still apply, so a refused value leaves the entry unchanged and is only reported.
void set_entry_value(int code, int entry, double value) { set_one(code, entry, value); }

// Searches code by code in the order given, then by entry, and stops at the first hit. The result
// argument is left untouched when nothing is found.
bool find_non_finite(std::span<const int32_t> codes, NonFiniteValue& found) {
  for (const int32_t code : codes) {
    const Scope scope = scope_of(code);
    const size_t n = count(scope);
    for (size_t k = 0; k < n; ++k) {
      // Unused entries are skipped, so a leftover value in one cannot stop a set-up that would not
      // read it.
      if (!names_pair(scope, k)) continue;
      const double v = get_one(code, static_cast<int>(k + 1));
      if (std::isfinite(v)) continue;
      found = {code, static_cast<int32_t>(k + 1), scope == Scope::Species, v};
      return true;
    }
  }
  return false;
}

bool is_option_code(int code) {
  // A handler decides for its own codes, and the frame's list below is not consulted for them.
  if (const CodeHandler* h = code_handler(code)) return h->option;
  // The counter codes are negative and run downward from -200 to -204, so the first enumerator is
  // the upper bound.
  return code == OPT_TRACE_LEVEL || code == OPT_DENSITY_WARM_START ||
         (code <= CNT_DENSITY_STEPS && code >= CNT_TV_CALLS_2);
}

// Entries are applied in the order given and a refused one does not stop the batch, so those
// before and after it still take effect. With nval below 1 the arrays are not read, but the set-up
// flags are cleared.
void set_parameters(int nval, const int32_t* typ, const int32_t* indices, const double* values) {
  bool clear_setup = true;
  bool structure_changed = false;
  // A count refused for lack of memory changes nothing: a batch of nothing
  // else leaves the package set up and answering as before.
  bool only_refused_counts = nval >= 1;
  for (int k = 0; k < nval; ++k) {
    // One option code anywhere in the batch is enough to keep the set-up flags, unless another
    // entry changes the structure.
    if (is_option_code(typ[k])) clear_setup = false;
    const EntryEffect effect = set_one(typ[k], indices[k], values[k]);
    if (effect == EntryEffect::kStructure) structure_changed = true;
    // Any other entry, even one refused for its index, ends this exception. A lone kij count that
    // does not fit leaves the flags as they were; the same count together with a critical
    // temperature clears them.
    if (effect != EntryEffect::kCountRefused) only_refused_counts = false;
  }
  // A batch that changed the model or a component count invalidates the
  // set-up even when it also holds an option code: the model arrays no
  // longer match the package.
  if ((clear_setup && !only_refused_counts) || structure_changed || nval < 1) setup_ok = calculation_setup = 0;
  // Cleared only after a change of the model or of a component count; ordinary parameters leave it
  // standing while the set-up flags go to 0.
  if (structure_changed) model_ready = 0;
}

void get_parameters(int nval, const int32_t* typ, const int32_t* indices, double* values) {
  if (nval < 1) return;
  // All results are zeroed before the first read, so none keeps the caller's old content if a read
  // is cut short by an exception.
  for (int k = 0; k < nval; ++k) values[k] = 0.0;
  for (int k = 0; k < nval; ++k) values[k] = get_one(typ[k], indices[k]);
}

}  // namespace valdrin::frame
