// Coded access to the package: the parameter-code table behind SETPARAMETER
// and GETPARAMETER. The codes of the package itself are the frame's; the
// option codes of the flash (-1 to -19) and the saturation solvers (-20) are
// handled by those subsystems (registration.hpp).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace valdrin::frame {

enum ParameterCode : int32_t {
  PARAM_MODEL = 0,
  PARAM_N_APPARENT = 9,
  PARAM_N_COMPONENTS = 10,
  PARAM_COMP_ID = 13,
  PARAM_COMP_CLASS = 14,
  PARAM_TC = 16,
  PARAM_PC = 17,
  PARAM_OMEGA = 18,
  PARAM_MOLAR_MASS = 20,
  PARAM_SPARE_1 = 21,
  PARAM_SPARE_2 = 22,
  PARAM_POLARIZABILITY = 23,
  PARAM_DIPOLE = 24,
  PARAM_CPA_B0 = 30,
  PARAM_CPA_GAMMA = 31,
  PARAM_CPA_C1 = 32,
  PARAM_CPA_C2 = 33,
  PARAM_CPA_C3 = 34,
  PARAM_PENELOUX = 35,
  PARAM_SAFT_M = 50,
  PARAM_SAFT_SIGMA = 51,
  PARAM_SAFT_EPS = 52,
  PARAM_N_SITES = 60,
  PARAM_ASSOC_SCHEME = 61,
  PARAM_ASSOC_ENERGY = 62,
  PARAM_ASSOC_VOLUME = 63,
  PARAM_HB_TYPE = 70,
  PARAM_HB_COORD = 71,
  PARAM_HB_DIPOLE = 72,
  PARAM_HB_COS_PHI = 73,
  PARAM_HB_COS_THETA = 74,
  PARAM_HB_COS_GAMMA = 75,
  PARAM_ION_CHARGE = 80,
  PARAM_ION_SIGMA = 81,
  PARAM_ION_BMIX = 82,
  PARAM_ION_BORN = 83,
  PARAM_ION_EXTRA = 84,
  PARAM_POLAR_BP = 85,
  PARAM_PERM_CORR = 90,
  PARAM_PERM_C0 = 91,
  PARAM_PERM_CA = 92,
  PARAM_PERM_CB = 93,
  PARAM_PERM_CC = 94,
  PARAM_N_KIJ = 100,
  PARAM_KIJ_I = 101,
  PARAM_KIJ_J = 102,
  PARAM_KIJ_A = 103,
  PARAM_KIJ_B = 104,
  PARAM_KIJ_C = 105,
  PARAM_KIJ_D = 106,
  PARAM_N_HVNRTL = 110,
  PARAM_HV_I = 111,
  PARAM_HV_J = 112,
  PARAM_HV_U0IJ = 113,
  PARAM_HV_U0JI = 114,
  PARAM_HV_UTIJ = 115,
  PARAM_HV_UTJI = 116,
  PARAM_HV_UTTIJ = 117,
  PARAM_HV_UTTJI = 118,
  PARAM_HV_ALPHAIJ = 119,
  PARAM_HV_ALPHAJI = 120,
  PARAM_N_CROSS_ASSOC = 130,
  PARAM_XA_I = 131,
  PARAM_XA_J = 132,
  PARAM_XA_TYPE = 133,
  PARAM_XA_ENERGY = 134,
  PARAM_XA_VOLUME = 135,
  PARAM_XA_ENERGY_B = 136,
  PARAM_XA_ENERGY_C = 137,
  PARAM_N_CROSS_HBOND = 150,
  PARAM_XH_I = 151,
  PARAM_XH_J = 152,
  PARAM_XH_TYPE_IJ = 153,
  PARAM_XH_TYPE_JI = 154,
  PARAM_XH_Z_IJ = 155,
  PARAM_XH_Z_JI = 156,
  PARAM_XH_COS_THETA = 157,
  PARAM_XH_COS_GAMMA = 158,
  PARAM_N_SALTS = 160,
  PARAM_APP_INDEX_1 = 161,
  PARAM_APP_INDEX_6 = 166,
  PARAM_APP_COEF_1 = 171,
  PARAM_APP_COEF_6 = 176,
  PARAM_DGT_FLAG = 500,
  PARAM_DGT_C0 = 501,
  PARAM_DGT_C1 = 502,
  PARAM_DGT_C2 = 503,
  PARAM_DGT_C3 = 504,
  // Options and counters of the frame.
  OPT_TRACE_LEVEL = -100,
  OPT_DENSITY_WARM_START = -150,
  CNT_DENSITY_STEPS = -200,
  CNT_LNPHI_CALLS = -201,
  CNT_DERIV_CALLS = -202,
  CNT_TV_CALLS_1 = -203,
  CNT_TV_CALLS_2 = -204,
};

// True for the option and counter codes that keep the set-up flag (the
// frame's own and those of the registered handlers).
bool is_option_code(int code);

// The codes of the ion, polar and hydrogen-bond values that the electrolyte
// models take: charge, ion diameter, Born radius and third ion value,
// polarizability and dipole moment, the hydrogen-bond values and the cross
// hydrogen-bond entries.
inline constexpr int32_t ION_VALUE_CODES[] = {
    PARAM_ION_CHARGE, PARAM_ION_SIGMA,   PARAM_ION_BORN,     PARAM_ION_EXTRA,    PARAM_POLARIZABILITY,
    PARAM_DIPOLE,     PARAM_HB_COORD,    PARAM_HB_DIPOLE,    PARAM_HB_COS_PHI,   PARAM_HB_COS_THETA,
    PARAM_HB_COS_GAMMA, PARAM_XH_Z_IJ,   PARAM_XH_Z_JI,      PARAM_XH_COS_THETA, PARAM_XH_COS_GAMMA};

// What a parameter code holds, in a few words, for a message ("volume shift").
std::string_view code_label(int code);

// The first value of the given codes that is not a finite number: over every
// species of the package for a species code, over every entry of its table
// that names two species for a table code. False when there is none; else
// true, with the code, the species or entry (1-based) and the value.
struct NonFiniteValue {
  int32_t code = 0;
  int32_t index = 0;
  bool species = false;
  double value = 0;
};
bool find_non_finite(std::span<const int32_t> codes, NonFiniteValue& found);

// The interaction tables entry by entry, for the set-up's check that the
// model can evaluate the package with each entry: the table of a code (1
// kij, 2 Huron-Vidal/NRTL, 3 cross-association, 4 cross hydrogen-bond; 0
// for any other code), its entry count, whether an entry names two species,
// and an entry's value of the code, read and written in the store (no
// batch: the set-up flag is left as it is).
int pair_table_of(int code);
int pair_entry_count(int code);
bool entry_names_pair(int code, int entry);
double entry_value(int code, int entry);
void set_entry_value(int code, int entry, double value);

void set_parameters(int nval, const int32_t* typ, const int32_t* indices, const double* values);
void get_parameters(int nval, const int32_t* typ, const int32_t* indices, double* values);

}  // namespace valdrin::frame
