// The tension driver: input checks, the two bulk phases (a flash at the given
// pressure, or the bubble point of the feed), their densities and chemical
// potentials, the influence roots, the work storage and the path method.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "flash/flash.hpp"
#include "frame/component_store.hpp"
#include "frame/evaluation_checks.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/memory_budget.hpp"
#include "path_point.hpp"
#include "saturation/saturation_codes.hpp"
#include "saturation/saturation_solvers.hpp"
#include "tension.hpp"
#include "tension_state.hpp"

namespace valdrin::tension {

namespace {

// Below this pressure (bar) the bulk phases come from the bubble point.
constexpr double kBubbleRoute = 1e-10;
// Components with a smaller feed amount take no part in the path coordinate.
constexpr double kPresentAmount = 1e-30;

bool finite(double v) { return std::fabs(v) <= DBL_MAX; }

// The package, the composition length and the caller's values, checked
// before anything is computed or written.
bool input_usable(int nc, double T, double P, const double* n, int32_t iopt, int32_t npmax) {
  if (frame::setup_ok != 1 || nc < 1 || nc != frame::composition_length() || nc > frame::component_count())
    return false;
  if (!frame::positive_finite(T) || !finite(P)) return false;
  for (int i = 0; i < nc; ++i)
    if (!finite(n[i]) || n[i] < 0.0) return false;
  if (frame::classify_amounts(nc, n) == frame::AmountsKind::UNUSABLE) return false;
  // A present component without an influence parameter would drop out of
  // the path coordinate and give a tension of 0.
  for (int i = 1; i <= nc; ++i) {
    const double c0 = frame::component(i).dgt_c0;
    if (!finite(c0) || c0 < 0.0 || (n[i - 1] >= kPresentAmount && !(c0 > 0.0))) return false;
  }
  if (npmax < tension_method_min_points(iopt)) return false;
  // The caller's profile and the work storage: (nc + 1) x npmax and
  // (nc + 4) x npmax doubles.
  return frame::allocation_fits(frame::bytes_for((2.0 * nc + 5.0) * npmax, sizeof(double)),
                                "the work storage of the interfacial tension");
}

// Densities (mol/m3) of the phase of composition x (mole fractions) at T, P
// on the root reqph. False when the model gives no root there.
bool bulk_densities(int nc, double T, double P, const double* x, int reqph, double* rho) {
  TensionScratch& w = tension_scratch;
  int32_t retroot = 0;
  double Z = 0.0;
  frame::eos_fugacity(1, reqph, nc, T, P, x, retroot, Z, w.lnphi.data(), nullptr, nullptr, nullptr, nullptr);
  if (retroot == 0 || !frame::positive_finite(Z)) return false;
  for (int i = 0; i < nc; ++i) {
    rho[i] = 1e6 * x[i] * P / (Z * frame::R_CM3_BAR * T);
    if (!finite(rho[i])) return false;
  }
  return true;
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
  double Pw = P;
  const double* x1 = nullptr;
  const double* x2 = nullptr;
  int reqph1 = flash::PHASE_TYPE_VAPOUR, reqph2 = flash::PHASE_TYPE_LIQUID;

  // Flash route: the two phases at the caller's pressure. Any other phase
  // count means that there is no interface at that pressure.
  if (P >= kBubbleRoute && nc >= 2) {
    int32_t nfas = 0, iretc = 0, phasetype[5];
    double zfactor[5], beta[5];
    flash::flash_entry(nc, T, Pw, n, nfas, phasetype, zfactor, beta, w.flash_x.data(), iretc);
    if (iretc != flash::FLASH_OK) {
      ierr = iretc;
      return;
    }
    if (nfas != 2) {
      ierr = TENSION_SINGLE_PHASE;
      return;
    }
    int first = 0;
    if (phasetype[0] != flash::PHASE_TYPE_VAPOUR && zfactor[1] > zfactor[0]) first = 1;
    const int second = 1 - first;
    x1 = w.flash_x.data() + static_cast<long>(first) * nc;
    x2 = w.flash_x.data() + static_cast<long>(second) * nc;
    reqph1 = phasetype[first];
    reqph2 = phasetype[second];
  } else {
    // Bubble point of the feed (as mole fractions): the incipient vapour is
    // phase 1, the feed liquid phase 2.
    double total = 0.0;
    for (int i = 0; i < nc; ++i) total += n[i];
    for (int i = 0; i < nc; ++i) w.feed[i] = n[i] / total;
    int status = saturation::SATURATION_NOT_FOUND;
    saturation::saturation_point(saturation::SATURATION_BUBBLE_P, nc, T, Pw, w.feed.data(), status, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, w.lnk.data());
    if (status != saturation::SATURATION_OK || !frame::positive_finite(Pw)) {
      ierr = TENSION_SINGLE_PHASE;
      return;
    }
    double sy = 0.0;
    for (int i = 0; i < nc; ++i) {
      w.x1[i] = std::exp(w.lnk[i]) * w.feed[i];
      sy += w.x1[i];
    }
    if (!(sy > 0.0) || !finite(sy)) {
      ierr = TENSION_SINGLE_PHASE;
      return;
    }
    for (int i = 0; i < nc; ++i) w.x1[i] /= sy;
    x1 = w.x1.data();
    x2 = w.feed.data();
  }

  double* rho1 = w.rho1.data();
  double* rho2 = w.rho2.data();
  double p_bulk = 0.0;
  if (!bulk_densities(nc, T, Pw, x1, reqph1, rho1) || !bulk_densities(nc, T, Pw, x2, reqph2, rho2) ||
      density_chemical_potentials(nc, T, rho1, w.mu_bulk.data(), w.dmu.data(), &p_bulk, w.dpdrho.data()) != 0) {
    ierr = TENSION_EVALUATION_FAILED;
    return;
  }

  double* c = w.c.data();
  for (int i = 0; i < nc; ++i) c[i] = n[i] < kPresentAmount ? 0.0 : 1e10 * std::sqrt(frame::component(i + 1).dgt_c0);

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
