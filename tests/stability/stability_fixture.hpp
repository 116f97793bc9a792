// Packages with published parameters for the stability tests, loaded
// through the coded parameter exports and set up with PREPARE_PACKAGE, and
// small helpers around TANGENTCHECK and the property dispatch.
#pragma once

#include <string>
#include <vector>

#include "../frame/frame_test_util.hpp"

namespace valdrin::testing {

inline constexpr int MODEL_NO_CPA = 1, MODEL_NO_SRK = 2, MODEL_NO_PR = 3, MODEL_NO_ECPA = 11, MODEL_NO_PCSAFT = 400;

struct Species {
  std::string name;
  double tc = 0, pc = 0, omega = 0;      // K, bar
  double a0 = 0, b = 0, c1 = 0;          // CPA: bar L2/mol2, L/mol (0: the SRK values from the critical data)
  int cpa_scheme = 0;
  double cpa_eps = 0, cpa_beta = 0;      // bar L/mol, dimensionless
  double m = 0, sigma = 0, eps_k = 0;    // PC-SAFT: segments, Angstrom, K
  int saft_scheme = 0;
  double saft_eps = 0, saft_kappa = 0;   // K, dimensionless
};

// Critical data from the usual tables; CPA parameters from the CPA papers
// (4C water; n-hexane); PC-SAFT parameters from the PC-SAFT papers (2001,
// 2002).
Species methane();
Species ethane();
Species propane();
Species n_butane();
Species n_pentane();
Species n_hexane();
Species n_heptane();
Species n_octane();
Species nitrogen();
Species carbon_dioxide();
Species water();

struct Kij {
  int i, j;
  double value;
};

// Chooses the model, defines the species and kij entries, and sets the package up.
// Returns ISSETUPOK.
int load_package(int model, const std::vector<Species>& species, const std::vector<Kij>& kij = {});
// The parameter entries of species i under the model (critical data, and
// the CPA or PC-SAFT parameters; SRK values of the critical data for CPA
// when none are given), and the kij table.
void component_entries(int model, int i, const Species& s, std::vector<Entry>& e);
void kij_entries(const std::vector<Kij>& kij);

std::string model_label(int model);

struct TangentResult {
  int status = 0, info = 0;
  double tm = 0, zy = 0, P = 0;
  std::vector<double> trial, zphase;
};

// TANGENTCHECK on the given phases (fractions and compositions, one vector per phase).
TangentResult tangent_check(int volume_flag, double T, double P, const std::vector<double>& frac,
                            const std::vector<std::vector<double>>& comp, const std::vector<double>& zphase = {});

// One-phase pressure-form test of the composition z.
TangentResult tangent_check(double T, double P, const std::vector<double>& z);

// Compressibility factor of z on the root of lower Gibbs energy (reqph 0).
double zfactor(double T, double P, const std::vector<double>& z, int reqph = 0);

// Reduced tangent-plane distance of the composition y (sum 1) against z:
// sum y_i (ln y_i + ln phi_i(y) - ln z_i - ln phi_i(z)), both on their roots
// of lower Gibbs energy. Independent of the stability code.
double tangent_plane_distance(double T, double P, const std::vector<double>& z, const std::vector<double>& y);

// The lowest tangent-plane distance of a binary feed over a dense scan of
// trial compositions (log-spaced near both edges).
double scanned_min_tpd(double T, double P, const std::vector<double>& z, int points = 1200);

}  // namespace valdrin::testing
