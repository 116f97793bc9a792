// The plug point of the model families: one row per model id, read by the
// dispatch, the package lifecycle, the parameter codes, the package-file
// reader, the exports and the jobs (none of them switches on model numbers
// or ids). Each family defines its rows in its own folder and registers them
// (register_model_family); the frame holds the table.
//
// Every function of a row speaks K, bar, cm3 and mol across the row and
// returns true derivatives; a family's internal units stay inside it.
// Composition vectors have composition_length() entries: user-level
// components when user_level is set, species otherwise.
//
// The failure contract (every row, every function): a state that cannot be
// evaluated (T, P or V not finite and positive, amounts not finite, clearly
// negative or all zero, no converged volume root, a failed association
// solve) gives retroot 0 from fugacity, a nonzero status from helmholtz and
// helmholtz_terms, and NaN in every output that the job type or order
// writes; never a sentinel or a plausible number. A zero amount of one
// component is a valid state. Outputs that the job type or order does not
// write are left alone and may be null.
#pragma once

#include <cstdint>
#include <span>

#include "frame_state.hpp"
#include "model_numbers.hpp"

namespace valdrin::frame {

// The layout of a family's pure-component parameters: the record of a
// package file and the parameters a pure-component estimation fits.
enum class PureParameterLayout {
  CUBIC,  // b0, Gamma, c1 (then the association energy and volume)
  SAFT,   // segment number, diameter and energy (then the association energy and volume)
};

// Which ion fields of a species record the ion codes 81, 83 and 84 address.
enum class IonFieldSet { CUBIC, SAFT };

struct ModelFamily {
  // The model id of the row (GETPARAMETER code 0).
  int32_t id;
  const char* name;
  // Set-up of the package's species; false (with a diagnosis message) when
  // the parameters are refused.
  bool (*setup)();
  // Releases everything the set-up made; harmless when nothing was made.
  void (*cleanup)();
  // Association sites of the set-up package.
  int (*site_count)();
  // Site k (0-based): owning component (1-based), sign (0 glue, +1, -1) and
  // the unbonded fraction at the state evaluated last.
  void (*site)(int k, int32_t& component, int32_t& sign, double& fraction);
  // Fugacity evaluation at T [K], P [bar] and amounts n [mol] (job types and
  // root requests as evaluation_checks.hpp; retroot 1 found, -1 the other
  // kind, 2/-2 liquid/vapour chosen for reqph 0, 0 no root). dlnphidn is
  // n_total d ln phi_i/d n_j (column-major), dlnphidT [1/K], dlnphidP [1/bar].
  // mode: the density-solver mode of the SAFT families (others ignore it).
  void (*fugacity)(int jobtype, int reqph, int mode, int nc, double T, double P, const double* n,
                   int32_t& retroot, double& Z, double* lnphi, double* dlnphidn, double* dlnphidT, double* dlnphidP,
                   double* aux);
  // Residual F = A_res/(RT) [mol] at T [K], total volume V [cm3] and n:
  // order <= 1 F, FV, FVV, FN; 2 + FVN, FNN; >= 3 all ten (and the site
  // fractions of the state for site()). aux (nullable): the permittivity
  // slots 15 and 16 where the family has them. Returns 0 when evaluated.
  int (*helmholtz)(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                   double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN,
                   double* aux);
  // The ten quantities in five term slots (scalars [5], vectors [nc x 5],
  // FNN [nc x nc x 5]); slots a family has no term for are 0. Returns 0
  // when evaluated (every slot NaN otherwise).
  int (*helmholtz_terms)(int nc, double T, double V, const double* n, double* F, double* FV, double* FT,
                         double* FN, double* FVV, double* FVT, double* FTT, double* FVN, double* FTN, double* FNN);
  // Composition vectors are user-level components (electrolyte models).
  bool user_level;
  // The parameter codes (species and pair-table codes) whose values the
  // family's set-up takes and does not check itself, the ion values
  // (parameter_codes.hpp's ION_VALUE_CODES, for a family with ions) apart:
  // model_setup refuses the package where one of them holds a value that is
  // not a finite number, naming the code and the value.
  std::span<const int32_t> taken_codes = {};
  std::span<const int32_t> taken_ion_codes = {};
  // The volume [cm3] that fugacity adds to the model's own for amounts n
  // (nc values of the composition vector): the volume shift sum n_i c_i of
  // code 35. helmholtz and helmholtz_terms take the volume before it. Null:
  // the family applies no shift.
  double (*volume_shift)(int nc, const double* n) = nullptr;
  // ln phi (job type 1) at T [K], P [bar] and n on the root of each kind
  // asked for (want[0] the liquid, request 1; want[1] the vapour, request
  // -1), sharing what both kinds need: found[k] 1 with Z[k] and that kind's
  // ln phi exactly as fugacity returns them with retroot 1, 0 where that
  // request would not return retroot 1 (nothing else written; the fall-back
  // to the other kind is not made). Null: the dispatch asks fugacity once
  // per kind.
  void (*trial_roots)(int nc, double T, double P, const double* n, const bool* want, int32_t* found, double* Z,
                      double* lnphi_liquid, double* lnphi_vapour) = nullptr;

  // ---- the model numbers of the row ----
  // The numbers that choose this row, with their variant settings (the
  // frame copies the name, cubic_kind and derive of the number chosen).
  std::span<const ModelRow> numbers = {};
  // What a number no row lists chooses; given by the row of the default model only.
  const ModelRow* fallback = nullptr;
  // The family's own variant switches for a number chosen (null: none).
  void (*select)(const ModelRow& row) = nullptr;

  // ---- what the rest of the library asks of the family ----
  PureParameterLayout pure_layout = PureParameterLayout::CUBIC;
  // A pure-component estimation fits the association energy and volume of
  // an associating component.
  bool estimates_association = false;
  IonFieldSet ion_fields = IonFieldSet::CUBIC;
  // User-level families: moles of species s in one mole of user component
  // u (both 1-based), 0 outside the mapping; null in the other families.
  double (*user_coefficient)(int u, int s) = nullptr;
  // Molar mass [g/mol] and ideal-gas Cp [J/(mol K)] of user component u
  // (1-based), where the family sums them itself; null: the dispatch sums
  // them over user_coefficient.
  void (*user_mass_and_cp)(int u, double T, double& mass, double& cp) = nullptr;
  // The electrolyte-solution properties of ACTIVITY and CONTRIBUTIONS
  // (valdrin.h); null in the families that have none.
  void (*activity)(int npts, int nsolute, double T, double P, const double* molality, double* AW, double* PHI,
                   double* GAMMA, double* VAPP) = nullptr;
  void (*contributions)(int nsolute, double T, double P, const double* M, double* C_cubic, double* C_assoc,
                        double* C_elec, double* C_perm, double& Z_term) = nullptr;
};

// Puts a family's row into the table, in place of a row of the same id
// (so registering twice changes nothing). The row must outlive the table.
void register_model_family(const ModelFamily& row);

// The rows in the order of registration.
std::span<const ModelFamily* const> model_family_rows();

// The row of a model id. A model whose family is not part of this build
// gets a row that refuses its set-up and answers every evaluation with the
// failure outputs.
const ModelFamily& model_family(int model_id);

// The row of the model chosen now (frame::model_id), kept for the id it was
// found for: every dispatch call reads it.
inline int32_t active_family_id = -1;
inline const ModelFamily* active_family_row = nullptr;
inline const ModelFamily& active_family() {
  if (model_id != active_family_id) {
    active_family_row = &model_family(model_id);
    active_family_id = model_id;
  }
  return *active_family_row;
}

}  // namespace valdrin::frame
