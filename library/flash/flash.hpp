// The multiphase isothermal-isobaric flash: its entry, its drivers and the
// result every caller reads.
#pragma once

#include <cstdint>

namespace valdrin::flash {

// Return codes of the flash.
inline constexpr int FLASH_OK = 0;
// Two or more phases without convergence, an unstable set with five phases,
// or a split that could not go on.
inline constexpr int FLASH_UNCONVERGED = -1;
// A phase or the feed could not be evaluated, or a split met a singular
// system or a non-finite step.
inline constexpr int FLASH_EVALUATION_FAILED = -2;
// The stability test of the phase set could not be made.
inline constexpr int FLASH_STABILITY_FAILED = -3;
// nc outside the flash storage, T or P not finite and positive, a feed
// amount negative or not finite, or a feed sum that is not positive.
inline constexpr int FLASH_BAD_INPUT = -4;
// Reserved and reported by no routine: the code stays unused so that it
// keeps no other meaning.
inline constexpr int FLASH_CLASSIC_UNAVAILABLE = -5;
// The converged phases failed the closing check (unequal fugacities or a
// broken mass balance).
inline constexpr int FLASH_CHECK_FAILED = -6;
// Failures of the multiphase mass balance (passed through).
inline constexpr int FLASH_MASS_BALANCE_FAILED = -100;
inline constexpr int FLASH_MASS_BALANCE_NEWTON = -101;
inline constexpr int FLASH_MASS_BALANCE_QFUNCTION = -102;

inline constexpr int PHASE_TYPE_VAPOUR = -1;
inline constexpr int PHASE_TYPE_LIQUID = 1;

// Largest component count of the open-structure driver and the classic flash.
inline constexpr int OPEN_STRUCTURE_MAX_NC = 30;

// The result of a flash, written into the caller's arrays (column-major):
//   nfas      number of phases found, 1..5 (0 after a failure)
//   phasetype 5 entries: -1 vapour-like root, +1 liquid-like root, 0 beyond nfas
//   zfactor   5 entries: compressibility factor per phase
//   beta      5 entries: amount of each phase in mol, the phase fractions
//             times the feed total
//   x         nc x 5, column k the mole fractions of phase k
//   iretc     0 success, negative failure (codes above)
// After a failure every slot holds NaN (phase types 0, nfas 0). With start
// phases given (start_flag 1 of flash_entry) nfas, beta and x are read first.
struct FlashResult {
  int32_t nfas = 0;
  int32_t* phasetype = nullptr;
  double* zfactor = nullptr;
  double* beta = nullptr;
  double* x = nullptr;
  int32_t iretc = 0;
};

struct FlashContext;

// The single entry of every isothermal-isobaric flash: checks its input,
// builds the flash's context from the process-wide options, runs the routes
// of iopt_alg and nc in the order of the docs (the option's driver, its
// fallbacks, the default's route, a second route beside a result of four or
// more phases), each result through the closing stage (settle_result:
// phases that are one merged, every component present converged to equal ln
// f, a result a stability test finds unstable at the threshold of the
// options split on), the last resort once where every route found no stable
// split (split_feed_with_trial), and finishes the result (finish_result:
// the phase types, the phase order, absent components at 0). start_flag
// (optional) is clipped to 0..1: 1 starts multiphase_flash from the phases
// passed in the result.
void flash_entry(int nc, double T, double P, const double* z, FlashResult& result, const int32_t* start_flag = nullptr);

// The same with the result in the argument order of ISOSPLIT.
inline void flash_entry(int nc, double T, double P, const double* z, int32_t& nfas, int32_t* phasetype, double* zfactor,
                        double* beta, double* x, int32_t& iretc, const int32_t* start_flag = nullptr) {
  FlashResult result{nfas, phasetype, zfactor, beta, x, iretc};
  flash_entry(nc, T, P, z, result, start_flag);
  nfas = result.nfas;
  iretc = result.iretc;
}

// The open-structure driver of iopt_alg 1 to 4 (stability test and split in
// the volume or pressure form): up to six cycles of stability test, phase
// addition, successive substitution and second-order split, at the context's
// T and P.
void open_structure_flash(FlashContext& ctx, int nc, const double* z, FlashResult& result);

// The open-structure driver of iopt_alg -1 and 0 (and of more than 30
// components): splits first, then stability steps that add one phase each.
// start 0 takes the start mode of the options (iapp_start); 1 the phases of
// the result. It flashes at the context's T and P.
void multiphase_flash(FlashContext& ctx, int nc, const double* z, FlashResult& result, int start);

// The fixed-structure flash (at most 30 components): cycles of stability
// test, phase addition, substitution and Gibbs-energy minimisation. iretc 0
// when the phase set was found stable and passed the closing check; negative
// otherwise (the codes of flash/classic/classic_flash.hpp,
// FLASH_CHECK_FAILED, FLASH_EVALUATION_FAILED), the phases then being those
// of the last state; it writes only the phases it found. It flashes at the
// context's T and P.
void fixed_structure_flash(FlashContext& ctx, int nc, const double* z, FlashResult& result);

// Exchanges phases a and b (0-based) of a result: amounts, Z, types and the
// columns of x (nc rows, leading dimension nc).
void swap_phases(int nc, int a, int b, FlashResult& result);

// The phase types of flash_entry, for every route: each phase comes typed
// by the root it was evaluated on (root_type: the liquid root, of lower
// Gibbs energy or forced for a phase that holds an ion, +1; otherwise -1),
// and of the phases so typed vapour only the one of the largest Z stays
// vapour, the others are liquids.
void type_result_phases(FlashResult& result);

// The phase order of flash_entry over the result's nfas phases: the first
// vapour phase found at positions 2 and up moves to position 1, liquids by
// decreasing Z, then liquids whose water, alcohol and glycol fraction exceeds
// 0.5 backwards, then likewise water-rich liquids. Nothing moves for fewer
// than two phases.
void order_result_phases(int nc, FlashResult& result);

}  // namespace valdrin::flash
