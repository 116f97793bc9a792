// The evaluators take no heap storage per call: every work array is sized at
// set-up. The allocation counter linked into this program counts the calls.
#include <gtest/gtest.h>

#include <vector>

#include "allocation_counter.hpp"
#include "library_fixture.hpp"
#include "saft_fixtures.hpp"

namespace valdrin::saft::test {
namespace {

using Evaluators = ::valdrin::testing::LibraryTest;

// Counts heap allocations around a block of evaluator calls for each of three models. A
// five-species mixture with one kij pair and one cross-association pair is set up, the output
// buffers are created, and then the fugacity and Helmholtz entry points must leave the allocation
// counter unchanged. The package is released before the next model is selected.
TEST_F(Evaluators, NoHeapAllocationPerCall) {
  const std::vector<Species> sp{METHANE, PROPANE, HEXANE, WATER, METHANOL};
  for (int model : {400, 411, 402}) {
    const long at_start = valdrin::testing::heap_allocations();
    ASSERT_TRUE(setup_package(model, sp, {{1, 3, 0.01, 1e-4}}, {{4, 5, 5, 0.04, 2600.0, 0.3, -100.0}}));
    const std::vector<double> n{0.1, 0.1, 0.2, 0.4, 0.2};
    // With five species the per-term call gets the largest blocks, FN 5 x 5 and FNN 5 x 25;
    // pcsaft_helmholtz reuses the same buffers.
    std::vector<double> lnphi(5), dn(25), dT(5), dP(5), aux(16), FN(25), FVN(25), FTN(25), FNN(125);
    double F[5], FV[5], FT[5], FVV[5], FVT[5], FTT[5];
    int32_t retroot = 0;
    double Z = 0;
    // Read after the buffers exist, so that their own allocations stay outside the measured span.
    const long before = valdrin::testing::heap_allocations();
    if (model == 400) {
      EXPECT_GT(before, at_start) << "the set-up sizes its storage";
    }
    for (int reqph : {-1, 0, 1})
      for (int jobtype : {0, 1, 3, 6})
        pcsaft_fugacity(jobtype, reqph, 0, 5, 330.0, 20.0, n.data(), retroot, Z, lnphi.data(), dn.data(), dT.data(),
                        dP.data(), aux.data());
    // One more call in mode 2; Z goes in as the loop above left it.
    pcsaft_fugacity(6, 0, 2, 5, 330.0, 20.0, n.data(), retroot, Z, lnphi.data(), dn.data(), dT.data(), dP.data(),
                    aux.data());
    for (int order : {0, 1, 2, 3})
      pcsaft_helmholtz(order, 5, 330.0, 100.0, n.data(), F[0], FV[0], FT[0], FN.data(), FVV[0], FVT[0], FTT[0],
                       FVN.data(), FTN.data(), FNN.data());
    pcsaft_helmholtz_terms(5, 330.0, 100.0, n.data(), F, FV, FT, FN.data(), FVV, FVT, FTT, FVN.data(), FTN.data(),
                           FNN.data());
    EXPECT_EQ(valdrin::testing::heap_allocations(), before) << "model " << model;
    release_package();
  }
}

}  // namespace
}  // namespace valdrin::saft::test
