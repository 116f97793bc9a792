// The property exports and the dispatch allocate nothing on the heap per
// call, good calls and refused ones alike, under every family: their work
// storage is sized at set-up. Counted by the allocation counter linked into
// this program.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "allocation_counter.hpp"
#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "frame/helmholtz_dispatch.hpp"
#include "api/valdrin.h"
#include "frame_test_util.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::frame;

constexpr int NC = 2;

// Water is component 1 and methane component 2 here, the reverse of the property dispatch tests.
// Any earlier package must be reset by the caller.
void load_package(int model) {
  set_batch({{0, 0, static_cast<double>(model)}, {10, 0, NC}});
  set_batch({{20, 1, 18.015}, {16, 1, 647.1}, {17, 1, 220.64}, {18, 1, 0.3443}, {20, 2, 16.043}, {16, 2, 190.56},
             {17, 2, 45.99}, {18, 2, 0.0115}});
  // Cubic models 2 and 3 need nothing further. For CPA, Gamma of water is 0.12277 / (8.314 *
  // 1.4515e-5), about 1017 K, and its association energy 16655 / 8.314, about 2003 K.
  if (model == 400)
    set_batch({{50, 1, 1.0656}, {51, 1, 3.0007e-8}, {52, 1, 366.51}, {61, 1, 11}, {62, 1, 2500.7},
               {63, 1, 0.034868}, {50, 2, 1.0}, {51, 2, 3.7039e-8}, {52, 2, 150.03}});
  else if (model == 1 || model == 11)
    set_batch({{30, 1, 14.515}, {31, 1, 0.12277 / (R_SI * 1.4515e-5)}, {32, 1, 0.67359}, {61, 1, 22},
               {62, 1, 16655.0 / R_SI}, {63, 1, 69.2}, {30, 2, 29.104}, {31, 2, 0.23204 / (R_SI * 2.9104e-5)},
               {32, 2, 0.44718}});
  PREPARE_PACKAGE();
}

TEST(PropertyExportsHeapUse, NoAllocationPerCall) {
  ScopedTempDir dir;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int model : {2, 3, 1, 11, 400}) {
    SCOPED_TRACE(model);
    reset_library_state();
    load_package(model);
    ASSERT_EQ(ISSETUPOK(), 1);
    const int32_t nc = NC;
    // The test's own buffers are created before counting starts, so their allocations do not enter
    // the difference. t6 holds six scalar quantities with five term slots each.
    std::vector<double> n = {0.75, 0.25}, bad_n = {0.75, -0.5}, lnphi(NC), dT(NC), dP(NC), dn(NC * NC), aux(16),
                        FN(NC), FVN(NC), FTN(NC), FNN(NC * NC), t6(30), tN(5 * NC), tVN(5 * NC), tTN(5 * NC),
                        tNN(5 * NC * NC), frac(8);
    std::vector<int32_t> comp(8), sign(8);
    int32_t retroot = 0;
    double Z = 0, F = 0, FV = 0, FT = 0, FVV = 0, FVT = 0, FTT = 0;
    // One pass makes 15 calls: nine to FUGACITY, two to UNBONDED and one to each of the other four
    // routines. It captures by reference and reuses the buffers, so the pass itself needs no heap.
    auto calls = [&](double T, double P, double V, const std::vector<double>& amounts) {
      for (int32_t job : {1, 3, 6})
        for (int32_t reqph : {-1, 0, 1})
          FUGACITY(&nc, &job, &reqph, &retroot, &T, &P, amounts.data(), &Z, lnphi.data(), dT.data(), dP.data(),
                   dn.data(), aux.data());
      eos_fugacity_lite(1, 1, 0, NC, T, P, amounts.data(), retroot, Z, lnphi.data(), dn.data());
      RESIDFREE(&nc, &T, &V, amounts.data(), &F, &FV, &FT, FN.data(), &FVV, &FVT, &FTT, FVN.data(), FTN.data(),
                FNN.data(), aux.data());
      HELMHOLTZTERMS(&nc, &T, &V, amounts.data(), &t6[0], &t6[5], &t6[10], tN.data(), &t6[15], &t6[20], &t6[25],
                     tVN.data(), tTN.data(), tNN.data());
      double p_rt = 0;
      eos_tv_fugacity(1, NC, T, V, amounts.data(), p_rt, lnphi.data(), dn.data());
      // Mode 1 reads its fourth argument as a pressure, mode 2 as a volume.
      for (int32_t mt : {1, 2}) UNBONDED(&mt, &nc, &T, mt == 1 ? &P : &V, amounts.data(), comp.data(), sign.data(),
                                         frac.data());
    };
    calls(330.0, 80.0, 500.0, n);  // the first calls may size lasting storage
    // Counting starts after the warm-up pass, so the figure covers repeated calls only.
    const long before = heap_allocations();
    calls(330.0, 80.0, 500.0, n);
    // From here on the input is a NaN temperature, then negative pressure and volume, a negative
    // amount, and finally an extreme pressure with a tiny volume. Error paths are where a message
    // or temporary buffer could allocate.
    calls(nan, 80.0, 500.0, n);
    calls(330.0, -1.0, -1.0, n);
    calls(330.0, 80.0, 500.0, bad_n);
    calls(330.0, 1e30, 1e-3, n);
    EXPECT_EQ(heap_allocations() - before, 0);
  }
  reset_library_state();
}

}  // namespace
}  // namespace valdrin::testing
