// Process-wide state of the interfacial-tension routines: the gradient-theory
// work storage of the path methods, the scratch of the point routines and
// the collocation grid. Storage
// only grows (at the first call that needs it), so that repeated calls of
// the same size take no heap storage.
#pragma once

#include <cstdint>
#include <vector>

namespace valdrin::tension {

// ---- gradient-theory work storage of the path methods ----
// dgt_density_table is column-major, dgt_rows x dgt_npmax: column k holds the
// component densities (mol/m3) of path point k. The vectors hold dgt_npmax
// entries each. dgt_allocate sizes them for a call, dgt_clear zeroes them.
inline int32_t dgt_npmax = 0;
inline int32_t dgt_npcal = 0;
inline int32_t dgt_rows = 0;
inline std::vector<double> dgt_density_table;
inline std::vector<double> dgt_s;          // path coordinate of each point
inline std::vector<double> dgt_lambda;     // multiplier of each point
inline std::vector<double> dgt_integrand;  // sqrt(2 dOmega) of each point (sqrt(dOmega)
                                           // on the straight paths)
inline std::vector<double> dgt_z;          // z coordinate of each point
// Nodes of one segment of the adaptive tpd path (dgt_npmax / 2 entries each):
// abscissae, integrands, and the four cubic coefficients of each panel.
inline std::vector<double> dgt_segment_t, dgt_segment_f, dgt_segment_coef;

// ---- scratch of the point routines and path methods (0-based vectors) ----
struct TensionScratch {
  int capacity = 0;  // components the vectors are sized for
  // density_chemical_potentials: mole fractions and the Helmholtz derivatives.
  std::vector<double> x, fn, fvn, fnn;
  // Newton systems of the inner solve and the saddle-point search (order
  // nc + 1 at most): matrix, right-hand side, pivots.
  std::vector<double> jac, rhs;
  std::vector<int> ipvt;
  // The corrector of the adaptive geometric-mean path (order nc + 2), whose
  // factors also give the tangent.
  std::vector<double> cjac;
  std::vector<int> cipvt;
  // Point state carried along a path: densities, chemical potentials and
  // their derivatives, pressure derivatives.
  std::vector<double> rho, mu, dmu, dpdrho;
  // Continuation vectors of the adaptive geometric-mean path (nc + 2).
  std::vector<double> X, X_base, X_eval, D, tangent;
  // Saddle point, direction, cross-influence matrix, a density on a segment.
  std::vector<double> saddle, dir, cmat, point;
  // The bulk phases of the driver: compositions and densities.
  std::vector<double> x1, x2, rho1, rho2, mu_bulk, c, feed, lnk, lnphi;
  std::vector<double> flash_x;  // nc x 5
  // Midpoint densities of a panel of the adaptive segment (3 x nc).
  std::vector<double> mid;
  // Components present in one bulk phase only (a salt beside its vapour),
  // whose density along a path spans many decades: the path solvers move
  // them in ln rho (lnrho, which may lie below the smallest double) and
  // rho_eval holds the densities of a state so described. Set by the driver
  // for one call; any_trace false leaves every solver as it is.
  bool any_trace = false;
  std::vector<int> trace;
  std::vector<double> lnrho, rho_eval;
  // The fold tests of the geometric-mean paths (path_fold.hpp): y = c_i rho_i
  // and dy/ds at the last point and the new one (of a path method, and of
  // dgt_follow_path's steps), the entries of the s row of a bordered matrix,
  // and the solve of its tangent (nc + 2).
  std::vector<double> fold_ya, fold_ta, fold_yb, fold_tb, fold_yc, fold_tc, fold_yd, fold_td, fold_cs, fold_t;
  // Set where a geometric-mean method stopped because its path turns back.
  bool path_turned_back = false;
};
inline TensionScratch tension_scratch;

// Grows the scratch to nc components (nothing happens when it is large enough).
void reserve_tension_scratch(int nc);

// ---- collocation grid (shared by the collocation routines) ----
struct CollocationGrid {
  int32_t n_interior = 0;  // N, the degree of the Jacobi polynomial
  int32_t end_x0 = 0;      // 0: x = 0 is not a node; 1 or -1: it is (the last node)
  int32_t end_x1 = 0;      // 1: x = 1 is a node (after the interior ones)
  double alpha = 0;        // exponent of (1 - x) in the weight function
  double beta = 0;         // exponent of x
  int32_t n_nodes = 0;     // ND = N + |end_x0| + end_x1
  // Nodes, and 3.6^(ND-1) times the first three derivatives of the node
  // polynomial at each node (ND used entries; the vectors only grow).
  std::vector<double> nodes, d1, d2, d3;
};
inline CollocationGrid collocation_grid;

// ---- fixed work storage of the collocation tension ----
// Sized once for kCollocMaxNodes nodes and kCollocMaxValues nodal values
// (collocation.hpp) at the first call; 0-based, column-major matrices with
// the leading dimensions kCollocMaxNodes (node matrices) and
// kCollocMaxValues (Hessian or Jacobian and its factors).
struct CollocationStorage {
  bool sized = false;
  std::vector<double> nodes, weights, row_a, row_b, interp;  // per node
  std::vector<double> A, WB, Q;  // first-derivative matrix, W_i B(i, j), sum_m W_m A(m, p) A(m, q)
  std::vector<double> values, saved;  // nodal values (component blocks in node order), saved unknowns
  std::vector<double> H, factor;      // Hessian or Jacobian, its factors
  std::vector<int> ipvt;
  std::vector<double> g, r, s, p, q, step, drho, weighted;  // per value
  std::vector<double> domega, gsq;                          // per node
  // Per component: bulk phases, feed, influence parameters, node state.
  int capacity = 0;
  std::vector<double> z, rho_first, rho_second, mu_first, K1, K2, rho, mu, dmu, dpdrho, lnphi, lnk, flash_x, y;
  std::vector<int> active;
  std::vector<int> trace;  // 1 for a component present in one bulk phase only
  // The caller-side buffers of CAPILLARY_BETA.
  std::vector<double> history, zcoord, profile, integrand, gradients, c_pure;
};
inline CollocationStorage colloc_storage;

// Sizes the fixed storage (once) and the per-component vectors for nc.
void reserve_colloc_storage(int nc);

// Releases the path-method work storage (nothing calls it in normal use: the
// storage keeps the last calculation until the next one re-creates it).
void dgt_release();

// Every variable above back to its state at load (storage released).
void reset_tension_state();

}  // namespace valdrin::tension
