// Packages of the benchmarks: up to ten light hydrocarbons, nitrogen and
// carbon dioxide under PR (model 3) or PC-SAFT (model 400), set up through
// the coded parameter exports as a host would.
#pragma once

#include <cstdint>

#include "api/valdrin.h"

namespace valdrin::bench {

struct Sp {
  double tc, pc, omega, m, sigma, eps;
};

// Critical data; PC-SAFT parameters of the PC-SAFT papers (2001).
inline constexpr Sp kSpecies[10] = {
    {190.56, 45.99, 0.011, 1.0000, 3.7039, 150.03},  // methane
    {425.12, 37.96, 0.200, 2.3316, 3.7086, 222.88},  // n-butane
    {305.32, 48.72, 0.099, 1.6069, 3.5206, 191.42},  // ethane
    {369.83, 42.48, 0.152, 2.0020, 3.6184, 208.11},  // propane
    {469.70, 33.70, 0.252, 2.6896, 3.7729, 231.20},  // n-pentane
    {507.60, 30.25, 0.301, 3.0576, 3.7983, 236.77},  // n-hexane
    {540.20, 27.40, 0.350, 3.4831, 3.8049, 238.40},  // n-heptane
    {568.70, 24.90, 0.399, 3.8176, 3.8373, 242.78},  // n-octane
    {126.20, 33.98, 0.037, 1.2053, 3.3130, 90.96},   // nitrogen
    {304.13, 73.77, 0.225, 2.0729, 2.7852, 169.21},  // carbon dioxide
};

inline void set(int code, int index, double value) {
  const int32_t n = 1, typ = code, idx = index;
  SETPARAMETER(&n, &typ, &idx, &value);
}

// n-decane: critical data, PC-SAFT parameters of the PC-SAFT papers (2001).
inline constexpr Sp kDecane = {617.70, 21.10, 0.490, 4.6627, 3.8384, 243.87};

// The nc species under the model, set up.
inline void load_species(int model, int nc, const Sp* species) {
  FINISHUP();
  set(0, 0, model);
  set(10, 0, nc);
  for (int i = 1; i <= nc; ++i) {
    const Sp& s = species[i - 1];
    set(16, i, s.tc);
    set(17, i, s.pc);
    set(18, i, s.omega);
    set(20, i, 16.0);
    if (model == 400) {
      set(50, i, s.m);
      set(51, i, s.sigma * 1e-8);
      set(52, i, s.eps);
    }
  }
  PREPARE_PACKAGE();
}

// The first nc species of the table under the model, set up.
inline void load_hydrocarbons(int model, int nc) { load_species(model, nc, kSpecies); }

}  // namespace valdrin::bench
