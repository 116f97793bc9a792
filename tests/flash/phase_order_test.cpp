// The order of the result phases: the first vapour found at positions 2 and
// up moves to the front, liquids by decreasing compressibility factor, then
// liquids rich in water, alcohols and glycols, then water-rich liquids,
// move backwards. A table of phase sets and the orders they must end in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../frame/frame_test_util.hpp"
#include "flash/flash.hpp"
#include "flash_fixture.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

constexpr int NC = 4;  // water, methanol, methane, n-hexane

struct Phase {
  char tag;  // identifies the phase in the expected order
  int type;
  double Z;
  std::vector<double> x;
};

struct OrderCase {
  std::string name;
  std::vector<Phase> phases;
  std::string expected;  // tags in the expected order
};

std::vector<double> hydrocarbon(double polar) { return {0.0, polar, 0.5 - polar / 2, 0.5 - polar / 2}; }
std::vector<double> watery(double water) { return {water, 0.0, 0.5 - water / 2, 0.5 - water / 2}; }

std::vector<OrderCase> order_cases() {
  const std::vector<double> gas = {0.001, 0.0, 0.99, 0.009};
  return {
      {"one phase stays", {{'L', 1, 0.1, hydrocarbon(0.0)}}, "L"},
      {"vapour moves to the front", {{'L', 1, 0.1, hydrocarbon(0.0)}, {'V', -1, 0.9, gas}}, "VL"},
      {"two vapours: the one found later moves forward",
       {{'A', -1, 0.8, gas}, {'L', 1, 0.1, hydrocarbon(0.0)}, {'B', -1, 0.9, gas}}, "BLA"},
      {"liquids by decreasing Z",
       {{'V', -1, 0.9, gas}, {'a', 1, 0.05, hydrocarbon(0.0)}, {'b', 1, 0.2, hydrocarbon(0.0)}}, "Vba"},
      {"equal Z keeps the order",
       {{'a', 1, 0.1, hydrocarbon(0.0)}, {'b', 1, 0.1, hydrocarbon(0.0)}}, "ab"},
      {"water-rich liquid last",
       {{'V', -1, 0.9, gas}, {'W', 1, 0.2, watery(0.9)}, {'H', 1, 0.1, hydrocarbon(0.1)}}, "VHW"},
      {"alcohol-rich liquid goes to the first later position with a smaller sum",
       {{'V', -1, 0.9, gas}, {'A', 1, 0.3, hydrocarbon(0.9)}, {'B', 1, 0.2, hydrocarbon(0.1)},
        {'C', 1, 0.1, hydrocarbon(0.05)}},
       "VCAB"},
      {"water sums: the water pass moves it once more",
       {{'V', -1, 0.9, gas}, {'A', 1, 0.3, watery(0.9)}, {'B', 1, 0.2, watery(0.1)}, {'C', 1, 0.1, watery(0.05)}},
       "VCBA"},
  };
}

class PhaseOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_library_state();
    ASSERT_EQ(load_package(MODEL_NO_PR, {water(), methane(), methane(), n_hexane()}), 1);
    // Identity of the components: water by its id, methanol by its class.
    set_batch({{13, 1, 1921}, {14, 2, 10}});
  }
  void TearDown() override { reset_library_state(); }
};

TEST_F(PhaseOrder, TableOfOrders) {
  for (const OrderCase& c : order_cases()) {
    SCOPED_TRACE(c.name);
    const int np = static_cast<int>(c.phases.size());
    double beta[5], Z[5];
    int32_t type[5];
    std::vector<double> x(NC * 5, 0.0);
    for (int k = 0; k < np; ++k) {
      const Phase& p = c.phases[static_cast<size_t>(k)];
      beta[k] = p.tag;  // the amount carries the tag
      Z[k] = p.Z;
      type[k] = p.type;
      for (int i = 0; i < NC; ++i) x[static_cast<size_t>(i + k * NC)] = p.x[static_cast<size_t>(i)];
    }
    order_result_phases(NC, np, beta, x.data(), type, Z);
    std::string order;
    for (int k = 0; k < np; ++k) {
      order += static_cast<char>(beta[k]);
      // Every slot moved as a whole.
      const Phase* p = nullptr;
      for (const Phase& q : c.phases)
        if (q.tag == static_cast<char>(beta[k])) p = &q;
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(type[k], p->type);
      EXPECT_EQ(Z[k], p->Z);
      for (int i = 0; i < NC; ++i) EXPECT_EQ(x[static_cast<size_t>(i + k * NC)], p->x[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(order, c.expected);
  }
}

}  // namespace
}  // namespace valdrin::testing
