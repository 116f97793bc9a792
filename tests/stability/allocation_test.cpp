// TANGENTCHECK takes no heap storage per call: the flash work storage and
// the dispatch scratch are sized at set-up. Counted by the allocation
// counter linked into this program.
#include <gtest/gtest.h>

#include <vector>

#include "allocation_counter.hpp"
#include "frame/frame_state.hpp"
#include "api/valdrin.h"
#include "library_state.hpp"
#include "stability_fixture.hpp"

namespace valdrin::testing {
namespace {

TEST(HeapUse, TangentCheckAllocatesNothingPerCall) {
  for (int model : {MODEL_NO_PR, MODEL_NO_CPA, MODEL_NO_PCSAFT}) {
    for (int linesearch : {0, 1}) {
      SCOPED_TRACE(model_label(model));
      reset_library_state();
      ASSERT_EQ(load_package(model, {methane(), n_butane(), n_hexane()}), 1);
      const int32_t n = 1, code = -11, idx = 0;
      const double value = linesearch;
      SETPARAMETER(&n, &code, &idx, &value);
      const int32_t nc = 3, np = 1;
      std::vector<double> trial(3), zphase(1);
      double zy = 0.0, tm = 0.0;
      int32_t status = 0, info = 0;
      const double frac[1] = {1.0};
      // Stable and unstable feeds, one with a component left out, both formulations.
      const std::vector<std::vector<double>> feeds = {
          {0.5, 0.0, 0.5}, {0.95, 0.03, 0.02}, {0.4, 0.3, 0.3}, {0.05, 0.05, 0.9}};
      auto run_all = [&]() {
        for (const auto& z : feeds)
          for (int32_t vf : {0, 1}) {
            double T = 300.0, P = 50.0;
            zphase[0] = vf ? 30000.0 : 0.0;
            TANGENTCHECK(&vf, &nc, &T, &P, &np, frac, z.data(), zphase.data(), trial.data(), &zy, &tm, &status,
                         &info);
          }
      };
      run_all();  // first calls may grow buffers that only grow
      const long before = heap_allocations();
      run_all();
      EXPECT_EQ(heap_allocations() - before, 0);
    }
  }
  reset_library_state();
}

}  // namespace
}  // namespace valdrin::testing
