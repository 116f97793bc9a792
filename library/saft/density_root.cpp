// Packing-fraction root of the pressure equation P/T = n/V' - dF/dV' by
// bracketed Newton steps in eta, with the light forms of the terms, and the
// choice between a vapour-side and a liquid-side root by their Gibbs energy.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "association_term.hpp"
#include "dispersion_term.hpp"
#include "frame/frame_state.hpp"
#include "hard_chain.hpp"
#include "ion_terms.hpp"
#include "pcsaft_evaluation.hpp"
#include "segment_basis.hpp"
#include "site_fraction_derivatives.hpp"
#include "site_fractions.hpp"

namespace valdrin::saft {

namespace {

constexpr double ETA_MAX = 0.99;
constexpr int MAX_STEPS = 150;
constexpr double LIQUID_ETA_MIN = 0.15000000000000002;

// The step counter saturates instead of overflowing.
void count_density_step() {
  frame::count_density_steps(1);
}

// A search whose bracket has closed around a turning point of the pressure
// (a spinodal) with the pressure equation of one sign at both ends has no
// root to find: it would go on halving the bracket to its tolerance and fail.
// Where the bracket is narrow and the equation is far from zero at both ends
// compared with what its slope there could change it across the bracket, it
// stops at once with the same failure. Used only without association sites
// and ions, whose terms give the equation of state no extra turning points
// near a spinodal.
constexpr double NO_ROOT_MARGIN = 10.0;
constexpr double NO_ROOT_WIDTH = 0.02;

struct BracketEnd {
  bool set = false;
  double G = 0, D = 0;  // pressure equation and its eta derivative there
};

bool bracket_holds_no_root(const BracketEnd& lo, const BracketEnd& hi, double width) {
  if (!lo.set || !hi.set || !(width < NO_ROOT_WIDTH)) return false;
  if ((lo.G < 0.0) != (hi.G < 0.0)) return false;
  return std::abs(lo.G) > NO_ROOT_MARGIN * std::abs(lo.D) * width &&
         std::abs(hi.G) > NO_ROOT_MARGIN * std::abs(hi.D) * width;
}

// Where a step is evaluated, the bracket around it and the largest packing
// fraction seen unstable (which decides whether a step may be lengthened):
// without association sites and ions the evaluation at a packing fraction
// depends on nothing else, so the search is a fixed map of this state, and a
// state met again two steps later repeats the same two steps until the step
// limit ends the search unconverged (a step clipped to 0.1 that lands back on
// a bracket end, and the one that returns from there, can do this). Such a
// search stops at once with the same failure.
struct SearchPoint {
  double eta = -1, lo = 0, hi = 0, unstable = 0;
  bool lo_set = false, hi_set = false;
  bool operator==(const SearchPoint&) const = default;
};

// A search has converged when its last Newton step in eta is within 1e-12
// and within 1e-9 of eta: the absolute test alone passes any step at a
// packing fraction below 1e-12, so that a liquid-side search sliding down
// towards eta 0 where the liquid has no root (or a vapour search at 1e-300
// bar or 1e300 K) ended "converged" at a volume whose pressure misses P by
// hundreds of orders of magnitude.
bool settled(double delta, double eta) { return std::abs(delta) <= 1e-12 && std::abs(delta) <= 1e-9 * eta; }

struct SearchResult {
  double eta = 0;
  double Vs = 0;
  bool ok = false;
  double f_hc = 0, f_disp = 0, f_ion = 0;  // light-form values at the last point evaluated
  double unstable = 0;  // largest packing fraction evaluated where the pressure falls with density (0: none)
};

// A liquid-side Newton step from above the root falls short of it wherever
// the pressure rises faster than linearly, as it does on the liquid branch:
// from 0.5 it takes several steps to come down. Lengthened by the factor
// sqrt(x ln x / (x - 1)), x = P_model / P (the geometric mean of the Newton
// steps on P and on ln P), it comes down in fewer; near the root x -> 1 and
// the step is Newton's. Such a step may pass the root, which is safe only
// where the point it reaches cannot lie on the vapour branch: above a packing
// fraction where the pressure was seen to fall with density. Only there is it
// taken, and only without association and ions.
constexpr double LENGTHEN_FROM = 1.5;  // smallest P_model / P at which steps are lengthened

SearchResult search(double eta, bool liquid, int nc, const double* n, double T, double a, bool ions,
                    double unstable_seen = 0.0) {
  const double N = saft_total_moles;
  const double z3 = saft_zeta[3];
  const DerivativeOrders none{0, 0};
  double lo = 0.0, hi = ETA_MAX, delta = 1e10;
  double Vs = z3 / eta, Vprev = Vs;
  int steps = 0;
  SearchResult r;
  const bool stop_without_root = !ions && saft_site_count == 0;
  BracketEnd lo_end, hi_end;
  bool no_root = false;
  SearchPoint seen[2];
  do {
    if (stop_without_root) {
      const SearchPoint here{eta, lo, hi, r.unstable, lo_end.set, hi_end.set};
      if (here == seen[steps % 2]) {
        no_root = true;
        break;
      }
      seen[steps % 2] = here;
    }
    int start = steps;
    double dV = 0.0;
    if (std::abs(delta) < 0.05) {
      start = PREDICTED_START;
      dV = -(Vprev / eta) * delta;
    }
    Vs = z3 / eta;
    count_density_step();
    packing_fraction_terms(none, nc, Vs);
    saft_solve_site_fractions(none, nc, Vs, start, dV);
    double FVh, FVVh, Fd, FVd, FVVd, FVa, FVVa;
    hard_chain_pressure(nc, n, Vs, FVh, FVVh);
    dispersion_pressure(Vs, Fd, FVd, FVVd);
    saft_assoc_pressure(Vs, FVa, FVVa);
    double Fi = 0, FVi = 0, FVVi = 0;
    if (ions) ion_terms_light(nc, T, Vs, n, Fi, FVi, FVVi);
    r.f_disp = Fd;
    r.f_ion = Fi;
    const double S1 = FVh + FVd + FVa + FVi;
    const double S2 = FVVh + FVVd + FVVa + FVVi;
    const double G = N / Vs - a - S1;
    // V'^2 S2 as V' (V' S2): in a gas below about 1e-150 bar V'^2
    // overflows while S2 underflows to 0.
    const double D = (N + Vs * (Vs * S2)) / z3;
    delta = -G / D;
    if (D < 0 && eta > r.unstable) r.unstable = eta;
    if (D < 0) {
      if (liquid)
        lo = eta;
      else
        hi = eta;
    } else if (delta > 0) {
      lo = eta;
    } else {
      hi = eta;
    }
    if (stop_without_root) {
      BracketEnd& end = lo == eta ? lo_end : hi_end;
      end.set = true;
      end.G = G;
      end.D = D;
      if (!settled(delta, eta) && bracket_holds_no_root(lo_end, hi_end, hi - lo)) {
        no_root = true;
        ++steps;
        break;
      }
    }
    const double floor = std::max(unstable_seen, r.unstable);
    const double x = (G + a) / a;
    bool lengthened = false;
    if (liquid && stop_without_root && floor > 0.0 && D > 0 && x > LENGTHEN_FROM) {
      const double step = delta * std::sqrt(x * std::log(x) / (x - 1.0));
      if (eta + step > floor && eta + step > lo) {
        delta = step;
        eta += step;
        lengthened = true;
      }
    }
    if (!lengthened) {
      eta += std::min(0.1, std::max(-0.1, delta));
      if (eta > hi || eta < lo) eta = 0.5 * (lo + hi);
    }
    ++steps;
    Vprev = Vs;
  } while (!settled(delta, eta) && steps < MAX_STEPS && std::abs(hi - lo) > 1e-12);
  // The hard-chain value is read only by the choice between roots, of a
  // converged search: it is taken once, at the last point evaluated, whose
  // density terms are still in place.
  const double Vs_last = Vs;
  if (a < 1e-5) Vs = z3 / eta;
  r.eta = eta;
  r.Vs = Vs;
  r.ok = !no_root && settled(delta, eta) && steps <= MAX_STEPS - 1 && eta > 0.0 && eta < ETA_MAX && Vs > 0.0 &&
         std::isfinite(Vs);
  if (r.ok) r.f_hc = hard_chain_value(nc, n, Vs_last);
  return r;
}

// G_res/(RT) + N + N ln(P/T) of a root: the quantity compared between roots.
double gibbs_of_root(const SearchResult& s, double a) {
  const double N = saft_total_moles;
  double f_assoc = 0;
  saft_assoc_helmholtz(f_assoc);
  return s.f_hc + s.f_disp + f_assoc + s.f_ion - N * std::log(s.Vs / N) + a * s.Vs;
}

}  // namespace

DensityRoot pcsaft_density_root(int reqph, int mode, int nc, double T, double P, double Z, const double* n,
                                const int32_t* ion_switch) {
  const bool ions = ions_requested(ion_switch);
  const double a = P / T;
  const double N = saft_total_moles;
  const double eta_id = saft_zeta[3] * a / N;
  const bool warm = frame::density_warm_start == 1 && mode != 0;

  double eta0;
  bool liquid;
  if (warm) {
    eta0 = eta_id / Z;
    liquid = reqph > 0;
  } else if (reqph > 0) {
    eta0 = 0.5;
    liquid = true;
  } else {
    eta0 = std::min(0.5, eta_id);
    liquid = false;
  }

  DensityRoot root;
  root.retroot = 1;
  SearchResult s = search(eta0, liquid, nc, n, T, a, ions);

  if (reqph < 0) {
    if (!s.ok) {
      s = search(0.5, true, nc, n, T, a, ions, s.unstable);
      root.retroot = -1;
    }
  } else if (reqph > 0) {
    if (!s.ok) {
      s = search(std::min(0.5, eta_id), false, nc, n, T, a, ions);
      root.retroot = -1;
    }
  } else if (!(warm && s.ok)) {
    double g1 = 1e100, V1 = 0.0, eta1 = 0.0;
    if (!warm && s.ok) {
      g1 = gibbs_of_root(s, a);
      save_site_fractions();
      V1 = s.Vs;
      eta1 = s.eta;
    }
    s = search(0.5, true, nc, n, T, a, ions, s.unstable);
    const bool coincide = s.ok && V1 > 0 && std::abs(s.Vs - V1) / s.Vs < 1e-5;
    density_roots_coincide = coincide ? 1 : 0;
    // A failed liquid-side search leaves the vapour-side root, when there is one.
    const double g2 = s.ok ? gibbs_of_root(s, a) : 1e300;
    if (g2 > g1 && V1 > 0) {
      s.eta = eta1;
      s.Vs = V1;
      s.ok = true;
      root.retroot = -2;
      restore_site_fractions();
      root.restored = true;
    } else {
      root.retroot = 2;
    }
    if (coincide) root.retroot = s.eta > 0.2 ? 2 : -2;
  }
  if (!s.ok) {
    // Neither search converged: no root.
    root.retroot = 0;
    root.Vs = std::numeric_limits<double>::quiet_NaN();
    return root;
  }
  if (reqph > 0 && s.eta < LIQUID_ETA_MIN) root.retroot = -1;
  root.Vs = s.Vs;
  return root;
}

DensityRoot pcsaft_density_root_of_kind(int reqph, int nc, double T, double P, const double* n,
                                        const int32_t* ion_switch) {
  const bool ions = ions_requested(ion_switch);
  const double a = P / T;
  const double eta_id = saft_zeta[3] * a / saft_total_moles;
  DensityRoot root;
  const bool liquid = reqph > 0;
  const SearchResult s = search(liquid ? 0.5 : std::min(0.5, eta_id), liquid, nc, n, T, a, ions);
  if (!s.ok || (liquid && s.eta < LIQUID_ETA_MIN)) {
    root.retroot = 0;
    root.Vs = std::numeric_limits<double>::quiet_NaN();
    return root;
  }
  root.retroot = 1;
  root.Vs = s.Vs;
  return root;
}

void pcsaft_density_solve(int reqph, int mode, int nc, double T, double P, double Z, const double* n, double& Vs,
                          int32_t& retroot, int32_t& status, const int32_t* ion_switch) {
  const DensityRoot root = pcsaft_density_root(reqph, mode, nc, T, P, Z, n, ion_switch);
  Vs = root.Vs;
  retroot = root.retroot;
  status = root.retroot == 0 ? -1 : 0;
}

}  // namespace valdrin::saft
