// The mapping between user-level components (neutral components and salts)
// and the species (neutral molecules and single ions) on which the
// electrolyte models evaluate, shared by those models.
//
// M(u, s) is the number of moles of species s in one mole of user component u.
// Amounts map as n_s = sum_u M(u, s) n_u. Results map back so that the
// fugacity of a user component is the product of its species' fugacities
// raised to their coefficients, ln f_u = sum_s M(u, s) ln f_s, and the
// residual properties are referred to the ideal gas of the user components.
//
// Amounts that are not positive never enter a logarithm or a division: their
// terms are dropped. A model that wants a floor under the amounts applies it
// to the user and species amounts it passes in.
//
// Arrays are 0-based and column-major; u, s and v are 0-based here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace valdrin::frame {

struct UserMapping {
  int32_t n_user = 0;
  int32_t n_species = 0;
  std::vector<double> coef;         // M, n_user x n_species, column-major
  std::vector<double> particles;    // per user component: sum_s M(u, s)
  std::vector<double> work;         // n_species x n_user, then n_species (composition derivatives)
  // The non-zero coefficients by rows: those of user component u are the
  // entries row_start[u] .. row_start[u + 1] - 1, in species order. A row
  // names one to six species: the evaluations visit these alone.
  std::vector<int32_t> row_start;
  std::vector<int32_t> entry_species;
  std::vector<double> entry_coef;
  double operator()(int u, int s) const {
    return coef[static_cast<std::size_t>(u) + static_cast<std::size_t>(s) * static_cast<std::size_t>(n_user)];
  }
};

// How the user-component table describes the user components:
// EVERY_COMPONENT: records 1..n_apparent are the user components;
// NEUTRALS_THEN_SALTS: every neutral species (|charge| < 1e-30) is a user
// component of its own, in species order, followed by the n_salt_records salt
// records; n_apparent becomes the count.
enum class UserTableForm { EVERY_COMPONENT, NEUTRALS_THEN_SALTS };

// Checks records 1..records of the user-component table for n_species
// species (a diagnosis message naming `model` for the first fault): no
// species carries a charge beyond 1e10 in magnitude, the table holds the
// records, every slot names species 1..n_species or is empty (species 0 with
// coefficient 0), no record names a species twice, every record names at
// least one species, every species named has a coefficient from 1e-50 to
// 1e50, every salt record of NEUTRALS_THEN_SALTS names an ion and ions only
// (each neutral species is a user component of its own there), every salt is
// neutral (the sum of its coefficients times the charges of its species
// within 1e-10 of the sum of their magnitudes), and no species is left out:
// under EVERY_COMPONENT every species is named by a record, under
// NEUTRALS_THEN_SALTS every ion by a salt record. A salt is every record of
// the NEUTRALS_THEN_SALTS form;
// under EVERY_COMPONENT, a record that names two or more species, and where
// there is one every record must be neutral (records of one ion each, and
// no salt, leave the neutrality of a composition to the caller).
bool user_records_valid(int records, int n_species, UserTableForm form, const char* model);

// The ion values the electrolyte models take, checked by their set-ups
// (each refusal a diagnosis message naming the species, the code, the value
// and `model`, and refuse_setup).
//
// An ion size given (neither MISSING_VALUE nor 0, which mean "not given")
// that must be a positive number: false, with the refusal, where it is not
// (eCPA's ion diameter, code 81, which gave way without a word to the one of
// the co-volume). value is shown in the unit given.
bool ion_size_usable(int species, int code, double value, const char* what, const char* unit, const char* model);

// The largest Coulomb energy of an ion at contact, z^2 e^2/(4 pi eps0 d),
// that the electrolyte models take, in units of k_B T at 298.15 K: 2^26, the
// reciprocal square root of the double precision. The models' electrostatic
// terms add that energy (in a medium of permittivity 1, where a state rich in
// the ion lies) to the pressure of every state holding the ion; at the
// liquid root the repulsion balances it, with a free volume about its
// reciprocal, which a double holds only to DBL_EPSILON of 1: the pressure
// there is lost in rounding by DBL_EPSILON times the square of that energy.
// Beyond the bound the pressure of such a state cannot be resolved at all
// (1 mol/kg of NaCl with charges of 3e4 under eCPA had no root at 298.15 K
// and 1 bar; with 1e4 the model's Z at the root was off by half of it).
inline constexpr double MAX_ION_CONTACT_ENERGY_KT = 67108864.0;
// Refuses species `species` (charge z) whose Coulomb energy at the contact
// distance d [m] (the smaller of its diameter and twice its Born radius, as
// the model takes them) exceeds MAX_ION_CONTACT_ENERGY_KT.
bool ion_charge_computable(int species, double z, double d, const char* model);

// Builds M from apparent_components for n_species species. A later slot of a
// record naming the same species overwrites an earlier one; slot index 0 is
// empty. Refused (false, a diagnosis message naming `model`, and an empty
// mapping) when user_records_valid refuses the records, or when there is no
// user component.
bool build_user_mapping(UserMapping& m, int n_species, UserTableForm form, const char* model);
void release_user_mapping(UserMapping& m);
// Sizes M for n_user x n_species (a count below 1 gives an empty extent) with
// every coefficient 0 and every row empty, and the work storage with it.
void allocate_user_mapping(UserMapping& m, int n_user, int n_species);

// Species amounts of the user amounts; returns their total.
double map_user_amounts(const UserMapping& m, const double* n_user, double* n_species);

// out_u = sum_s M(u, s) v_s.
void map_species_vector(const UserMapping& m, const double* v, double* out);
// out = M A M^T for a symmetric species matrix A (ns x ns); out is nu x nu.
void map_species_matrix(UserMapping& m, const double* A, double* out);

// The amounts of one evaluation at both levels with their totals.
struct LevelAmounts {
  const double* n_user;
  double N_user;
  const double* n_species;
  double N_species;
};

// ln x_s of every species and ln x_u of every user component, 0 where the
// amount is not positive: formed once for user_lnphi and
// user_residual_correction, which both read them.
void level_log_fractions(const UserMapping& m, const LevelAmounts& a, double* ln_x_species, double* ln_x_user);
// ln phi_u = sum_s M(u, s) (ln x_s + ln phi_s + ln P) - ln x_u - ln P, with
// ln P in the model's pressure unit and the logarithms of level_log_fractions.
void user_lnphi(const UserMapping& m, const double* ln_x_species, const double* ln_x_user, const double* lnphi_s,
                double lnP, double* lnphi_u);
// Pressure derivative: out_u = sum_s M(u, s) (d_s + c) - c, where c = 1/P for
// true derivatives, or 1 when d_s are P-multiplied ones.
void user_dlnphidp(const UserMapping& m, const double* d_s, double c, double* d_u);
// N d ln phi_u/d n_v (nu x nu, symmetric) from the species matrix
// D_s = N_s d ln phi_s/d n_k (symmetric): N is the multiplier wanted at user
// level (N_user for the plain convention).
void user_dlnphidn(UserMapping& m, const LevelAmounts& a, const double* D_s, double N, double* D_u);
// Residual properties referred to the ideal gas of the user components at the
// same T and P: with dN = N_s - N_u and
// Y = sum_s n_s ln x_s - sum_u n_u ln x_u + dN ln P, aux slot 1 (UR) -= dN,
// 3 (AR) += Y - dN, 4 (GR) += Y, 5 (SR) -= Y, 7 (CVR) -= dN; the others are
// the same at both levels. ln x from level_log_fractions.
void user_residual_correction(const UserMapping& m, const LevelAmounts& a, const double* ln_x_species,
                              const double* ln_x_user, double lnP, double* aux);

// The difference between the ideal-gas reduced Helmholtz energies of the
// species and of the user components at the same T and V (p1 = R T/V, the
// ideal-gas pressure of one mole in the model's pressure unit):
// C = sum_s n_s (ln(n_s p1) - 1) - sum_u n_u (ln(n_u p1) - 1), with its derivatives.
struct IdealGasDifference {
  double F = 0, FV = 0, FT = 0, FVV = 0, FVT = 0, FTT = 0;
};
IdealGasDifference ideal_gas_difference(const LevelAmounts& a, double T, double V, double p1, int n_user,
                                        int n_species);
// Writes the six scalars into term slot `slot` (0-based) of per-term outputs.
void put_ideal_gas_difference(const IdealGasDifference& d, int slot, double* F, double* FV, double* FT, double* FVV,
                              double* FVT, double* FTT);
// Its composition derivatives per user component; each of FN, FVN, FTN and
// FNN (nu x nu) may be null. add: added to the outputs, else written.
void ideal_gas_difference_vectors(const UserMapping& m, const LevelAmounts& a, double T, double V, double p1,
                                  double* FN, double* FVN, double* FTN, double* FNN, bool add);

// Molar mass [g/mol] and ideal-gas heat capacity [J/(mol K)] of user component
// u (0-based) from its species.
void user_mass_and_cp(const UserMapping& m, int u, double T, double& mass, double& cp);

}  // namespace valdrin::frame
