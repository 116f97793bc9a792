// Process-wide state of the package frame: the species store, the user-level
// component table, the four pair tables, the model choice, the set-up flag,
// counters and run-control settings. The library holds one package per
// process and is used from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model_numbers.hpp"

namespace valdrin::frame {

// Marks a parameter that was not given; the model set-ups replace it.
inline constexpr double MISSING_VALUE = -435659.1;

// Gas constant, cm3 bar/(mol K) and J/(mol K).
inline constexpr double R_CM3_BAR = 83.14462159275439;
inline constexpr double R_SI = 8.31446215927544;


enum ComponentClass : int32_t {
  CLASS_NONE = 0,
  CLASS_LIGHT_GAS = 8,
  CLASS_ALCOHOL = 10,
  CLASS_GLYCOL = 20,
  CLASS_WATER = 100,
};

enum HbondNetworkType : int32_t {
  TETRAHEDRAL = 0,
  PLANAR = 1,
  LINEAR = 2,
  NOSHELL = 3,
  CANCEL = 4,
};

inline constexpr int NAME_LEN = 32;
using FixedText32 = std::array<char, NAME_LEN>;

struct PropertyCorrelation {
  int32_t form = 0;
  int32_t ncoef = 0;
  std::array<double, 12> coef{};
};

// One species (pure component or ion) with every pure-component parameter of
// every model. Defaults are those of a fresh record.
struct ComponentRecord {
  int32_t id = -1;
  FixedText32 name = blank_text();
  FixedText32 cas = blank_text();
  int32_t comp_class = CLASS_NONE;
  double molar_mass = 0;      // g/mol
  double tc = 0;              // K
  double pc = 0;              // bar
  double omega = 0;
  double spare_1 = 0, spare_2 = 0;
  double charge = 0;          // elementary charges
  double dipole = 0;          // Debye
  double polarizability = 0;  // 1e-40 C2 m2/J
  double extra_1 = 0, extra_2 = 0, extra_3 = 0;
  double seg_m = 0;           // PC-SAFT segment number
  double seg_sigma = 0;       // segment diameter, cm
  double seg_eps = 0;         // eps/k, K
  double b0 = 0;              // co-volume, m3/mol
  double cpa_gamma = 0;       // a0/(R b0), K
  double c1 = 0, c2 = 0, c3 = 0;
  double peneloux = 0;        // volume shift, m3/mol
  int32_t assoc_scheme = 0;   // hundreds: glue, tens: positive, units: negative sites
  double assoc_energy = 0;    // eps/R, K
  double assoc_volume = 0;    // CPA: 1000 beta; PC-SAFT: kappa
  int32_t hb_type = -1;
  double hb_coord = MISSING_VALUE;
  double hb_dipole = MISSING_VALUE;
  double cos_phi = MISSING_VALUE, cos_theta = MISSING_VALUE, cos_gamma = MISSING_VALUE;
  double ion_sigma_cubic = MISSING_VALUE;  // Angstrom
  double ion_born_cubic = MISSING_VALUE;   // Angstrom
  double ion_extra_cubic = MISSING_VALUE;
  double ion_bmix = MISSING_VALUE;         // m3/mol
  double ion_sigma_saft = MISSING_VALUE;   // Angstrom
  double ion_born_saft = MISSING_VALUE;    // Angstrom
  double ion_extra_saft = MISSING_VALUE;
  int32_t dgt_flag = 0;
  double dgt_c0 = 0, dgt_c1 = 0, dgt_c2 = 0, dgt_c3 = 0;
  PropertyCorrelation psat, liqden, cp, liqcp, hvap;

  static FixedText32 blank_text() {
    FixedText32 t;
    t.fill(' ');
    return t;
  }
};

// A user-level component: up to six species with their stoichiometric amounts.
struct ApparentComponent {
  std::array<int32_t, 6> index{};  // 1-based species, 0 = empty slot
  std::array<double, 6> coef{};
};

struct KijEntry {
  int32_t i = 0, j = 0;
  double kija = 0, kijb = 0, kijc = 0, kijd = 0;  // kij = a + b T + c/T + d ln T
};

struct HvNrtlEntry {
  int32_t i = 0, j = 0;
  double u0ij = 0, utij = 0, uttij = 0, alphaij = 0;
  double u0ji = 0, utji = 0, uttji = 0, alphaji = 0;
};

struct CrossAssocEntry {
  int32_t i = 0, j = 0;
  int32_t crstyp = 0;  // combining-rule number plus 1; 0 = never set
  double beta = 0;     // cross volume (CPA: 1000 beta)
  double epsR = 0;     // K
  double eps_b = 0, eps_c = 0;
};

struct CrossHbondEntry {
  int32_t i = 0, j = 0;
  int32_t htij = -1, htji = -1;
  double zij = MISSING_VALUE, zji = MISSING_VALUE;
  double costheta = MISSING_VALUE, cosgamma = MISSING_VALUE;
};

// ---- species store ----
inline std::vector<ComponentRecord> component_records;  // element k-1 is species k
inline int32_t component_capacity = 0;
inline int32_t n_components = 0;
inline std::vector<double> critical_temperatures;
inline std::vector<double> critical_pressures;
inline std::vector<double> acentric_factors;
inline std::vector<int32_t> species_is_ion;
inline int32_t water_index = 1;
// Number of charged species, written by the ion set-up of the family set up last.
inline int32_t ion_count = 0;

// 1-based access to species records and their mirrors.
inline ComponentRecord& component(int i) { return component_records[static_cast<size_t>(i - 1)]; }

// ---- user-level components and pair tables ----
inline std::vector<ApparentComponent> apparent_components;  // element k-1 is component k
inline int32_t n_apparent = 0;
inline int32_t n_salt_records = 0;
// 1 when the user-level table holds salt records (code 160, also with a
// count of 0): the neutral species are then user components of their own,
// followed by the salts. 0 for a table of every user component (code 9, or
// the identity table of a package without one).
inline int32_t salt_records_given = 0;
inline int32_t apparent_table_ready = 0;
inline std::vector<KijEntry> kij_entries;
inline int32_t n_kij_entries = 0;
inline std::vector<HvNrtlEntry> hvnrtl_entries;
inline int32_t n_hvnrtl_entries = 0;
inline std::vector<CrossAssocEntry> cross_assoc_entries;
inline int32_t n_cross_assoc_entries = 0;
inline std::vector<CrossHbondEntry> cross_hbond_entries;
inline int32_t n_cross_hbond_entries = 0;

// ---- model choice and lifecycle ----
inline int32_t model_id = MODEL_AT_LOAD.id;
inline std::string model_name{MODEL_AT_LOAD.name};
inline int32_t cubic_kind = 0;
inline int32_t derive_cubic_params = 0;
inline int32_t setup_ok = 0;
// 1 while the family of model_id holds a set-up for the package as it is
// (set by the model set-up; cleared by release and by any change of the
// model or of a component count). The dispatch evaluates nothing without it.
inline int32_t model_ready = 0;
// 1 while the model and the flash storage were set up after the last change
// of the package's parameters: by PREPARE_PACKAGE, or by a package-file read
// (which leaves setup_ok as it was). Cleared wherever a parameter change, a
// release or a failed set-up clears setup_ok.
inline int32_t calculation_setup = 0;
inline int32_t n_sites = 0;
// Per component of the composition vector, 1 where it holds ions (a user
// component of a user-level model that names a charged species), set by the
// model set-up that succeeded; empty otherwise.
inline std::vector<int32_t> ionic_component_flags;
// Per component of the composition vector under a user-level model, the
// species it is one mole of (1-based), or 0 for a component of ions or of
// several species (a salt has no critical data of its own); set with
// ionic_component_flags, empty where they are.
inline std::vector<int32_t> component_species_table;
// Why the last model set-up refused the package, as its family told it: the
// species (0 when no one species is at fault), the parameter code of the
// value at fault (0 when none) and what is wrong with it (empty: no refusal
// was told).
struct SetupRefusal {
  int32_t species = 0;
  int32_t code = 0;
  std::string reason;
};
inline SetupRefusal setup_refusal;
// Why the package is not set up after the last set-up that failed: the
// diagnosis lines it wrote, each ended by a line feed, kept whether or not
// the diagnosis file is on (SETUPDIAGNOSIS reads them). Empty after a set-up
// that succeeded and after a release. While setup_diagnosis_kept is true,
// diagnose() appends to it (model_setup turns it on for the family's set-up).
inline std::string setup_diagnosis;
inline bool setup_diagnosis_kept = false;
// What SETUPDIAGNOSIS said after the last package-file read that failed once
// the package had begun to change (a value or index refused, a file that
// ends early, a model that cannot be set up with the file's values, an
// internal failure); empty when there was none since the last read that
// succeeded or the last release. While it holds a reason, PREPARE_PACKAGE
// sets nothing up from what that read left and keeps the reason.
inline std::string failed_read_reason;

// ---- eCPA permittivity settings (codes 90 to 94) ----
inline int32_t permittivity_correlation_switch = 0;
inline double permittivity_corr_c0 = 78.45;
inline double permittivity_corr_c1 = 0;
inline double permittivity_corr_c15 = 0;
inline double permittivity_corr_c25 = 0;

// ---- solver switches and call counters ----
inline int32_t density_warm_start = 0;
inline int32_t density_step_count = 0;
// Adds to density_step_count, stopping at the largest count it can hold.
inline void count_density_steps(int steps) {
  const long long next = static_cast<long long>(density_step_count) + steps;
  density_step_count = next > 2147483647LL ? 2147483647 : static_cast<int32_t>(next);
}
inline int32_t lnphi_eval_count = 0;
inline int32_t deriv_eval_count = 0;
inline int32_t tv_eval_count_0 = 0;
inline int32_t tv_eval_count_1 = 0;
// Calls of the two fugacity dispatch routines (reset by the flash export).
inline int32_t eos_fugacity_calls = 0;
inline int32_t eos_fugacity_lite_calls = 0;
// 1 while a traced flash runs: every fugacity evaluation appends to "ppkg.dat".
inline int32_t property_trace_on = 0;

// Work storage of the property dispatch (grown at set-up, see dispatch_scratch.hpp).
inline std::vector<double> dispatch_buffer;
inline int32_t dispatch_capacity = 0;

// ---- run control ----
inline constexpr int DIR_LEN = 256;
inline std::string package_directory;  // without padding; empty = blank
inline std::string working_directory;
inline int32_t diagnosis_flag = 0;
inline int32_t plot_flag = 0;
inline std::array<int32_t, 7> job_input_from_workdir{};
inline std::string job_path;
inline std::string diagnosis_path;
// Device and inode of the package file read last ({0, 0}: none); no job
// report may replace it.
inline std::array<uint64_t, 2> package_file_id{};
inline int32_t trace_level = 0;
inline int32_t flash_calls = 0;

// The one test of every calculation export and job: the package was set up
// since its parameters last changed and its model holds that set-up.
inline bool calculations_ready() { return calculation_setup == 1 && model_ready == 1; }

// ---- resets (frame_state.cpp) ----

// What a release of the package clears here (FINISHUP): the species store,
// the user-level and pair tables, the model choice (eCPA) and the set-up
// flags. The settings, counters, directories and water_index survive it.
void release_package_state();
// Every variable above back to its value at load: release_package_state()
// and the settings, counters, directories and switches that survive a
// release (open files are not closed here: close_units does that).
void reset_frame_state();

}  // namespace valdrin::frame
