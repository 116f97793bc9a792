// The species store, the user-level table and the pair tables.
#include <gtest/gtest.h>

#include <cmath>

#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/interaction_tables.hpp"
#include "library_fixture.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

using namespace valdrin::frame;

using ComponentStore = LibraryTest;

// A new record has several kinds of empty: -1 for id and hb_type, blanks for text, MISSING_VALUE
// for twelve optional parameters, and plain 0 for the rest checked here. Code that tests whether a
// field was given must use the marker of that field.
TEST_F(ComponentStore, FreshRecordTemplate) {
  resize_components(1);
  const ComponentRecord& r = component(1);
  EXPECT_EQ(r.id, -1);
  EXPECT_EQ(trimmed(r.name), "");
  // Compares all 32 raw characters, so the padding itself is shown to be blanks rather than
  // terminators.
  EXPECT_EQ(std::string(r.cas.data(), 32), std::string(32, ' '));
  EXPECT_EQ(r.hb_type, -1);
  const double missing[] = {r.hb_coord,       r.hb_dipole,      r.cos_phi,        r.cos_theta,
                            r.cos_gamma,      r.ion_sigma_cubic, r.ion_born_cubic, r.ion_extra_cubic,
                            r.ion_bmix,       r.ion_sigma_saft, r.ion_born_saft,  r.ion_extra_saft};
  for (double v : missing) EXPECT_EQ(v, MISSING_VALUE);
  EXPECT_EQ(r.tc, 0.0);
  EXPECT_EQ(r.b0, 0.0);
  EXPECT_EQ(r.assoc_scheme, 0);
  EXPECT_EQ(r.cp.form, 0);
}

// Shrinking lowers the count and keeps the records, so growing back within the capacity finds the
// old data.
TEST_F(ComponentStore, TheStoreOnlyGrows) {
  resize_components(3);
  for (int i = 1; i <= 3; ++i) set_basic_props(i, 10.0 * i, 100.0 * i, 10.0, 0.1);
  resize_components(2);
  EXPECT_EQ(component_count(), 2);
  EXPECT_EQ(component(2).tc, 200.0);
  resize_components(3);
  EXPECT_EQ(component(3).tc, 300.0);  // the old record 3 is back
  resize_components(4);               // beyond the capacity: fresh records
  // Growing past the capacity clears records that were in use as well: tc of record 3 falls from
  // 300 to 0. The store has to reach its full size before it is filled.
  EXPECT_EQ(component(3).tc, 0.0);
  EXPECT_EQ(component_capacity, 4);
  free_components();
  EXPECT_EQ(component_capacity, 0);
  EXPECT_EQ(n_components, 0);
}

TEST_F(ComponentStore, GrowingBeyondCapacityReleasesTheUserTable) {
  resize_components(2);
  alloc_apparent_components(2, 1);
  // Asking for the size already held leaves the user table alone; 5 exceeds the capacity of 2 and
  // drops both the table and its ready flag.
  resize_components(2);
  EXPECT_EQ(n_apparent, 2);
  EXPECT_EQ(apparent_table_ready, 1);
  resize_components(5);
  EXPECT_EQ(n_apparent, 0);
  EXPECT_EQ(apparent_table_ready, 0);
}

struct ClassCase {
  int id;
  const char* cas;
  int32_t expected;
};

// The id bounds are tested from both sides: 1101 and 1199 are alcohols while 1100 and 1200 are
// not, and 1201 to 1209 bracket the glycols. Light gases are no plain range, since 905 and 909
// match but 907 does not. A CAS number must match whole; trailing blanks are ignored, a leading
// blank is not.
TEST_F(ComponentStore, Classification) {
  const ClassCase cases[] = {
      {1921, "", CLASS_WATER},          {5, "7732-18-5", CLASS_WATER},      {1101, "", CLASS_ALCOHOL},
      {1199, "", CLASS_ALCOHOL},        {1100, "", CLASS_NONE},             {3, "67-56-1", CLASS_ALCOHOL},
      {7, "75-85-4", CLASS_ALCOHOL},    {1201, "", CLASS_GLYCOL},           {1209, "", CLASS_GLYCOL},
      {1200, "", CLASS_NONE},           {1210, "", CLASS_NONE},             {3, "57-55-6", CLASS_GLYCOL},
      {905, "", CLASS_LIGHT_GAS},       {909, "", CLASS_LIGHT_GAS},         {907, "", CLASS_NONE},
      {1922, "", CLASS_LIGHT_GAS},      {2, "124-38-9", CLASS_LIGHT_GAS},   {2, "7782-44-7", CLASS_LIGHT_GAS},
      {2, " 7732-18-5", CLASS_NONE},    {2, "7732-18-5x", CLASS_NONE},      {2, "67-56-1   ", CLASS_ALCOHOL},
      {1921, "67-56-1", CLASS_WATER},   // the first matching rule wins
  };
  resize_components(4);
  for (const ClassCase& c : cases) {
    // 99 is a marker no case can produce, so it shows that only a water identity writes
    // water_index; other classes leave the old value standing.
    water_index = 99;
    set_component_identity(3, c.id, "x", c.cas);
    EXPECT_EQ(component(3).comp_class, c.expected) << c.id << " '" << c.cas << "'";
    EXPECT_EQ(water_index, c.expected == CLASS_WATER ? 3 : 99);
  }
}

TEST_F(ComponentStore, NamesAreBlankPaddedAndCutAt32) {
  resize_components(1);
  set_component_identity(1, 1, "a name that is longer than thirty-two characters", "7732-18-5   ");
  EXPECT_EQ(trimmed(component(1).name), "a name that is longer than thirt");
  EXPECT_EQ(trimmed(component(1).cas), "7732-18-5");
}

TEST_F(ComponentStore, WaterIndexFoundAtSetupIsMinusOneWithoutWater) {
  resize_components(3);
  EXPECT_EQ(find_water_index(), -1);
  set_component_identity(2, 1921, "water", "");
  EXPECT_EQ(find_water_index(), 2);
  component(3).comp_class = CLASS_WATER;  // given through the class code
  // Species 2 is still water here, so with two waters the last one is returned. The search goes by
  // comp_class, since species 3 was given no water id or CAS number.
  EXPECT_EQ(find_water_index(), 3);
}

// The setters treat an omitted argument differently: the spares become 0, peneloux is kept by the
// single setter but zeroed by the batch one, and the hydrogen-bond and ion extras become
// MISSING_VALUE. Swapping a single call for its batch twin can therefore change a record.
TEST_F(ComponentStore, OptionalFieldsOfTheSetters) {
  resize_components(2);
  component(1).spare_1 = 5;
  set_basic_props(1, 18, 647, 220, 0.34);
  EXPECT_EQ(component(1).spare_1, 0.0);
  EXPECT_EQ(component(1).spare_2, 0.0);
  // critical_pressures counts from 0 while component() counts from 1, so species 1 is in slot 0.
  EXPECT_EQ(critical_pressures[0], 220.0);

  const double pen = 1e-6;
  set_cubic_params(1, 1e-5, 1000, 0.6, &pen);
  set_cubic_params(1, 2e-5, 1100, 0.7);  // without peneloux: kept
  EXPECT_EQ(component(1).peneloux, 1e-6);
  const double b0[] = {1e-5, 2e-5}, g[] = {1, 2}, c1[] = {0.1, 0.2};
  set_cubic_params_batch(2, b0, g, c1);  // the batch twin writes 0 instead
  EXPECT_EQ(component(1).peneloux, 0.0);
  EXPECT_EQ(component(2).c2, 0.0);

  // A negative dipole is stored as 0, and the polarizability given with it is still taken.
  set_polar_props(1, -1, 1.5);
  EXPECT_EQ(component(1).dipole, 0.0);
  EXPECT_EQ(component(1).polarizability, 1.5);

  const double z = 4;
  set_hbond_props(2, 1, &z);
  EXPECT_EQ(component(2).hb_type, 1);
  EXPECT_EQ(component(2).hb_coord, 4.0);
  EXPECT_EQ(component(2).hb_dipole, MISSING_VALUE);

  const double bmix[] = {1e-5, 2e-5}, sigma[] = {3, 4}, born[] = {2, 3};
  set_ion_params_cubic_batch(2, bmix, sigma, born);  // bmix first in the batch twin
  EXPECT_EQ(component(2).ion_bmix, 2e-5);
  EXPECT_EQ(component(2).ion_sigma_cubic, 4.0);
  EXPECT_EQ(component(2).ion_extra_cubic, MISSING_VALUE);
}

TEST_F(ComponentStore, HeatCapacityCoefficients) {
  resize_components(2);
  component(1).cp.coef[5] = 77;
  const double coef[] = {1, 2, 3, 4, 5};
  set_extra_props(1, 0.1, 0.2, 0.3, 107, 5, coef);
  EXPECT_EQ(component(1).cp.form, 107);
  EXPECT_EQ(component(1).cp.ncoef, 5);
  EXPECT_EQ(component(1).cp.coef[4], 5.0);
  EXPECT_EQ(component(1).cp.coef[5], 77.0);  // beyond ncoef: kept
  // Batch: row k of an n-row column-major matrix.
  const int32_t form[] = {2, 2}, n[] = {2, 1};
  // With two rows, species 1 reads 10 and 11 and species 2 starts at 20. Its n of 1 means the 21
  // is not needed.
  const double m[] = {10, 20, 11, 21};
  set_cp_correlation_batch(2, form, n, m);
  EXPECT_EQ(component(1).cp.coef[0], 10.0);
  EXPECT_EQ(component(1).cp.coef[1], 11.0);
  EXPECT_EQ(component(2).cp.coef[0], 20.0);
}

TEST_F(ComponentStore, IdealGasHeatCapacityForms) {
  resize_components(1);
  PropertyCorrelation& c = component(1).cp;
  double cp = -1;
  c.form = 5;
  c.coef[0] = 500;
  // Form 5 yields 0 despite the coefficient of 500; the starting -1 proves that the result was
  // written.
  ideal_gas_cp(1, 300, cp);
  EXPECT_EQ(cp, 0.0);
  c.form = 2;
  ideal_gas_cp(1, 300, cp);
  EXPECT_DOUBLE_EQ(cp, 0.5);
  // Polynomial: C1 + C2 T + ... + C5 T^4, J/(kmol K) to J/(mol K).
  c.form = 100;
  c.coef = {};
  c.coef[0] = 1000;
  c.coef[1] = 2;
  c.coef[4] = 1e-9;
  ideal_gas_cp(1, 400, cp);
  // The terms are 1000, 2 * 400 = 800 and 1e-9 * 400^4 = 25.6, so Cp is 1825.6 J/(kmol K), or
  // 1.8256 J/(mol K).
  EXPECT_NEAR(cp, (1000 + 800 + 1e-9 * std::pow(400.0, 4)) * 1e-3, 1e-12);
  // DIPPR 107 for water (Cp in J/(kmol K)): about 33.6 J/(mol K) at 300 K.
  c.form = 0;
  c.coef = {};
  const double water107[] = {33363, 26790, 2610.5, 8896, 1169};
  for (int k = 0; k < 5; ++k) c.coef[static_cast<size_t>(k)] = water107[k];
  ideal_gas_cp(1, 300, cp);
  EXPECT_NEAR(cp, 33.6, 0.1);
  // Planck-Einstein terms tend to C1 + C2 + C4 + C6 at high temperature and stay finite at low.
  c.form = 1;
  c.coef = {};
  c.coef[0] = 1000;
  c.coef[1] = 2000;
  c.coef[2] = 100;
  c.coef[3] = 3000;
  c.coef[4] = 1e6;
  // The temperature must dwarf the largest characteristic value, 1e6, for each term to reach its
  // limit: (1000 + 2000 + 3000) * 1e-3 = 6.
  ideal_gas_cp(1, 1e9, cp);
  EXPECT_NEAR(cp, 6.0, 1e-6);
  // Here 1e6 / T would overflow a plain exponential and could give inf/inf. Both terms must vanish
  // instead, leaving C1 * 1e-3 = 1.
  ideal_gas_cp(1, 1.0, cp);
  EXPECT_TRUE(std::isfinite(cp));
  EXPECT_NEAR(cp, 1.0, 1e-9);
}

TEST_F(ComponentStore, OtherCorrelations) {
  resize_components(1);
  double p = 500;
  component(1).psat.form = 1;
  // The value p holds on entry matters: under form 1 it comes back scaled by 1e-3, 500 to 0.5.
  vapour_pressure(1, 300, p);
  EXPECT_EQ(p, 0.5);
  double v = 0;
  component(1).liqden.form = 2;
  component(1).liqden.coef[0] = 50;  // rho = 50 mol/dm3
  liquid_molar_volume(1, 300, v);
  // 1000 cm3/dm3 divided by 50 mol/dm3 gives 20 cm3/mol.
  EXPECT_DOUBLE_EQ(v, 20.0);
  double c = 3;
  component(1).liqcp.form = 7;
  // Form 7 is handed back as the return value and c keeps what the caller put there, so the return
  // value has to be checked before c is used.
  EXPECT_EQ(liquid_heat_capacity(1, 0.5, c), 7);
  EXPECT_EQ(c, 3.0);
}

TEST_F(ComponentStore, UserLevelTable) {
  resize_components(4);
  default_apparent_components();
  ASSERT_EQ(n_apparent, 4);
  // Each default entry is one species with coefficient 1. Species numbers count from 1, and an
  // index of 0 marks an unused place.
  EXPECT_EQ(apparent_components[2].index[0], 3);
  EXPECT_EQ(apparent_components[2].coef[0], 1.0);
  EXPECT_EQ(apparent_components[2].index[1], 0);
  // A given table is left alone.
  alloc_apparent_components(2, 1);
  apparent_components[0].index[0] = 2;
  default_apparent_components();
  EXPECT_EQ(n_apparent, 2);
  EXPECT_EQ(apparent_components[0].index[0], 2);
  alloc_apparent_components(0, 1);
  EXPECT_TRUE(apparent_components.empty());
  // An empty table still counts as given, so readiness cannot be inferred from n_apparent being
  // above 0.
  EXPECT_EQ(apparent_table_ready, 1);
  EXPECT_EQ(n_apparent, 0);
}

TEST_F(ComponentStore, HvNrtlAlphaDefaults) {
  alloc_hvnrtl_entries(3);
  set_hvnrtl_entry(1, 1, 2, 100, 200);
  EXPECT_EQ(hvnrtl_entries[0].alphaij, 0.3);
  EXPECT_EQ(hvnrtl_entries[0].alphaji, 0.3);
  const double a = 0.2;
  // A single alpha serves both directions in this setter, whereas the batch setter below applies
  // it to alphaij only and leaves alphaji at 0.3.
  set_hvnrtl_entry(2, 1, 2, 100, 200, &a);
  EXPECT_EQ(hvnrtl_entries[1].alphaji, 0.2);
  const int32_t i[] = {1}, j[] = {2};
  const double u0[] = {1}, u1[] = {2}, al[] = {0.2};
  set_hvnrtl_entries(1, i, j, u0, u1, al);
  // The batch call sets the count to its own length, 1, in place of the 3 allocated before.
  EXPECT_EQ(n_hvnrtl_entries, 1);
  EXPECT_EQ(hvnrtl_entries[0].alphaij, 0.2);
  EXPECT_EQ(hvnrtl_entries[0].alphaji, 0.3);
}

TEST_F(ComponentStore, CrossHbondBatchWritesWithoutReallocating) {
  alloc_cross_hbond_entries(2);
  const int32_t i[] = {1, 2, 3}, j[] = {2, 3, 1}, t1[] = {0, 1, 2}, t2[] = {3, 2, 1};
  const double z[] = {4, 5, 6};
  set_cross_hbond_entries(3, i, j, t1, t2, z);  // more than the count: only 2 written
  EXPECT_EQ(n_cross_hbond_entries, 2);
  // Slot 1 holds the second input row (t1 = 1, z = 5), and the omitted reverse value zji is marked
  // missing rather than copied from zij.
  EXPECT_EQ(cross_hbond_entries[1].htij, 1);
  EXPECT_EQ(cross_hbond_entries[1].zij, 5.0);
  EXPECT_EQ(cross_hbond_entries[1].zji, MISSING_VALUE);
}

}  // namespace
}  // namespace valdrin::testing
