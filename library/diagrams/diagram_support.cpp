/*
 * Puts the frame's fugacity dispatch and Crout solver behind the interfaces the diagram routines
 * use. Both phase evaluators hand the dispatch the same shared diagram_aux, so a caller that needs
 * one evaluation's values must copy them before the next. A linear system is factored first, then
 * solved with the same ld, n and ipvt.
 */
#include "diagram_support.hpp"

#include <cmath>
#include <limits>

#include "diagrams_state.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "numerics/array_view.hpp"
#include "numerics/crout.hpp"

namespace valdrin::diagrams {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

void diagram_fugacity(int jobflag, int reqph, int32_t& retroot, double T, double P, double& Z, const double* n,
                      double* lnphi, double* dlnphidT, double* dlnphidP, double* dlnphidn, double* aux) {
  const int nc = frame::n_components;
  const int jobtype = jobflag < 2 ? 1 : 4;
  if (nc < 1 || nc > DIAGRAM_LD) {
    // More components than the derivative layout holds: nothing is evaluated.
    retroot = 0;
    Z = kNaN;
    for (int i = 0; i < nc; ++i) lnphi[i] = dlnphidT[i] = dlnphidP[i] = kNaN;
    for (int k = 0; k < DIAGRAM_LD * nc; ++k) dlnphidn[k] = kNaN;
    for (int k = 0; k < AUX_RECORD; ++k) aux[k] = kNaN;
    return;
  }
  std::array<double, DIAGRAM_LD> amounts{};
  std::array<double, DIAGRAM_LD * DIAGRAM_LD> dn{};
  for (int i = 0; i < nc; ++i) amounts[static_cast<unsigned>(i)] = n[i];
  frame::eos_fugacity(jobtype, reqph, nc, T, P, amounts.data(), retroot, Z, lnphi, dn.data(), dlnphidT, dlnphidP,
                      diagram_aux.data());
  // The dispatch packs its columns nc apart, the caller's lie DIAGRAM_LD apart: with nc = 2, dn[3]
  // goes to dlnphidn[1 + DIAGRAM_LD]. Rows from nc on are not written.
  for (int j = 0; j < nc; ++j)
    for (int i = 0; i < nc; ++i)
      dlnphidn[i + j * DIAGRAM_LD] = dn[static_cast<unsigned>(i + j * nc)];
  for (int k = 0; k < AUX_RECORD; ++k) aux[k] = diagram_aux[static_cast<unsigned>(k)];
}

int diagram_lu_factor(int ld, int n, int32_t* ipvt, double* A) {
  // An empty system counts as factored, and the solve then leaves b as it is.
  if (n <= 0) return 0;
  return numerics::crout_factor(n, numerics::IVec(ipvt), numerics::col_major(A, ld));
}

void diagram_lu_solve(int ld, int n, const int32_t* ipvt, const double* A, double* b) {
  if (n < 1) return;
  numerics::crout_solve(n, numerics::CIVec(ipvt), numerics::col_major(A, ld), numerics::Vec(b));
}

bool evaluate_phase(int jobtype, int reqph, int nc, double T, double P, const double* n, DiagramPhase& phase) {
  phase.nc = nc;
  if (nc < 1 || nc > DIAGRAM_PHASE_MAX) return false;
  int32_t& retroot = phase.root;
  // Cleared first, so that a root left from an earlier use of phase cannot pass for success.
  retroot = 0;
  frame::eos_fugacity(jobtype, reqph, nc, T, P, n, retroot, phase.Z, phase.lnphi.data(), phase.dn.data(),
                      phase.dT.data(), phase.dP.data(), diagram_aux.data());
  if (retroot == 0 || !std::isfinite(phase.Z)) return false;
  const unsigned m = static_cast<unsigned>(nc);
  for (unsigned i = 0; i < m; ++i)
    if (!std::isfinite(phase.lnphi[i])) return false;
  // Without derivatives requested, dn, dT and dP are neither scaled nor checked.
  if (jobtype < 3) return true;
  // The dispatch scales the composition derivatives by the total amount.
  double total = 0.0;
  // Amounts 0.5 and 1.5 give total 2, so a returned 0.4 becomes 0.2; a zero total gives non-finite
  // quotients and so false.
  for (unsigned i = 0; i < m; ++i) total += n[i];
  for (unsigned k = 0; k < m * m; ++k) {
    phase.dn[k] /= total;
    if (!std::isfinite(phase.dn[k])) return false;
  }
  // dT counts only from jobtype 4, as 3 does not ask for it.
  for (unsigned i = 0; i < m; ++i)
    if (!std::isfinite(phase.dP[i]) || (jobtype >= 4 && !std::isfinite(phase.dT[i]))) return false;
  return true;
}

}  // namespace valdrin::diagrams
