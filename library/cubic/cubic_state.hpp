// Process-wide state of the cubic and CPA family: the constants of the cubic
// form, the per-species and pair arrays built at set-up, the association site
// tables, the saved site fractions of the last root, the failure flag of the
// fugacity evaluator and the work storage of the evaluators.
//
// Everything here is sized at set-up (std::vector, grown and never shrunk in
// capacity) and read by the stage routines; nothing is allocated per call.
#pragma once

#include <cstdint>
#include <vector>

namespace valdrin::cubic {

// ---------------------------------------------------------------------------
// Species count and eCPA input switch
// ---------------------------------------------------------------------------

// 1: the user-level component table describes every user component;
// 0: neutral species are user components by themselves and the table lists only salts.
// Set by model selection through the parameter codes; a release of the
// package keeps it (reset_cubic_state restores 0).
inline int32_t salt_input_flag = 0;

inline void ecpa_set_salt_input(int flag) { salt_input_flag = flag; }

// Species count of the cubic, association, ion and eCPA permittivity modules,
// copied from the component store at set-up. Every array below is sized by it.
inline int32_t cpa_n_components = 0;

// ---------------------------------------------------------------------------
// Cubic term: constants, per-species arrays, pair lists
// ---------------------------------------------------------------------------

// Constants of the two-constant cubic form (SRK or PR).
struct CubicConstants {
  double delta1 = 0;
  double delta2 = 0;
  double omega_a = 0;
  double omega_b = 0;
  double m0 = 0, m1 = 0, m2 = 0;  // m(omega) = m0 + m1 omega + m2 omega^2
  double omega_ratio = 0;         // omega_a / omega_b
  double lambda = 0;              // ln((1 + delta1)/(1 + delta2)) / (delta1 - delta2)
  double hv_scale = 0;            // 1 / (lambda (delta1 - delta2))
  double q_loop = 0;              // reduced attraction at which a van der Waals loop appears
  double s_loop = 0;              // reduced density around which the loop's unstable branch opens
};
inline CubicConstants cubic_constants{};

// Per-species arrays (element i-1 is species i).
inline int32_t cubic_capacity = 0;
inline std::vector<double> cubic_tc;        // K
inline std::vector<double> cubic_pc;        // Pa
inline std::vector<double> cubic_omega;     // acentric factor
inline std::vector<double> cubic_peneloux;  // volume shift c_i, m3/mol
inline std::vector<double> cubic_b;         // co-volume used by the cubic term, m3/mol
inline std::vector<double> cubic_inv_b;     // 1/b_i, mol/m3
inline std::vector<double> cubic_b_mix;     // co-volume weight of the HV/NRTL part, m3/mol
inline std::vector<double> cubic_sqrt_a;    // sqrt(lambda Gamma_i b_i)
// sqrt(alpha) coefficients: Soave form (s0, s1) at element 2(i-1)..; Mathias-Copeman
// form (p0, p1, p2, p3) at element 4(i-1)..
inline std::vector<double> sqrt_alpha_soave;
inline std::vector<double> sqrt_alpha_mc;
// 1 when some HV/NRTL pair writes a weight of column i (the mixing sum then
// treats that column in full; untouched columns share one weight vector).
inline std::vector<int32_t> hv_column_touched;

struct KijPair {
  int32_t i = 0, j = 0;
  double kija = 0, kijb = 0, kijc = 0, kijd = 0;  // kij(T) = a + b T + c/T + d ln T
};
struct HvPair {
  int32_t i = 0, j = 0;
  double u0ij = 0, utij = 0, uttij = 0, alphaij = 0;
  double u0ji = 0, utji = 0, uttji = 0, alphaji = 0;
};
inline int32_t n_kij_pairs = 0;
inline int32_t kij_pairs_capacity = 0;
inline std::vector<KijPair> kij_pairs;
inline int32_t n_hv_pairs = 0;
inline int32_t hv_pairs_capacity = 0;
inline std::vector<HvPair> hv_pairs;

// ---------------------------------------------------------------------------
// Association sites (shared by CPA, SRK, PR and eCPA)
// ---------------------------------------------------------------------------

inline int32_t cpa_site_count = 0;
inline int32_t assoc_site_capacity = 0;
// Per site (1-based site k is element k-1).
inline std::vector<int32_t> site_component;  // owning species
inline std::vector<int32_t> site_sign;       // 0 glue, +1 positive, -1 negative
inline std::vector<double> site_multiplicity;
// Sites of species k are first_site[k-1] .. first_site[k]-1 (1-based; the
// sites of a species are consecutive). nc + 1 entries.
inline std::vector<int32_t> first_site;
// Site x site, column-major with leading dimension cpa_site_count.
inline std::vector<double> site_bond_volume;  // beta_AB b_AB, m3/mol
inline std::vector<double> site_energy;       // eps_AB/R, K
inline std::vector<double> site_energy_b;     // eps_AB(T) = eps_AB + b_AB T + c_AB/T: b_AB
inline std::vector<double> site_energy_c;     // c_AB, K^2
// 1 when some pair has temperature terms in its bond energy.
inline int32_t assoc_energy_tdep = 0;

// Site fractions X of the last root of cubic_fugacity or ecpa_fugacity(_core)
// (job types 5 and more) or of the last full-order cubic_helmholtz or
// ecpa_helmholtz(_core) call, with their derivatives at that state: d/dV
// (1/m3), d/dT (1/K) and d/dn (site x species, 1/mol). Under eCPA the sites
// and species are those of the species level.
inline std::vector<double> site_fractions_last;
inline std::vector<double> site_fractions_last_dv;
inline std::vector<double> site_fractions_last_dt;
inline std::vector<double> site_fractions_last_dn;

// ---------------------------------------------------------------------------
// eCPA: user-level mapping (the ion data and the evaluators' work storage
// follow the shared work storage below)
// ---------------------------------------------------------------------------

// Number of user-level components and the matrix M (ecpa_n_user rows x
// cpa_n_components columns, column-major): M(u, s) moles of species s in one
// mole of user component u, so that n_s = sum_u M(u, s) n_u.
inline int32_t ecpa_n_user = 0;
inline std::vector<double> ecpa_stoichiometry;
// Charged species of the last eCPA set-up (0: the electrostatic term and the
// permittivity derivatives are skipped, only the permittivity itself is
// reported).
inline int32_t ecpa_charged_species = 0;

// ---------------------------------------------------------------------------
// Outcome of the last fugacity evaluation
// ---------------------------------------------------------------------------

// Set when the last cubic_fugacity call found no volume root (its outputs are
// then NaN, not results); cleared by every successful call.
inline int32_t cubic_fugacity_failed = 0;

// Volume roots of SRK/PR/CPA without association sites: by default taken
// from the roots of the cubic polynomial wherever that gives the root the
// iterative search would choose (cubic_roots.hpp); true runs the search for
// every root (the reference the polynomial route is checked against).
inline bool cubic_root_search_only = false;

// ---------------------------------------------------------------------------
// Work storage of the evaluators, sized at set-up for cpa_n_components species
// and cpa_site_count sites (matrices column-major with the exact extents).
// ---------------------------------------------------------------------------

struct CubicWork {
  int32_t nc = 0;
  int32_t ns = 0;
  // Amounts in use and their reciprocals.
  std::vector<double> n, inv_n;
  // Temperature stage: G, tau, dtau/dT, d2tau/dT2, NRTL alpha (nc x nc).
  std::vector<double> G, tau, dtau, d2tau, alpha;
  // Mixing sum derivatives.
  std::vector<double> Q_n, Q_nn;
  // Scratch vectors of the mixing and temperature stages (nc each).
  std::vector<double> mix_w, mix_v, mix_a, mix_b, mix_c;
  // Cubic term: F_n, F_nV, F_nn, F_Tn.
  std::vector<double> fc_n, fc_nv, fc_nn, fc_tn;
  // Association term: F_n, F_nV, F_nn, F_Tn.
  std::vector<double> fa_n, fa_nv, fa_nn, fa_tn;
  // Radial distribution ratios per species: q_n/q, q_Vn/q, q_nn/q.
  std::vector<double> q_n, q_vn, q_nn;
  // Site quantities.
  std::vector<double> n_site, X, Xinv, X_kept, dXdV, h, Q_XT, dXdT, site_r, site_s;
  // Per-species scratch of the association stages.
  std::vector<double> sp_a;
  std::vector<double> D, dDdT, H;  // ns x ns
  std::vector<double> Q_Xn, dXdn;  // ns x nc
  // Fugacity evaluator: dP/dn, partial molar volumes, ln phi before output.
  std::vector<double> dpdn, vbar, lnphi;
};
inline CubicWork cubic_work;

// ---- eCPA ion data per species, rebuilt at every eCPA set-up ----
struct IonData {
  std::vector<double> charge_sq;                  // z^2
  std::vector<double> diameter;                   // sigma, m
  std::vector<double> charge_sq_per_diameter;     // h = z^2/sigma, 1/m
  std::vector<double> charge_sq_per_born_radius;  // g = z^2/r, 1/m
};
inline IonData ion_data;
// Factor on the permittivity-independent part of the Born term (1 at load;
// the Born-radius fit sets it to 0).
inline double born_scale = 1.0;

// Work storage of the eCPA evaluators, sized by the eCPA set-up for
// cpa_n_components species (nc), cpa_site_count sites (ns) and ecpa_n_user
// user components (nu); the cubic and association parts of a state live in
// cubic_work. Matrices are column-major with the exact extents.
struct EcpaWork {
  int32_t nc = 0, ns = 0, nu = 0;
  // Second derivatives of the site fractions: weights w_A = 2 p n_A/X_A^3,
  // d2X/dV2, d2X/dT2, d2X/dT dV (ns); d2X/dV dn, d2X/dT dn (ns x nc);
  // d2X/dn dn (ns x nc x nc); the second T derivative of the strength (ns x
  // ns); products of the strength with the first derivatives (D dX/dV, D dX/dT:
  // ns; D dX/dn: ns x nc); one right-hand side (ns).
  std::vector<double> site_w, d2XdV2, d2XdT2, d2XdTdV, DXv, DXt, rhs;
  std::vector<double> D_TT;
  std::vector<double> d2XdVdn, d2XdTdn, DXn;
  std::vector<double> d2Xdndn;
  // Electrostatic term: the per-species work values of the Debye-Hueckel
  // stage; derivatives at fixed permittivity (fe_n, fe_nv, fe_neps, fe_tn, nc;
  // fe_nn, nc x nc); totals through the permittivity (fe_dn, fe_dvn, fe_dtn;
  // fe_dnn).
  std::vector<double> ion_q, ion_w, ion_B, ion_C;
  std::vector<double> fe_n, fe_nv, fe_neps, fe_tn, fe_nn;
  std::vector<double> fe_dn, fe_dvn, fe_dtn, fe_dnn;
  // Permittivity derivatives: static (eps_*) and high-frequency (einf_*).
  std::vector<double> eps_n, eps_vn, eps_tn, eps_nn, eps_n2;
  std::vector<double> einf_n, einf_vn, einf_nn, einf_n2;
  // Species-level results behind the user-level evaluators (nc; sp_mat nc x nc).
  std::vector<double> sp_n, sp_lnphi, sp_td, sp_pd, sp_fn, sp_fvn, sp_ftn, sp_mat;
  // User-level scratch (nu) and a species x user product (nc x nu).
  std::vector<double> u_n, u_a, map_su;
  // Electrolyte routines: species amounts, reference and solution ln phi and
  // P dlnphi/dP, their composition matrix, and four term vectors per state.
  std::vector<double> el_n, el_lnphi_ref, el_lnphi, el_pd, el_td, el_mat;
  std::vector<double> el_terms_ref, el_terms_mix;  // nc x 4
  // Values of the last root of the species-level fugacity evaluator: the
  // compressibility factor before the volume shift and dF_el/d eps.
  double root_Z_raw = 0, root_F_eps = 0;
};
inline EcpaWork ecpa_work;

// Every variable above back to its value at load: the storage of the SRK,
// PR, CPA and eCPA set-ups released (cubic_cleanup, ecpa_cleanup), the
// counts zero, born_scale 1 and salt_input_flag 0 (which a release keeps).
void reset_cubic_state();

}  // namespace valdrin::cubic
