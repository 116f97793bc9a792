// The evaluators allocate nothing on the heap per call: their work storage is
// sized at set-up. Counted by the allocation counter linked into this program.
#include <gtest/gtest.h>


#include "allocation_counter.hpp"
#include "cubic/cubic_family.hpp"
#include "cubic_cases.hpp"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

using HeapUse = LibraryTest;

// Each package is loaded and every output buffer sized first; the heap counter is then read before
// and after a run of evaluator calls, and the two readings must agree.
TEST_F(HeapUse, EvaluatorsAllocateNothingPerCall) {
  for (const char* name : {"cpa_five_liquid", "srk_hv_nrtl_mc_shift", "pr_five_gas"}) {
    SCOPED_TRACE(name);
    const CubicCase c = cubic_case(name);
    ASSERT_TRUE(load_cubic_package(c.pkg));
    const size_t nc = c.n.size();
    std::vector<double> lnphi(nc), td(nc), pd(nc), dn(nc * nc), aux(16), FN(nc), FVN(nc), FTN(nc), FNN(nc * nc);
    // The term-wise outputs hold five values per quantity, so with three species FN5 has 15
    // entries and FNN5 has 45.
    std::vector<double> F5(5), FV5(5), FT5(5), FVV5(5), FVT5(5), FTT5(5), FN5(nc * 5), FVN5(nc * 5), FTN5(nc * 5),
        FNN5(nc * nc * 5);
    int32_t rr = 0;
    double Z = 0.0, F = 0.0, FV = 0.0, FT = 0.0, FVV = 0.0, FVT = 0.0, FTT = 0.0;
    // From here to the check nothing else may allocate, or the evaluators would be charged for it;
    // the loops over braced lists use no heap.
    const long before = heap_allocations();
    for (int job : {0, 1, 2, 3, 4, 5})
      for (int reqph : {-1, 0, 1})
        cubic::cubic_fugacity(job, reqph, c.T, c.P, c.n.data(), rr, Z, lnphi.data(), dn.data(), td.data(), pd.data(),
                              aux.data());
    // The path that ends without a root has to stay off the heap as well, not just the successful
    // ones.
    cubic::cubic_fugacity(1, 1, c.T, 1e35, c.n.data(), rr, Z, lnphi.data(), dn.data(), td.data(), pd.data(),
                          aux.data());  // a failed root
    for (int order : {0, 1, 2, 3})
      cubic::cubic_helmholtz(order, c.T, 1e-3, c.n.data(), F, FV, FT, FN.data(), FVV, FVT, FTT, FVN.data(), FTN.data(),
                             FNN.data());
    cubic::cubic_helmholtz_terms(c.T, 1e-3, c.n.data(), F5.data(), FV5.data(), FT5.data(), FN5.data(), FVV5.data(),
                                 FVT5.data(), FTT5.data(), FVN5.data(), FTN5.data(), FNN5.data());
    EXPECT_EQ(heap_allocations() - before, 0);
    // Released after the count is taken, so the unloading cannot affect it.
    unload_cubic_package();
  }
}

}  // namespace
}  // namespace valdrin::testing
