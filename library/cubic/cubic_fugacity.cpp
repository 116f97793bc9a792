// Fugacity evaluator of CPA, SRK and PR at given T, P and amounts: volume root,
// compressibility factor, ln phi and, by job type, its pressure, composition
// and temperature derivatives and the residual properties.
//
// ln phi_i = F_n_i - ln Z with F = A_res/(R T) of the cubic and association
// terms at the root volume; the Peneloux shift c_i adds P c_i/(R T) to ln phi_i
// and P C/(n R T) to Z.
#include <algorithm>
#include <cmath>
#include <limits>

#include "association.hpp"
#include "cubic_family.hpp"
#include "cubic_roots.hpp"
#include "cubic_terms.hpp"
#include "frame/evaluation_checks.hpp"
#include "frame/frame_state.hpp"
#include "volume_root.hpp"
#include "volume_root_search.hpp"

namespace valdrin::cubic {

namespace {

constexpr double R = frame::R_SI;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// State of one fugacity evaluation shared with the volume stages. Only the
// sums and flags start at zero: every other member is written by the stage
// that forms it before anything reads it (zeroing the whole state took a
// string store on every call).
struct FugacityState {
  double B, n_tot = 0, inv_n_tot, Q;
  // At the current volume.
  double V, invV, q, p, qV, qVV;
  double F_s, g, F_ss, inv_1ms, Zc, dZc, Za, dZa;
  // ln phi stage at the current root.
  double L, mlog1ms, Fc, Fa = 0;
  // The derivative stages will run (the site Hessian must belong to the final X).
  bool derivatives = false;
  // The site fractions of the last root could not be solved.
  bool assoc_failed = false;
  // The ln phi stage left -ln(1 - s) out of fc_n and did not form Fc.
  bool lean = false;
};

// The association part of evaluate_volume: site fractions at the volume and
// their Z and dZ/dV added (kept out of line, so that the cubic-only
// evaluation stays a leaf without its register saves).
[[gnu::noinline]] void evaluate_association_volume(FugacityState& c, int start, double s, double s_prev, double& Z,
                                                   double& dZdV) {
  // The volume itself is read by the association stages only.
  c.V = c.B / s;
  cpa_rdf_scalars(c.invV, c.B, c.q, c.p, c.qV, c.qVV);
  if (assoc_volume_stage(start, c.q, c.p, c.qV, c.qVV, c.V, c.V - c.B / s_prev, c.inv_n_tot, 10, ROOT_SITE_TOLERANCE,
                         ROOT_SITE_SMALL_TOLERANCE, false, c.Za, c.dZa) == -2) {
    // No site fractions at this volume: the search cannot use it.
    Z = dZdV = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  Z += c.Za;
  dZdV += c.dZa;
}

// Inlined into the searches: it is a handful of operations on the chain of
// their iteration, and a call would put its results through memory. B is
// c.B, taken from the caller's register: the search divides s by the same B,
// and the two quotients are then one.
[[gnu::always_inline]] inline void evaluate_volume(FugacityState& c, double B, int start, double s, double s_prev,
                                                   double& Z, double& dZdV) {
  c.invV = s / B;
  cubic_volume_terms(c.invV, c.n_tot, c.inv_n_tot, s, c.Q, c.F_s, c.g, c.F_ss, c.inv_1ms, c.Zc, c.dZc);
  Z = c.Zc;
  dZdV = c.dZc;
  if (cpa_site_count > 0) evaluate_association_volume(c, start, s, s_prev, Z, dZdV);
}

// The association part of root_stage before the cubic ln phi stage: the
// site fractions finished at the root, and Z and dZ/dV with them.
[[gnu::noinline]] void finish_association_root(FugacityState& c, double& Z, double& dZdV) {
  CubicWork& w = cubic_work;
  const int ns = cpa_site_count;
  // One more Newton iteration at the root, so that X is converged well past
  // the search tolerance, and the Hessian factorised anew at the final X
  // for the derivative stages (their identities hold to rounding only with
  // the matrix of the X they differentiate).
  c.assoc_failed = assoc_finish_root(Vec(w.X.data()), Vec(w.Xinv.data()), CVec(w.n_site.data()), c.p,
                                     numerics::col_major(w.D.data(), ns), numerics::col_major(w.H.data(), ns),
                                     c.derivatives) != 0;
  assoc_volume_terms(c.V, c.inv_n_tot, CVec(w.X.data()), CVec(w.Xinv.data()), CVec(w.n_site.data()),
                     numerics::col_major(w.H.data(), ns), c.p, c.qV, c.qVV, c.Za, c.dZa, Vec(w.dXdV.data()),
                     Vec(w.h.data()));
  Z = c.Zc + c.Za;
  dZdV = c.dZc + c.dZa;
}

// The association part of root_stage after it: F and F_n of the term.
[[gnu::noinline]] void association_lnphi(FugacityState& c) {
  CubicWork& w = cubic_work;
  const int ns = cpa_site_count;
  cpa_rdf(c.invV, c.B, c.q, c.p, c.qV, c.qVV, Vec(w.q_n.data()), Vec(), Mat());
  assoc_lnphi_terms(CVec(w.n_site.data()), CVec(w.inv_n.data()), CVec(w.X.data()), c.q, CVec(w.q_n.data()),
                    numerics::col_major(w.D.data(), ns), c.Fa, Vec(w.fa_n.data()));
}

double root_stage(FugacityState& c, double s, double& Z, double& dZdV) {
  CubicWork& w = cubic_work;
  const bool sites = cpa_site_count > 0;
  if (sites) finish_association_root(c, Z, dZdV);
  cubic_lnphi_terms(c.invV, c.n_tot, s, c.Q, CVec(w.Q_n.data()), c.F_s, c.L, c.mlog1ms, c.Fc, Vec(w.fc_n.data()));
  c.Fa = 0.0;
  // Without sites the association term is zero and its F_n (fa_n) is
  // neither formed nor read.
  if (sites) association_lnphi(c);
  return c.Fc + c.Fa;
}

// The model of the search: the volume and root stages above, called
// directly so that the search inlines them.
struct FugacityModel {
  FugacityState& c;
  double B;  // c.B
  void evaluate(int start, double s, double s_prev, double& Z, double& dZdV) {
    evaluate_volume(c, B, start, s, s_prev, Z, dZdV);
  }
  double root_stage(double s, double& Z, double& dZdV) { return cubic::root_stage(c, s, Z, dZdV); }
  void keep() { assoc_keep_root(&c); }
  static bool count_steps() { return true; }
  // With association sites the search is the only route to a root, and Z
  // comes from the input pressure there; without them the closed form
  // decides Z by its own rule (closed_form_root) and the search, its
  // fallback, keeps Z(s) where it holds the input pressure to 1e-9.
  static bool z_from_pressure() { return cpa_site_count > 0; }
};

// Without association: the root chosen among the roots of the cubic
// polynomial (cubic_roots.hpp), and the volume and ln phi stages run there.
// false when the choice is left to the search.
bool closed_form_root_from(int jobtype, int reqph, double p_r, FugacityState& c, const CubicRootChoice& choice,
                           VolumeRoot& root);

bool closed_form_root(int jobtype, int reqph, double p_r, FugacityState& c, VolumeRoot& root) {
  const CubicConstants& k = cubic_constants;
  const double q = c.Q * c.inv_n_tot * (k.delta1 - k.delta2);
  CubicRootChoice choice;
  int steps = 0;
  const bool decided =
      cubic_root_choice(jobtype, reqph, q, p_r * c.B, k.delta1, k.delta2, k.q_loop, choice, steps, k.s_loop);
  frame::count_density_steps(steps);
  if (!decided) return false;
  return closed_form_root_from(jobtype, reqph, p_r, c, choice, root);
}

// The root the choice names, polished on the model's pressure equation, with
// the ln phi stage run there (closed_form_root after the choice).
bool closed_form_root_from(int jobtype, int reqph, double p_r, FugacityState& c, const CubicRootChoice& choice,
                           VolumeRoot& root) {
  if (choice.probe_below > 0.0) {
    // A single root above the loop: the dilute-side search must fail below
    // it, so that the dense-side search that follows it starts under the
    // root.
    FugacityModel model{c, c.B};
    double lo = 0.0;
    if (!probe_dilute_volume_root(c.B, p_r, model, lo) || !(lo < choice.probe_below)) return false;
  }
  // Newton on the model's own pressure equation Z(s) s = beta, as the search
  // ends: the expanded polynomial's root is exact to its rounding, but in a
  // compressed liquid Z(s) varies a million times faster than s, and the
  // pressure at the root must be the input pressure to the rounding of Z.
  const double beta = p_r * c.B;
  double s = choice.s;
  double Z = 0.0, dZdV = 0.0;
  // A root whose pressure is the input pressure to 1e-14 is kept as it is:
  // Z, and through ln Z every ln phi, then carries less than 1e-14 of it,
  // about the rounding of Z s in a liquid, where a further step would move
  // s by an ulp or two. Otherwise the last step, once small, is taken and
  // evaluated without a further test. In a compressed liquid at low
  // pressure, where Z s is a small difference of large terms, the polynomial
  // root is further off than that and takes its steps.
  int evaluations = 0;
  bool settled = false;  // s is the root to the rounding of Z s
  bool exact = false;    // Z(s) s is beta to 1e-14 of it
  for (bool last = false;;) {
    evaluate_volume(c, c.B, START_FRESH, s, s, Z, dZdV);
    ++evaluations;
    settled = last;
    if (last || evaluations == 4) break;
    const double residual = Z * s - beta;
    if (std::abs(residual) <= 1e-14 * beta) {
      exact = true;
      break;
    }
    const double step = -residual / (Z - dZdV * c.B / s);
    const double s_new = s + step;
    if (!(s_new > 0.0 && s_new < 1.0) || step == 0.0) {
      settled = step == 0.0;
      break;
    }
    s = s_new;
    last = std::abs(step) <= 1e-12 * s;
  }
  frame::count_density_steps(evaluations);
  // In a liquid at a very low pressure Z is many orders of magnitude below
  // the terms of Z(s) (1e-11 against about ten at 1e-9 bar), so the rounding
  // of those terms leaves Z, and every ln phi through ln Z, wrong by up to a
  // few parts in a thousand, although s itself is settled to the rounding:
  // d(Z s)/ds is of the order of the terms. Where Z(s) s misses the reduced
  // pressure by more than 1e-10 of it, Z is taken from the input pressure at
  // that volume, P V/(n R T) = beta/s, which keeps the precision of s. So it
  // is in a fluid compressed towards its co-volume (s above 0.9), where the
  // pressure at the volume n R T Z/P a caller forms from Z moves by Z(s) s -
  // beta over beta times 1/(1 - s): Z(s) kept there to 1e-10 of beta gave a
  // volume at which RESIDFREE returned 1e10 bar (beta 8.5e6) to 7e-4. A root
  // that does not give the input pressure back (root_resolved: at a pressure
  // where no double s resolves it) is left to the search, which returns no
  // root there.
  if (!exact) {
    const double residual = Z * s - beta;
    if (!(std::abs(residual) <= 1e-10 * beta) || (s > 0.9 && std::abs(residual) > 1e-9 * (1.0 - s) * beta)) {
      if (!(std::abs(residual) <= 1e-9 * beta) && !root_resolved(residual, Z - dZdV * c.B / s, s)) return false;
      if (settled) Z = beta / s;
    }
  }
  root.retroot = choice.retroot;
  root.s = s;
  root.liquid = choice.liquid;
  // The search ran the ln phi stage at the root except for job type 0 with a
  // definite request, which needs Z alone. Here the stage leaves out
  // -ln(1 - s), which ln phi takes with -ln Z as one logarithm.
  root.root_stage_done = jobtype != 0 || reqph == 0;
  if (root.root_stage_done) {
    cubic_lnphi_terms_lean(c.invV, s, cubic_work.Q_n.data(), c.F_s, c.L, cubic_work.fc_n.data());
    c.lean = true;
  }
  root.Z = Z;
  root.dZdV = dZdV;
  return true;
}

}  // namespace

namespace {

// The stages of an evaluation that come before the volume root: the amounts
// (every amount at least 1e-18 of the total: a zero amount is infinite
// dilution, a negative one of rounding counts as zero), the temperature
// stage where the work storage does not hold it at T, the mixing sums of the
// level and the association strengths. False when T, P or the amounts
// cannot be evaluated.
bool prepare_state(int level, double T, double P, const double* n_in, FugacityState& c) {
  const int nc = cpa_n_components;
  const int ns = cpa_site_count;
  CubicWork& w = cubic_work;
  double total = 0.0;
  if (!frame::positive_finite(T) || !frame::positive_finite(P) ||
      frame::classify_amounts(nc, n_in, &total) == frame::AmountsKind::UNUSABLE)
    return false;
  c.derivatives = level >= 2;
  double B = 0.0;
  for (int i = 0; i < nc; ++i) {
    const double ni = std::max(n_in[i], 1e-18 * total);
    w.n[static_cast<size_t>(i)] = ni;
    c.n_tot += ni;
    B += cubic_b[static_cast<size_t>(i)] * ni;
  }
  // The reciprocal amounts are read by the association stages only.
  if (ns > 0)
    for (int i = 0; i < nc; ++i) w.inv_n[static_cast<size_t>(i)] = 1.0 / w.n[static_cast<size_t>(i)];
  c.B = B;
  c.inv_n_tot = 1.0 / c.n_tot;
  const double invT = 1.0 / T;

  // Temperature and composition stages, once.
  const Mat G = numerics::col_major(w.G.data(), nc), tau = numerics::col_major(w.tau.data(), nc);
  // The temperature derivatives of tau are needed from job type 4 on; the
  // stage runs only when the work storage does not hold its matrices at T.
  if (!cubic_temperature_stage_formed(T, level >= 4)) {
    if (level >= 4)
      cubic_temperature_terms(T, invT, G, tau, numerics::col_major(w.dtau.data(), nc),
                              numerics::col_major(w.d2tau.data(), nc), numerics::col_major(w.alpha.data(), nc));
    else
      cubic_temperature_terms(T, invT, G, tau, Mat(), Mat(), Mat());
  }
  if (level >= 2)
    cubic_mixing(CVec(w.n.data()), G, tau, c.Q, Vec(w.Q_n.data()), numerics::col_major(w.Q_nn.data(), nc));
  else
    cubic_mixing_first_order(w.n.data(), c.Q, w.Q_n.data());
  if (ns > 0)
    assoc_strength(invT, CVec(w.n.data()), Vec(w.n_site.data()), numerics::col_major(w.D.data(), ns),
                   numerics::col_major(w.dDdT.data(), ns));
  return true;
}

// Whether a root the volume stages returned can be used.
bool usable_root(const FugacityState& c, const VolumeRoot& root) {
  return root.retroot != 0 && root.s > 0.0 && root.s < 1.0 && std::isfinite(root.Z) && root.Z > 0.0 &&
         !(root.root_stage_done && c.assoc_failed);
}

// Z with the volume shift at the root (the reduced pressure p_r = P/(n R T)).
double shifted_z(const VolumeRoot& root, double p_r) {
  const int nc = cpa_n_components;
  const CubicWork& w = cubic_work;
  double C = 0.0;
  for (int i = 0; i < nc; ++i) C += cubic_peneloux[static_cast<size_t>(i)] * w.n[static_cast<size_t>(i)];
  return root.Z + p_r * C;
}

// ln phi at the root into the work storage's lnphi; false when a value is
// not finite.
bool lnphi_at_root(const FugacityState& c, const VolumeRoot& root, double T, double P) {
  const int nc = cpa_n_components;
  const int ns = cpa_site_count;
  CubicWork& w = cubic_work;
  const double Z_raw = root.Z;
  const double RT = R * T;
  const double lnZ = c.lean ? 0.0 : std::log(Z_raw);
  const double PRT = P / RT;
  bool finite = true;
  if (ns > 0) {
    for (int i = 0; i < nc; ++i) {
      const size_t m = static_cast<size_t>(i);
      w.lnphi[m] = w.fc_n[m] + w.fa_n[m] - lnZ + PRT * cubic_peneloux[m];
      finite = finite && std::isfinite(w.lnphi[m]);
    }
  } else {
    // -ln(1 - s) - ln Z in one logarithm when the stage left the first out.
    const double lnZ_term = c.lean ? std::log((1.0 - root.s) * Z_raw) : lnZ;
    for (int i = 0; i < nc; ++i) {
      const size_t m = static_cast<size_t>(i);
      w.lnphi[m] = w.fc_n[m] - lnZ_term + PRT * cubic_peneloux[m];
      finite = finite && std::isfinite(w.lnphi[m]);
    }
  }
  return finite;
}

}  // namespace

void cubic_fugacity(int jobtype, int reqph, double T, double P, const double* n_in, int32_t& retroot, double& Z,
                    double* lnphi, double* dlnphidn, double* t_dlnphidt, double* p_dlnphidp, double* aux) {
  const int nc = cpa_n_components;
  const int ns = cpa_site_count;
  // Stages run: 0 Z, 1 ln phi, 2 P derivative, 3 composition, 4 T, 5 all.
  const int level = (jobtype >= 0 && jobtype <= 4) ? jobtype : 5;
  cubic_fugacity_failed = 0;
  retroot = 0;
  CubicWork& w = cubic_work;

  FugacityState c;
  if (!prepare_state(level, T, P, n_in, c)) {
    cubic_fugacity_failed = 1;
    fill_failure(level, nc, Z, lnphi, t_dlnphidt, p_dlnphidp, dlnphidn, aux);
    return;
  }
  const double B = c.B;
  const double invT = 1.0 / T;
  const Mat G = numerics::col_major(w.G.data(), nc), tau = numerics::col_major(w.tau.data(), nc);
  const Mat dtau = numerics::col_major(w.dtau.data(), nc), d2tau = numerics::col_major(w.d2tau.data(), nc);
  const Mat alpha = numerics::col_major(w.alpha.data(), nc);
  const Mat Q_nn = numerics::col_major(w.Q_nn.data(), nc);
  const Mat D = numerics::col_major(w.D.data(), ns), dDdT = numerics::col_major(w.dDdT.data(), ns);

  const double RT = R * T;
  const double p_r = P / (RT * c.n_tot);
  VolumeRoot root;
  if (ns == 0 && !cubic_root_search_only && closed_form_root(jobtype, reqph, p_r, c, root)) {
    // The root of the cubic polynomial, as the search would have chosen it.
  } else {
    FugacityModel model{c, B};
    search_volume_root(jobtype, reqph, B, p_r, c.n_tot, model, root);
  }

  if (!usable_root(c, root)) {
    retroot = 0;
    cubic_fugacity_failed = 1;
    fill_failure(level, nc, Z, lnphi, t_dlnphidt, p_dlnphidp, dlnphidn, aux);
    return;
  }
  retroot = root.retroot;
  const double Z_raw = root.Z;
  Z = shifted_z(root, p_r);
  if (level == 0) return;

  const double PRT = P / RT;
  if (!lnphi_at_root(c, root, T, P)) {
    retroot = 0;
    cubic_fugacity_failed = 1;
    fill_failure(level, nc, Z, lnphi, t_dlnphidt, p_dlnphidp, dlnphidn, aux);
    return;
  }
  for (int i = 0; i < nc; ++i) lnphi[i] = w.lnphi[static_cast<size_t>(i)];
  if (level == 1) return;

  // dV/dP of the model pressure n R T Z/V at the root, from the Z and dZ/dV
  // of the final site fractions (the input pressure differs from it by the
  // root tolerance; the composition derivatives need the model's own).
  const double V_root = c.B / root.s;
  const double dVdP = 1.0 / (RT * c.n_tot * (root.dZdV - root.Z / V_root) / V_root);

  // Composition stage: F_Vn and F_nn, partial molar volumes, P d ln phi/dP.
  const Mat q_nn = numerics::col_major(w.q_nn.data(), nc);
  const Mat fc_nn = numerics::col_major(w.fc_nn.data(), nc), fa_nn = numerics::col_major(w.fa_nn.data(), nc);
  const Mat Q_Xn = numerics::col_major(w.Q_Xn.data(), ns), dXdn = numerics::col_major(w.dXdn.data(), ns);
  cubic_composition_derivatives(c.invV, root.s, CVec(w.Q_n.data()), Q_nn, c.F_s, c.g, c.F_ss, c.inv_1ms, c.L,
                                Vec(w.fc_nv.data()), fc_nn);
  if (ns > 0) {
    cpa_rdf(c.invV, B, c.q, c.p, c.qV, c.qVV, Vec(w.q_n.data()), Vec(w.q_vn.data()), q_nn);
    assoc_composition_derivatives(CVec(w.n_site.data()), CVec(w.inv_n.data()), CVec(w.X.data()), CVec(w.Xinv.data()),
                                  c.q, c.p, c.qV, CVec(w.q_n.data()), CVec(w.q_vn.data()), q_nn, D,
                                  numerics::col_major(w.H.data(), ns), CVec(w.h.data()), Vec(w.fa_nv.data()), fa_nn,
                                  Q_Xn, dXdn);
  }
  for (int i = 0; i < nc; ++i) {
    const size_t m = static_cast<size_t>(i);
    const double F_Vn = w.fc_nv[m] + (ns > 0 ? w.fa_nv[m] : 0.0);
    w.dpdn[m] = RT * (c.invV - F_Vn);
    w.vbar[m] = -w.dpdn[m] * dVdP;
    p_dlnphidp[i] = PRT * w.vbar[m] - 1.0 + PRT * cubic_peneloux[m];
  }
  if (level == 2) return;

  for (int j = 1; j <= nc; ++j) {
    const double pj = w.dpdn[static_cast<size_t>(j - 1)] * dVdP / RT;
    for (int i = j; i <= nc; ++i) {
      const double Fnn = fc_nn(i, j) + (ns > 0 ? fa_nn(i, j) : 0.0);
      const double v = 1.0 + c.n_tot * (Fnn + w.dpdn[static_cast<size_t>(i - 1)] * pj);
      dlnphidn[(i - 1) + (j - 1) * nc] = v;
      dlnphidn[(j - 1) + (i - 1) * nc] = v;
    }
  }
  if (level == 3) return;

  // Temperature stage.
  double FcT, FcTV, FcTT, FaT = 0.0, FaTV = 0.0, FaTT = 0.0;
  cubic_temperature_derivatives(c.invV, CVec(w.n.data()), root.s, G, tau, dtau, d2tau, alpha, c.L, c.g, FcT, FcTV, FcTT,
                                Vec(w.fc_tn.data()));
  if (ns > 0)
    assoc_temperature_derivatives(CVec(w.inv_n.data()), invT, CVec(w.X.data()), c.q, c.p, c.qV, CVec(w.q_n.data()),
                                  dDdT, numerics::col_major(w.H.data(), ns), CVec(w.h.data()), Q_Xn, Vec(w.Q_XT.data()),
                                  Vec(w.dXdT.data()), FaT, FaTV, FaTT, Vec(w.fa_tn.data()));
  const double F_T = FcT + FaT, F_TV = FcTV + FaTV, F_TT = FcTT + FaTT;
  const double dPdT = P * invT - RT * F_TV;
  for (int i = 0; i < nc; ++i) {
    const size_t m = static_cast<size_t>(i);
    const double F_Tn = w.fc_tn[m] + (ns > 0 ? w.fa_tn[m] : 0.0);
    t_dlnphidt[i] = 1.0 + T * F_Tn - dPdT * w.vbar[m] / R - PRT * cubic_peneloux[m];
  }
  if (level == 4) return;

  if (c.lean) c.Fc = -c.n_tot * std::log(1.0 - root.s) + c.Q * c.L;
  residual_properties(c.n_tot, T, c.Fc + c.Fa, F_T, F_TT, Z, Z_raw, dPdT, dVdP, aux);

  assoc_save_site_fractions();
}

void cubic_trial_roots(double T, double P, const double* n_in, const bool* want, int32_t* found, double* Z,
                       double* lnphi_liquid, double* lnphi_vapour) {
  const int nc = cpa_n_components;
  double* out[2] = {lnphi_liquid, lnphi_vapour};
  found[0] = found[1] = 0;
  // Each kind as its own evaluation: with association (the volume search
  // finds each root) and where the closed form declines.
  const auto evaluate_alone = [&](int kind) {
    int32_t retroot = 0;
    cubic_fugacity(1, kind == 0 ? 1 : -1, T, P, n_in, retroot, Z[kind], out[kind], nullptr, nullptr, nullptr, nullptr);
    found[kind] = retroot == 1 ? 1 : 0;
  };
  if (cpa_site_count > 0 || cubic_root_search_only) {
    for (int kind = 0; kind < 2; ++kind)
      if (want[kind]) evaluate_alone(kind);
    return;
  }
  cubic_fugacity_failed = 0;
  FugacityState c;
  if (!prepare_state(1, T, P, n_in, c)) {
    cubic_fugacity_failed = 1;
    return;
  }
  const CubicConstants& k = cubic_constants;
  const double RT = R * T;
  const double p_r = P / (RT * c.n_tot);
  const double q = c.Q * c.inv_n_tot * (k.delta1 - k.delta2);
  const double beta = p_r * c.B;
  // The roots of the polynomial, once for both kinds.
  double s[3];
  int steps = 0;
  const int count = q > 0.0 ? cubic_density_roots(q, beta, k.delta1, k.delta2, s, steps) : 0;
  frame::count_density_steps(steps);
  for (int kind = 0; kind < 2; ++kind) {
    if (!want[kind]) continue;
    const int reqph = kind == 0 ? 1 : -1;
    CubicRootChoice choice;
    if (!cubic_root_choice_of(1, reqph, q, beta, k.delta1, k.delta2, k.q_loop, k.s_loop, s, count, choice)) {
      evaluate_alone(kind);
      continue;
    }
    // Another kind than asked for: the evaluation would fall back to it.
    if (choice.retroot != 1) continue;
    FugacityState at = c;
    VolumeRoot root;
    if (!closed_form_root_from(1, reqph, p_r, at, choice, root)) {
      evaluate_alone(kind);
      continue;
    }
    if (!usable_root(at, root) || !lnphi_at_root(at, root, T, P)) continue;
    Z[kind] = shifted_z(root, p_r);
    for (int i = 0; i < nc; ++i) out[kind][i] = cubic_work.lnphi[static_cast<size_t>(i)];
    found[kind] = 1;
  }
}

}  // namespace valdrin::cubic
