/*
 * Turns the solved site fractions X into association energy derivatives without differentiating
 * the solver iteration: the mass-action balance makes F stationary in X, so first derivatives need
 * just the explicit dependence on the RDF factor h and the pair couplings. The density stage must
 * have left X, dX/dV', the RDF terms and the status in the shared saft_ state. The full form has
 * dX/dn and dX/dbeta brought up to date before its sums, composition block and beta block read
 * them. FT, FTT, FVT and FTN are derivatives in beta, not in T.
 */
#include "association_term.hpp"

#include <cmath>

#include "site_fraction_derivatives.hpp"
#include "site_fractions.hpp"

namespace valdrin::saft {

namespace {

struct AmountSums {
  double S0 = 0, S_v = 0, S_b = 0;
};

// S_b stays 0 unless with_b is set, because dX/dbeta is current only after the derivative call. A
// group with n_A = 2 and X_A = 0.25 adds 1.5 to S0. The amounts do not change with volume, so
// dS0/dV' = -S_v, which sets the signs used below.
AmountSums amount_sums(bool with_b) {
  AmountSums s;
  for (int a = 0; a < saft_site_count; ++a) {
    const double na = saft_site_amounts[a];
    s.S0 += na * (1.0 - saft_site_fractions[a]);
    s.S_v += na * saft_site_fractions_dv[a];
    if (with_b) s.S_b += na * saft_site_fractions_db[a];
  }
  return s;
}

void volume_part(const AmountSums& s, double& FV, double& FVV) {
  const AssocRdf& r = saft_assoc_rdf;
  // With q = 1/h, lv and lvv are the first and second V' derivatives of ln h, and FVV is the
  // product rule applied to FV = -S0 lv / 2.
  const double lv = r.q * r.h_v;
  const double lvv = r.q * r.h_vv - lv * lv;
  FV = -0.5 * s.S0 * lv;
  FVV = 0.5 * s.S_v * lv - 0.5 * s.S0 * lvv;
}

void composition_block(DerivativeOrders o, int nc, const AmountSums& s, numerics::Vec FN, numerics::Vec FTN,
                       numerics::Vec FVN, numerics::Mat FNN) {
  const AssocRdf& r = saft_assoc_rdf;
  const bool temp = o.temperature_order >= 1;
  const double* X = saft_site_fractions.data();
  const double* y = saft_site_fraction_reciprocals.data();
  for (int i = 1; i <= nc; ++i) {
    const double hi = saft_assoc_rdf_dn[i - 1];
    double sl = 0, sv = 0, sb = 0;
    for (int a = saft_component_first_site[i - 1]; a < saft_component_first_site[i]; ++a) {
      const double m = saft_site_multiplicity[a];
      sl += m * std::log(X[a]);
      sv += m * y[a] * saft_site_fractions_dv[a];
      if (temp) sb += m * y[a] * saft_site_fractions_db[a];
    }
    // The species' own groups give m ln X, the RDF gives -S0/2 times d ln h/dn_i. FVN and FTN
    // differentiate this line in V' and beta, with y = 1/X from the logarithm.
    FN(i) = sl - 0.5 * r.q * hi * s.S0;
    FVN(i) = sv + 0.5 * r.q * hi * s.S_v - 0.5 * s.S0 * (r.q * saft_assoc_rdf_dndv[i - 1] - r.q2 * r.h_v * hi);
    if (temp)
      FTN(i) = sb + 0.5 * r.q * hi * s.S_b - 0.5 * s.S0 * (r.q * saft_assoc_rdf_dndb[i - 1] - r.q2 * r.h_b * hi);
  }
  if (o.composition_order < 2) return;
  for (int j = 1; j <= nc; ++j)
    for (int i = 1; i <= nc; ++i) FNN(i, j) = 0.0;
  double* D = saft_assoc_work.data();
  const int G = saft_site_count;
  for (int j = 1; j <= nc; ++j) {
    // D_j is dS0/dn_j: species j adds its own 1 - X, and its amount also shifts X of the other
    // groups through dX/dn_j.
    double dj = 0;
    for (int a = saft_component_first_site[j - 1]; a < saft_component_first_site[j]; ++a)
      dj += saft_site_multiplicity[a] * (1.0 - X[a]);
    const double* u = saft_site_fractions_dn.data() + site_species_index(1, j);
    for (int a = 0; a < G; ++a) dj -= saft_site_amounts[a] * u[a];
    D[j - 1] = dj;
  }
  const int ld = saft_assoc_species_capacity;
  for (int i = 1; i <= nc; ++i) {
    const double hi = saft_assoc_rdf_dn[i - 1];
    for (int j = i; j <= nc; ++j) {
      const double* u = saft_site_fractions_dn.data() + site_species_index(1, j);
      double su = 0;
      for (int a = saft_component_first_site[i - 1]; a < saft_component_first_site[i]; ++a)
        su += saft_site_multiplicity[a] * y[a] * u[a];
      const double hj = saft_assoc_rdf_dn[j - 1];
      FNN(i, j) = su - 0.5 * r.q * hi * D[j - 1] -
                  0.5 * s.S0 * (r.q * saft_assoc_rdf_dndn[species_pair_index(i, j, ld)] - r.q2 * hi * hj);
    }
  }
}

}  // namespace

void saft_assoc_pressure(double /*Vs*/, double& FV, double& FVV) {
  if (saft_assoc_status < 0 || saft_site_count < 1) {
    FV = 0.0;
    FVV = 0.0;
    return;
  }
  volume_part(amount_sums(false), FV, FVV);
}

void saft_assoc_temperature_part(double& FT, double& FTT, double& FVT) {
  const AssocRdf& r = saft_assoc_rdf;
  const int G = saft_site_count;
  const double* X = saft_site_fractions.data();
  const double* t = saft_site_fractions_db.data();
  // With W the pair coupling and t = dX/dbeta, P = X W X and Q = t W X; b and bb mark beta
  // derivatives of W. W is symmetric, so dP/dbeta = Pb + 2 Q, which is where the doubled Q terms
  // of FTT come from.
  double P = 0, Pb = 0, Pbb = 0, Q = 0, Qb = 0, Sb = 0;
  for (int a = 1; a <= G; ++a) {
    const double* w = saft_site_pair_coupling.data() + site_pair_index(1, a);
    const double* wb = saft_site_pair_coupling_db.data() + site_pair_index(1, a);
    const double* wbb = saft_site_pair_coupling_dbb.data() + site_pair_index(1, a);
    double sw = 0, swb = 0, swbb = 0;
    for (int b = 0; b < G; ++b) {
      sw += w[b] * X[b];
      swb += wb[b] * X[b];
      swbb += wbb[b] * X[b];
    }
    const double xa = X[a - 1], ta = t[a - 1];
    P += xa * sw;
    Pb += xa * swb;
    Pbb += xa * swbb;
    Q += ta * sw;
    Qb += ta * swb;
    Sb += saft_site_amounts[a - 1] * ta;
  }
  FT = -0.5 * (r.h_b * P + r.h * Pb);
  FTT = -0.5 * (r.h_bb * P + 2.0 * r.h_b * (Pb + Q) + r.h * (Pbb + 2.0 * Qb));
  // The balance gives h P = S0, so P stands for q S0 here.
  FVT = -0.5 * P * (r.h_bv - r.q * r.h_b * r.h_v) + 0.5 * r.q * r.h_v * Sb;
}

void saft_assoc_composition_part(DerivativeOrders o, int nc, numerics::Vec FN, numerics::Vec FTN, numerics::Vec FVN,
                                 numerics::Mat FNN) {
  composition_block(o, nc, amount_sums(o.temperature_order >= 1), FN, FTN, FVN, FNN);
}

void saft_assoc_full(DerivativeOrders o, int nc, const double* /*n*/, double /*T*/, double /*Vs*/, double& F,
                     double& FV, double& FVV, double& FT, double& FVT, double& FTT, numerics::Vec FN,
                     numerics::Mat FNN, numerics::Vec FVN, numerics::Vec FTN) {
  if (saft_assoc_status < 0 || saft_site_count < 1) {
    F = FV = FVV = FT = FVT = FTT = 0.0;
    for (int i = 1; i <= nc; ++i) {
      FN(i) = FVN(i) = FTN(i) = 0.0;
      for (int j = 1; j <= nc; ++j) FNN(j, i) = 0.0;
    }
    return;
  }
  const bool temp = o.temperature_order >= 1;
  // This must precede the sums: amount_sums reads dX/dbeta and the composition block reads dX/dn.
  if (temp)
    saft_site_fraction_derivatives(2, nc);
  else if (o.composition_order >= 2)
    saft_site_fraction_derivatives(1, nc);

  saft_assoc_helmholtz(F);
  const AmountSums s = amount_sums(temp);
  volume_part(s, FV, FVV);
  composition_block(o, nc, s, FN, FTN, FVN, FNN);
  if (temp) saft_assoc_temperature_part(FT, FTT, FVT);
}

}  // namespace valdrin::saft
