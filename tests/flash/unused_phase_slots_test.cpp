// ISOSPLIT writes every slot it owns whichever algorithm option (code -1)
// chooses the driver: beyond the phases found the phase types, amounts and
// compositions are 0, never what the caller left there; the phases found
// balance the feed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "flash_fixture.hpp"
#include "library_fixture.hpp"

namespace valdrin::testing {
namespace {

class UnusedPhaseSlots : public LibraryTestWithParam<int> {
 protected:
  void SetUp() override { ASSERT_EQ(load_package(MODEL_NO_PR, {methane(), n_butane()}), 1); }
};

TEST_P(UnusedPhaseSlots, AreZeroAfterASuccess) {
  set_option(-1, GetParam());
  struct Feed {
    std::vector<double> z;
    int phases;
  };
  for (const Feed& f : {Feed{{0.95, 0.05}, 1}, Feed{{0.5, 0.5}, 2}, Feed{{1.5, 0.5}, 2}}) {
    SCOPED_TRACE("z1 " + std::to_string(f.z[0]) + " of " + std::to_string(f.z[0] + f.z[1]));
    const FlashOutcome r = isosplit(300.0, 50.0, f.z);  // every slot marked -7 before the call
    ASSERT_EQ(r.iretc, 0);
    ASSERT_EQ(r.nfas, f.phases);
    for (int k = r.nfas; k < 5; ++k) {
      EXPECT_EQ(r.type[static_cast<size_t>(k)], 0) << "phase slot " << k + 1;
      EXPECT_EQ(r.beta[static_cast<size_t>(k)], 0.0) << "phase slot " << k + 1;
      for (int i = 0; i < 2; ++i) EXPECT_EQ(r.x_of(i, k), 0.0) << "phase slot " << k + 1;
    }
    for (int i = 0; i < 2; ++i) {
      double amount = 0.0;
      for (int k = 0; k < r.nfas; ++k) amount += r.beta[static_cast<size_t>(k)] * r.x_of(i, k);
      EXPECT_NEAR(amount, f.z[static_cast<size_t>(i)], 1e-9) << "component " << i + 1;
    }
  }
}

// 5, 99 and -5 choose the fixed-structure flash first; 0 and 4 the
// open-structure drivers.
INSTANTIATE_TEST_SUITE_P(Algorithms, UnusedPhaseSlots, ::testing::Values(5, 99, -5, 0, 4),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return "option_" + std::string(i.param < 0 ? "minus_" : "") +
                                  std::to_string(std::abs(i.param));
                         });

}  // namespace
}  // namespace valdrin::testing
