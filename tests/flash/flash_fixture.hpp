// Packages, fake property models and independent checks for the flash
// tests. The checks evaluate the returned phases through the property
// dispatch on their own; they share no code with the flash.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "../stability/stability_fixture.hpp"
#include "library_state.hpp"

namespace valdrin::testing {

// n-decane: critical data; PC-SAFT parameters of the PC-SAFT papers (2001).
Species n_decane();

// Water + methane + n-decane under CPA or eCPA (4C water, the other two
// from their critical data; kij water-alkane 0.05; no ions and no energy
// mixing entries under eCPA). Returns ISSETUPOK.
int load_water_methane_decane(int model);
inline int load_cpa_water_methane_decane() { return load_water_methane_decane(MODEL_NO_CPA); }
// Water, methane and NaCl (Na+ + Cl-) under eCPA; the salt is marked as an
// ion (code -18 kind 2) and the electrolyte level (code -8) set to 1.
int load_ecpa_water_methane_nacl();

// The shared flash cases: vapour-liquid (three model families),
// liquid-liquid, three-phase (CPA and eCPA) and electrolyte, each with the
// number of phases of its equilibrium.
struct EquilibriumCase {
  std::string name;
  std::function<int()> load;  // loads the package; returns ISSETUPOK
  double T, P;
  std::vector<double> z;
  int nfas;
};
inline void PrintTo(const EquilibriumCase& c, std::ostream* os) { *os << c.name; }
std::vector<EquilibriumCase> equilibrium_cases();

struct FlashOutcome {
  int iretc = 0, nfas = 0;
  std::vector<double> beta, x;  // 5, nc x 5
  std::vector<int> type;        // 5
  double x_of(int i, int k) const { return x[static_cast<size_t>(i) + static_cast<size_t>(k) * nc]; }
  size_t nc = 0;
};

// ISOSPLIT on the feed z; every output slot is pre-filled with a marker so
// that unwritten slots show.
FlashOutcome isosplit(double T, double P, const std::vector<double>& z);

struct EquilibriumCheck {
  double max_dlnf = 0;      // largest |ln f_ik - ln f_i1| of the components present in both at `present` or more
  double max_transfer = 0;  // largest min(x_ik, x_i1) |ln f_ik - ln f_i1| over all components
  double mass_balance = 0;  // largest |sum_k beta_k x_ik - z_i| / sum z
  double gibbs = 0;         // reduced Gibbs energy of the phases per mole of feed
  double gibbs_feed = 0;    // the same of the feed as one phase
  double tm = 0;            // lowest tm that TANGENTCHECK finds for the phases
  int tangent_status = 0;
  bool finite = true;       // every returned number is finite and every phase could be evaluated
  std::string describe() const;
};

// Checks a successful result against the feed: fugacities, mass balance,
// Gibbs energy and a stability test of the returned phases. Phases holding
// an ion (with the electrolyte level set) are evaluated on the liquid root,
// others on the root of lower Gibbs energy.
EquilibriumCheck check_equilibrium(double T, double P, const std::vector<double>& z, const FlashOutcome& r,
                                   double present = 1e-8);

// Sets one flash option (negative parameter code).
void set_option(int code, double value, int index = 0);
double get_option(int code, int index = 0);

// The Rachford-Rice root of z = (0.2, 0.3, 0.5) with K = (3, 1.2, 0.4).
inline constexpr double kRachfordRiceBeta = 0.2038418961;
inline const std::vector<double> kRachfordRiceZ = {0.2, 0.3, 0.5}, kRachfordRiceK = {3.0, 1.2, 0.4};
// A flash result of that feed scaled by scale, under the constant-K model:
// vapour then liquid, the amounts and compositions of the closed-form split.
void expect_rachford_rice_split(const FlashOutcome& r, double scale, double tol_beta, double tol_x,
                                double tol_sum);

// Phase-amount problems with fixed K-values: the feed, K_ik of every phase
// relative to phase 1 (x_ik = K_ik x_i1 at equal fugacities) and the start
// amounts.
struct MassBalanceCase {
  std::string name;
  std::vector<double> z;
  std::vector<std::vector<double>> K;  // per phase
  std::vector<double> start;
};
// Two phases (the Rachford-Rice split), three phases, three phases with one
// absent at the solution, and two phases with the feed outside the region.
std::vector<MassBalanceCase> mass_balance_cases();

// Fake property models for the dispatch's test hook. Constant K: vapour
// ln phi 0 (Z 1), liquid ln phi = ln K (Z 0.05). Margules: a liquid of two
// components with ln phi_1 = A x2^2, ln phi_2 = A x1^2 (Z 0.01).
void install_constant_k_model(const std::vector<double>& K);
void install_margules_model(double A);
// The Margules liquid with NaN composition derivatives.
void install_margules_model_without_derivatives(double A);
// The constant-K model that finds no root (NaN outputs) after its first
// good_calls evaluations.
void install_failing_model(const std::vector<double>& K, int good_calls);
void remove_fake_model();

// The fixed-structure flash on a flash context of the process-wide options,
// its result in separate arrays (x with leading dimension nc); and the phase
// order of the flash entry over such arrays.
void fixed_structure_flash(int nc, double T, double P, const double* z, int32_t& nfas, double* beta, int32_t* phasetype,
                           double* zfactor, double* x, int32_t& iretc);
void order_result_phases(int nc, int nfas, double* beta, double* x, int32_t* phasetype, double* zfactor);

// Each test starts from the library as it is at load, in its own current
// directory, and leaves it so (no fake model left in the dispatch).
class FlashTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_library_state(); }
  void TearDown() override {
    remove_fake_model();
    reset_library_state();
  }
  ScopedTempDir dir_;
};

}  // namespace valdrin::testing
