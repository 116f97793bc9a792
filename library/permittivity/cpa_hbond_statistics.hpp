// Hydrogen-bond statistics of one species k of an eCPA mixture, from the CPA
// association solution, with the derivatives that each permittivity stage needs.
//
// For a site A of species k and a site B of species l that bond (site amounts
// n_site(A), n_site(B) > 0 and D(A, B) > 0), the bonded fraction of the pair is
//   x = h D(A, B) X(A) X(B) / (n_site(A) c),  c = cpa_dielectric_pair_count(k, l),
// the fraction of the sites A bonded to sites B, shared among the c bonding
// site pairs of the two species. From it:
//   p(k, l) = sum of x over the site pairs of k and l;
//   P(k)    = sum of p(k, l) over the partners l whose pair type is neither
//             NOSHELL nor CANCEL (the weight of the outer shells);
//   Nc(k)   = 1 - sum of p(k, l) over the partners of type CANCEL (the part of
//             the dipole that bonding does not cancel).
// x is proportional to n_l at fixed h and X (D(A, B)/n_site(A) is), which the
// composition derivatives include.
//
// Argument layouts (column-major, 1-based in the descriptions, ns and nc the
// site and species counts of sites, cpa_sites.hpp):
//   n_site (ns), n (nc), D and D_T (ns x ns), X and its V/T derivatives (ns),
//   Xn, Xvn, X_Tn (ns x nc, site fastest), Xnn (ns x nc x nc, (A, i, j)),
//   hn, hvn (nc), hnn (nc x nc): (dh/dn_i)/h, (d2h/dV dn_i)/h, (d2h/dn_i dn_j)/h;
//   h1 = (dh/dV)/h, h2 = (d2h/dV2)/h.
// Outputs: p-vectors (nc, element l), p_n-type matrices (nc x nc, (l, j)),
// p_nn (nc x nc x nc, (l, i, j)); P_n, Nc_n-type vectors (nc), P_nn, Nc_nn (nc x nc).
// Every output is overwritten; without bonding sites p = P = 0 and Nc = 1 with
// zero derivatives.
#pragma once

#include "cpa_sites.hpp"

namespace valdrin::permittivity {

// First and second volume derivatives at fixed T and n.
void cpa_hbond_statistics_dv(const CpaSites& sites, int k, const double* n_site, const double* D, double h, double h1,
                             double h2, const double* X, const double* Xv, const double* Xvv, double* p, double* p_v,
                             double* p_vv, double& P, double& P_v, double& P_vv, double& Nc, double& Nc_v,
                             double& Nc_vv);

// First composition derivatives at fixed T and V.
void cpa_hbond_statistics_dn(const CpaSites& sites, int k, const double* n_site, const double* n, const double* D,
                             double h, const double* hn, const double* X, const double* Xn, double* p, double* p_n,
                             double& P, double* P_n, double& Nc, double* Nc_n);

// First and second composition derivatives and the mixed volume-composition
// derivatives, at fixed T.
void cpa_hbond_statistics_dndn(const CpaSites& sites, int k, const double* n_site, const double* n, const double* D,
                               double h, double h1, const double* hn, const double* hvn, const double* hnn,
                               const double* X, const double* Xv, const double* Xn, const double* Xvn,
                               const double* Xnn, double* p, double* p_v, double* p_n, double* p_vn, double* p_nn,
                               double& P, double& P_v, double* P_n, double* P_vn, double* P_nn, double& Nc,
                               double& Nc_v, double* Nc_n, double* Nc_vn, double* Nc_nn);

// Temperature derivatives: first in V, T and n, mixed T-V and T-n, second in T.
// tau = 1/T; D_T = dD/dT at fixed V and n. The second T derivative of D is
// formed from the site energies: D_TT = -D_T (2 tau + E tau^2), E = site_energy(A, B).
void cpa_hbond_statistics_dt(const CpaSites& sites, int k, const double* n_site, const double* n, double tau,
                             const double* D, const double* D_T, double h, double h1, const double* hn, const double* X,
                             const double* Xv, const double* Xn, const double* X_T, const double* X_TV,
                             const double* X_Tn, const double* X_TT, double* p, double* p_v, double* p_t, double* p_n,
                             double* p_tv, double* p_tn, double* p_tt, double& P, double& P_v, double& P_t, double* P_n,
                             double& P_tv, double* P_tn, double& P_tt, double& Nc, double& Nc_v, double& Nc_t,
                             double* Nc_n, double& Nc_tv, double* Nc_tn, double& Nc_tt);

}  // namespace valdrin::permittivity
