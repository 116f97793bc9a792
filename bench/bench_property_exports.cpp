// Benchmarks of the property exports FUGACITY (job types 1, 3, 4, 5, 6) and
// RESIDFREE, through the dispatch, for a CPA and a PC-SAFT package of 2, 10
// and 30 species, with and without association, and a PR package (critical
// constants only) of the same sizes.
//
// Arguments: {model number, species count, association, job type}; job
// type 9 stands for RESIDFREE. Association 1: every fourth species is 4C
// water-like and every fourth methanol-like (2B). Liquid at 300 K, 50 bar.
#include <benchmark/benchmark.h>

#include <vector>

#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "api/valdrin.h"

namespace {

using namespace valdrin;

void set(int code, int index, double value) {
  const int32_t n = 1, c = code, i = index;
  SETPARAMETER(&n, &c, &i, &value);
}

void load(int model, int nc, int assoc) {
  FINISHUP();
  set(0, 0, model);
  set(10, 0, nc);
  const double R = frame::R_SI;
  for (int i = 1; i <= nc; ++i) {
    const int k = i - 1;
    const int kind = assoc == 0 ? 0 : (i % 4 == 1 ? 1 : (i % 4 == 2 ? 2 : 0));
    const double tc = kind == 1 ? 647.29 : kind == 2 ? 512.64 : 190.0 + 12.0 * k;
    const double pc = kind == 1 ? 220.64 : kind == 2 ? 80.97 : 46.0 - 0.9 * k;
    const double omega = kind == 1 ? 0.344 : kind == 2 ? 0.565 : 0.01 + 0.02 * k;
    set(16, i, tc);
    set(17, i, pc);
    set(18, i, omega);
    set(20, i, kind == 1 ? 18.0 : kind == 2 ? 32.0 : 16.0 + 14.0 * k);
    if (model == 1) {
      const double b0 = kind == 1 ? 14.515 : kind == 2 ? 30.9 : 29.0 + 14.0 * k;  // cm3/mol
      const double a0 = kind == 1 ? 0.12277 : kind == 2 ? 0.40531 : 0.23 + 0.25 * k;
      set(30, i, b0);
      set(31, i, a0 / (R * b0 * 1e-6));
      set(32, i, kind == 1 ? 0.67359 : kind == 2 ? 0.4310 : 0.45 + 0.05 * k);
      if (kind == 1) {
        set(61, i, 22), set(62, i, 16655.0 / R), set(63, i, 69.2);
      } else if (kind == 2) {
        set(61, i, 11), set(62, i, 24591.0 / R), set(63, i, 16.1);
      }
    } else {
      set(50, i, kind == 1 ? 1.0656 : kind == 2 ? 1.5255 : 1.0 + 0.33 * k);
      set(51, i, (kind == 1 ? 3.0007 : kind == 2 ? 3.23 : 3.70 + 0.01 * k) * 1e-8);
      set(52, i, kind == 1 ? 366.51 : kind == 2 ? 188.9 : 150.0 + 9.0 * k);
      if (kind == 1) {
        set(61, i, 11), set(62, i, 2500.7), set(63, i, 0.034868);
      } else if (kind == 2) {
        set(61, i, 11), set(62, i, 2899.5), set(63, i, 0.035176);
      }
    }
  }
  PREPARE_PACKAGE();
}

void BM_PropertyExport(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  const int nc = static_cast<int>(state.range(1));
  const int assoc = static_cast<int>(state.range(2));
  const int32_t jobtype = static_cast<int32_t>(state.range(3));
  load(model, nc, assoc);
  if (!ISSETUPOK()) {
    state.SkipWithError("package not set up");
    return;
  }
  const int32_t n32 = nc, reqph = 1;
  int32_t retroot = 0;
  const double T = 300.0, P = 50.0, V = 40.0 * nc;
  std::vector<double> n(static_cast<size_t>(nc), 1.0 / nc), a(static_cast<size_t>(nc)), b(a), c(a),
      m(static_cast<size_t>(nc * nc)), aux(16);
  double Z = 0, F, FV, FT, FVV, FVT, FTT;
  for (auto _ : state) {
    if (jobtype == 9) {
      RESIDFREE(&n32, &T, &V, n.data(), &F, &FV, &FT, a.data(), &FVV, &FVT, &FTT, b.data(), c.data(), m.data(),
                aux.data());
      benchmark::DoNotOptimize(F);
    } else {
      FUGACITY(&n32, &jobtype, &reqph, &retroot, &T, &P, n.data(), &Z, a.data(), b.data(), c.data(), m.data(),
               aux.data());
      benchmark::DoNotOptimize(Z);
    }
  }
  FINISHUP();
}

void arguments(benchmark::internal::Benchmark* b) {
  for (int model : {1, 400, 3})
    for (int nc : {2, 10, 30})
      for (int assoc : {0, 1}) {
        if (model == 3 && assoc == 1) continue;  // PR without association parameters
        for (int job : {1, 3, 4, 5, 6, 9}) b->Args({model, nc, assoc, job});
      }
}

BENCHMARK(BM_PropertyExport)->Apply(arguments)->ArgNames({"model", "nc", "assoc", "job"});

}  // namespace
