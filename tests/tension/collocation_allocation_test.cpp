// The collocation tension takes no heap storage per call once its fixed
// storage and the scratch of the bulk phases have grown to the package.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "allocation_counter.hpp"
#include "api/valdrin.h"
#include "tension_fixture.hpp"

namespace valdrin::testing {
namespace {

using CollocationAllocation = PackageTest<Model>;

TEST_P(CollocationAllocation, RepeatedCallsAllocateNothing) {
  ASSERT_TRUE(load_with_influence(GetParam(), {"methane", "n-hexane"}, {2e-20, 4e-19}));
  const std::vector<double> pure{0.0, 1.0}, binary{0.4, 0.6}, beta{0.0, 0.2, 0.2, 0.0}, c{2e-20, 4e-19};
  // Made outside the lambda, since the counter would otherwise see the test's own vectors. The 55
  // of integrand and gradients is the npts passed below and has to change with it.
  std::vector<double> history(12 * 501), zcoord(256), profile(2 * 256), integrand(55), gradients(2 * 55);
  int32_t nc = 2;
  // Both passes make the same three calls from freshly set scalars, so a difference between them
  // comes from storage kept in the library. P is set again after the pure call, which may write
  // the saturation pressure into it.
  auto run = [&] {
    double st = NAN, T = 300.0, P = 0.0;
    int32_t ierr = -1;
    CAPILLARY_BETA(&nc, &T, &P, pure.data(), beta.data(), &st, &ierr);
    EXPECT_EQ(ierr, 0);
    P = 50.0;
    CAPILLARY_BETA(&nc, &T, &P, binary.data(), beta.data(), &st, &ierr);
    EXPECT_EQ(ierr, 0);
    double length = 0.5, st_gm = NAN, step_tol = 0.02, length_tol = 0.01;
    int32_t scheme = 2, npts = 55, nrec = 0;
    ST_COLLOC(&nc, &T, &P, binary.data(), c.data(), beta.data(), &length, &scheme, &step_tol, &length_tol, &st,
              &st_gm, history.data(), &npts, zcoord.data(), profile.data(), integrand.data(), gradients.data(),
              &nrec, &ierr);
    EXPECT_EQ(ierr, 0);
  };
  // The warm-up pass grows the kept storage, and the count is read only after it. Reading it
  // earlier would include that growth and fail the test.
  run();
  const long before = heap_allocations();
  run();
  EXPECT_EQ(heap_allocations() - before, 0);
}

INSTANTIATE_TEST_SUITE_P(Models, CollocationAllocation, ::testing::Values(Model::PR, Model::PCSAFT),
                         [](const ::testing::TestParamInfo<Model>& i) { return model_name(i.param); });

}  // namespace
}  // namespace valdrin::testing
