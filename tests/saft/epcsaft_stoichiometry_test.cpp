// The bare (re)allocation of the ePC-SAFT stoichiometry: zeros of the
// current counts with empty rows, evaluations that fail cleanly until the
// next set-up (also when the user count has grown, which the work storage
// must follow), and the same results as before once the package is set up
// again.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "epcsaft_fixtures.hpp"
#include "frame/frame_state.hpp"
#include "library_fixture.hpp"
#include "saft/pcsaft_family.hpp"
#include "saft/saft_state.hpp"

namespace valdrin::saft::test {
namespace {

using EpcsaftStoichiometry = valdrin::testing::LibraryTest;

TEST_F(EpcsaftStoichiometry, ReallocationGivesZerosUntilTheNextSetUp) {
  ASSERT_TRUE(load_electrolyte_package(600, water_nacl()));
  const std::vector<double> n = {55.5, 1.0};
  const UserFugacity ref = run_epcsaft_fugacity(6, 1, 298.15, 1.0, n);
  ASSERT_EQ(ref.retroot, 1);

  struct Case {
    int n_apparent;  // the user count at the reallocation
    int rows;        // the extent it gives
  };
  for (const Case c : {Case{2, 2}, Case{5, 5}, Case{0, 0}, Case{-3, 0}}) {
    frame::n_apparent = c.n_apparent;
    epcsaft_alloc_stoich();
    const frame::UserMapping& m = epcsaft_stoichiometry;
    EXPECT_EQ(m.n_user, c.rows);
    EXPECT_EQ(m.n_species, 3);
    EXPECT_EQ(m.coef, std::vector<double>(3 * static_cast<size_t>(c.rows), 0.0));
    EXPECT_EQ(m.row_start, std::vector<int32_t>(static_cast<size_t>(c.rows) + 1, 0));
    EXPECT_TRUE(m.entry_species.empty());

    // No species amount is positive: every user-level evaluation fails.
    const std::vector<double> amounts(static_cast<size_t>(std::max(c.rows, 1)), 1.0);
    const UserFugacity f = run_epcsaft_fugacity(6, 1, 298.15, 1.0, amounts);
    EXPECT_EQ(f.retroot, 0) << c.n_apparent;
    EXPECT_TRUE(std::isnan(f.Z));
    for (double v : f.lnphi) EXPECT_TRUE(std::isnan(v)) << c.n_apparent;
    EXPECT_NE(run_epcsaft_helmholtz(3, 298.15, 1100.0, amounts).status, 0) << c.n_apparent;
  }

  // Set up again from the table: the results of before.
  frame::n_apparent = 2;
  ASSERT_TRUE(epcsaft_setup());
  const UserFugacity again = run_epcsaft_fugacity(6, 1, 298.15, 1.0, n);
  EXPECT_EQ(again.retroot, ref.retroot);
  EXPECT_EQ(again.Z, ref.Z);
  EXPECT_EQ(again.lnphi, ref.lnphi);
  EXPECT_EQ(again.dlnphidn, ref.dlnphidn);
}

}  // namespace
}  // namespace valdrin::saft::test
