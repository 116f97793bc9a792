// Interfacial tension by density-gradient theory along a density path: the
// driver behind CAPILLARY, its method and status codes, and the five path
// methods.
//
// Units: densities in mol/m3, chemical potentials in J/mol (reference: the
// pure ideal gas at T and 1e5 Pa), pressures in bar, grand-potential
// differences in Pa. The influence root of component i is
// c_i = 1e10 sqrt(c0_i) with c0 in J m5 mol-2; a method's tension integral is
// then 1e10 times the tension in N/m, and the driver's factor 1e-7 gives
// mN/m. z coordinates come out in units of 1e-10 m.
#pragma once

#include <cstdint>

namespace valdrin::tension {

// Path method codes (the argument iopt of CAPILLARY). Any code not listed,
// negative ones included, selects the adaptive tpd path.
enum TensionMethod : int32_t {
  DGT_ADAPTIVE_TPD = 0,
  DGT_EQUAL_STEP_TPD = 1,
  DGT_ADAPTIVE_GM = 10,
  DGT_EQUAL_STEP_GM = 11,
  DGT_EQUAL_STEP_LINEAR = 20,
};

// Status of the driver and the methods (the argument ierr of CAPILLARY).
// The flash's own failure codes are passed through unchanged.
enum TensionStatus : int32_t {
  TENSION_OK = 0,             // also for coinciding bulk phases (tension 0)
  TENSION_SINGLE_PHASE = 1,   // no two-phase state: the flash at P found another
                              // phase count, or the bubble point failed
  TENSION_NOT_CONVERGED = -1, // a Newton solve of the path did not converge
  TENSION_EVALUATION_FAILED = -2,  // a bulk phase or a path point could not be evaluated
  TENSION_BAD_INPUT = -4,     // package not set up, nc not the package's, T, P,
                              // amounts or influence parameters unusable, npmax
                              // too small for the method or too large to store
  TENSION_UNSTABLE = -10,     // the bulk phases are not both stable ends of the path
  TENSION_POINT_LIMIT = -20,  // the path needs more points than npmax: an adaptive
                              // method ran out of storage, or the quadrature
                              // error of an equal-step straight path is too large
  TENSION_DIVERGED = -100,    // negative grand-potential difference inside the path
  TENSION_CONTINUATION_FAILED = 10000,  // the continuation of the adaptive gm path failed
};

// Smallest npmax each method can work with.
int tension_method_min_points(int32_t iopt);

// The body of CAPILLARY. nc components (the package's composition length),
// T [K], P [bar] in/out (P below 1e-10 asks for the bubble point of the feed
// and then receives the bubble pressure when it was zero or negative), n the
// feed amounts (any positive scale), st the tension [mN/m], iopt the method,
// npmax the number of columns of denpath [(nc + 1) x npmax, column-major:
// column k = (z_k, rho_1,k .. rho_nc,k)], npcal the columns written.
// Every present component (amount >= 1e-30) needs a positive influence
// parameter. On a failure st = 0, npcal = 0 and P is not written; denpath is
// all zero once the input was accepted, untouched when it was refused.
void surface_tension_driver(int nc, double T, double& P, const double* n, double& st, int32_t iopt, int32_t npmax,
                            int32_t& npcal, double* denpath, int32_t& ierr);

// The argument set of every path method: c the influence roots, rho1 and
// rho2 the bulk densities (phase 1 the vapour-like one), mu_bulk the chemical
// potentials of phase 1, s1 and s2 the path coordinates of the bulk phases.
// On success (ierr 0) the method fills dgt_npcal, the columns 1..dgt_npcal of
// dgt_density_table and dgt_z, and leaves the tension integral in st; on a
// failure st = 0.
using PathMethod = void (*)(int nc, double T, double P, const double* c, const double* rho1, const double* rho2,
                            const double* mu_bulk, double s1, double s2, double& st, int32_t& ierr);

void dgt_equal_step_gm(int nc, double T, double P, const double* c, const double* rho1, const double* rho2,
                       const double* mu_bulk, double s1, double s2, double& st, int32_t& ierr);
void dgt_adaptive_gm(int nc, double T, double P, const double* c, const double* rho1, const double* rho2,
                     const double* mu_bulk, double s1, double s2, double& st, int32_t& ierr);
void dgt_adaptive_tpd(int nc, double T, double P, const double* c, const double* rho1, const double* rho2,
                      const double* mu_bulk, double s1, double s2, double& st, int32_t& ierr);
void dgt_equal_step_tpd(int nc, double T, double P, const double* c, const double* rho1, const double* rho2,
                        const double* mu_bulk, double s1, double s2, double& st, int32_t& ierr);
void dgt_equal_step_linear(int nc, double T, double P, const double* c, const double* rho1, const double* rho2,
                           const double* mu_bulk, double s1, double s2, double& st, int32_t& ierr);

// The method of a code (the adaptive tpd path for every code not listed).
PathMethod path_method(int32_t iopt);

// Work storage: dgt_npmax must be set first. dgt_allocate sizes every array
// for nc rows and dgt_npmax points (storage only grows); dgt_clear zeroes
// them. dgt_allocate returns false when the storage cannot be had.
bool dgt_allocate(int nc);
void dgt_clear();

// z coordinates of points 1..npts of the work storage of a geometric-mean
// path: -100 at the first point, 100 at the last, 0 at the point nearest to
// the sign change of lambda, and dz = ds / sqrt(2 dOmega) by the trapezoid
// rule in between.
void dgt_z_profile(int npts);

}  // namespace valdrin::tension
