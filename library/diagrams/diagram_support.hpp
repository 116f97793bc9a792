// Services shared by the binary and ternary diagram routines: a phase
// evaluation through the fugacity dispatch, and the LU factorisation and
// solve of their small Newton systems.
#pragma once

#include <array>
#include <cstdint>

namespace valdrin::diagrams {

// One phase at T [K], P [bar] and the amounts n (n_components entries):
// jobflag below 2 asks for Z and ln phi only, any other value also for the
// composition, temperature and pressure derivatives. dlnphidn receives
// d ln phi_i/d n_j with leading dimension DIAGRAM_LD (n_total times the true
// derivative, as the dispatch returns it). aux receives a copy of
// diagram_aux. retroot is the dispatch's root indicator: 0 means the state
// could not be evaluated (the outputs are NaN), also when the package has
// more than DIAGRAM_LD components.
void diagram_fugacity(int jobflag, int reqph, int32_t& retroot, double T, double P, double& Z, const double* n,
                      double* lnphi, double* dlnphidT, double* dlnphidP, double* dlnphidn, double* aux);

// LU factorisation with partial pivoting (Crout order, whole rows exchanged,
// multipliers kept with their own sign) of the leading n x n block of A
// (column-major, leading dimension ld). ipvt(k) is the row exchanged with row
// k. Returns 0, or -2 at a zero or non-finite pivot: the factors are then
// incomplete and must not be used.
int diagram_lu_factor(int ld, int n, int32_t* ipvt, double* A);
// b := A^-1 b with the factors of diagram_lu_factor (any number of times).
void diagram_lu_solve(int ld, int n, const int32_t* ipvt, const double* A, double* b);

// Up to three components: the evaluation of one phase that the binary and
// ternary Newton methods use. dn holds the true derivatives d ln phi_i/d n_j
// at the amounts given (column-major, leading dimension nc).
inline constexpr int DIAGRAM_PHASE_MAX = 3;
struct DiagramPhase {
  double Z = 0;
  std::array<double, DIAGRAM_PHASE_MAX> lnphi{}, dT{}, dP{};
  std::array<double, DIAGRAM_PHASE_MAX * DIAGRAM_PHASE_MAX> dn{};
  double dlnphidn(int i, int j) const { return dn[static_cast<unsigned>((i - 1) + (j - 1) * nc)]; }
  int nc = 0;
  // The dispatch's root indicator: for a request of the root of lower Gibbs
  // energy, 2 when a liquid-like root was chosen and -2 a vapour-like one.
  int32_t root = 0;
};

// Evaluates a phase of nc (2 or 3, the package's count) components with the
// dispatch at jobtype 1 (Z, ln phi), 3 (also the pressure and composition
// derivatives) or 4 (all derivatives) and the root request reqph. Returns false when the state could not be evaluated or a
// value came back non-finite; the phase must not be used then.
bool evaluate_phase(int jobtype, int reqph, int nc, double T, double P, const double* n, DiagramPhase& phase);

}  // namespace valdrin::diagrams
