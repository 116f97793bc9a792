/* The documented call sequence (model, counts, parameters, tables,
 * PREPARE_PACKAGE, calculations, FINISHUP) run straight through the C
 * exports, in the library's units. Writes every number it computes, one
 * quantity a line ("name count values..."), to the file named by its
 * argument; the Octave test runs the same sequence through the plug-ins and
 * compares. Usage: gateway_reference_sequence <output file> */
#include <stdio.h>

#include "valdrin.h"

#define R_CM3_BAR 83.14462159275439

static FILE* out;

static void put(const char* name, const double* v, int n) {
  fprintf(out, "%s %d", name, n);
  for (int k = 0; k < n; ++k) fprintf(out, " %.17g", v[k]);
  fprintf(out, "\n");
}

static void set1(int32_t code, int32_t index, double value) {
  const int32_t n = 1;
  SETPARAMETER(&n, &code, &index, &value);
}

/* A per-component parameter (code) of components 1..nc. */
static void set_each(int32_t code, int nc, const double* values) {
  for (int i = 0; i < nc; ++i) set1(code, i + 1, values[i]);
}

/* Critical data and the cubic and association parameters of the CPA
 * components 1..nc (b0 in cm3/mol, Pc in bar). */
static void set_cpa_components(int nc, const double* tc, const double* pc, const double* om, const double* b0,
                               const double* gam, const double* c1, const double* scheme, const double* beta,
                               const double* eps) {
  set_each(16, nc, tc), set_each(17, nc, pc), set_each(18, nc, om);
  set_each(30, nc, b0), set_each(31, nc, gam), set_each(32, nc, c1);
  set_each(61, nc, scheme), set_each(63, nc, beta), set_each(62, nc, eps);
}

/* Entry k of the kij table: i, j and the four coefficients. */
static void set_kij(int32_t k, double i, double j, double a, double b, double c, double d) {
  const double v[6] = {i, j, a, b, c, d};
  for (int f = 0; f < 6; ++f) set1(101 + f, k, v[f]);
}

/* Fugacity at one state (jobtype 5), then the Helmholtz derivatives at the
 * volume of that state, then the site fractions. */
static void calculate(const char* tag, int32_t nc, double T, double P, const double* n, int32_t phase) {
  double Z = 0, lnphi[8], dT[8], dP[8], dn[64], aux[16], nt = 0;
  int32_t ic = 0;
  const int32_t jobtype = 5;
  char name[64];
  FUGACITY(&nc, &jobtype, &phase, &ic, &T, &P, n, &Z, lnphi, dT, dP, dn, aux);
  for (int i = 0; i < nc; ++i) nt += n[i];
  const double ic_d = ic;
#define PUT(suffix, v, k) (snprintf(name, sizeof name, "%s.%s", tag, suffix), put(name, v, k))
  PUT("Z", &Z, 1);
  PUT("ic", &ic_d, 1);
  PUT("lnphi", lnphi, nc);
  PUT("dlnphidT", dT, nc);
  PUT("dlnphidP", dP, nc);
  PUT("dlnphidn", dn, nc * nc);
  PUT("aux", aux, 16);

  const double V = nt * Z * R_CM3_BAR * T / P;
  double F, FV, FT, FVV, FVT, FTT, FN[8], FVN[8], FTN[8], FNN[64], aux2[16];
  RESIDFREE(&nc, &T, &V, n, &F, &FV, &FT, FN, &FVV, &FVT, &FTT, FVN, FTN, FNN, aux2);
  PUT("V", &V, 1);
  PUT("F", &F, 1);
  PUT("FV", &FV, 1);
  PUT("FT", &FT, 1);
  PUT("FN", FN, nc);
  PUT("FVV", &FVV, 1);
  PUT("FVT", &FVT, 1);
  PUT("FTT", &FTT, 1);
  PUT("FVN", FVN, nc);
  PUT("FTN", FTN, nc);
  PUT("FNN", FNN, nc * nc);

  const int32_t nval = 1, code = 60, zero = 0;
  double ns_d = 0;
  GETPARAMETER(&nval, &code, &zero, &ns_d);
  int32_t comp[16] = {0}, sign[16] = {0};
  double frac[16] = {0}, comp_d[16], sign_d[16];
  const int ns = (int)ns_d;
  UNBONDED(&phase, &nc, &T, &P, n, comp, sign, frac);
  for (int k = 0; k < ns && k < 16; ++k) {
    comp_d[k] = comp[k];
    sign_d[k] = sign[k];
  }
  PUT("ns", &ns_d, 1);
  PUT("site_comp", comp_d, ns);
  PUT("site_sign", sign_d, ns);
  PUT("site_frac", frac, ns);
#undef PUT
}

/* Bubble and dew points (without and with a start estimate), phase
 * envelopes and stability tests of the feed n of two components. */
static void equilibria(const char* tag, const double* n) {
  char name[64];
  const int32_t nc = 2;
  double lnK[2];
  int32_t ierr = 0;
  double v[3];
#define PUT(suffix, val, k) (snprintf(name, sizeof name, "%s.%s", tag, suffix), put(name, val, k))
  /* The unknown as the plug-ins pass it: -1 without an estimate. */
  double T = 350.0, P = -1.0;
  BUBBLEPOINTPRESSURE(&nc, &T, &P, n, &ierr, lnK);
  const double Pb = P;
  v[0] = P, v[1] = ierr;
  PUT("boilpres", v, 2);
  PUT("boilpres_lnK", lnK, 2);
  P = 50.0;
  BUBBLEPOINTPRESSURE(&nc, &T, &P, n, &ierr, lnK);
  v[0] = P, v[1] = ierr;
  PUT("boilpres_guess", v, 2);
  P = -1.0;
  DEWPOINTPRESSURE(&nc, &T, &P, n, &ierr, lnK);
  v[0] = P, v[1] = ierr;
  PUT("mistpres", v, 2);
  PUT("mistpres_lnK", lnK, 2);
  P = 20.0, T = -1.0;
  BUBBLEPOINTTEMPERATURE(&nc, &T, &P, n, &ierr, lnK);
  v[0] = T, v[1] = ierr;
  PUT("boiltemp", v, 2);
  PUT("boiltemp_lnK", lnK, 2);
  T = 400.0;
  DEWPOINTTEMPERATURE(&nc, &T, &P, n, &ierr, lnK);
  v[0] = T, v[1] = ierr;
  PUT("misttemp_guess", v, 2);
  PUT("misttemp_guess_lnK", lnK, 2);

  /* Envelopes: the dew side from 1 bar, the bubble side from 2 bar. */
  static double Te[500], Pe[500], type_d[500];
  int32_t type[500], count = 0;
  const double betas[2] = {1.0, 0.0}, starts[2] = {1.0, 2.0};
  const char* names[2] = {"envelope_dew", "envelope_bubble"};
  for (int e = 0; e < 2; ++e) {
    double beta = betas[e];
    char sub[48];
    BOUNDARYTRACE(&nc, &beta, n, &starts[e], &count, Te, Pe, type, &ierr);
    for (int k = 0; k < count; ++k) type_d[k] = type[k];
    v[0] = count, v[1] = ierr;
    snprintf(sub, sizeof sub, "%s.status", names[e]);
    PUT(sub, v, 2);
    snprintf(sub, sizeof sub, "%s.T", names[e]);
    PUT(sub, Te, count);
    snprintf(sub, sizeof sub, "%s.P", names[e]);
    PUT(sub, Pe, count);
    snprintf(sub, sizeof sub, "%s.type", names[e]);
    PUT(sub, type_d, count);
  }

  /* Stability of the feed, as one phase, below and above its bubble point. */
  double x[2] = {n[0] / (n[0] + n[1]), n[1] / (n[0] + n[1])}, frac = 1.0;
  const double Ps[2] = {0.7 * Pb, 1.5 * Pb};
  const char* snames[2] = {"tangent_low", "tangent_high"};
  T = 350.0;
  for (int k = 0; k < 2; ++k) {
    const int32_t form = 0, nphase = 1;
    double Pk = Ps[k], zphase = 0, trial[2], zy = 0, tm = 0, out[5];
    int32_t status = 0, info = 0;
    TANGENTCHECK(&form, &nc, &T, &Pk, &nphase, &frac, x, &zphase, trial, &zy, &tm, &status, &info);
    out[0] = Ps[k], out[1] = status, out[2] = tm, out[3] = zy, out[4] = info;
    PUT(snames[k], out, 5);
    char sub[48];
    snprintf(sub, sizeof sub, "%s_trial", snames[k]);
    PUT(sub, trial, 2);
  }

  /* Flash of the feed at 0.7 of its bubble pressure: the phase amounts as
   * the library gives them, the compositions, types and status. */
  {
    const double Pf = 0.7 * Pb;
    double beta[5], xf[10], out[4];
    int32_t nfas = 0, types[5], iretc = 0;
    ISOSPLIT(&nc, &T, &Pf, n, &nfas, beta, xf, types, &iretc);
    out[0] = Pf, out[1] = nfas, out[2] = iretc, out[3] = nfas > 0 ? types[0] : 0;
    PUT("flash", out, 4);
    PUT("flash_beta", beta, nfas);
    PUT("flash_x", xf, 2 * nfas);
    for (int k = 0; k < nfas; ++k) out[k] = types[k];
    PUT("flash_types", out, nfas);
  }
#undef PUT
}

/* One binary diagram through the export of the isotherm (P-x-y, fixed T in
 * K) or of the isobar (T-x-y, fixed P in bar) with the given step and room:
 * the three line counts, the subcritical code, the return value and x3, then
 * y3 and w3 of the three-phase point, then every line. */
static void diagram(const char* tag, const char* dname, int isothermal, double fixed, double step, int32_t room) {
  char name[80];
  static double a[9][300];
  const char* lines[3] = {"vl1", "ll", "vl2"};
  const char* fields[3] = {"x", "w", "y"};
  int32_t count[3] = {0, 0, 0}, nscrit = 0, ires = 0;
  double x3 = 0, y3 = 0, w3 = 0, v[6];
  if (room > 300) return;
  void (*fn)(const double*, int32_t*, double*, double*, double*, int32_t*, double*, double*, double*, int32_t*,
             double*, double*, double*, double*, double*, double*, int32_t*, int32_t*, const double*,
             const int32_t*) = isothermal ? ISOTDIAGRAM : ISOPDIAGRAM;
  fn(&fixed, &count[0], a[0], a[1], a[2], &count[1], a[3], a[4], a[5], &count[2], a[6], a[7], a[8], &x3, &y3, &w3,
     &nscrit, &ires, &step, &room);
  v[0] = count[0], v[1] = count[1], v[2] = count[2], v[3] = nscrit, v[4] = ires, v[5] = x3;
  snprintf(name, sizeof name, "%s.%s.status", tag, dname);
  put(name, v, 6);
  v[0] = y3, v[1] = w3;
  snprintf(name, sizeof name, "%s.%s.point3", tag, dname);
  put(name, v, 2);
  for (int l = 0; l < 3; ++l)
    for (int f = 0; f < 3; ++f) {
      snprintf(name, sizeof name, "%s.%s.%s_%s", tag, dname, lines[l], fields[f]);
      put(name, a[3 * l + f], count[l] >= 0 && count[l] <= room ? count[l] : 0);
    }
}

/* Binary diagrams of the package at 300 K (P-x-y) and 10 bar (T-x-y), with
 * the plug-ins' default step and room, and the isotherm again with a step of
 * 0.2 and a room of 300; then the interfacial tension of the feed n at its
 * bubble point at 250 K by the default method (500 points) and by the
 * adaptive tpd path (200 points), and at 20 bar (the flash route) along the
 * linear path with 300 points; then the collocation tension with several
 * cross-influence matrices. */
static void diagrams_and_tension(const char* tag, const double* n) {
  char name[64];
  diagram(tag, "isot", 1, 300.0, 0.5, 100);
  diagram(tag, "isop", 0, 10.0, 0.5, 100);
  diagram(tag, "isot_fine", 1, 300.0, 0.2, 300);

  const int32_t nc = 2, iopts[3] = {11, 0, 20}, npmaxes[3] = {500, 200, 300};
  const double pressures[3] = {0.0, 0.0, 20.0};
  const char* tnames[3] = {"capillary_gm", "capillary_tpd", "capillary_linear"};
  static double denpath[3 * 500];
  for (int k = 0; k < 3; ++k) {
    double T = 250.0, P = pressures[k], st = 0, v[3];
    int32_t npcal = 0, ierr = 0;
    CAPILLARY(&nc, &T, &P, n, &st, &iopts[k], &npmaxes[k], &npcal, denpath, &ierr);
    v[0] = st, v[1] = npcal, v[2] = ierr;
    snprintf(name, sizeof name, "%s.%s.status", tag, tnames[k]);
    put(name, v, 3);
    snprintf(name, sizeof name, "%s.%s.denpath", tag, tnames[k]);
    put(name, denpath, npcal >= 0 && npcal <= npmaxes[k] ? 3 * npcal : 0);
  }

  /* The collocation tension at 250 K: at the bubble point with no cross
   * correction (the plug-in's default), with beta_12 = beta_21 = 0.3, with
   * only the entry in row 2, column 1 set, and at 500 bar, where the feed is
   * one phase. */
  const double betas[4][4] = {{0, 0, 0, 0}, {0, 0.3, 0.3, 0}, {0, 0.3, 0, 0}, {0, 0, 0, 0}};
  const double bpress[4] = {0.0, 0.0, 0.0, 500.0};
  const char* bnames[4] = {"beta_default", "beta_cross", "beta_lower", "beta_one_phase"};
  for (int k = 0; k < 4; ++k) {
    double T = 250.0, st = 0, v[2];
    int32_t ierr = 0;
    CAPILLARY_BETA(&nc, &T, &bpress[k], n, betas[k], &st, &ierr);
    v[0] = st, v[1] = ierr;
    snprintf(name, sizeof name, "%s.%s", tag, bnames[k]);
    put(name, v, 2);
  }
}

/* Water and n-hexane with CPA, one kij entry: two liquids and a vapour. The
 * P-x-y diagram at 400 K and the T-x-y diagram at 5 bar, each with all three
 * lines and a three-phase point. */
static void water_hexane_diagrams(void) {
  set1(0, 0, 1);
  set1(10, 0, 2);
  const double tc[2] = {647.29, 507.6}, pc[2] = {220.64, 30.25}, om[2] = {0.3443, 0.301};
  const double b0[2] = {14.515, 107.89}, gam[2] = {1017.3, 2639.86}, c1[2] = {0.67359, 0.8313};
  const double scheme[2] = {22, 0}, beta[2] = {69.2, 0}, eps[2] = {2003.25, 0};
  set_cpa_components(2, tc, pc, om, b0, gam, c1, scheme, beta, eps);
  set1(100, 0, 1);
  set_kij(1, 1, 2, 0.03, 0, 0, 0);
  PREPARE_PACKAGE();
  double setup = ISSETUPOK();
  put("water_hexane.setup", &setup, 1);
  diagram("water_hexane", "isot", 1, 400.0, 0.5, 100);
  diagram("water_hexane", "isop", 0, 5.0, 0.5, 100);
  FINISHUP();
}

/* Sets up the ternary package that has been defined and writes its set-up
 * flag, then its diagram at T [K] and P [bar] through the export: the
 * triangle and region counts, the corners of every triangle, the region
 * index (nr_tl + 1 entries) and the ends of every tie line. */
static void ternary_map(const char* tag, double T, double P) {
  char name[80];
  PREPARE_PACKAGE();
  const double setup = ISSETUPOK();
  snprintf(name, sizeof name, "%s.setup", tag);
  put(name, &setup, 1);
  static double p1[30], p2[30], p3[30], tl1[600], tl2[600];
  int32_t nr_3p = 0, nr_tl = 0, idx[10];
  double v[2], idx_d[10];
  TRIANGLEMAP(&T, &P, &nr_3p, p1, p2, p3, &nr_tl, idx, tl1, tl2);
  const int ntri = nr_3p >= 0 && nr_3p <= 10 ? nr_3p : 0;
  const int nreg = nr_tl >= 0 && nr_tl <= 9 ? nr_tl : 0;
  int ntl = idx[nreg] - 1;
  if (ntl < 0 || ntl > 200) ntl = 0;
  for (int k = 0; k <= nreg; ++k) idx_d[k] = idx[k];
  v[0] = nr_3p, v[1] = nr_tl;
#define PUT(suffix, val, k) (snprintf(name, sizeof name, "%s.%s", tag, suffix), put(name, val, k))
  PUT("map.counts", v, 2);
  PUT("map.p1", p1, 3 * ntri);
  PUT("map.p2", p2, 3 * ntri);
  PUT("map.p3", p3, 3 * ntri);
  PUT("map.idx", idx_d, nreg + 1);
  PUT("map.tl_p1", tl1, 3 * ntl);
  PUT("map.tl_p2", tl2, 3 * ntl);
#undef PUT
  FINISHUP();
}

/* n-hexane, n-heptane and n-octane with Peng-Robinson from critical data
 * and kij 0.2 between every pair: three liquids, a three-phase triangle and
 * tie-line regions at 300 K and 1 bar. */
static void ternary_three_liquids(void) {
  set1(0, 0, 3);
  set1(10, 0, 3);
  const double tc[3] = {507.6, 540.2, 568.7}, pc[3] = {30.25, 27.4, 24.9}, om[3] = {0.301, 0.350, 0.399};
  set_each(16, 3, tc), set_each(17, 3, pc), set_each(18, 3, om);
  set1(100, 0, 3);
  set_kij(1, 1, 2, 0.2, 0, 0, 0);
  set_kij(2, 1, 3, 0.2, 0, 0, 0);
  set_kij(3, 2, 3, 0.2, 0, 0, 0);
  ternary_map("three_liquids", 300.0, 1.0);
}

/* Water (4C), ethanol (2B) and n-hexane with CPA and three kij entries: one
 * liquid-liquid gap from the water and n-hexane edge that closes at a plait
 * point, at 298.15 K and 1.01325 bar. */
static void ternary_plait(void) {
  set1(0, 0, 1);
  set1(10, 0, 3);
  const double tc[3] = {647.29, 513.92, 507.6}, pc[3] = {220.64, 61.48, 30.25}, om[3] = {0.3443, 0.649, 0.301};
  const double b0[3] = {14.515, 49.1, 107.89}, gam[3] = {1017.3, 2124.14, 2639.86}, c1[3] = {0.67359, 0.7369, 0.8313};
  const double scheme[3] = {22, 11, 0}, beta[3] = {69.2, 8.0, 0}, eps[3] = {2003.25, 2589.7, 0};
  set_cpa_components(3, tc, pc, om, b0, gam, c1, scheme, beta, eps);
  set1(100, 0, 3);
  set_kij(1, 1, 2, -0.11, 0, 0, 0);
  set_kij(2, 1, 3, 0.03, 0, 0, 0);
  set_kij(3, 2, 3, 0.01, 0, 0, 0);
  ternary_map("plait", 298.15, 1.01325);
}

/* Water, Na+ and Cl- with eCPA, set as the plug-ins set them (no species
 * identities), user components water and NaCl; activities of four
 * solutions. */
static void ecpa_activities(void) {
  set1(0, 0, 11);
  set1(10, 0, 3);
  set1(16, 1, 647.29), set1(17, 1, 220.64), set1(18, 1, 0.3443);
  set1(30, 1, 14.515), set1(31, 1, 1017.3), set1(32, 1, 0.67359);
  set1(61, 1, 22), set1(63, 1, 69.2), set1(62, 1, 2003.25);
  const double charge[3] = {0, 1, -1}, sigma[3] = {0, 2.32, 3.62}, dipole[3] = {1.855, 0, 0},
               polar[3] = {1.636, 0.2, 0.2};
  for (int i = 2; i <= 3; ++i) set1(80, i, charge[i - 1]), set1(81, i, sigma[i - 1]), set1(83, i, 0), set1(82, i, 0);
  set1(30, 3, 33.0), set1(31, 3, 0), set1(32, 3, 0);
  for (int i = 1; i <= 3; ++i) set1(24, i, dipole[i - 1]), set1(23, i, polar[i - 1]), set1(85, i, 0);
  set1(110, 0, 2);
  const double u0ij[2] = {-900, -300}, u0ji[2] = {400, 200};
  for (int k = 1; k <= 2; ++k) {
    set1(111, k, 1), set1(112, k, k + 1), set1(113, k, u0ij[k - 1]), set1(114, k, u0ji[k - 1]);
    set1(115, k, 0), set1(116, k, 0), set1(117, k, 0), set1(118, k, 0), set1(119, k, 0.1), set1(120, k, 0.1);
  }
  set1(9, 0, 2);
  set1(161, 1, 1), set1(171, 1, 1);
  set1(161, 2, 2), set1(171, 2, 1), set1(162, 2, 3), set1(172, 2, 1);
  for (int s = 3; s <= 6; ++s) set1(160 + s, 1, 0), set1(170 + s, 1, 0), set1(160 + s, 2, 0), set1(170 + s, 2, 0);
  set1(162, 1, 0), set1(172, 1, 0);
  PREPARE_PACKAGE();
  double setup = ISSETUPOK();
  put("ecpa.setup", &setup, 1);
  const int32_t npts = 4, nsolutes = 1;
  const double T = 298.15, P = 1e5, m[4] = {0.0, 0.1, 1.0, 3.0};
  double aw[4], phi[4], gamma[4], vapp[4];
  ACTIVITY(&npts, &nsolutes, &T, &P, m, aw, phi, gamma, vapp);
  put("ecpa.aw", aw, 4);
  put("ecpa.phi", phi, 4);
  put("ecpa.gamma", gamma, 4);
  put("ecpa.vapp", vapp, 4);
  FINISHUP();
}

/* Water, methanol and CO2 with CPA: critical data, cubic and association
 * parameters, two kij entries, one Huron-Vidal/NRTL entry and one
 * cross-association entry. */
static void cpa_package(void) {
  set1(0, 0, 1);
  set1(10, 0, 3);
  const double tc[3] = {647.29, 512.64, 304.2}, pc[3] = {220.64, 80.97, 73.8}, om[3] = {0.3443, 0.5659, 0.225};
  const double b0[3] = {14.515, 30.9, 27.2}, gam[3] = {1017.3, 1573.7, 1551.2}, c1[3] = {0.67359, 0.43102, 0.7602};
  const double scheme[3] = {22, 11, 0}, beta[3] = {69.2, 16.1, 0}, eps[3] = {2003.25, 2957.8, 0};
  set_cpa_components(3, tc, pc, om, b0, gam, c1, scheme, beta, eps);
  set1(35, 2, 1.5); /* volume shift of methanol, cm3/mol */
  set1(100, 0, 2);
  set_kij(1, 1, 2, -0.09, 1e-4, 0, 0);
  set_kij(2, 1, 3, 0.1, 0, -12.5, 0);
  set1(110, 0, 1);
  set1(111, 1, 2), set1(112, 1, 3), set1(113, 1, 250), set1(114, 1, 120), set1(115, 1, 0.5), set1(116, 1, 0.2);
  set1(117, 1, 0), set1(118, 1, 0), set1(119, 1, 0.3), set1(120, 1, 0.3);
  set1(130, 0, 1);
  set1(131, 1, 1), set1(132, 1, 2), set1(133, 1, 1), set1(135, 1, 0), set1(134, 1, 0), set1(136, 1, 0);
  set1(137, 1, 0);
}

/* Methane and n-hexane with PC-SAFT (refitted constants), segment diameters
 * in cm, one kij entry. */
static void pcsaft_package(void) {
  set1(0, 0, 410);
  set1(10, 0, 2);
  const double tc[2] = {190.56, 507.6}, pc[2] = {45.99, 30.25}, om[2] = {0.011, 0.301};
  const double m[2] = {1.0, 3.0576}, sigma[2] = {3.7039e-8, 3.7983e-8}, eps[2] = {150.03, 236.77};
  set_each(16, 2, tc), set_each(17, 2, pc), set_each(18, 2, om);
  set_each(50, 2, m), set_each(51, 2, sigma), set_each(52, 2, eps);
  set1(100, 0, 1);
  set_kij(1, 1, 2, 0.02, 0, 0, 0);
  /* Influence parameters of gradient theory, J m5/mol2. */
  set1(501, 1, 2e-20);
  set1(501, 2, 4e-19);
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  out = fopen(argv[1], "w");
  if (!out) return 1;

  cpa_package();
  PREPARE_PACKAGE();
  double setup = ISSETUPOK();
  put("cpa.setup", &setup, 1);
  const double nA[3] = {2.0, 1.0, 0.5}, nB[3] = {0.1, 0.2, 3.0};
  calculate("cpa.liquid", 3, 320.0, 5.0, nA, 1);
  calculate("cpa.vapour", 3, 400.0, 1.0, nB, -1);
  FINISHUP();

  pcsaft_package();
  PREPARE_PACKAGE();
  setup = ISSETUPOK();
  put("pcsaft.setup", &setup, 1);
  const double nC[2] = {1.0, 2.0};
  calculate("pcsaft.state", 2, 300.0, 20.0, nC, 0);
  const double nD[2] = {0.3, 0.7};
  equilibria("pcsaft", nD);
  diagrams_and_tension("pcsaft", nD);
  FINISHUP();

  ecpa_activities();
  water_hexane_diagrams();
  ternary_three_liquids();
  ternary_plait();

  fclose(out);
  return 0;
}
