// The ePC-SAFT evaluators and the exports over them take no heap storage per
// call. The allocation counter linked into this program counts the calls.
#include <gtest/gtest.h>

#include <vector>

#include "allocation_counter.hpp"
#include "epcsaft_fixtures.hpp"
#include "api/valdrin.h"
#include "library_state.hpp"
#include "saft/pcsaft_family.hpp"

namespace valdrin::saft::test {
namespace {

// After one warm-up pass over an electrolyte package of four components, a second identical pass
// must leave the heap allocation count unchanged. The pass covers each phase request and job type
// of FUGACITY, the evaluator at orders 0 to 3 and the split into Helmholtz terms.
TEST(EpcsaftHeapUse, EvaluatorsAllocateNothingPerCall) {
  valdrin::testing::reset_library_state();
  valdrin::testing::ScopedTempDir dir;
  ASSERT_TRUE(load_electrolyte_package(600, water_methanol_two_salts()));
  const std::vector<double> n = {0.7, 0.25, 0.03, 0.02};
  // The buffers are allocated outside the counted pass. HELMHOLTZTERMS needs the largest, five
  // sets each: 5 x 4 = 20 and 5 x 16 = 80.
  std::vector<double> lnphi(4), dn(16), dT(4), dP(4), aux(16), FN(20), FVN(20), FTN(20), FNN(80);
  double F[5], FV[5], FT[5], FVV[5], FVT[5], FTT[5];
  int32_t retroot = 0;
  double Z = 0, T = 330.0, P = 2.0;
  auto run = [&] {
    const int32_t nc = 4;
    for (int reqph : {-1, 0, 1})
      for (int32_t jobtype = 0; jobtype <= 6; ++jobtype)
        FUGACITY(&nc, &jobtype, &reqph, &retroot, &T, &P, n.data(), &Z, lnphi.data(), dT.data(), dP.data(),
                 dn.data(), aux.data());
    for (int order : {0, 1, 2, 3})
      epcsaft_helmholtz(order, 4, 330.0, 100.0, n.data(), F[0], FV[0], FT[0], FN.data(), FVV[0], FVT[0], FTT[0],
                        FVN.data(), FTN.data(), FNN.data(), aux.data());
    const double V = 100.0;
    HELMHOLTZTERMS(&nc, &T, &V, n.data(), F, FV, FT, FN.data(), FVV, FVT, FTT, FVN.data(), FTN.data(), FNN.data());
  };
  // This pass absorbs storage that is set up once on first use.
  run();
  const long before = valdrin::testing::heap_allocations();
  run();
  EXPECT_EQ(valdrin::testing::heap_allocations(), before);
  valdrin::testing::reset_library_state();
}

}  // namespace
}  // namespace valdrin::saft::test
