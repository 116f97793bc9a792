// The eCPA evaluators allocate nothing on the heap per call: their work
// storage is sized at set-up. Counted by the allocation counter linked into
// this program.
#include <gtest/gtest.h>

#include "allocation_counter.hpp"
#include "cubic/cubic_family.hpp"
#include "ecpa_fixture.hpp"
#include "library_fixture.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

using EcpaHeapUse = LibraryTest;

// Prepares every input and output buffer first, reads the allocation counter, calls the evaluators
// and reads it again. Any allocation inside an evaluator makes the difference non-zero.
TEST_F(EcpaHeapUse, EvaluatorsAllocateNothingPerCall) {
  reset_library_state();
  ASSERT_TRUE(load_ecpa_package(water_methanol_two_salts()));
  const std::vector<double> n_user = {0.7, 0.25, 0.03, 0.02};
  const std::vector<double> n_sp = species_amounts(n_user);
  const size_t nu = n_user.size(), nc = n_sp.size();
  // Buffers are sized by species, five here against four user components, so the same ones serve
  // both the user-component calls and the core calls.
  const size_t mx = nc;
  std::vector<double> lnphi(mx), td(mx), pd(mx), dn(mx * mx), aux(16), FN(mx), FVN(mx), FTN(mx), FNN(mx * mx);
  std::vector<double> F5(5), FV5(5), FT5(5), FVV5(5), FVT5(5), FTT5(5), FN5(nu * 5), FVN5(nu * 5), FTN5(nu * 5),
      FNN5(nu * nu * 5);
  // Mp holds two solutions of three solutes, stored solute by solute: the first solution is 0.1,
  // 0.3, 0.1 and the second 0.2, 0.0, 0.2.
  std::vector<double> M = {0.5, 0.3, 0.2}, AW(2), PHI(2), G(6), V(6), Mp = {0.1, 0.2, 0.3, 0.0, 0.1, 0.2};
  std::vector<double> C(4 * nu), dG(nc), dGdg(nc);
  int32_t rr = 0;
  double Z = 0.0, F = 0.0, FV = 0.0, FT = 0.0, FVV = 0.0, FVT = 0.0, FTT = 0.0, Zt = 0.0;
  // Must be read after the vectors above are built, because their own allocations would be counted
  // otherwise.
  const long before = heap_allocations();
  for (int job : {0, 1, 2, 3, 4, 5})
    for (int reqph : {-1, 0, 1}) {
      cubic::ecpa_fugacity(job, reqph, rr, 330.0, 1e5, n_user.data(), Z, lnphi.data(), td.data(), pd.data(), dn.data(),
                           aux.data());
      cubic::ecpa_fugacity_core(job, reqph, rr, 330.0, 1e5, n_sp.data(), Z, lnphi.data(), td.data(), pd.data(),
                                dn.data(), aux.data());
    }
  cubic::ecpa_fugacity(1, 1, rr, 330.0, 1e35, n_user.data(), Z, lnphi.data(), td.data(), pd.data(), dn.data(),
                       aux.data());  // a failed root
  for (int order : {1, 2, 3}) {
    cubic::ecpa_helmholtz(order, 330.0, 2e-5, n_user.data(), F, FV, FT, FN.data(), FVV, FVT, FTT, FVN.data(),
                          FTN.data(), FNN.data(), aux.data());
    // The core variant is called without an aux array, so this path is covered too.
    cubic::ecpa_helmholtz_core(order, 330.0, 2e-5, n_sp.data(), F, FV, FT, FN.data(), FVV, FVT, FTT, FVN.data(),
                               FTN.data(), FNN.data(), nullptr);
  }
  cubic::ecpa_helmholtz_terms(330.0, 2e-5, n_user.data(), F5.data(), FV5.data(), FT5.data(), FN5.data(), FVV5.data(),
                              FVT5.data(), FTT5.data(), FVN5.data(), FTN5.data(), FNN5.data());
  cubic::ecpa_activity(2, 3, 298.15, 1e5, Mp.data(), AW.data(), PHI.data(), G.data(), V.data());
  // C is one block cut into four consecutive vectors of nu values, one for each contribution.
  cubic::ecpa_contributions(3, 298.15, 1e5, M.data(), C.data(), C.data() + nu, C.data() + 2 * nu, C.data() + 3 * nu,
                            Zt);
  cubic::ecpa_hydration_energy(dG.data(), dGdg.data());
  // The difference is taken before the package is unloaded, so clean-up stays outside the count.
  EXPECT_EQ(heap_allocations() - before, 0);
  unload_ecpa_package();
}

}  // namespace
}  // namespace valdrin::testing
