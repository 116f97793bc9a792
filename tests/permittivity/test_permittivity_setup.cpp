// Set-up of the hydrogen-bond structure: the dipole cosines, the per-species
// defaults, the pair rules with the cross hydrogen-bond entries, and the eCPA
// tables built from the CPA association sites.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "association_fixture.hpp"
#include "cubic/cubic_state.hpp"
#include "cubic/ecpa_permittivity_sites.hpp"
#include "frame/frame_state.hpp"
#include "library_fixture.hpp"
#include "permittivity/cpa_dielectric_setup.hpp"
#include "permittivity/hbond_rules.hpp"
#include "permittivity/permittivity_state.hpp"

namespace valdrin::testing {
namespace {

using permittivity::hbond_cosine_planar;
using permittivity::hbond_cosine_tetrahedral;

constexpr double TETRA_CT = -1.0 / 3.0;
constexpr double MU_OH = 1.51465832;

// ---- dipole cosines ----

// With both dipoles along their own bonds the cosine is -cos theta, whatever
// the dipole sizes.
TEST(HbondCosine, DipolesAlongTheBondsGiveMinusCosTheta) {
  for (double ct : {-1.0, -0.5, TETRA_CT, 0.0, 0.3, 1.0}) {
    EXPECT_NEAR(hbond_cosine_planar(1.8, 1.5, 1.0, 1.2, 0.4, 1.0, ct), -ct, 1e-15);
    EXPECT_NEAR(hbond_cosine_tetrahedral(1.8, 1.5, 1.0, 1.2, 0.4, 1.0, ct), -ct, 1e-15);
  }
}

// The cosine is a cosine: within [-1, 1] over a grid of geometries, including
// dipoles too small to be split into the given bond part at the given angle.
// For those the value is a finite number, not the square root of a negative one.
TEST(HbondCosine, StaysWithinMinusOneAndOne) {
  int small_dipoles = 0;
  for (double mu : {0.0, 0.3, 0.5, 1.0, 1.855, 3.0}) {
    for (double muoh : {0.0, 0.7, MU_OH, 2.5}) {
      for (double cphi : {-1.0, -0.6, -1.0 / 3.0, 0.0, 0.5, 1.0}) {
        if (mu * mu < muoh * muoh * (1 - cphi * cphi)) ++small_dipoles;
        for (double ct : {-1.0, -0.5, TETRA_CT, 0.2}) {
          for (auto f : {&hbond_cosine_planar, &hbond_cosine_tetrahedral}) {
            const double c = f(mu, muoh, cphi, 1.855, MU_OH, -1.0 / 3.0, ct);
            ASSERT_TRUE(std::isfinite(c)) << mu << " " << muoh << " " << cphi << " " << ct;
            EXPECT_LE(std::abs(c), 1.0 + 1e-15);
          }
        }
      }
    }
  }
  EXPECT_GT(small_dipoles, 10);  // the grid does cover the case without a real split
}

// A dipole too small for the split is built at the closest approach: its rest
// part is -muOH cos phi long, so the dipole is perpendicular to the rest
// direction. The cosine is then that of a dipole of muOH sin phi along that
// direction; a vanishing dipole gives 0.
TEST(HbondCosine, SmallDipoleUsesTheClosestSplit) {
  const double cphi = -1.0 / 3.0, sphi = std::sqrt(1 - cphi * cphi);
  // Closest dipole: muOH sin phi (-cos phi, 0, sin phi), so its unit z part is sin phi.
  // Partner: a dipole along its own bond (cos phi 1), unit vector (0, 0, 1).
  const double ct = -0.5;
  EXPECT_NEAR(hbond_cosine_planar(0.5, MU_OH, cphi, 1.0, 1.0, 1.0, ct), sphi * -ct, 1e-14);
  EXPECT_NEAR(hbond_cosine_tetrahedral(0.5, MU_OH, cphi, 1.0, 1.0, 1.0, ct), sphi * -ct, 1e-14);
  EXPECT_EQ(hbond_cosine_planar(0.0, 0.0, cphi, 1.855, MU_OH, cphi, ct), 0.0);
  EXPECT_EQ(hbond_cosine_tetrahedral(1.855, MU_OH, cphi, 0.0, 0.0, cphi, ct), 0.0);
}

// ---- eCPA tables from the association sites ----

class DielectricSetup : public LibraryTest {
 protected:
  static int type(int i, int j) { return permittivity::cpa_hb_type_table()(i, j); }
  static int count(int i, int j) { return permittivity::cpa_pair_count_table()(i, j); }
  static double Z(int i, int j) { return permittivity::cpa_hb_coord_table()(i, j); }
  static double ct(int i, int j) { return permittivity::cpa_cos_theta_table()(i, j); }
  static double cg(int i, int j) { return permittivity::cpa_cos_gamma_table()(i, j); }
  static void add_entries(const std::vector<frame::CrossHbondEntry>& e) {
    frame::cross_hbond_entries = e;
    frame::n_cross_hbond_entries = static_cast<int32_t>(e.size());
  }
};

frame::CrossHbondEntry entry(int i, int j, int htij = -1, int htji = -1, double zij = frame::MISSING_VALUE,
                             double zji = frame::MISSING_VALUE, double costheta = frame::MISSING_VALUE,
                             double cosgamma = frame::MISSING_VALUE) {
  frame::CrossHbondEntry e;
  e.i = i;
  e.j = j;
  e.htij = htij;
  e.htji = htji;
  e.zij = zij;
  e.zji = zji;
  e.costheta = costheta;
  e.cosgamma = cosgamma;
  return e;
}

// "4C" water (two sites of multiplicity 2), "2B" methanol, a polar species
// without sites and a non-polar one.
TEST_F(DielectricSetup, SpeciesDefaultsFromTheSites) {
  TestSpecies ketone = methane();
  ketone.dipole = 2.88;
  install_species({water(), methanol(), ketone, methane()});
  permittivity::cpa_dielectric_setup(cubic::ecpa_permittivity_sites());

  EXPECT_EQ(permittivity::cpa_dielectric_dipole[0], 1.855);
  EXPECT_DOUBLE_EQ(permittivity::cpa_dielectric_polarizability[0], 1.636 * 2.2671536618395647e-6);

  EXPECT_EQ(Z(1, 1), 4.0);
  EXPECT_EQ(type(1, 1), frame::TETRAHEDRAL);
  EXPECT_EQ(ct(1, 1), TETRA_CT);
  EXPECT_EQ(cg(1, 1), hbond_cosine_tetrahedral(1.855, MU_OH, -1.0 / 3.0, 1.855, MU_OH, -1.0 / 3.0, TETRA_CT));

  EXPECT_EQ(Z(2, 2), 2.0);
  EXPECT_EQ(type(2, 2), frame::PLANAR);
  EXPECT_EQ(ct(2, 2), -0.5);
  EXPECT_EQ(cg(2, 2), hbond_cosine_planar(1.70, MU_OH, -1.0 / 3.0, 1.70, MU_OH, -1.0 / 3.0, -0.5));

  for (int j : {3, 4}) {
    EXPECT_EQ(Z(j, j), 0.0);
    EXPECT_EQ(type(j, j), frame::NOSHELL);
    EXPECT_EQ(ct(j, j), 0.0);
    EXPECT_EQ(cg(j, j), 1.0);
  }

  // Site pairs and coordination numbers between water and methanol: a water
  // site of multiplicity 2 counts 2 for each methanol site it bonds to.
  EXPECT_EQ(count(1, 1), 2);
  EXPECT_EQ(count(1, 2), 2);
  EXPECT_EQ(count(2, 1), 2);
  EXPECT_EQ(count(2, 2), 2);
  EXPECT_EQ(Z(1, 2), 4.0);
  EXPECT_EQ(Z(2, 1), 2.0);
  EXPECT_EQ(count(1, 3), 0);
  EXPECT_EQ(Z(3, 1), 0.0);
  // Cross types follow the first species; a NOSHELL side makes the pair NOSHELL.
  EXPECT_EQ(type(1, 2), frame::TETRAHEDRAL);
  EXPECT_EQ(type(2, 1), frame::PLANAR);
  EXPECT_EQ(ct(1, 2), TETRA_CT);
  EXPECT_EQ(ct(2, 1), -0.5);
  EXPECT_DOUBLE_EQ(cg(1, 2), 0.5 * (hbond_cosine_tetrahedral(1.855, MU_OH, -1.0 / 3, 1.70, MU_OH, -1.0 / 3, TETRA_CT) +
                                    hbond_cosine_tetrahedral(1.70, MU_OH, -1.0 / 3, 1.855, MU_OH, -1.0 / 3, TETRA_CT)));
  EXPECT_EQ(type(1, 3), frame::NOSHELL);
  EXPECT_EQ(type(3, 1), frame::NOSHELL);
  EXPECT_EQ(ct(1, 3), 0.0);
  EXPECT_EQ(cg(1, 3), 1.0);

  // Nothing is written back into the records.
  EXPECT_EQ(frame::component(1).hb_coord, frame::MISSING_VALUE);
  EXPECT_EQ(frame::component(1).hb_type, -1);
}

TEST_F(DielectricSetup, RecordValuesOverrideDefaults) {
  install_species({water(), methanol(), methanol(), methanol()});
  frame::component(1).hb_coord = 2.0;  // exactly 2: planar
  frame::component(1).cos_theta = -1.0;  // a species cosine of exactly -1 is used
  frame::component(1).cos_gamma = 1.0;
  frame::component(2).hb_coord = 0.0;  // exactly 0: no shell
  frame::component(3).hb_type = frame::LINEAR;
  frame::component(4).hb_type = 7;  // unknown type: no default angles
  permittivity::cpa_dielectric_setup(cubic::ecpa_permittivity_sites());
  EXPECT_EQ(type(1, 1), frame::PLANAR);
  EXPECT_EQ(Z(1, 1), 2.0);
  EXPECT_EQ(ct(1, 1), -1.0);
  EXPECT_EQ(cg(1, 1), 1.0);
  EXPECT_EQ(type(2, 2), frame::NOSHELL);
  EXPECT_EQ(type(3, 3), frame::LINEAR);
  EXPECT_EQ(ct(3, 3), -1.0);
  EXPECT_EQ(cg(3, 3), 1.0);
  EXPECT_EQ(type(4, 4), 7);
  EXPECT_EQ(ct(4, 4), 0.0);
  EXPECT_EQ(cg(4, 4), 0.0);
}

TEST_F(DielectricSetup, ZeroBondVolumeAddsNothing) {
  install_species({water(), methanol()});
  // Methanol's positive site (site 4) no longer bonds with water's negative site (site 1).
  const int ns = cubic::cpa_site_count;
  cubic::site_bond_volume[0 + 3 * ns] = cubic::site_bond_volume[3 + 0 * ns] = 0.0;
  permittivity::cpa_dielectric_setup(cubic::ecpa_permittivity_sites());
  EXPECT_EQ(count(1, 2), 1);
  EXPECT_EQ(count(2, 1), 1);
  EXPECT_EQ(Z(1, 2), 2.0);
  EXPECT_EQ(Z(2, 1), 1.0);
  EXPECT_EQ(permittivity::cpa_hbond_pair_sum(cubic::ecpa_permittivity_sites(), 1, 2), 2.0);
}

TEST_F(DielectricSetup, CrossEntriesSetCoordinationTypesAndCosines) {
  install_species({water(), methanol(), ether(), methane()});
  add_entries({
      entry(1, 2, 0, -1, 0.0, 3.5),                  // zij = 0 and htij = 0 leave the defaults
      entry(3, 1, -1, frame::NOSHELL),               // NOSHELL on (1, 3) spreads to (3, 1)
      entry(2, 3, frame::CANCEL, -1),                // CANCEL on one side ...
      entry(3, 2, frame::NOSHELL, -1),               // ... wins over NOSHELL on the other
      entry(2, 4, -1, -1, frame::MISSING_VALUE, frame::MISSING_VALUE, 1.0, -1.0),  // cosines +-1 ignored
      entry(1, 4, -1, -1, frame::MISSING_VALUE, frame::MISSING_VALUE, 0.25, 0.6),   // applied both ways
  });
  permittivity::cpa_dielectric_setup(cubic::ecpa_permittivity_sites());
  EXPECT_EQ(Z(1, 2), 4.0);
  EXPECT_EQ(Z(2, 1), 3.5);
  EXPECT_EQ(type(1, 2), frame::TETRAHEDRAL);
  EXPECT_EQ(type(1, 3), frame::NOSHELL);
  EXPECT_EQ(type(3, 1), frame::NOSHELL);
  EXPECT_EQ(type(2, 3), frame::CANCEL);
  EXPECT_EQ(type(3, 2), frame::CANCEL);
  EXPECT_EQ(ct(2, 3), 0.0);
  EXPECT_EQ(cg(2, 3), 1.0);
  EXPECT_EQ(ct(2, 4), 0.0);  // NOSHELL default, not the entry's 1.0
  EXPECT_EQ(cg(2, 4), 1.0);
  EXPECT_EQ(ct(1, 4), 0.25);
  EXPECT_EQ(ct(4, 1), 0.25);
  EXPECT_EQ(cg(1, 4), 0.6);
  EXPECT_EQ(cg(4, 1), 0.6);
}

// Entries naming a species outside the package are refused with a message on
// the diagnosis file and change nothing; the entries around them still apply.
TEST_F(DielectricSetup, OutOfRangeEntriesAreRefused) {
  install_species({water(), methanol()});
  add_entries({entry(1, 2, frame::LINEAR, -1, 5.0)});
  permittivity::cpa_dielectric_setup(cubic::ecpa_permittivity_sites());
  const std::vector<double> z_ref = permittivity::cpa_dielectric_hb_coord;
  const std::vector<int32_t> t_ref = permittivity::cpa_dielectric_hb_type;
  const std::vector<double> ct_ref = permittivity::cpa_dielectric_cos_theta;
  const std::vector<double> cg_ref = permittivity::cpa_dielectric_cos_gamma;

  add_entries({entry(3, 1, frame::CANCEL, frame::CANCEL, 9.0, 9.0, 0.1, 0.1), entry(1, 2, frame::LINEAR, -1, 5.0),
               entry(0, 2, frame::CANCEL, frame::CANCEL, 9.0, 9.0, 0.1, 0.1),
               entry(2, -4, frame::CANCEL, frame::CANCEL, 9.0, 9.0, 0.1, 0.1)});
  const std::string text = diagnosis_of([] { permittivity::cpa_dielectric_setup(cubic::ecpa_permittivity_sites()); });

  EXPECT_EQ(permittivity::cpa_dielectric_hb_coord, z_ref);
  EXPECT_EQ(permittivity::cpa_dielectric_hb_type, t_ref);
  EXPECT_EQ(permittivity::cpa_dielectric_cos_theta, ct_ref);
  EXPECT_EQ(permittivity::cpa_dielectric_cos_gamma, cg_ref);
  EXPECT_EQ(Z(1, 2), 5.0);
  EXPECT_EQ(type(1, 2), frame::LINEAR);

  EXPECT_NE(text.find("Cross hydrogen-bond entry 1 names species 3 and 1, outside 1 to 2; the entry is ignored."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("entry 3 names species 0 and 2"), std::string::npos) << text;
  EXPECT_NE(text.find("entry 4 names species 2 and -4"), std::string::npos) << text;
  EXPECT_EQ(text.find("entry 2 "), std::string::npos) << text;
}

// Defaults are re-derived from the current association scheme at each set-up.
TEST_F(DielectricSetup, SecondSetupFollowsTheNewScheme) {
  install_species({water(), methanol()});
  permittivity::cpa_dielectric_setup(cubic::ecpa_permittivity_sites());
  EXPECT_EQ(type(2, 2), frame::PLANAR);
  TestSpecies inert_methanol = methanol();
  inert_methanol.scheme = 0;
  install_species({water(), inert_methanol});
  permittivity::cpa_dielectric_setup(cubic::ecpa_permittivity_sites());
  EXPECT_EQ(Z(2, 2), 0.0);
  EXPECT_EQ(type(2, 2), frame::NOSHELL);
  EXPECT_EQ(type(1, 2), frame::NOSHELL);  // spread from (2, 1)
  EXPECT_EQ(count(1, 2), 0);
}

TEST_F(DielectricSetup, StorageOnlyGrowsAndIsFreed) {
  permittivity::cpa_dielectric_dealloc();
  install_species({water(), methanol(), ether()});
  permittivity::cpa_dielectric_setup(cubic::ecpa_permittivity_sites());
  EXPECT_EQ(permittivity::cpa_dielectric_size, 3);
  install_species({water()});
  permittivity::cpa_dielectric_setup(cubic::ecpa_permittivity_sites());
  EXPECT_EQ(permittivity::cpa_dielectric_size, 3);
  EXPECT_EQ(permittivity::cpa_dielectric_hb_coord.size(), 9u);
  EXPECT_EQ(Z(1, 1), 4.0);
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      if (i == 1 && j == 1) continue;
      EXPECT_EQ(Z(i, j), 0.0);
      EXPECT_EQ(type(i, j), 0);
      EXPECT_EQ(cg(i, j), 0.0);
    }
  }
  permittivity::cpa_dielectric_dealloc();
  EXPECT_EQ(permittivity::cpa_dielectric_size, 0);
  EXPECT_TRUE(permittivity::cpa_dielectric_hb_coord.empty());
  EXPECT_TRUE(permittivity::cpa_work.p_nn.empty());
  permittivity::cpa_dielectric_dealloc();  // freeing twice is harmless
  EXPECT_EQ(permittivity::cpa_dielectric_size, 0);
}

}  // namespace
}  // namespace valdrin::testing
