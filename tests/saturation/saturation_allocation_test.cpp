// The saturation solvers and the envelope tracer take no heap storage per
// call once their work storage has grown to the package's size.
#include <gtest/gtest.h>

#include <vector>

#include "allocation_counter.hpp"
#include "api/valdrin.h"
#include "saturation_fixture.hpp"

namespace valdrin::testing {
namespace {

using SaturationAllocation = PackageTest<Model>;

// One full pass lets the work storage grow to the package's size, then an identical pass is
// measured, so growth on first use does not count but a repeated allocation does.
TEST_P(SaturationAllocation, RepeatedCallsAllocateNothing) {
  ASSERT_TRUE(load_mixture(GetParam(), natural_gas_species()));
  const std::vector<double> z = natural_gas_feed();
  // Sized outside the lambda, so these buffers are not part of the count.
  std::vector<double> lnK(z.size()), T(500), P(500);
  std::vector<int32_t> type(500);
  int32_t nc = static_cast<int32_t>(z.size()), ierr = -1, n = 0, status = -1;
  auto run = [&] {
    double t = 200.0, p = 0.0;
    BUBBLEPOINTPRESSURE(&nc, &t, &p, z.data(), &ierr, lnK.data());
    EXPECT_EQ(ierr, 0);
    // Back to zero, or the bubble pressure just found would be the dew solver's start.
    p = 0.0;
    DEWPOINTPRESSURE(&nc, &t, &p, z.data(), &ierr, lnK.data());
    EXPECT_EQ(ierr, 0);
    // From here p is given, 20 bar for both temperature solves, and t is the unknown, zeroed
    // before each.
    t = 0.0, p = 20.0;
    BUBBLEPOINTTEMPERATURE(&nc, &t, &p, z.data(), &ierr, lnK.data());
    EXPECT_EQ(ierr, 0);
    t = 0.0;
    DEWPOINTTEMPERATURE(&nc, &t, &p, z.data(), &ierr, lnK.data());
    EXPECT_EQ(ierr, 0);
    double beta = 1.0, p_init = 5.0;
    BOUNDARYTRACE(&nc, &beta, z.data(), &p_init, &n, T.data(), P.data(), type.data(), &status);
    EXPECT_EQ(status, 0);
  };
  run();
  const long before = heap_allocations();
  run();
  EXPECT_EQ(heap_allocations() - before, 0);
}

INSTANTIATE_TEST_SUITE_P(Models, SaturationAllocation, ::testing::Values(Model::PR, Model::PCSAFT),
                         [](const ::testing::TestParamInfo<Model>& i) { return model_name(i.param); });

}  // namespace
}  // namespace valdrin::testing
