/*
 * Supplies the diagram tests with a loaded two-component package, a diagram computed from it and
 * independent checks on its points. The package lives in library-wide state, so load_pair must
 * succeed before anything else here is called, and a later load replaces the pair that the checks
 * evaluate. run_diagram copies the counted part of the raw arrays into lines, whose points the
 * tests hand to check_point. Both checks get ln phi from the frame dispatch through one small
 * helper, and a root of 0 from it means the state could not be evaluated.
 */
#include "diagram_fixture.hpp"

#include <algorithm>
#include <cmath>

#include "cubic_fixture.hpp"
#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/model_lifecycle.hpp"
#include "api/valdrin.h"
#include "saft_fixtures.hpp"

namespace valdrin::testing {

const char* pair_name(Pair p) {
  switch (p) {
    case Pair::PR_PROPANE_BUTANE: return "PR_propane_butane";
    case Pair::PR_METHANE_BUTANE: return "PR_methane_butane";
    case Pair::PR_CO2_ETHANE: return "PR_CO2_ethane";
    case Pair::PR_METHANE_NITROGEN: return "PR_methane_nitrogen";
    case Pair::CPA_WATER_HEXANE: return "CPA_water_hexane";
    case Pair::CPA_ETHANOL_WATER: return "CPA_ethanol_water";
    case Pair::PCSAFT_METHANE_BUTANE: return "PCSAFT_methane_butane";
    case Pair::SRK_WATER_HEXANE: return "SRK_water_hexane";
    case Pair::PR_WATER_HEXANE: return "PR_water_hexane";
  }
  return "?";
}

bool load_pair(Pair p) {
  // Clears what an earlier pair left behind, so a test may load several pairs in turn.
  reset_library_state();
  bool ok = false;
  switch (p) {
    case Pair::PR_PROPANE_BUTANE:
      ok = load_cubic_package(CubicPackage(3, {propane(), n_butane()}));
      break;
    case Pair::PR_METHANE_BUTANE:
      ok = load_cubic_package(CubicPackage(3, {methane(), n_butane()}));
      break;
    case Pair::PR_CO2_ETHANE: {
      CubicPackage pkg(3, {carbon_dioxide(), ethane()});
      pkg.kij = {{1, 2, 0.13}};
      ok = load_cubic_package(pkg);
      break;
    }
    case Pair::PR_METHANE_NITROGEN:
      ok = load_cubic_package(CubicPackage(3, {methane(), nitrogen()}));
      break;
    case Pair::CPA_WATER_HEXANE: {
      CubicPackage pkg(1, {water_4c(), cpa_species(cpa::N_HEXANE)});
      pkg.kij = {{1, 2, 0.03}};
      ok = load_cubic_package(pkg);
      break;
    }
    case Pair::CPA_ETHANOL_WATER: {
      CubicPackage pkg(1, {cpa_species(cpa::ETHANOL_2B), water_4c()});
      pkg.kij = {{1, 2, -0.11}};
      ok = load_cubic_package(pkg);
      break;
    }
    case Pair::SRK_WATER_HEXANE:
    // Both models share the same constants and kij; only the model number differs, 2 for the SRK
    // pair and 3 for the PR pair.
    case Pair::PR_WATER_HEXANE: {
      CubicPackage pkg(p == Pair::SRK_WATER_HEXANE ? 2 : 3, {critical_species("water", 647.3, 220.483, 0.344),
                                                             critical_species("n-hexane", 507.4, 29.688, 0.296)});
      pkg.kij = {{1, 2, 0.5}};
      ok = load_cubic_package(pkg);
      break;
    }
    case Pair::PCSAFT_METHANE_BUTANE: {
      ok = saft::test::setup_package(100, {saft::test::METHANE, saft::test::BUTANE});
      // The start estimates read the critical constants.
      frame::set_basic_props(1, 16.04, critical::METHANE.tc, critical::METHANE.pc, critical::METHANE.omega);
      frame::set_basic_props(2, 58.12, critical::N_BUTANE.tc, critical::N_BUTANE.pc, critical::N_BUTANE.omega);
      break;
    }
  }
  // Loading only stores parameters; the package counts as usable once prepare_package has left
  // setup_ok at 1.
  if (!ok) return false;
  frame::prepare_package();
  return frame::setup_ok == 1;
}

Diagram run_diagram(bool isothermal, double fixed, double smax, int32_t npmax) {
  Diagram d;
  // At least one element is allocated even for npmax of 0 or less, while the export still receives
  // npmax unchanged.
  const size_t room = static_cast<size_t>(std::max(npmax, 1));
  // The fill of -7 here and the counts of -9 below are markers: whatever still holds them after
  // the call was not written by the export.
  for (auto& r : d.raw) r.assign(room, -7.0);
  int32_t n1 = -9, nl = -9, n2 = -9;
  auto* fn = isothermal ? &ISOTDIAGRAM : &ISOPDIAGRAM;
  fn(&fixed, &n1, d.raw[0].data(), d.raw[1].data(), d.raw[2].data(), &nl, d.raw[3].data(), d.raw[4].data(),
     d.raw[5].data(), &n2, d.raw[6].data(), d.raw[7].data(), d.raw[8].data(), &d.x3, &d.y3, &d.w3, &d.nscrit,
     &d.ires, &smax, &npmax);
  // Raw arrays come in threes, in the order x, w, y, starting at index first. A count that is
  // negative or larger than the arrays leaves the line empty, so an unwritten -9 never becomes an
  // iterator offset.
  auto take = [&](Line& l, int n, int first) {
    if (n < 0 || n > static_cast<int>(room)) return;
    l.x.assign(d.raw[first].begin(), d.raw[first].begin() + n);
    l.w.assign(d.raw[first + 1].begin(), d.raw[first + 1].begin() + n);
    l.y.assign(d.raw[first + 2].begin(), d.raw[first + 2].begin() + n);
  };
  take(d.vle1, n1, 0);
  take(d.lle, nl, 3);
  take(d.vle2, n2, 6);
  return d;
}

namespace {

struct Eval {
  int32_t root = 0;
  double Z = 0;
  double lnphi[2] = {0, 0};
};

Eval evaluate(int reqph, double T, double P, const double* n) {
  Eval e;
  double dn[4], aux[16];
  frame::eos_fugacity(1, reqph, 2, T, P, n, e.root, e.Z, e.lnphi, dn, nullptr, nullptr, aux);
  return e;
}

}  // namespace

PointCheck check_point(double T, double P, double x1, double w1, int reqph2) {
  const double x[2] = {x1, 1.0 - x1}, w[2] = {w1, 1.0 - w1};
  return check_point(T, P, x, w, reqph2);
}

// Works in two stages: ln(x_i) + ln phi_i is compared between the phases, P cancelling out, then
// both phases go together to TANGENTCHECK. If either phase has no root, the result returns early
// with evaluated false and its zeros mean nothing.
PointCheck check_point(double T, double P, const double* x, const double* w, int reqph2) {
  PointCheck c;
  const Eval a = evaluate(1, T, P, x), b = evaluate(reqph2, T, P, w);
  if (a.root == 0 || b.root == 0) return c;
  c.evaluated = true;
  for (int i = 0; i < 2; ++i)
    if (x[i] > 0.0 && w[i] > 0.0)
      c.dlnf = std::max(c.dlnf, std::fabs(std::log(x[i]) + a.lnphi[i] - std::log(w[i]) - b.lnphi[i]));
  int32_t volume_flag = 0, nc = 2, np = 2, status = 0, info = 0;
  const double frac[2] = {0.5, 0.5};
  // Compositions are stored phase after phase, two fractions each, matching the equal phase
  // amounts in frac.
  const double comp[4] = {x[0], x[1], w[0], w[1]};
  double zphase[2] = {0, 0}, trial[2] = {0, 0}, zy = 0, p = P;
  TANGENTCHECK(&volume_flag, &nc, &T, &p, &np, frac, comp, zphase, trial, &zy, &c.tm, &status, &info);
  // The status is only passed on; a caller that relies on tm has to look at it.
  c.tangent_status = status;
  return c;
}

double three_phase_mismatch(double T, double P, double xa, double xb, double xc) {
  const double phases[3][2] = {{xa, 1.0 - xa}, {xb, 1.0 - xb}, {xc, 1.0 - xc}};
  return three_phase_mismatch(T, P, phases);
}

// Takes the logarithm of every fraction without skipping absent components, so all six must be
// positive.
double three_phase_mismatch(double T, double P, const double (&phases)[3][2]) {
  double lnf[3][2];
  for (int k = 0; k < 3; ++k) {
    const double* n = phases[k];
    const Eval e = evaluate(0, T, P, n);
    // Infinity makes a failed evaluation exceed any finite tolerance.
    if (e.root == 0) return INFINITY;
    for (int i = 0; i < 2; ++i) lnf[k][i] = std::log(n[i]) + e.lnphi[i];
  }
  double m = 0.0;
  // The second and third phases are each compared with the first, not with each other: ln f values
  // of 0, 0.1 and -0.1 give 0.1.
  for (int i = 0; i < 2; ++i)
    for (int k = 1; k < 3; ++k) m = std::max(m, std::fabs(lnf[k][i] - lnf[0][i]));
  return m;
}

}  // namespace valdrin::testing
