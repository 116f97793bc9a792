/*
 * Passes one set of association inputs through the four permittivity stages in turn and gathers
 * their outputs in one StageResults. The site description comes from global state rather than from
 * the inputs, so the package they were solved for must still be installed, and the caller must
 * have run the dielectric set-up for it.
 */
#include "stage_runner.hpp"

#include <cstddef>

#include "cubic/ecpa_permittivity_sites.hpp"
#include "permittivity/cpa_permittivity.hpp"

namespace valdrin::testing {

StageResults run_stages(const AssocInputs& a) {
  using namespace permittivity;
  StageResults s;
  const std::size_t nc = static_cast<std::size_t>(a.nc);
  const CpaSites sites = cubic::ecpa_permittivity_sites();
  cpa_permittivity(sites, a.T, a.V, a.n.data(), a.n_site.data(), a.D.data(), a.h, a.h1, a.h2, a.X.data(), a.Xv.data(),
                   a.Xvv.data(), s.einf, s.einf_v, s.einf_vv, s.eps, s.eps_v, s.eps_vv);
  // The stages receive bare pointers, so each array gets its full length before the call: nc
  // entries, or nc * nc for pairs of species.
  s.einf_n.assign(nc, 0.0);
  s.eps_n.assign(nc, 0.0);
  cpa_permittivity_dn(sites, a.T, a.V, a.n.data(), a.n_site.data(), a.D.data(), a.h, a.hn.data(), a.X.data(),
                      a.Xn.data(), s.einf, s.einf_n.data(), s.eps_n.data());
  s.einf_n2.assign(nc, 0.0);
  s.einf_vn.assign(nc, 0.0);
  s.einf_nn.assign(nc * nc, 0.0);
  s.eps_n2.assign(nc, 0.0);
  s.eps_vn.assign(nc, 0.0);
  s.eps_nn.assign(nc * nc, 0.0);
  cpa_permittivity_dndn(sites, a.T, a.V, a.n.data(), a.n_site.data(), a.D.data(), a.h, a.h1, a.hn.data(), a.hvn.data(),
                        a.hnn.data(), a.X.data(), a.Xv.data(), a.Xn.data(), a.Xvn.data(), a.Xnn.data(), s.einf,
                        s.einf_v, s.einf_n2.data(), s.einf_vn.data(), s.einf_nn.data(), s.eps_n2.data(),
                        s.eps_vn.data(), s.eps_nn.data());
  s.eps_tn.assign(nc, 0.0);
  cpa_permittivity_dt(sites, a.T, a.V, a.n.data(), a.n_site.data(), a.D.data(), a.D_T.data(), a.h, a.h1, a.hn.data(),
                      a.X.data(), a.Xv.data(), a.Xn.data(), a.X_T.data(), a.X_TV.data(), a.X_Tn.data(), a.X_TT.data(),
                      s.einf, s.einf_v, s.einf_n.data(), s.eps_t, s.eps_tv, s.eps_tn.data(), s.eps_tt);
  return s;
}

// Solves the association anew on each call; use the other overload when a test also needs the site
// fractions.
StageResults run_stages(double T, double V, const std::vector<double>& n) {
  return run_stages(association_state(T, V, n));
}

}  // namespace valdrin::testing
