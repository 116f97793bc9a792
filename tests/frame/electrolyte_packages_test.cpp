// Brine packages given code by code under eCPA and ePC-SAFT: a user-level
// table that sets up computes, whichever count code made it; what is no salt
// (a coefficient that is not positive, a net charge, a record of no ion),
// what would leave a species out of the package (a record of no species, an
// ion in no salt, a species in no record), a record that names a species
// twice or species 0 with a coefficient, a salt record that holds a neutral
// species beside its ions, and values the models cannot take (a charge that is
// not a number or beyond what the ion's size allows, an eCPA ion diameter
// that is not positive, a coefficient outside 1e-50 to 1e50) are refused at set-up with
// a message; a permittivity below 1 is refused where it is computed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brine_packages.hpp"
#include "frame_test_util.hpp"
#include "library_fixture.hpp"
#include "temp_dir.hpp"

namespace valdrin::testing {
namespace {

// ln phi of every user-level component of 1 kg of water with 1 mol NaCl at
// 298.15 K and 1 bar (liquid), with the root status.
FugacityOut brine_fugacity(BrineModel model) {
  return call_fugacity(2, 1, 298.15, 1.0, {water_per_kg(model), 1.0});
}

struct SetupRow {
  std::string name;
  // The user-level table given after the species; a change of a species before it.
  std::vector<CodeEntry> table;
  std::vector<CodeEntry> species_change;
  // Set up with this many user-level components (0: refused, and the
  // diagnosis file holds `message`).
  int components;
  std::string message;
  // A value that only eCPA takes (ePC-SAFT sets the package up).
  bool ecpa_only = false;
};

// The NaCl salt record (water 1, Na+ 2, Cl- 3).
const std::vector<CodeEntry> kNaCl = {{160, 0, 1}, {161, 1, 2}, {162, 1, 3}, {171, 1, 1}, {172, 1, 1}};

const std::vector<SetupRow>& setup_rows() {
  static const std::vector<SetupRow> rows = {
      // After a model chosen by code 0 the salt records of code 160 left a
      // package of 0 components under eCPA that said it was set up; ePC-SAFT
      // refused them.
      {"salt record after code 0", {{160, 0, 1}, {161, 1, 2}, {162, 1, 3}, {171, 1, 1}, {172, 1, 1}}, {}, 2, ""},
      // Code 160 at 0: no salt, the neutral species each its own; the ions
      // belong to no salt and were left out (refused before with "no
      // user-level component", although water is one).
      {"no salt record", {{160, 0, 0}}, {}, 0, "Species 2 carries a charge of 1 and is in no salt record"},
      // A salt record of no species set up as water alone, the ions left out;
      // under code 9 a record of no species is refused.
      {"salt record of no species", {{160, 0, 1}}, {}, 0, "Salt record 1 names no species"},
      {"record of no species", {{9, 0, 2}, {161, 1, 1}, {171, 1, 1}}, {}, 0,
       "User-level component record 2 names no species"},
      // A charge on water beside the NaCl record set up as NaCl alone: water
      // left the package.
      {"charged water beside the salt record",
       {{160, 0, 1}, {161, 1, 2}, {162, 1, 3}, {171, 1, 1}, {172, 1, 1}},
       {{80, 1, 1}},
       0,
       "Species 1 carries a charge of 1 and is in no salt record"},
      // Under code 9 every species belongs to a record.
      {"a species in no record", {{9, 0, 1}, {161, 1, 2}, {162, 1, 3}, {171, 1, 1}, {172, 1, 1}}, {}, 0,
       "Species 1 is in no user-level component record"},
      {"negative coefficients",
       {{9, 0, 2}, {161, 1, 1}, {171, 1, 1}, {161, 2, 2}, {162, 2, 3}, {171, 2, -1}, {172, 2, -1}},
       {},
       0,
       "a coefficient must be positive"},
      {"zero coefficients",
       {{9, 0, 2}, {161, 1, 1}, {171, 1, 1}, {161, 2, 2}, {162, 2, 3}, {171, 2, 0}, {172, 2, 0}},
       {},
       0,
       "a coefficient must be positive"},
      {"salt record with a zero coefficient",
       {{160, 0, 1}, {161, 1, 2}, {162, 1, 3}, {171, 1, 1}, {172, 1, 0}},
       {},
       0,
       "a coefficient must be positive"},
      {"Na+ with two Cl-",
       {{9, 0, 2}, {161, 1, 1}, {171, 1, 1}, {161, 2, 2}, {162, 2, 3}, {171, 2, 1}, {172, 2, 2}},
       {},
       0,
       "a salt must be neutral"},
      {"salt record of Na+ with two Cl-",
       {{160, 0, 1}, {161, 1, 2}, {162, 1, 3}, {171, 1, 1}, {172, 1, 2}},
       {},
       0,
       "a salt must be neutral"},
      {"charged water beside the salt",
       {{9, 0, 2}, {161, 1, 1}, {171, 1, 1}, {161, 2, 2}, {162, 2, 3}, {171, 2, 1}, {172, 2, 1}},
       {{80, 1, 1}},
       0,
       "a salt must be neutral"},
      // No salt: every species its own user-level component, ions included;
      // their neutrality is the caller's.
      {"ions their own components", {}, {}, 3, ""},
      // Charges that are not numbers, or whose squares overflow, were set up
      // and every calculation failed; one below 1e-30 makes no ion, and the
      // reason said only that a critical temperature was missing.
      {"infinite charges", kNaCl, {{80, 2, INFINITY}, {80, 3, -INFINITY}}, 0,
       "Species 2: the ion charge inf (code 80) is not a finite number"},
      {"a charge that is not a number", kNaCl, {{80, 2, NAN}}, 0,
       "Species 2: the ion charge nan (code 80) is not a finite number"},
      {"charges of 1e200", kNaCl, {{80, 2, 1e200}, {80, 3, -1e200}}, 0,
       "Species 2: the ion charge 1e+200 (code 80) is beyond the"},
      // Charges of 1e4 to 1e10 set up, and then every brine's pressure was
      // lost in rounding (no volume root at 1 mol/kg): beyond about 500 for
      // these ions (a Coulomb energy at contact above 2^26 kT at 298.15 K).
      {"charges of 1e4", kNaCl, {{80, 2, 1e4}, {80, 3, -1e4}}, 0,
       "Species 2: the ion charge 10000 (code 80) is beyond the"},
      {"charges of 1e9", kNaCl, {{80, 2, 1e9}, {80, 3, -1e9}}, 0,
       "Species 2: the ion charge 1e+09 (code 80) is beyond the"},
      // An eCPA ion diameter of -3 gave way to the one of Cl-'s co-volume
      // without a word (ePC-SAFT takes a size that is not positive for one
      // not given, its segment diameter).
      {"a diameter of -3", kNaCl, {{81, 3, -3}}, 0,
       "Species 3: the ion diameter -3 Angstrom (code 81) is not a positive number", true},
      // A salt record that holds water beside its ions was taken: the
      // water in it was held in the brine with the ions (a hydrate is a
      // record of code 9).
      {"a salt record with water beside its ions",
       {{160, 0, 1}, {161, 1, 2}, {162, 1, 3}, {163, 1, 1}, {171, 1, 1}, {172, 1, 1}, {173, 1, 1}}, {}, 0,
       "Salt record 1 names species 1 (code 163), which carries no charge, beside its ions"},
      {"charges below 1e-30", kNaCl, {{80, 2, 1e-31}, {80, 3, -1e-31}}, 0, "1e-31 (code 80)"},
      // A salt record of water alone was a second water component.
      {"a salt record of water alone", {{160, 0, 1}, {161, 1, 1}, {171, 1, 1}}, {}, 0, "Salt record 1 names no ion"},
      // A species named twice counted once: (Na+ 1, Na+ 1, Cl- 1, Cl- 1) was
      // NaCl, and (Na+ 1, Na+ 1, Cl- 2) a net charge of -1.
      {"a species named twice",
       {{160, 0, 1}, {161, 1, 2}, {162, 1, 2}, {163, 1, 3}, {164, 1, 3}, {171, 1, 1}, {172, 1, 1}, {173, 1, 1},
        {174, 1, 1}},
       {},
       0,
       "names species 2 twice (codes 161 and 162)"},
      {"species 0 given a coefficient",
       {{160, 0, 1}, {161, 1, 0}, {162, 1, 2}, {163, 1, 3}, {171, 1, 1}, {172, 1, 1}, {173, 1, 1}}, {}, 0,
       "User-level component record 1 names species 0 (code 161), outside 1 to 3"},
      // Coefficients whose use overflows: the charge balance of 1.7e308 was
      // infinite and passed; 1e100 changed pure water (eCPA), 5e-324 gave
      // infinite composition derivatives (ePC-SAFT).
      {"coefficients of 1.7e308",
       {{160, 0, 1}, {161, 1, 2}, {162, 1, 3}, {171, 1, 1.7e308}, {172, 1, 1.7e308}}, {}, 0,
       "the coefficient 1.7e+308 (code 171), outside 1e-50 to 1e+50"},
      {"coefficients of 1e100", {{160, 0, 1}, {161, 1, 2}, {162, 1, 3}, {171, 1, 1e100}, {172, 1, 1e100}}, {}, 0,
       "the coefficient 1e+100 (code 171), outside 1e-50 to 1e+50"},
      {"coefficients of 5e-324", {{160, 0, 1}, {161, 1, 2}, {162, 1, 3}, {171, 1, 5e-324}, {172, 1, 5e-324}}, {}, 0,
       "(code 171), outside 1e-50 to 1e+50"},
  };
  return rows;
}

class ElectrolyteSetup : public LibraryTestWithParam<BrineModel> {};

TEST_P(ElectrolyteSetup, WhatSetsUpComputesAndWhatIsNoSaltIsRefused) {
  const BrineModel model = GetParam();
  // The package with the salt of code 9, as reference.
  ASSERT_EQ(load_brine(model), 1);
  const FugacityOut reference = brine_fugacity(model);
  ASSERT_EQ(reference.retroot, 1);
  FINISHUP();
  for (const SetupRow& row : setup_rows()) {
    if (row.ecpa_only && model != BrineModel::ECPA) continue;
    SCOPED_TRACE(brine_model_name(model) + ": " + row.name);
    brine_species(model);
    set_entries(row.species_change);
    set_entries(row.table);
    const std::string said = diagnosis_of([] { PREPARE_PACKAGE(); });
    if (row.components == 0) {
      EXPECT_EQ(ISSETUPOK(), 0);
      EXPECT_NE(said.find(row.message), std::string::npos) << said;
      EXPECT_EQ(brine_fugacity(model).retroot, 0);
    } else {
      EXPECT_EQ(ISSETUPOK(), 1) << said;
      EXPECT_EQ(get1(9), row.components);
      if (row.components == 2 && ISSETUPOK() == 1) {
        // The same package as the one of code 9: the same numbers.
        const FugacityOut f = brine_fugacity(model);
        EXPECT_EQ(f.retroot, 1);
        EXPECT_EQ(f.Z, reference.Z);
        EXPECT_EQ(f.lnphi, reference.lnphi);
      }
    }
    FINISHUP();
  }
}

INSTANTIATE_TEST_SUITE_P(BothModels, ElectrolyteSetup, ::testing::Values(BrineModel::ECPA, BrineModel::EPCSAFT),
                         [](const auto& info) { return info.param == BrineModel::ECPA ? "eCPA" : "ePCSAFT"; });

// A permittivity correlation (code 90 at 1) whose coefficients give a value
// below 1 gave CPA methanol under eCPA a permittivity of -170 and the
// evaluation went on with it; such a state is refused now (retroot 0, NaN),
// and the correlation, which survives FINISHUP, gives the next package the
// same. With the coefficient at 0 the state evaluates.
using PermittivityBelowOne = LibraryTest;

TEST_F(PermittivityBelowOne, IsRefusedWhereItIsComputed) {
  const CpaSpecies& m = cpa::METHANOL_2B;
  auto load_methanol = [&m] {
    set_batch({{0, 0, 11}, {10, 0, 1}, {13, 1, 1101}, {20, 1, 32.042}});
    set_batch(critical_entries(1, m.critical));
    set_batch(cpa_entries(1, m));
    set_batch({{24, 1, 1.70}, {23, 1, 3.66}});
    PREPARE_PACKAGE();
    ASSERT_EQ(ISSETUPOK(), 1);
  };
  struct Case {
    double ca;       // code 92: the coefficient of y (mol/L of methanol)
    bool refused;
  };
  for (const Case c : {Case{0.0, false}, Case{-10.0, true}}) {
    SCOPED_TRACE("code 92 = " + std::to_string(c.ca));
    set_batch({{90, 0, 1}, {91, 0, 78.45}, {92, 0, c.ca}, {93, 0, 0}, {94, 0, 0}});
    load_methanol();
    for (int jobtype : {0, 5}) {
      const FugacityOut liquid = call_fugacity(1, jobtype, 298.15, 1.0, {1.0}, 1);
      EXPECT_EQ(liquid.retroot, c.refused ? 0 : 1) << jobtype;
      if (c.refused) {
        EXPECT_TRUE(std::isnan(liquid.Z));
      } else {
        // The permittivity: aux slot 15 at job type 5, slot 7 below it.
        EXPECT_GE(liquid.aux[jobtype == 5 ? 14 : 6], 1.0);
      }
    }
    // The dilute vapour's permittivity is within rounding of 1: it stands.
    EXPECT_EQ(call_fugacity(1, 1, 298.15, 0.01, {1.0}, -1).retroot, 1);
    FINISHUP();
    // The correlation and its coefficients survive the release.
    EXPECT_EQ(get1(90), 1.0);
    EXPECT_EQ(get1(92), c.ca);
  }
}

}  // namespace
}  // namespace valdrin::testing
