/* How-to: a brine under eCPA and under ePC-SAFT, given code by code.
 *
 * Water, methane and the ions Na+ and Cl- are the four species; the salt
 * NaCl is given as a salt record (code 160 and its records): the user-level
 * components are then water and methane, each its own, followed by NaCl,
 * and every composition vector has these three entries. After
 * PREPARE_PACKAGE the special-component option (code -8) is set to 1, which
 * a flash of a package with salts needs. Under each model a feed of water,
 * methane and NaCl is flashed at 373.15 K and 10 bar, and the bubble
 * pressure of a 1 mol/kg NaCl brine is found at 373.15 K and checked: under
 * eCPA against the water activity of ACTIVITY, under ePC-SAFT against the
 * fugacity of pure-water vapour at the pressure found.
 *
 * The parameters are those the library's tests use, not a published brine
 * set (see docs/packages.md).
 *
 * Usage: valdrin_howto_brine. Exits with 1 when a check fails. */
#include <math.h>
#include <stdio.h>

#include "valdrin.h"

#define NU 3 /* user-level components: water, methane, NaCl */

static const double R = 8.31446215927544; /* J/(mol K) */

static void set_parameter(int32_t code, int32_t index, double value) {
  const int32_t n = 1;
  SETPARAMETER(&n, &code, &index, &value);
}

static double get_parameter(int32_t code, int32_t index) {
  const int32_t n = 1;
  double value = 0.0;
  GETPARAMETER(&n, &code, &index, &value);
  return value;
}

/* The salt: one record of code 160, Na+ (species 3) and Cl- (species 4),
 * one of each. The neutral species (water, methane) come first as user
 * components of their own. A salt record must be neutral: charges times
 * coefficients sum to zero, or the set-up refuses it. */
static void set_salt(void) {
  set_parameter(160, 0, 1);
  set_parameter(161, 1, 3);
  set_parameter(162, 1, 4);
  set_parameter(171, 1, 1.0);
  set_parameter(172, 1, 1.0);
}

/* eCPA (model 11): CPA water (4C) and methane, ions by charge and diameter
 * (Angstrom; Cl- also its co-volume), Huron-Vidal water-ion energies. */
static void ecpa_package(void) {
  set_parameter(0, 0, 11);
  set_parameter(10, 0, 4);
  /* water: id, M, Tc, Pc, omega, b0 [cm3/mol], Gamma [K], c1, 4C scheme,
   * association energy [K] and 1000 beta, dipole, polarizability */
  const int32_t wc[13] = {13, 20, 16, 17, 18, 30, 31, 32, 61, 62, 63, 24, 23};
  const double wv[13] = {1921, 18.015, 647.29, 220.64, 0.344, 14.515, 1.2277 * 0.1 / (R * 14.515e-6), 0.67359,
                         22, 166.55 * 100.0 / R, 69.2, 1.855, 1.636};
  for (int k = 0; k < 13; ++k) set_parameter(wc[k], 1, wv[k]);
  /* methane */
  const int32_t mc[8] = {20, 16, 17, 18, 30, 31, 32, 23};
  const double mv[8] = {16.043, 190.56, 45.99, 0.011, 29.1, 2.3204 * 0.1 / (R * 29.1e-6), 0.4472, 2.6};
  for (int k = 0; k < 8; ++k) set_parameter(mc[k], 2, mv[k]);
  /* Na+ and Cl-: charge (80), diameter (81), M, polarizability */
  set_parameter(80, 3, 1.0), set_parameter(81, 3, 2.32), set_parameter(20, 3, 22.99), set_parameter(23, 3, 0.2);
  set_parameter(80, 4, -1.0), set_parameter(81, 4, 3.62), set_parameter(30, 4, 33.0);
  set_parameter(20, 4, 35.45), set_parameter(23, 4, 0.2);
  /* kij water-methane */
  set_parameter(100, 0, 1), set_parameter(101, 1, 1), set_parameter(102, 1, 2), set_parameter(103, 1, 0.05);
  /* Huron-Vidal/NRTL: water-Na+ and water-Cl- (u0ij, u0ji [K], alpha) */
  set_parameter(110, 0, 2);
  for (int32_t e = 1; e <= 2; ++e) {
    set_parameter(111, e, 1);
    set_parameter(112, e, e == 1 ? 3 : 4);
    set_parameter(113, e, e == 1 ? -900.0 : -300.0);
    set_parameter(114, e, e == 1 ? 400.0 : 200.0);
    set_parameter(119, e, 0.1);
    set_parameter(120, e, 0.1);
  }
  set_salt();
}

/* ePC-SAFT (model 600): PC-SAFT water (2B) and methane, ions with m = 1,
 * segment diameter (cm) and energy, and their ion diameter (Angstrom);
 * kij water-ion. */
static void epcsaft_package(void) {
  set_parameter(0, 0, 600);
  set_parameter(10, 0, 4);
  const int32_t wc[13] = {13, 20, 16, 17, 18, 50, 51, 52, 61, 62, 63, 24, 23};
  const double wv[13] = {1921, 18.015, 647.29, 220.64, 0.3443, 1.0656, 3.0007e-8, 366.51, 11, 2500.7, 0.034868,
                         1.855, 1.636};
  for (int k = 0; k < 13; ++k) set_parameter(wc[k], 1, wv[k]);
  const int32_t mc[8] = {20, 16, 17, 18, 50, 51, 52, 23};
  const double mv[8] = {16.043, 190.56, 45.99, 0.011, 1.0, 3.7039e-8, 150.03, 2.6};
  for (int k = 0; k < 8; ++k) set_parameter(mc[k], 2, mv[k]);
  const double sigma[2] = {2.8232, 2.756}, eps[2] = {230.0, 170.0}, mass[2] = {22.99, 35.45};
  for (int32_t i = 3; i <= 4; ++i) {
    set_parameter(80, i, i == 3 ? 1.0 : -1.0);
    set_parameter(50, i, 1.0);
    set_parameter(51, i, sigma[i - 3] * 1e-8);
    set_parameter(52, i, eps[i - 3]);
    set_parameter(81, i, sigma[i - 3]);
    set_parameter(20, i, mass[i - 3]);
    set_parameter(23, i, 0.2);
  }
  set_parameter(100, 0, 2);
  set_parameter(101, 1, 1), set_parameter(102, 1, 3), set_parameter(103, 1, 0.0045);
  set_parameter(101, 2, 1), set_parameter(102, 2, 4), set_parameter(103, 2, -0.25);
  set_salt();
}

/* ln f = ln(x P phi) of water in the given phase (reqph 1 liquid, -1 vapour). */
static double ln_fugacity_water(double T, double P, const double* n, int32_t reqph, int32_t* retroot) {
  const int32_t nc = NU, job = 1;
  double Z = 0.0, lnphi[NU], dT[NU], dP[NU], dn[NU * NU], aux[16]; /* eCPA fills aux 1-8 at every job type */
  FUGACITY(&nc, &job, &reqph, retroot, &T, &P, n, &Z, lnphi, dT, dP, dn, aux);
  const double total = n[0] + n[1] + n[2];
  return log(n[0] / total) + lnphi[0] + log(P);
}

static int run(const char* name, int ecpa) {
  if (ecpa)
    ecpa_package();
  else
    epcsaft_package();
  PREPARE_PACKAGE();
  /* Options come after the set-up: every PREPARE_PACKAGE resets code -8 to
   * 0. At 1 a user component that holds ions stays on the liquid root and
   * out of the vapour-like trial phases. */
  set_parameter(-8, 0, 1);
  printf("%s: set up %d, %d user-level components, code -8 = %d\n", name, (int)ISSETUPOK(),
         (int)get_parameter(9, 0), (int)get_parameter(-8, 0));
  if (!ISSETUPOK() || get_parameter(9, 0) != NU) return 1;

  const double water = 1000.0 / 18.015; /* mol in 1 kg of water */
  const int32_t nc = NU;

  /* ---- a flash ---- */
  {
    const double T = 373.15, P = 10.0;
    const double z[NU] = {water, 0.5, 1.0}; /* water, methane, NaCl [mol] */
    int32_t nfas = 0, type[5], iretc = 0;
    double beta[5], x[NU * 5];
    ISOSPLIT(&nc, &T, &P, z, &nfas, beta, x, type, &iretc);
    printf("  flash at %.2f K, %.1f bar: %d phases (iretc %d)\n", T, P, (int)nfas, (int)iretc);
    if (iretc != 0 || nfas != 2 || type[0] != -1 || type[1] != 1) return 1;
    for (int k = 0; k < nfas; ++k)
      printf("    %-6s %9.5f mol: water %.5f, methane %.5f, NaCl %.5f\n", type[k] < 0 ? "vapour" : "liquid", beta[k],
             x[0 + NU * k], x[1 + NU * k], x[2 + NU * k]);
    /* The salt stays in the liquid; water has one fugacity in both phases. */
    int32_t r1 = 0, r2 = 0;
    const double lnf_v = ln_fugacity_water(T, P, &x[0], -1, &r1);
    const double lnf_l = ln_fugacity_water(T, P, &x[NU], 1, &r2);
    if (!(x[2] < 1e-30) || r1 != 1 || r2 != 1 || !(fabs(lnf_v - lnf_l) < 1e-5)) return 1;
  }

  /* ---- the bubble pressure of the brine ---- */
  {
    const double T = 373.15, molality = 1.0;
    const double z[NU] = {water, 0.0, molality};
    double Pb = 0.0, lnK[NU]; /* 0 on entry: Wilson's start */
    int32_t ierr = 0;
    BUBBLEPOINTPRESSURE(&nc, &T, &Pb, z, &ierr, lnK);
    printf("  bubble pressure of %.1f mol/kg NaCl at %.2f K: %.6f bar (status %d)\n", molality, T, Pb, (int)ierr);
    if (ierr != 0) return 1;
    /* The vapour that forms is water: its fugacity there is that of the
     * brine's water. */
    const double vapour[NU] = {1.0, 0.0, 0.0};
    int32_t r1 = 0, r2 = 0;
    const double lnf_v = ln_fugacity_water(T, Pb, vapour, -1, &r1);
    const double lnf_l = ln_fugacity_water(T, Pb, z, 1, &r2);
    const int same = r1 == 1 && r2 == 1 && fabs(lnf_v - lnf_l) < 1e-6;
    printf("    water fugacity of the brine equals that of pure-water vapour: %s\n", same ? "yes" : "no");
    if (!same) return 1;
    if (ecpa) {
      /* Against the water activity (ACTIVITY, P in Pa): P_b/P_s =
       * a_w (f_L*(P_b)/f_L*(P_s)) (phi_V*(P_s)/phi_V*(P_b)) with the pure-water
       * fugacities, P_s the vapour pressure of pure water. */
      const double pure[NU] = {1.0, 0.0, 0.0};
      double Ps = 0.0;
      BUBBLEPOINTPRESSURE(&nc, &T, &Ps, pure, &ierr, lnK);
      if (ierr != 0) return 1;
      const int32_t npts = 1, nsolutes = 2;
      const double P_pa = Pb * 1e5, m[2] = {0.0, molality};
      double aw = 0.0, phi = 0.0, gamma[2], vapp[2];
      ACTIVITY(&npts, &nsolutes, &T, &P_pa, m, &aw, &phi, gamma, vapp);
      int32_t r[4] = {0, 0, 0, 0};
      const double fl_b = ln_fugacity_water(T, Pb, pure, 1, &r[0]), fl_s = ln_fugacity_water(T, Ps, pure, 1, &r[1]);
      const double fv_b = ln_fugacity_water(T, Pb, pure, -1, &r[2]), fv_s = ln_fugacity_water(T, Ps, pure, -1, &r[3]);
      const double ratio = aw * exp(fl_b - fl_s) * exp((fv_s - log(Ps)) - (fv_b - log(Pb)));
      const int agrees = fabs(Pb / Ps / ratio - 1.0) < 1e-6;
      printf("    water activity %.6f, vapour pressure of water %.6f bar: P_b/P_s agrees to 1e-6: %s\n", aw, Ps,
             agrees ? "yes" : "no");
      if (!agrees) return 1;
    }
  }
  FINISHUP();
  return 0;
}

int main(void) {
  if (run("eCPA", 1) != 0) return 1;
  if (run("ePC-SAFT", 0) != 0) return 1;
  return 0;
}
