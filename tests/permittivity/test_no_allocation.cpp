// The permittivity stages run inside the volume iteration and at every
// fugacity evaluation: once the set-up has sized the work arrays, no stage
// may allocate. The allocation counter linked into this program counts them.
#include <gtest/gtest.h>

#include <vector>

#include "allocation_counter.hpp"
#include "association_fixture.hpp"
#include "cubic/ecpa_permittivity_sites.hpp"
#include "library_fixture.hpp"
#include "permittivity/cpa_dielectric_setup.hpp"
#include "permittivity/cpa_permittivity.hpp"

namespace valdrin::testing {
namespace {

using PermittivityStages = LibraryTest;

// Four species, two of them under test as cross partners of water, give every stage composition
// arrays to fill. The association is solved once and all four stages read that same solution.
TEST_F(PermittivityStages, DoNotAllocate) {
  install_species({water(), methanol(), ether(), methane()});
  permittivity::cpa_dielectric_setup(cubic::ecpa_permittivity_sites());
  const AssocInputs a = association_state(300.0, 90e-6, {0.4, 0.3, 0.2, 0.1});
  // The caller owns the outputs and sizes them here for four species, 4 per vector and 4 * 4 = 16
  // per matrix, so their own allocations fall before the count starts.
  std::vector<double> einf_n(4), eps_n(4), einf_vn(4), eps_vn(4), einf_nn(16), eps_nn(16), eps_tn(4);
  double einf, einf_v, einf_vv, eps, eps_v, eps_vv, eps_t, eps_tv, eps_tt;

  const permittivity::CpaSites sites = cubic::ecpa_permittivity_sites();
  // Read only after the set-up, the association solution, the output vectors and the site
  // description exist. Anything that allocates between here and the comparison would be charged to
  // the stages.
  const long before = heap_allocations();
  using namespace permittivity;
  // Later stages write some of the same outputs again, such as einf and einf_v, which does no harm
  // because only eps is inspected.
  cpa_permittivity(sites, a.T, a.V, a.n.data(), a.n_site.data(), a.D.data(), a.h, a.h1, a.h2, a.X.data(), a.Xv.data(),
                   a.Xvv.data(), einf, einf_v, einf_vv, eps, eps_v, eps_vv);
  cpa_permittivity_dn(sites, a.T, a.V, a.n.data(), a.n_site.data(), a.D.data(), a.h, a.hn.data(), a.X.data(),
                      a.Xn.data(), einf, einf_n.data(), eps_n.data());
  cpa_permittivity_dndn(sites, a.T, a.V, a.n.data(), a.n_site.data(), a.D.data(), a.h, a.h1, a.hn.data(), a.hvn.data(),
                        a.hnn.data(), a.X.data(), a.Xv.data(), a.Xn.data(), a.Xvn.data(), a.Xnn.data(), einf, einf_v,
                        einf_n.data(), einf_vn.data(), einf_nn.data(), eps_n.data(), eps_vn.data(), eps_nn.data());
  cpa_permittivity_dt(sites, a.T, a.V, a.n.data(), a.n_site.data(), a.D.data(), a.D_T.data(), a.h, a.h1, a.hn.data(),
                      a.X.data(), a.Xv.data(), a.Xn.data(), a.X_T.data(), a.X_TV.data(), a.X_Tn.data(), a.X_TT.data(),
                      einf, einf_v, einf_n.data(), eps_t, eps_tv, eps_tn.data(), eps_tt);
  EXPECT_EQ(heap_allocations() - before, 0);
  // This first call is the only one that writes eps, so a value above 1 shows that it did real
  // work rather than returning early.
  EXPECT_GT(eps, 1.0);
}

}  // namespace
}  // namespace valdrin::testing
