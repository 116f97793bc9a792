// ISOSPLIT takes no heap storage per call: the flash work storage and the
// dispatch scratch are sized at set-up. Counted by the allocation counter
// linked into this program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "allocation_counter.hpp"
#include "flash/classic/classic_flash.hpp"
#include "flash_fixture.hpp"
#include "api/valdrin.h"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

TEST(HeapUse, IsosplitAllocatesNothingPerCall) {
  for (int model : {MODEL_NO_PR, MODEL_NO_CPA, MODEL_NO_PCSAFT}) {
    SCOPED_TRACE(model_label(model));
    reset_library_state();
    ASSERT_EQ(load_package(model, {methane(), n_butane(), n_hexane()}), 1);
    const int32_t nc = 3;
    std::vector<double> beta(5), x(15);
    int32_t type[5], nfas = 0, iretc = 0;
    // One, two and three phases; a feed with a component left out.
    const std::vector<std::vector<double>> feeds = {{0.95, 0.03, 0.02}, {0.5, 0.2, 0.3}, {0.5, 0.0, 0.5}};
    auto run_all = [&]() {
      for (const auto& z : feeds) {
        const double T = 300.0, P = 50.0;
        ISOSPLIT(&nc, &T, &P, z.data(), &nfas, beta.data(), x.data(), type, &iretc);
      }
    };
    for (int alg : {4, 1, 2, 3, 0, -1, 7}) {
      SCOPED_TRACE("iopt_alg " + std::to_string(alg));
      set_option(-1, alg);
      run_all();  // first calls may grow buffers that only grow
      const long before = heap_allocations();
      run_all();
      EXPECT_EQ(heap_allocations() - before, 0);
    }
  }
  reset_library_state();
}

TEST(HeapUse, ThreePhaseFlashAllocatesNothingPerCall) {
  reset_library_state();
  ASSERT_EQ(load_cpa_water_methane_decane(), 1);
  const int32_t nc = 3;
  std::vector<double> beta(5), x(15), z = {0.4, 0.3, 0.3};
  int32_t type[5], nfas = 0, iretc = 0;
  const double T = 350.0, P = 50.0;
  for (int alg : {4, 7}) {
    SCOPED_TRACE("iopt_alg " + std::to_string(alg));
    set_option(-1, alg);
    ISOSPLIT(&nc, &T, &P, z.data(), &nfas, beta.data(), x.data(), type, &iretc);
    ASSERT_EQ(nfas, 3);
    const long before = heap_allocations();
    ISOSPLIT(&nc, &T, &P, z.data(), &nfas, beta.data(), x.data(), type, &iretc);
    EXPECT_EQ(heap_allocations() - before, 0);
  }
  reset_library_state();
}

// The variant entry points of the fixed-structure flash at print level 0.
TEST(HeapUse, FixedStructureVariantsAllocateNothingPerCall) {
  reset_library_state();
  ASSERT_EQ(load_cpa_water_methane_decane(), 1);
  const int nc = 3;
  const double T = 350.0, P = 50.0;
  const std::vector<double> z = {0.4, 0.3, 0.3};
  const std::vector<int32_t> mask = {-1, -1, -1};
  std::vector<double> beta(5), zf(5), x(30 * 5), matrix(16 * nc * nc);
  int32_t type[5], np = 0, status = -9, vi = 0, route = 0;
  double va = 0.0;
  auto run = [&] {
    flash::classic::fixed_structure_flash_rows30(nc, T, P, z.data(), np, beta.data(), type, zf.data(), x.data(), 0,
                                                 status);
    ASSERT_EQ(np, 3);
    flash::classic::fixed_structure_flash_masked(nc, mask.data(), T, P, z.data(), np, beta.data(), vi, va, x.data(),
                                                 zf.data(), type, 0, route, matrix.data(), status);
    ASSERT_EQ(np, 3);
  };
  run();
  const long before = heap_allocations();
  run();
  EXPECT_EQ(heap_allocations() - before, 0);
  reset_library_state();
}

}  // namespace
}  // namespace valdrin::testing
