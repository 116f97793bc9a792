/*
 * Computes the hard-chain part of the residual Helmholtz energy, hard spheres less a chain term
 * weighted by (m_i - 1), with its derivatives in V', amounts and temperature. hard_chain_variant
 * picks one of three routes: both parts as functions of eta alone, BMCSL spheres with the
 * simplified contact value, or BMCSL spheres with a contact value per species. The small helpers
 * return closed-form pieces, which the pressure, value and full forms combine by the chain rule
 * through eta or through zeta_0..3. All of them read shared state (saft_density_terms, saft_zeta,
 * the segment tables), which must already match the n, T and Vs passed in. The full form also
 * overwrites hard_chain_work.
 */
#include "hard_chain.hpp"

#include <cmath>

namespace valdrin::saft {

namespace {

// ln g_s and its first two eta derivatives, g_s = (1 - eta/2)/(1 - eta)^3.
struct SimplifiedContact {
  double lng, d1, d2;
};

// The two eta derivatives alone.
struct ContactSlopes {
  double d1, d2;
};

// Differentiates ln(1 - eta/2) - 3 ln(1 - eta), which needs f[k] = 1/(1 - eta)^k and h[k] = 1/(2 -
// eta)^k. At eta = 0.5 the first slope is 3*2 - 1/1.5 = 5.33. No logarithm is taken, so the
// pressure form can call it cheaply.
ContactSlopes simplified_contact_slopes() {
  const DensityTerms& d = saft_density_terms;
  return {3.0 * d.f[1] - d.h[1], 3.0 * d.f[2] - d.h[2]};
}

SimplifiedContact simplified_contact() {
  const DensityTerms& d = saft_density_terms;
  const ContactSlopes s = simplified_contact_slopes();
  // (2 - eta)/2 times f[3] is g_s itself; at eta = 0.5 it is 0.75 * 8 = 6, so lng = 1.79. It needs
  // eta < 1.
  return {std::log((2.0 - d.eta) * 0.5 * d.f[3]), s.d1, s.d2};
}

// Carnahan-Starling per segment and its eta derivatives.
struct CarnahanStarling {
  double a, d1, d2;
};

// Uses a = (4 eta - 3 eta^2)/(1 - eta)^2 rewritten as f2 + 2 f1 - 3, so that differentiating just
// raises powers of f. At eta = 0.5: a = 4 + 4 - 3 = 5, d1 = 2*(4 + 8) = 24, d2 = 32 + 96 = 128.
CarnahanStarling carnahan_starling() {
  const DensityTerms& d = saft_density_terms;
  return {d.f[2] + 2.0 * d.f[1] - 3.0, 2.0 * (d.f[2] + d.f[3]), 4.0 * d.f[3] + 6.0 * d.f[4]};
}

// BMCSL hard spheres of the whole amount with zeta_0..3 and V' independent.
struct Bmcsl {
  double A = 0, A_v = 0, A_vv = 0;
  double G[4]{};     // dA/dzeta_k
  // A is linear in zeta_0 and zeta_1 and has no product of zeta_0 with zeta_1 or zeta_2, so
  // H[0][0], H[0][1], H[0][2] and H[1][1] keep their initial zero.
  double H[4][4]{};  // d2A/dzeta_k dzeta_l
  double W[4]{};     // d2A/dzeta_k dV'
};

// The V' derivatives of the BMCSL hard spheres (and of the zeta_2^3 factor's
// companion phi), which need no logarithm: the pressure equation reads only these.
struct BmcslVolume {
  // phi is the factor L/zeta_3^2 + 1/(zeta_3 V' (1 - eta)^2) that multiplies zeta_2^3, with L =
  // ln(1 - eta). phi_v is returned because bmcsl needs it again for W[2].
  double phi_v, A_v, A_vv;
};

// The powers of 1/eta enter only with as many powers of 1/V' or more, so
// each pair is taken as a power of c = 1/(eta V') = 1/zeta_3: 1/eta^k
// alone overflows in a gas below about 1e-77 in eta (1e-90 bar), where the
// product is 1/zeta_3^k.
BmcslVolume bmcsl_volume() {
  const DensityTerms& d = saft_density_terms;
  const double z0 = saft_zeta[0], z1 = saft_zeta[1], z2 = saft_zeta[2];
  const double a = d.inv_volume[1], a2 = d.inv_volume[2], a3 = d.inv_volume[3];
  const double f = d.f[1], f2 = d.f[2], f3 = d.f[3], f4 = d.f[4];
  // With zeta_3 = 2 and V' = 4, eta is 0.5 and c = 2 * 0.25 = 0.5 = 1/zeta_3.
  const double c = d.inv_eta[1] * a, c2 = c * c;
  const double z2cu = z2 * z2 * z2;
  // Differentiated at fixed zeta_3, where d eta/dV' = -eta/V'. The factor eta is then removed with
  // eta f = f - 1 and eta f3 = f3 - f2, which is why plain differences of f powers remain here and
  // in A_v.
  const double phi_v = (f + f2 - 2.0 * f3) * c * a2;
  const double phi_vv = (1.0 - f2) * c2 * a2 + (6.0 * f4 - 4.0 * f3) * c * a3;
  return {phi_v, z2cu * phi_v - 3.0 * z1 * z2 * f2 * a2 - z0 * (f - 1.0) * a,
          z2cu * phi_vv + 6.0 * z1 * z2 * f3 * a3 + z0 * (f2 - 1.0) * a2};
}

// Evaluates A, its gradient G in the zetas and the mixed terms W; H is filled only if second is
// true and is otherwise all zero. Callers turn these into derivatives in n and temperature by the
// chain rule, since the zetas carry the whole dependence on both.
Bmcsl bmcsl(double Vs, bool second) {
  const DensityTerms& d = saft_density_terms;
  const double z0 = saft_zeta[0], z1 = saft_zeta[1], z2 = saft_zeta[2];
  const double a = d.inv_volume[1], a2 = d.inv_volume[2], a3 = d.inv_volume[3];
  const double f = d.f[1], f2 = d.f[2], f3 = d.f[3], f4 = d.f[4];
  // 1/eta^k with 1/V'^k as c^k (bmcsl_volume).
  const double c = d.inv_eta[1] * a, c2 = c * c, c3 = c2 * c;
  // log1p keeps the dilute limit: for eta = 1e-17, 1 - eta rounds to 1 and a plain logarithm would
  // give 0 instead of -1e-17.
  const double L = std::log1p(-d.eta);
  const double z2sq = z2 * z2, z2cu = z2sq * z2;

  const BmcslVolume vol = bmcsl_volume();
  const double phi = L * c2 + f2 * c * a;
  const double phi_v = vol.phi_v;
  const double phi_3 = 2.0 * f3 * c * a2 - 2.0 * L * c3 - (f + f2) * c2 * a;
  const double phi_3v = (2.0 * f3 - 6.0 * f4) * c * a3 + (2.0 * f3 - 2.0 * f) * c2 * a2;

  Bmcsl b;
  b.A = z2cu * phi + 3.0 * (z2 * a) * (z1 * f * a) * Vs - z0 * L;
  // Taken from bmcsl_volume so that the full form and the pressure form share one set of
  // expressions for the V' derivatives.
  b.A_v = vol.A_v;
  b.A_vv = vol.A_vv;
  b.G[0] = -L;
  b.G[1] = 3.0 * f * z2 * a;
  b.G[2] = 3.0 * z1 * f * a + 3.0 * z2sq * phi;
  b.G[3] = z2cu * phi_3 + 3.0 * z1 * z2 * f2 * a2 + z0 * f * a;
  b.W[0] = -(f - 1.0) * a;
  b.W[1] = -3.0 * f2 * z2 * a2;
  b.W[2] = 3.0 * z2sq * phi_v - 3.0 * z1 * f2 * a2;
  b.W[3] = z2cu * phi_3v - 6.0 * z1 * z2 * f3 * a3 - z0 * f2 * a2;
  if (second) {
    const double phi_33 =
        6.0 * L * c2 * c2 + 6.0 * f4 * c * a3 - (f2 + 4.0 * f3) * c2 * a2 + (4.0 * f + 2.0 * f2) * c3 * a;
    double(&H)[4][4] = b.H;
    H[0][3] = H[3][0] = f * a;
    H[1][2] = H[2][1] = 3.0 * f * a;
    H[1][3] = H[3][1] = 3.0 * f2 * z2 * a2;
    H[2][2] = 6.0 * z2 * phi;
    H[2][3] = H[3][2] = 3.0 * z2sq * phi_3 + 3.0 * z1 * f2 * a2;
    H[3][3] = z2cu * phi_33 + 6.0 * z1 * z2 * f3 * a3 + z0 * f2 * a2;
  }
  return b;
}

// The BMCSL hard-sphere part of the full form (hard-chain variants 1 and 2).
void bmcsl_full(DerivativeOrders o, int nc, double Vs, double& F, double& FV, double& FVV, double& FT,
                double& FVT, double& FTT, numerics::Vec FN, numerics::Mat FNN, numerics::Vec FVN,
                numerics::Vec FTN) {
  // FT, FVT and FTT are written whatever the order, but the Hessian part of FTT is added, and the
  // chain part later subtracted, only for temperature_order >= 1. Below that order the three do
  // not hold the term's temperature derivatives.
  const bool temp = o.temperature_order >= 1;
  const Bmcsl b = bmcsl(Vs, true);
  F = b.A;
  FV = b.A_v;
  FVV = b.A_vv;
  double Zk[4] = {0, 0, 0, 0};
  FT = FVT = FTT = 0.0;
  // Starts at k = 1 because zeta_0 holds m_i d_i^0 and does not change with temperature.
  for (int k = 1; k <= 3; ++k) {
    FT += b.G[k] * saft_zeta_db[k];
    FVT += b.W[k] * saft_zeta_db[k];
  }
  if (temp) {
    // Zk = H times the temperature slopes of the zetas. It is formed once and serves both the
    // quadratic part of FTT and the mixed part of FTN.
    for (int k = 0; k < 4; ++k)
      for (int l = 1; l < 4; ++l) Zk[k] += b.H[k][l] * saft_zeta_db[l];
    for (int k = 1; k <= 3; ++k) FTT += b.G[k] * saft_zeta_dbb[k];
    // Running from k = 0 relies on saft_zeta_db[0] being zero.
    for (int k = 0; k < 4; ++k) FTT += saft_zeta_db[k] * Zk[k];
  }
  for (int i = 1; i <= nc; ++i) {
    const MdPowers& mu = segment_md_powers[i - 1];
    double fn = 0, fvn = 0;
    for (int k = 0; k < 4; ++k) {
      fn += b.G[k] * mu[k];
      fvn += b.W[k] * mu[k];
    }
    FN(i) = fn;
    FVN(i) = fvn;
    if (temp) {
      const MdPowers& mub = segment_md_powers_db[i - 1];
      double ftn = 0;
      // Slot 0 of segment_md_powers_db must stay out of this sum: it holds the slope of the
      // diameter itself (read as such in hard_chain_full), not that of m_i d_i^0, which is zero.
      for (int k = 1; k <= 3; ++k) ftn += b.G[k] * mub[k];
      for (int k = 0; k < 4; ++k) ftn += mu[k] * Zk[k];
      FTN(i) = ftn;
    }
  }
  if (o.composition_order >= 2) {
    for (int i = 1; i <= nc; ++i) {
      const MdPowers& mi = segment_md_powers[i - 1];
      double Hm[4];
      // FNN(j, i) = mu_j . H . mu_i. The product H mu_i is formed once per column, and as H is
      // symmetric the upper triangle j <= i carries all the information.
      for (int k = 0; k < 4; ++k) Hm[k] = b.H[k][0] * mi[0] + b.H[k][1] * mi[1] + b.H[k][2] * mi[2] + b.H[k][3] * mi[3];
      for (int j = 1; j <= i; ++j) {
        const MdPowers& mj = segment_md_powers[j - 1];
        FNN(j, i) = mj[0] * Hm[0] + mj[1] * Hm[1] + mj[2] * Hm[2] + mj[3] * Hm[3];
      }
    }
  }
}

// ln g_ii of the BMCSL contact value and its partial derivatives in V', zeta_2, zeta_3.
struct ContactLog {
  double lam, v, vv, l2, l3, l22, l33, l2v;
};

// The V' derivatives of ln g_ii alone, with the reciprocals they are made of.
struct ContactVolume {
  // ai = D + d z2/2 and bi = D + d z2 are the two factors of the contact value's numerator, with D
  // = V' - zeta_3 = V'(1 - eta). ia, ib and iD are their reciprocals.
  double ai, bi, ia, ib, iD, v, vv;
};

// ln g_ii = ln V' - 3 ln D + ln a_i + ln b_i, and D, a_i and b_i each grow one for one with V', so
// the derivatives are sums of reciprocals. D must be positive, that is eta < 1.
ContactVolume bmcsl_contact_volume(double Vinv, double D, double d, double z2) {
  ContactVolume r;
  r.ai = D + 0.5 * d * z2;
  r.bi = D + d * z2;
  r.ia = 1.0 / r.ai;
  r.ib = 1.0 / r.bi;
  r.iD = 1.0 / D;
  r.v = Vinv - 3.0 * r.iD + r.ia + r.ib;
  r.vv = -Vinv * Vinv + 3.0 * r.iD * r.iD - r.ia * r.ia - r.ib * r.ib;
  return r;
}

// c: ln(V'/D) = -ln(1 - eta). ln g_ii = ln(V'/D^3 a_i b_i) is taken as
// ln(V'/D) + ln((a_i/D)(b_i/D)), both near 0 in a gas: V'/D^3 and a_i b_i
// overflow below about 1e-100 bar, and their logarithms would cancel.
ContactLog bmcsl_contact(double c, double Vinv, double D, double d, double z2) {
  const ContactVolume cv = bmcsl_contact_volume(Vinv, D, d, z2);
  const double ia = cv.ia, ib = cv.ib, iD = cv.iD;
  ContactLog r;
  r.lam = c + std::log((1.0 + 0.5 * d * z2 * iD) * (1.0 + d * z2 * iD));
  r.v = cv.v;
  // zeta_3 enters through D alone, with slope -1, so l3 is -v without the 1/V' term. The same sign
  // rule later gives the mixed sums in hard_chain_full without extra fields here.
  r.l3 = 3.0 * iD - ia - ib;
  r.l2 = 0.5 * d * ia + d * ib;
  r.vv = cv.vv;
  r.l33 = 3.0 * iD * iD - ia * ia - ib * ib;
  r.l22 = -0.25 * d * d * ia * ia - d * d * ib * ib;
  r.l2v = -0.5 * d * ia * ia - d * ib * ib;
  return r;
}

}  // namespace

// Returns the V' derivatives without evaluating a logarithm, for use where F is not needed. With
// both parts simplified, nc, n and Vs are not read; the result then rests on the shared state
// alone.
void hard_chain_pressure(int nc, const double* n, double Vs, double& FV, double& FVV) {
  const DensityTerms& d = saft_density_terms;
  if (hard_chain_variant == HC_SIMPLIFIED_BOTH) {
    const double N = saft_total_moles;
    const double mbar = saft_mean_segment_number;
    const ContactSlopes g = simplified_contact_slopes();
    const CarnahanStarling cs = carnahan_starling();
    // P is the eta slope of F at fixed n and Q the second one. V' acts through eta only, hence FV
    // = eta_v P and FVV = eta_vv P + eta_v^2 Q.
    const double P = N * (g.d1 + mbar * (cs.d1 - g.d1));
    const double Q = N * (g.d2 + mbar * (cs.d2 - g.d2));
    FV = d.eta_v * P;
    FVV = d.eta_vv * P + d.eta_v * d.eta_v * Q;
    return;
  }
  const BmcslVolume b = bmcsl_volume();
  double C_v = 0, C_vv = 0;
  if (hard_chain_variant == HC_SIMPLIFIED_RDF) {
    double S = 0;
    // The simplified contact value is the same for all species, so the chain weights collapse into
    // one sum S. A species with m_i = 1 adds nothing, having no bonds.
    for (int i = 0; i < nc; ++i) S += n[i] * (segment_m[i] - 1.0);
    const ContactSlopes g = simplified_contact_slopes();
    C_v = d.eta_v * S * g.d1;
    C_vv = d.eta_vv * S * g.d1 + d.eta_v * d.eta_v * S * g.d2;
  } else {
    const double D = Vs - saft_zeta[3];
    const double Vinv = d.inv_volume[1];
    for (int i = 0; i < nc; ++i) {
      const double w = n[i] * (segment_m[i] - 1.0);
      const ContactVolume l = bmcsl_contact_volume(Vinv, D, segment_d[i], saft_zeta[2]);
      C_v += w * l.v;
      C_vv += w * l.vv;
    }
  }
  FV = b.A_v - C_v;
  FVV = b.A_vv - C_vv;
}

double hard_chain_value(int nc, const double* n, double Vs) {
  if (hard_chain_variant == HC_SIMPLIFIED_BOTH) {
    const SimplifiedContact g = simplified_contact();
    const CarnahanStarling cs = carnahan_starling();
    // N (mbar a - (mbar - 1) ln g) regrouped. For N = 1, mbar = 2 and eta = 0.5: 2*(5 - 1.79) +
    // 1.79 = 8.21, the same as 2*5 - 1.79.
    return saft_total_moles * (saft_mean_segment_number * (cs.a - g.lng) + g.lng);
  }
  // Only A is read below, so the second zeta derivatives are skipped.
  const Bmcsl b = bmcsl(Vs, false);
  double C = 0;
  if (hard_chain_variant == HC_SIMPLIFIED_RDF) {
    double S = 0;
    for (int i = 0; i < nc; ++i) S += n[i] * (segment_m[i] - 1.0);
    C = S * simplified_contact().lng;
  } else {
    const double D = Vs - saft_zeta[3];
    // -ln(1 - eta) = ln(V'/D), the part of ln g_ii common to all species, computed once outside
    // the loop.
    const double c = -std::log1p(-saft_density_terms.eta);
    const double Vinv = saft_density_terms.inv_volume[1];
    for (int i = 0; i < nc; ++i) {
      const double w = n[i] * (segment_m[i] - 1.0);
      C += w * bmcsl_contact(c, Vinv, D, segment_d[i], saft_zeta[2]).lam;
    }
  }
  return b.A - C;
}

void hard_chain_light(int nc, const double* n, double /*T*/, double Vs, double& F, double& FV, double& FVV) {
  F = hard_chain_value(nc, n, Vs);
  hard_chain_pressure(nc, n, Vs, FV, FVV);
}

// Each variant writes FN and FVN whatever the orders; FTN is written only for temperature_order >=
// 1, and FNN, upper triangle only, for composition_order >= 2. The BMCSL variants first assign the
// hard-sphere results and then subtract the chain part in place, so that order must be kept.
void hard_chain_full(DerivativeOrders o, int nc, const double* n, double /*T*/, double Vs, double& F, double& FV,
                     double& FVV, double& FT, double& FVT, double& FTT, numerics::Vec FN, numerics::Mat FNN,
                     numerics::Vec FVN, numerics::Vec FTN) {
  const DensityTerms& d = saft_density_terms;
  const bool temp = o.temperature_order >= 1;
  const bool comp2 = o.composition_order >= 2;
  const double a = d.inv_volume[1];

  if (hard_chain_variant == HC_SIMPLIFIED_BOTH) {
    const SimplifiedContact g = simplified_contact();
    const CarnahanStarling cs = carnahan_starling();
    const double N = saft_total_moles;
    const double mbar = saft_mean_segment_number;
    const double P = N * (g.d1 + mbar * (cs.d1 - g.d1));
    const double Q = N * (g.d2 + mbar * (cs.d2 - g.d2));
    F = N * (mbar * (cs.a - g.lng) + g.lng);
    FV = d.eta_v * P;
    FVV = d.eta_vv * P + d.eta_v * d.eta_v * Q;
    FT = d.eta_b * P;
    FVT = d.eta_bv * P + d.eta_v * d.eta_b * Q;
    FTT = d.eta_bb * P + d.eta_b * d.eta_b * Q;
    double* Y = hard_chain_work.data();
    double* e = Y + nc;
    for (int i = 1; i <= nc; ++i) {
      const double m = segment_md_powers[i - 1][0];
      // Yi is the eta slope of species i's share, so P is the sum of n_i Yi. ei = d eta/dn_i,
      // which does not depend on n; FNN therefore has no term with P.
      const double Yi = g.d1 + m * (cs.d1 - g.d1);
      const double ei = segment_md_powers[i - 1][3] * a;
      Y[i - 1] = Yi;
      e[i - 1] = ei;
      FN(i) = m * (cs.a - g.lng) + g.lng + ei * P;
      // eta_v = -zeta_3/V'^2 changes with n_i by -ei/V', which gives the -P a term; leaving it out
      // would break the match between FVN and the amount derivative of FV.
      FVN(i) = d.eta_v * Yi + ei * (d.eta_v * Q - P * a);
      if (temp) {
        const double eib = segment_md_powers_db[i - 1][3] * a;
        FTN(i) = d.eta_b * Yi + eib * P + ei * d.eta_b * Q;
      }
    }
    if (comp2) {
      for (int i = 1; i <= nc; ++i)
        for (int j = 1; j <= i; ++j)
          FNN(j, i) = Y[i - 1] * e[j - 1] + Y[j - 1] * e[i - 1] + e[i - 1] * e[j - 1] * Q;
    }
    return;
  }

  // BMCSL hard spheres, then the chain part subtracted.
  bmcsl_full(o, nc, Vs, F, FV, FVV, FT, FVT, FTT, FN, FNN, FVN, FTN);

  if (hard_chain_variant == HC_SIMPLIFIED_RDF) {
    const SimplifiedContact g = simplified_contact();
    double S = 0;
    for (int i = 0; i < nc; ++i) S += n[i] * (segment_m[i] - 1.0);
    // Ce and Cee play the parts of P and Q above for the chain term alone, and the lines below
    // repeat the same chain rule with a minus sign.
    const double Ce = S * g.d1, Cee = S * g.d2;
    F -= S * g.lng;
    FV -= d.eta_v * Ce;
    FVV -= d.eta_vv * Ce + d.eta_v * d.eta_v * Cee;
    if (temp) {
      FT -= d.eta_b * Ce;
      FVT -= d.eta_bv * Ce + d.eta_v * d.eta_b * Cee;
      FTT -= d.eta_bb * Ce + d.eta_b * d.eta_b * Cee;
    }
    double* y = hard_chain_work.data();
    double* e = y + nc;
    for (int i = 1; i <= nc; ++i) {
      const double m1 = segment_md_powers[i - 1][0] - 1.0;
      const double yi = m1 * g.d1;
      const double ei = segment_md_powers[i - 1][3] * a;
      y[i - 1] = yi;
      e[i - 1] = ei;
      FN(i) -= m1 * g.lng + ei * Ce;
      FVN(i) -= d.eta_v * yi + ei * (d.eta_v * Cee - Ce * a);
      if (temp) {
        const double eib = segment_md_powers_db[i - 1][3] * a;
        FTN(i) -= d.eta_b * yi + eib * Ce + ei * d.eta_b * Cee;
      }
    }
    if (comp2) {
      for (int i = 1; i <= nc; ++i)
        for (int j = 1; j <= i; ++j)
          FNN(j, i) -= y[i - 1] * e[j - 1] + y[j - 1] * e[i - 1] + e[i - 1] * e[j - 1] * Cee;
    }
    return;
  }

  // Standard chain term with the BMCSL contact value of each species.
  const double z2 = saft_zeta[2], z3 = saft_zeta[3];
  const double z2b = saft_zeta_db[2], z3b = saft_zeta_db[3];
  const double z2bb = saft_zeta_dbb[2], z3bb = saft_zeta_dbb[3];
  const double D = Vs - z3;
  const double iD = 1.0 / D;
  const double c = -std::log1p(-saft_density_terms.eta);
  double C = 0, S_v = 0, S_vv = 0, S_2 = 0, S_3 = 0, S_22 = 0, S_33 = 0, S_2v = 0;
  double S_b = 0, S_bb = 0, S_bv = 0, S_2b = 0;
  // This variant lays five rows of nc values end to end in hard_chain_work, which must therefore
  // hold at least 5 nc; the other two variants use 2 nc.
  double* wl = hard_chain_work.data();  // (m_i - 1) lambda_i
  double* wlv = wl + nc;                // (m_i - 1) lambda_i,V
  double* wl2 = wlv + nc;               // (m_i - 1) lambda_i,2
  double* wl3 = wl2 + nc;               // (m_i - 1) lambda_i,3
  double* wlb = wl3 + nc;               // (m_i - 1) lambda_i,b
  for (int s = 0; s < nc; ++s) {
    const double m1 = segment_m[s] - 1.0;
    const double w = n[s] * m1;
    const double ds = segment_d[s];
    const ContactLog l = bmcsl_contact(c, a, D, ds, z2);
    wl[s] = m1 * l.lam;
    wlv[s] = m1 * l.v;
    wl2[s] = m1 * l.l2;
    wl3[s] = m1 * l.l3;
    C += w * l.lam;
    S_v += w * l.v;
    S_vv += w * l.vv;
    S_2 += w * l.l2;
    S_3 += w * l.l3;
    S_22 += w * l.l22;
    S_33 += w * l.l33;
    S_2v += w * l.l2v;
    if (temp) {
      // Here slot 0 of the derivative tables is the first and second temperature derivative of the
      // diameter d_i, unlike slot 0 of segment_md_powers, which is m_i.
      const double db = segment_md_powers_db[s][0], dbb = segment_md_powers_dbb[s][0];
      const double ai = D + 0.5 * ds * z2, bi = D + ds * z2;
      const double ia = 1.0 / ai, ib = 1.0 / bi;
      const double pb = z2b * ds + z2 * db;
      const double pbb = z2bb * ds + 2.0 * z2b * db + z2 * dbb;
      // ab and bb are the temperature slopes of a_i and b_i: pb is the slope of d_i z2, and -z3b
      // is that of D at fixed V'. The logarithmic slopes ra, rb and r3 then give lb, and their
      // squares enter lbb.
      const double ab = 0.5 * pb - z3b, bb = pb - z3b;
      const double abb = 0.5 * pbb - z3bb, bbb = pbb - z3bb;
      const double ra = ab * ia, rb = bb * ib, r3 = z3b * iD;
      const double lb = ra + rb + 3.0 * r3;
      const double lbb = abb * ia - ra * ra + bbb * ib - rb * rb + 3.0 * z3bb * iD + 3.0 * r3 * r3;
      const double lbv = -ab * ia * ia - bb * ib * ib - 3.0 * z3b * iD * iD;
      const double l2b = 0.5 * db * ia - 0.5 * ds * ab * ia * ia + db * ib - ds * bb * ib * ib;
      wlb[s] = m1 * lb;
      S_b += w * lb;
      S_bb += w * lbb;
      S_bv += w * lbv;
      S_2b += w * l2b;
    }
  }
  // V' and zeta_3 act through D with opposite slopes, and the extra ln V' in ln g_ii depends on
  // neither zeta_2, zeta_3 nor temperature. The mixed sums with zeta_3 are thus sign-flipped
  // copies of sums already made.
  const double S_3v = -S_33, S_23 = -S_2v, S_3b = -S_bv;
  F -= C;
  FV -= S_v;
  FVV -= S_vv;
  if (temp) {
    FT -= S_b;
    FVT -= S_bv;
    FTT -= S_bb;
  }
  for (int i = 1; i <= nc; ++i) {
    const MdPowers& mu = segment_md_powers[i - 1];
    // Adding species i changes C directly through its own weight and indirectly through zeta_2 and
    // zeta_3, which shift the contact value of all species; S_2 and S_3 collect that second
    // effect.
    FN(i) -= wl[i - 1] + mu[2] * S_2 + mu[3] * S_3;
    FVN(i) -= wlv[i - 1] + mu[2] * S_2v + mu[3] * S_3v;
    if (temp) {
      const MdPowers& mub = segment_md_powers_db[i - 1];
      // The mub terms arise because mu[2] and mu[3] contain the temperature-dependent diameter;
      // FTN is the temperature derivative of the whole FN expression.
      FTN(i) -= wlb[i - 1] + mu[2] * S_2b + mu[3] * S_3b + mub[2] * S_2 + mub[3] * S_3;
    }
  }
  if (comp2) {
    for (int i = 1; i <= nc; ++i) {
      const MdPowers& mi = segment_md_powers[i - 1];
      for (int j = 1; j <= i; ++j) {
        const MdPowers& mj = segment_md_powers[j - 1];
        // The first four products pair one species' direct weight with the other's effect on
        // zeta_2 and zeta_3. The rest is the quadratic form of the S sums, with S_23 used on both
        // sides, so the result is symmetric in i and j.
        FNN(j, i) -= wl2[i - 1] * mj[2] + wl3[i - 1] * mj[3] + wl2[j - 1] * mi[2] + wl3[j - 1] * mi[3] +
                     mj[2] * (S_22 * mi[2] + S_23 * mi[3]) + mj[3] * (S_23 * mi[2] + S_33 * mi[3]);
      }
    }
  }
}

}  // namespace valdrin::saft
