// Electrolyte-solution quantities of eCPA for solutions of given molalities
// in water: activities (water activity, osmotic coefficient, rational activity
// coefficients of the solutes, apparent molar volumes) and the split of the
// change of ln phi between pure water and the solution into the model terms.
//
// Conventions: user component 1 is the solvent water and solute j (1-based)
// is user component j + 1, described by row j + 1 of ecpa_stoichiometry; one
// kilogram of water, 55.5093005604272 mol, is placed on the water species
// (the species classed as water, frame::water_index, or else the one neutral
// species of user component 1); the reference is pure water at the same T and
// P on its liquid root (unsymmetric convention: every species other than
// water is referred to infinite dilution in water).
#include <cmath>
#include <limits>
#include <string>

#include "cubic_family.hpp"
#include "frame/frame_state.hpp"
#include "frame/text_channels.hpp"

namespace valdrin::cubic {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double WATER_PER_KG = 55.5093005604272;  // mol
constexpr double R_CM3_PA = 8314462.15927544;      // cm3 Pa/(mol K)

double Mus(int u, int s) {
  return ecpa_stoichiometry[static_cast<size_t>(u) + static_cast<size_t>(s) * static_cast<size_t>(ecpa_n_user)];
}

// The water species (0-based): the species classed as water when there is
// one; otherwise user component 1, which the convention names the water, when
// it is one mole of one neutral species (a package defined through the
// parameter codes alone carries no identities to class a species by). -1
// when there is neither.
int solvent_species() {
  const int nc = cpa_n_components;
  if (frame::water_index >= 1 && frame::water_index <= nc) return frame::water_index - 1;
  int found = -1;
  for (int s = 0; s < nc; ++s) {
    const double m = Mus(0, s);
    if (m == 0.0) continue;
    if (found >= 0 || m != 1.0) return -1;
    found = s;
  }
  // Neutral as the set-up counts it.
  if (found < 0 || std::abs(frame::component(found + 1).charge) >= 1e-30) return -1;
  return found;
}

// A solute count the package holds: solute j is user component j + 1. A
// count beyond that sizes no write and reads no molality.
bool solute_count_agrees(int nsolute) { return nsolute >= 0 && nsolute < ecpa_n_user; }

// The preconditions shared by both routines; the water species (0-based),
// or -1 (with a diagnosis message) when the call cannot be evaluated.
int electrolyte_call_valid(int nsolute, double T, double P, const char* routine) {
  const std::string who(routine);
  if (cpa_n_components < 1 || ecpa_n_user < 1) {
    frame::diagnose(who + ": the eCPA model is not set up.");
    return -1;
  }
  const int w = solvent_species();
  if (w < 0) {
    frame::diagnose(who +
                    ": the package has no water species and user component 1 is not one neutral species; "
                    "electrolyte properties need water as the solvent.");
    return -1;
  }
  if (!solute_count_agrees(nsolute)) {
    frame::diagnose(who + ": " + std::to_string(nsolute) + " solutes need " +
                    std::to_string(static_cast<long long>(nsolute) + 1) + " user-level components, the package has " +
                    std::to_string(ecpa_n_user) + ".");
    return -1;
  }
  if (!(T > 0.0) || !(P > 0.0) || !std::isfinite(T) || !std::isfinite(P)) {
    frame::diagnose(who + ": temperature and pressure must be positive.");
    return -1;
  }
  return w;
}

// Species amounts of the solution: the kilogram of water (species w) plus
// the solutes. molality(j) of solute j is read at m[j * stride].
void solution_amounts(int w, int nsolute, const double* m, size_t stride, double* n) {
  const int nc = cpa_n_components;
  for (int s = 0; s < nc; ++s) n[s] = 0.0;
  n[w] = WATER_PER_KG;
  for (int j = 0; j < nsolute; ++j) {
    const double mj = m[static_cast<size_t>(j) * stride];
    for (int s = 0; s < nc; ++s) n[s] += mj * Mus(j + 1, s);
  }
}

// Molalities (nsolute values at m[j * stride]) must be finite and not negative.
bool molalities_valid(int nsolute, const double* m, size_t stride) {
  for (int j = 0; j < nsolute; ++j) {
    const double v = m[static_cast<size_t>(j) * stride];
    if (!(v >= 0.0) || !std::isfinite(v)) return false;
  }
  return true;
}

void reference_amounts(int w, double* n) {
  for (int s = 0; s < cpa_n_components; ++s) n[s] = 0.0;
  n[w] = WATER_PER_KG;
}

}  // namespace

void ecpa_activity(int npts, int nsolute, double T, double P, const double* molality, double* AW, double* PHI,
                   double* GAMMA, double* VAPP) {
  const int nc = cpa_n_components;
  const size_t np = static_cast<size_t>(npts > 0 ? npts : 0);
  auto fail_point = [&](size_t p, int ncols) {
    AW[p] = PHI[p] = NaN;
    for (int j = 0; j < ncols; ++j) GAMMA[p + static_cast<size_t>(j) * np] = VAPP[p + static_cast<size_t>(j) * np] = NaN;
  };
  if (npts < 1) {
    if (npts < 0) frame::diagnose("ACTIVITY: the number of solutions must not be negative.");
    return;
  }
  const int w = electrolyte_call_valid(nsolute, T, P, "ACTIVITY");
  if (w < 0) {
    const int ncols = solute_count_agrees(nsolute) ? nsolute : 0;
    for (size_t p = 0; p < np; ++p) fail_point(p, ncols);
    return;
  }
  EcpaWork& e = ecpa_work;
  double* n = e.el_n.data();
  int32_t retroot = 0;
  double Z = 0.0;
  double aux[16] = {};

  // Pure water: ln phi of water and of every other species at infinite dilution.
  reference_amounts(w, n);
  ecpa_fugacity_core(2, 1, retroot, T, P, n, Z, e.el_lnphi_ref.data(), e.el_td.data(), e.el_pd.data(),
                     e.el_mat.data(), aux);
  // Only a liquid root describes the solution and its reference: a vapour
  // root returned in its place (retroot -1: no liquid root, or one refused
  // for a permittivity below 1) gives no activity.
  if (retroot != 1) {
    frame::diagnose("ACTIVITY: no liquid root for pure water at the given temperature and pressure.");
    for (size_t p = 0; p < np; ++p) fail_point(p, nsolute);
    return;
  }
  const double* ref = e.el_lnphi_ref.data();
  double* L = e.el_lnphi.data();
  const double v_scale = R_CM3_PA * T / P;

  for (size_t p = 0; p < np; ++p) {
    if (!molalities_valid(nsolute, molality + p, np)) {
      frame::diagnose("ACTIVITY: the molalities of solution " + std::to_string(p + 1) +
                      " must be finite and not negative.");
      fail_point(p, nsolute);
      continue;
    }
    solution_amounts(w, nsolute, molality + p, np, n);
    // ln x_w and x_w/(1 - x_w) from the solute amount, so that both keep
    // their precision in dilute solutions.
    double solutes = 0.0;
    for (int s = 0; s < nc; ++s)
      if (s != w) solutes += n[s];
    const double ln_xw = -std::log1p(solutes / n[w]);
    ecpa_fugacity_core(2, 1, retroot, T, P, n, Z, L, e.el_td.data(), e.el_pd.data(), e.el_mat.data(), aux);
    if (retroot != 1) {
      frame::diagnose("ACTIVITY: no liquid root for solution " + std::to_string(p + 1) +
                      " (none there, or the one there refused).");
      fail_point(p, nsolute);
      continue;
    }
    for (int s = 0; s < nc; ++s) L[s] -= ref[s];
    const double ln_aw = ln_xw + L[w];
    L[w] = ln_aw;
    PHI[p] = solutes == 0.0 ? 1.0 : -(n[w] / solutes) * ln_aw;
    AW[p] = std::exp(ln_aw);
    for (int j = 0; j < nsolute; ++j) {
      double sum = 0.0, nu = 0.0, vol = 0.0;
      for (int s = 0; s < nc; ++s) {
        const double m = Mus(j + 1, s);
        if (m == 0.0) continue;
        sum += m * L[s];
        if (s != w) nu += m;
        vol += m * (e.el_pd[static_cast<size_t>(s)] + 1.0);
      }
      // A solute without species besides water has no mean activity coefficient.
      GAMMA[p + static_cast<size_t>(j) * np] = nu != 0.0 ? std::pow(std::exp(sum), 1.0 / nu) : NaN;
      VAPP[p + static_cast<size_t>(j) * np] = v_scale * vol;
    }
  }
}

void ecpa_contributions(int nsolute, double T, double P, const double* M, double* C_cubic, double* C_assoc,
                        double* C_elec, double* C_perm, double& Z_term) {
  const int nc = cpa_n_components;
  const int nu = ecpa_n_user;
  auto fail = [&]() {
    for (int u = 0; u < nu; ++u) C_cubic[u] = C_assoc[u] = C_elec[u] = C_perm[u] = NaN;
    Z_term = NaN;
  };
  const int water = electrolyte_call_valid(nsolute, T, P, "CONTRIBUTIONS");
  if (water < 0) {
    fail();
    return;
  }
  if (!molalities_valid(nsolute, M, 1)) {
    frame::diagnose("CONTRIBUTIONS: the molalities must be finite and not negative.");
    fail();
    return;
  }
  EcpaWork& e = ecpa_work;
  const CubicWork& w = cubic_work;
  double* n = e.el_n.data();
  int32_t retroot = 0;
  double Z = 0.0;
  double aux[16] = {};

  // The four term vectors dF/dn_s of one state at its liquid root: cubic,
  // association, electrostatic at fixed permittivity, and the permittivity
  // part dF_el/d eps times d eps/dn_s. Returns ln Z before the volume shift.
  auto terms = [&](double* out) -> double {
    ecpa_fugacity_core(1, 1, retroot, T, P, n, Z, e.el_lnphi.data(), e.el_td.data(), e.el_pd.data(), e.el_mat.data(),
                       aux);
    if (retroot != 1) return NaN;  // no liquid root (a vapour root in its place)
    const bool electrostatic = ecpa_charged_species > 0;
    for (int s = 0; s < nc; ++s) {
      const size_t m = static_cast<size_t>(s);
      out[m] = w.fc_n[m];
      out[m + static_cast<size_t>(nc)] = w.fa_n[m];
      out[m + 2 * static_cast<size_t>(nc)] = electrostatic ? e.fe_n[m] : 0.0;
      out[m + 3 * static_cast<size_t>(nc)] = electrostatic ? e.root_F_eps * e.eps_n[m] : 0.0;
    }
    return std::log(e.root_Z_raw);
  };

  reference_amounts(water, n);
  const double lnZ_ref = terms(e.el_terms_ref.data());
  if (std::isnan(lnZ_ref)) {
    frame::diagnose("CONTRIBUTIONS: no liquid root for pure water at the given temperature and pressure.");
    fail();
    return;
  }
  solution_amounts(water, nsolute, M, 1, n);
  const double lnZ_mix = terms(e.el_terms_mix.data());
  if (std::isnan(lnZ_mix)) {
    frame::diagnose("CONTRIBUTIONS: no liquid root for the solution.");
    fail();
    return;
  }
  Z_term = lnZ_ref - lnZ_mix;
  double* out[4] = {C_cubic, C_assoc, C_elec, C_perm};
  for (int t = 0; t < 4; ++t) {
    const double* a = e.el_terms_mix.data() + static_cast<size_t>(t) * static_cast<size_t>(nc);
    const double* b = e.el_terms_ref.data() + static_cast<size_t>(t) * static_cast<size_t>(nc);
    for (int u = 0; u < nu; ++u) {
      double v = 0.0;
      for (int s = 0; s < nc; ++s) v += Mus(u, s) * (a[s] - b[s]);
      out[t][u] = v;
    }
  }
}

}  // namespace valdrin::cubic
