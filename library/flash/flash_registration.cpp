// The option codes of the flash and the stability test (SETPARAMETER,
// GETPARAMETER) and the flash storage's steps in the package lifecycle.
#include "flash_registration.hpp"

#include <cstddef>
#include <cstdint>

#include "flash_options.hpp"
#include "frame/registration.hpp"

namespace valdrin::flash {

namespace {

enum FlashOptionCode : int32_t {
  OPT_IOPT_ALG = -1,
  OPT_IAPP_START = -2,
  OPT_MAXIT_SS = -3,
  OPT_MAXIT_2ND = -4,
  OPT_GIBBS_DEC_CRITE = -5,
  OPT_TOLERANCE = -6,
  OPT_NSTEPTOACC = -7,
  OPT_ISPECIALCOMPS = -8,
  OPT_FLASH_I11 = -11,
  OPT_FLASH_I12 = -12,
  OPT_FLASH_I13 = -13,
  OPT_FLASH_I14 = -14,
  OPT_FLASH_R15 = -15,
  OPT_FLASH_R16 = -16,
  OPT_FLASH_R17 = -17,
  OPT_COMP_FLAG = -18,
  OPT_FLASH_I19 = -19,
};

frame::CodeValue option_value(int code) {
  switch (code) {
    case OPT_GIBBS_DEC_CRITE: case OPT_TOLERANCE: case OPT_FLASH_R15: case OPT_FLASH_R16: case OPT_FLASH_R17:
      return frame::CodeValue::REAL;
    case -9: case -10:
      return frame::CodeValue::NONE;
    default:
      return frame::CodeValue::INTEGER;
  }
}

// What each real option means bounds its values: the Gibbs-energy criterion
// (-5) is a least lowering that counts, 0 or more; the tolerances of the
// split and of the stability minimisers (-6, -17) end iterations and must
// be positive; the threshold below which a trial makes the phases unstable
// (-15) must lie below 0, where the trivial solution of a trial (the
// tested phase itself, tm 0 to rounding) would otherwise count; and the
// distance below which the trial loop ends and above which a trial goes on
// to second order (-16) must lie below 0 too, or the loop ends at its
// first trial whatever it found and no trial gets second order.
const char* option_refusal(int code, double value) {
  switch (code) {
    case OPT_GIBBS_DEC_CRITE: return value < 0.0 ? "value is negative; the criterion is 0 or more" : nullptr;
    case OPT_TOLERANCE:
    case OPT_FLASH_R17: return value > 0.0 ? nullptr : "value is not positive; a tolerance is above 0";
    case OPT_FLASH_R15:
    case OPT_FLASH_R16: return value < 0.0 ? nullptr : "value is not negative; a distance of tm is below 0";
    default: return nullptr;
  }
}

// Code -18 addresses a user-level component kind, which exists while the
// storage is allocated; the other codes take no index.
bool index_valid(int code, int index) {
  return code != OPT_COMP_FLAG || (index >= 1 && static_cast<std::size_t>(index) <= special_component_kind.size());
}

void set_option(int code, int index, double value, int32_t iv) {
  FlashOptions& opt = flash_options;
  switch (code) {
    case OPT_IOPT_ALG: opt.iopt_alg = iv; break;
    case OPT_IAPP_START: opt.iapp_start = iv; break;
    case OPT_MAXIT_SS: opt.maxit_ss = iv; break;
    case OPT_MAXIT_2ND: opt.maxit_2nd = iv; break;
    case OPT_GIBBS_DEC_CRITE: opt.gibbs_dec_crite = value; break;
    case OPT_TOLERANCE: opt.tolerance = value; break;
    case OPT_NSTEPTOACC: opt.nsteptoacc = iv; break;
    case OPT_ISPECIALCOMPS: opt.ispecialcomps = iv; break;
    case OPT_FLASH_I11: opt.stab_linesearch = iv; break;
    case OPT_FLASH_I12:
      opt.stab_level = iv;
      if (iv == 1) opt.stab_maxit_ss = 4;
      break;
    case OPT_FLASH_I13: opt.stab_maxit_ss = iv; break;
    case OPT_FLASH_I14: opt.stab_maxit_2nd = iv; break;
    case OPT_FLASH_R15: opt.stab_tm_unstable = value; break;
    case OPT_FLASH_R16: opt.stab_tm_switch = value; break;
    case OPT_FLASH_R17: opt.stab_tolerance = value; break;
    case OPT_COMP_FLAG: special_component_kind[static_cast<std::size_t>(index - 1)] = iv; break;
    case OPT_FLASH_I19: opt.stab_nsteptoacc = iv; break;
    default: break;
  }
}

double get_option(int code, int index) {
  const FlashOptions& opt = flash_options;
  switch (code) {
    case OPT_IOPT_ALG: return opt.iopt_alg;
    case OPT_IAPP_START: return opt.iapp_start;
    case OPT_MAXIT_SS: return opt.maxit_ss;
    case OPT_MAXIT_2ND: return opt.maxit_2nd;
    case OPT_GIBBS_DEC_CRITE: return opt.gibbs_dec_crite;
    case OPT_TOLERANCE: return opt.tolerance;
    case OPT_NSTEPTOACC: return opt.nsteptoacc;
    case OPT_ISPECIALCOMPS: return opt.ispecialcomps;
    case OPT_FLASH_I11: return opt.stab_linesearch;
    case OPT_FLASH_I12: return opt.stab_level;
    case OPT_FLASH_I13: return opt.stab_maxit_ss;
    case OPT_FLASH_I14: return opt.stab_maxit_2nd;
    case OPT_FLASH_R15: return opt.stab_tm_unstable;
    case OPT_FLASH_R16: return opt.stab_tm_switch;
    case OPT_FLASH_R17: return opt.stab_tolerance;
    case OPT_COMP_FLAG: return special_component_kind[static_cast<std::size_t>(index - 1)];
    case OPT_FLASH_I19: return opt.stab_nsteptoacc;
    default: return 0.0;
  }
}

// A release of the package frees the storage and restores the options.
void release_at_finish() { flash_storage_release(1); }

}  // namespace

void register_with_frame() {
  frame::register_code_handler({
      .first = OPT_FLASH_I19,
      .last = OPT_IOPT_ALG,
      .option = true,
      .value = &option_value,
      .index_valid = &index_valid,
      .refusal = &option_refusal,
      .set = &set_option,
      .get = &get_option,
  });
  frame::register_package_steps({.owner = "flash", .set_up = &flash_storage_setup, .finish = &release_at_finish});
}

}  // namespace valdrin::flash
