// ePC-SAFT fugacity evaluator on user components: the user amounts mapped to
// species, the species-level PC-SAFT evaluation with the ion terms, and its
// results mapped back (ln f_u = sum_s M(u, s) ln f_s, residual properties
// referred to the ideal gas of the user components).
#include <cmath>
#include <limits>

#include "epcsaft_amounts.hpp"
#include "frame/frame_state.hpp"
#include "pcsaft_family.hpp"

namespace valdrin::saft {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

void fill(double* a, int count) {
  if (a)
    for (int k = 0; k < count; ++k) a[k] = NaN;
}

// No result: retroot 0 and NaN in every output of the job type.
void fail(int jobtype, int nc, int32_t& retroot, double& Z, double* lnphi, double* dlnphidn, double* dlnphidT,
          double* dlnphidP, double* aux) {
  retroot = 0;
  Z = NaN;
  const int m = nc > 0 ? nc : 0;
  if (jobtype >= 1) fill(lnphi, m);
  if (jobtype >= 2) fill(dlnphidP, m);
  if (jobtype >= 3) fill(dlnphidn, m * m);
  if (jobtype >= 4) fill(dlnphidT, m);
  if (jobtype >= 5 && aux) {
    fill(aux, 9);
    aux[14] = aux[15] = NaN;
  }
}

bool all_finite(const std::vector<double>& v, int count) {
  for (int k = 0; k < count; ++k)
    if (!std::isfinite(v[static_cast<std::size_t>(k)])) return false;
  return true;
}

}  // namespace

void epcsaft_fugacity(int jobtype, int reqph, int mode, int nc, double T, double P, const double* n,
                      int32_t& retroot, double& Z, double* lnphi, double* dlnphidn, double* dlnphidT,
                      double* dlnphidP, double* aux) {
  frame::UserMapping& m = epcsaft_stoichiometry;
  EpcsaftWork& w = epcsaft_work;
  frame::LevelAmounts a{};
  if (!positive_finite(T) || !positive_finite(P) || !epcsaft_amounts(nc, n, a)) {
    fail(jobtype, nc, retroot, Z, lnphi, dlnphidn, dlnphidT, dlnphidP, aux);
    return;
  }
  const int ns = m.n_species;
  // The Z given (mode >= 2) or used as a warm start is a user-level value;
  // the volume is the same at both levels, so Z N is conserved.
  const bool z_read = mode >= 2 || (frame::density_warm_start == 1 && mode != 0);
  double Zs = Z * a.N_user / a.N_species;
  if (z_read && !positive_finite(Zs)) {
    fail(jobtype, nc, retroot, Z, lnphi, dlnphidn, dlnphidT, dlnphidP, aux);
    return;
  }
  const int32_t ions_on = 1;
  double* aux_s = aux ? aux : w.aux.data();
  int32_t root = 1;
  pcsaft_fugacity(jobtype, reqph, mode, ns, T, P, a.n_species, root, Zs, w.lnphi.data(), w.dlnphidn.data(),
                  w.dlnphidT.data(), w.dlnphidP.data(), aux_s, &ions_on);
  const bool evaluated = root != 0 && positive_finite(Zs) && saft_assoc_status >= 0 &&
                         (jobtype < 1 || all_finite(w.lnphi, ns)) && (jobtype < 3 || all_finite(w.dlnphidn, ns * ns)) &&
                         (jobtype < 4 || all_finite(w.dlnphidT, ns));
  if (!evaluated) {
    fail(jobtype, nc, retroot, Z, lnphi, dlnphidn, dlnphidT, dlnphidP, aux);
    return;
  }
  retroot = root;
  Z = Zs * a.N_species / a.N_user;
  if (jobtype < 1) return;
  const double lnP = std::log(P);
  frame::level_log_fractions(m, a, w.ln_x_species.data(), w.ln_x_user.data());
  if (lnphi) frame::user_lnphi(m, w.ln_x_species.data(), w.ln_x_user.data(), w.lnphi.data(), lnP, lnphi);
  if (jobtype < 2) return;
  if (dlnphidP) frame::user_dlnphidp(m, w.dlnphidP.data(), 1.0 / P, dlnphidP);
  if (jobtype < 3) return;
  if (dlnphidn) frame::user_dlnphidn(m, a, w.dlnphidn.data(), a.N_user, dlnphidn);
  if (jobtype < 4) return;
  if (dlnphidT) frame::map_species_vector(m, w.dlnphidT.data(), dlnphidT);
  if (jobtype < 5 || !aux) return;
  frame::user_residual_correction(m, a, w.ln_x_species.data(), w.ln_x_user.data(), lnP, aux);
}

}  // namespace valdrin::saft
