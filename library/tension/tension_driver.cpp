// The tension driver: input checks, the two bulk phases (a flash at the given
// pressure, or the bubble point of the feed), their densities and chemical
// potentials, the influence roots, the work storage and the path method.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "bulk_phases.hpp"
#include "frame/component_store.hpp"
#include "frame/evaluation_checks.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/memory_budget.hpp"
#include "path_point.hpp"
#include "tension.hpp"
#include "tension_state.hpp"

namespace valdrin::tension {

namespace {

// Components with a smaller feed amount take no part in the path coordinate.
constexpr double kPresentAmount = 1e-30;
// Densities (mol/m3) at or below this count as absent from a phase.
constexpr double kPresentDensity = 1e-30;

bool finite(double v) { return std::fabs(v) <= DBL_MAX; }

// The package, the composition length and the caller's values, checked
// before anything is computed or written.
bool input_usable(int nc, double T, double P, const double* n, int32_t iopt, int32_t npmax) {
  if (!frame::calculations_ready() || nc < 1 || nc != frame::composition_length() || nc > frame::component_count())
    return false;
  if (!frame::positive_finite(T) || !finite(P)) return false;
  for (int i = 0; i < nc; ++i)
    if (!finite(n[i]) || n[i] < 0.0) return false;
  if (frame::classify_amounts(nc, n) == frame::AmountsKind::UNUSABLE) return false;
  // A present component without an influence parameter would drop out of
  // the path coordinate and give a tension of 0.
  for (int i = 1; i <= nc; ++i) {
    const double c0 = component_influence(i);
    if (!finite(c0) || c0 < 0.0 || (n[i - 1] >= kPresentAmount && !(c0 > 0.0))) return false;
  }
  if (npmax < tension_method_min_points(iopt)) return false;
  // The caller's profile and the work storage: (nc + 1) x npmax and
  // (nc + 4) x npmax doubles.
  return frame::allocation_fits(frame::bytes_for((2.0 * nc + 5.0) * npmax, sizeof(double)),
                                "the work storage of the interfacial tension");
}

}  // namespace

int tension_method_min_points(int32_t iopt) {
  switch (iopt) {
    case DGT_EQUAL_STEP_TPD: return 4;     // two points on each half
    case DGT_ADAPTIVE_GM: return 4;        // bulk phase 1, two solved points, bulk phase 2
    case DGT_EQUAL_STEP_GM: return 3;      // one interior point
    case DGT_EQUAL_STEP_LINEAR: return 2;  // two steps
    default: return 8;                     // the four starting nodes of each segment
  }
}

PathMethod path_method(int32_t iopt) {
  switch (iopt) {
    case DGT_EQUAL_STEP_TPD: return dgt_equal_step_tpd;
    case DGT_ADAPTIVE_GM: return dgt_adaptive_gm;
    case DGT_EQUAL_STEP_GM: return dgt_equal_step_gm;
    case DGT_EQUAL_STEP_LINEAR: return dgt_equal_step_linear;
    default: return dgt_adaptive_tpd;
  }
}

bool dgt_allocate(int nc) {
  const size_t rows = static_cast<size_t>(std::max(nc, 0));
  const size_t points = static_cast<size_t>(std::max(dgt_npmax, 0));
  try {
    if (dgt_density_table.size() < rows * points) dgt_density_table.resize(rows * points);
    for (std::vector<double>* v : {&dgt_s, &dgt_lambda, &dgt_integrand, &dgt_z, &dgt_segment_t, &dgt_segment_f})
      if (v->size() < points) v->resize(points);
    if (dgt_segment_coef.size() < 4 * points) dgt_segment_coef.resize(4 * points);
  } catch (const std::bad_alloc&) {
    dgt_release();
    dgt_npmax = 0;
    return false;
  }
  dgt_rows = static_cast<int32_t>(rows);
  return true;
}

void dgt_clear() {
  const size_t points = static_cast<size_t>(std::max(dgt_npmax, 0));
  std::fill_n(dgt_density_table.begin(), static_cast<size_t>(dgt_rows) * points, 0.0);
  for (std::vector<double>* v : {&dgt_s, &dgt_lambda, &dgt_integrand, &dgt_z}) std::fill_n(v->begin(), points, 0.0);
}

void surface_tension_driver(int nc, double T, double& P, const double* n, double& st, int32_t iopt, int32_t npmax,
                            int32_t& npcal, double* denpath, int32_t& ierr) {
  st = 0.0;
  npcal = 0;
  if (!input_usable(nc, T, P, n, iopt, npmax)) {
    ierr = TENSION_BAD_INPUT;
    return;
  }
  ierr = TENSION_OK;
  std::fill_n(denpath, static_cast<size_t>(nc + 1) * static_cast<size_t>(npmax), 0.0);
  reserve_tension_scratch(nc);
  TensionScratch& w = tension_scratch;
  w.any_trace = false;
  double Pw = P;
  // The feed as mole fractions: the liquid of the bubble-point route.
  double total = 0.0;
  for (int i = 0; i < nc; ++i) total += n[i];
  for (int i = 0; i < nc; ++i) w.feed[i] = n[i] / total;
  CoexistingPhases phases;
  const int32_t found =
      coexisting_phases(nc, T, Pw, n, w.feed.data(), w.flash_x.data(), w.x1.data(), w.lnk.data(), phases);
  if (found != 0) {
    ierr = found;  // NO_COEXISTING_PHASES is TENSION_SINGLE_PHASE
    return;
  }

  double* rho1 = w.rho1.data();
  double* rho2 = w.rho2.data();
  double p_bulk = 0.0;
  if (!phase_densities(nc, T, Pw, phases.x1, phases.reqph1, rho1, w.lnphi.data()) ||
      !phase_densities(nc, T, Pw, phases.x2, phases.reqph2, rho2, w.lnphi.data()) ||
      density_chemical_potentials(nc, T, rho1, w.mu_bulk.data(), w.dmu.data(), &p_bulk, w.dpdrho.data()) != 0) {
    ierr = TENSION_EVALUATION_FAILED;
    return;
  }
  if (!reference_potentials(nc, T, rho1, rho2, w.mu_bulk.data())) {
    ierr = TENSION_EVALUATION_FAILED;
    return;
  }

  double* c = w.c.data();
  for (int i = 0; i < nc; ++i) c[i] = n[i] < kPresentAmount ? 0.0 : 1e10 * std::sqrt(component_influence(i + 1));

  dgt_npmax = npmax;
  if (!dgt_allocate(nc)) {
    ierr = TENSION_BAD_INPUT;
    return;
  }
  dgt_clear();
  dgt_npcal = 0;

  double s1 = 0.0, s2 = 0.0;
  for (int i = 0; i < nc; ++i) {
    s1 += c[i] * rho1[i];
    s2 += c[i] * rho2[i];
  }
  if (std::fabs(s2 - s1) < 1e-20) return;  // coinciding phases: tension 0

  // A component present in one bulk phase only (a salt beside its vapour,
  // whose density there lies far below the smallest double) spans many
  // decades along the path: the solvers move it in ln rho, for this call.
  struct TraceScope {
    ~TraceScope() { tension_scratch.any_trace = false; }
  } trace_scope;
  for (int i = 0; i < nc; ++i) {
    const bool trace = c[i] > 0.0 && ((rho1[i] > kPresentDensity) != (rho2[i] > kPresentDensity));
    w.trace[i] = trace ? 1 : 0;
    w.any_trace = w.any_trace || trace;
  }

  double integral = 0.0;
  int32_t status = TENSION_OK;
  path_method(iopt)(nc, T, Pw, c, rho1, rho2, w.mu_bulk.data(), s1, s2, integral, status);
  if (status == TENSION_OK && !finite(integral)) status = TENSION_EVALUATION_FAILED;
  if (status == TENSION_OK && (dgt_npcal < 1 || dgt_npcal > npmax)) status = TENSION_POINT_LIMIT;
  if (status != TENSION_OK) {
    ierr = status;
    return;
  }
  st = integral * 1e-7;
  npcal = dgt_npcal;
  const size_t ld = static_cast<size_t>(nc) + 1;
  for (int k = 0; k < npcal; ++k) {
    denpath[k * ld] = dgt_z[k];
    std::copy_n(dgt_density_table.begin() + static_cast<long>(k) * nc, nc, denpath + k * ld + 1);
  }
  if (P <= 0.0) P = Pw;
}

}  // namespace valdrin::tension
