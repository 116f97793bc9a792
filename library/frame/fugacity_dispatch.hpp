// The property dispatch at temperature, pressure and amounts: every
// fugacity evaluation of the library reaches the active model through here,
// through the row of its family (model_families.hpp).
//
// Units across the dispatch: T [K], P [bar], amounts [mol]; dlnphidn is
// n_total d ln phi_i/d n_j (column-major, nc x nc); dlnphidT [1/K] and
// dlnphidP [1/bar] are true derivatives.
//
// Job types (each includes the ones before it): 0 Z; 1 + lnphi;
// 2 + dlnphidP; 3 + dlnphidn; 4 + dlnphidT; 5 + aux slots 1 to 9 (and 15, 16
// where the model has a permittivity); 6 + aux slots 11 to 14 (Cp, Cv, speed
// of sound, Joule-Thomson), derived here. Root requests: -1 vapour, 0 the
// root of lower Gibbs energy, 1 liquid (2: liquid without the density
// plausibility checks of the cubic family).
//
// Failure contract: a call that cannot be evaluated (model not set up, nc not
// the model's composition length, a job type or root request outside the
// ranges above, T or P not finite and positive, amounts not finite, clearly
// negative or all zero, no converged root, a failed association solve) gives
// retroot 0 and NaN in Z and in every output its job type writes (every
// output given for a job type outside the range). Outputs a job type does not
// write are left alone and may be null. A zero amount of one component is
// valid. Read retroot before the numbers.
#pragma once

#include <cstdint>

#include "aux_slots.hpp"

namespace valdrin::frame {

void eos_fugacity(int jobtype, int reqph, int nc, double T, double P, const double* n, int32_t& retroot, double& Z,
                  double* lnphi, double* dlnphidn, double* dlnphidT, double* dlnphidP, double* aux,
                  const int32_t* mode = nullptr);

// The light form for inner loops: ln phi (job type 1), and dlnphidn when
// deriv_flag != 0 (job type 3); the same failure contract.
void eos_fugacity_lite(int deriv_flag, int reqph, int mode, int nc, double T, double P, const double* n,
                       int32_t& retroot, double& Z, double* lnphi, double* dlnphidn);

// ln phi (job type 1) of a trial composition n on the root of each kind
// asked for (want[0] the liquid, request 1; want[1] the vapour, request -1):
// found[k] 1 with Z[k] and that kind's ln phi (lnphi_liquid, lnphi_vapour)
// exactly as eos_fugacity_lite returns them with retroot 1; 0 where that
// request would not return retroot 1, and nothing else written (the
// fall-back to the other kind is not made: a caller that needs that root
// asks eos_fugacity_lite). The family shares what both kinds need where it
// can. Counted as one ln phi evaluation per kind asked.
void eos_trial_roots(int nc, double T, double P, const double* n, const bool* want, int32_t* found, double* Z,
                     double* lnphi_liquid, double* lnphi_vapour);

// The failure outputs of a fugacity evaluation: retroot 0, NaN in Z and in
// every output that jobtype writes (every non-null output for a job type
// outside the range; aux slots 1 to 9, 15 and 16 from job type 5, 11 to 14
// from 6).
void fugacity_failure(int jobtype, int nc, int32_t& retroot, double& Z, double* lnphi, double* dlnphidn,
                      double* dlnphidT, double* dlnphidP, double* aux);

// Moles of species s in one mole of user-level component u (both 1-based)
// under the user-level model set up; 0 outside its mapping.
double user_species_coefficient(int u, int s);

// Whether component i (1-based) of the composition vector holds ions: under a
// user-level model a user component that names a charged species (a salt, or
// an ion that is its own user component); false under the other models,
// outside the composition and without a set-up. Read from the table that
// record_ionic_components fills when the model set-up succeeds.
bool component_holds_ions(int i);
// The species whose pure-component data (critical point, acentric factor)
// describe component i (1-based) of the composition vector: i itself under
// the species-level models and where no model is set up; under a user-level
// model the one species of a user component that is one mole of one neutral
// species, else 0 (a salt, an ion, or a component of several species has
// no such data).
int component_species(int i);
// Fills the tables of component_holds_ions and component_species from the
// model set up.
void record_ionic_components();

// Molar mass [g/mol] of component i (1-based) of the composition vector: the
// species record i, or under a user-level model the sum over the species of
// user component i with their stoichiometric amounts; 0 outside the
// composition or where no molar mass was given.
double component_molar_mass(int i);

// The volume [cm3] that the active model's fugacity adds to the model's own
// for amounts n (nc values of the composition vector): its volume shift
// sum n_i c_i (code 35), 0 under a model that applies none. The Helmholtz
// dispatch takes the volume without it.
double model_volume_shift(int nc, const double* n);

// Composition length of the active model: user-level components for the
// electrolyte models, species for the others.
int composition_length();

// Grows the dispatch's work storage for nc components (at set-up, so that
// the hot routines never allocate).
void reserve_dispatch_scratch(int nc);

}  // namespace valdrin::frame
