// Benchmarks of the file-driven jobs: a saturation job of 100 bubble points
// and a flash job of 100 points, each against the same 100 direct export
// calls (the report writing must not dominate), a kij regression over 20 bubble points and a PC-SAFT parameter
// estimation of an associating component over 30 saturated points. Every
// iteration loads the package (a job releases it at its end), in the direct
// calls too. Files go to a temporary directory.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/interaction_tables.hpp"
#include "frame/model_lifecycle.hpp"
#include "api/valdrin.h"

namespace {

using namespace valdrin;

// Methane and n-butane under SRK with kij, or methanol (2B) under PC-SAFT.
void load_srk(double kij) {
  frame::finish_up();
  frame::select_model(2);
  frame::resize_components(2);
  const double tc[2] = {190.56, 425.12}, pc[2] = {45.99, 37.96}, omega[2] = {0.011, 0.200};
  for (int i = 1; i <= 2; ++i) {
    frame::component(i) = frame::ComponentRecord{};
    frame::set_component_identity(i, i, i == 1 ? "methane" : "n-butane", "");
    frame::set_basic_props(i, 0.0, tc[i - 1], pc[i - 1], omega[i - 1]);
  }
  frame::free_param_tables();
  frame::alloc_kij_entries(1);
  frame::set_kij_entry(1, 1, 2, 0, kij);
  frame::prepare_package();
}

void load_methanol(double scale) {
  frame::finish_up();
  frame::select_model(400);
  frame::resize_components(1);
  frame::component(1) = frame::ComponentRecord{};
  frame::set_component_identity(1, 1, "methanol", "");
  frame::set_basic_props(1, 32.04, 512.64, 80.97, 0.565);
  frame::set_saft_params(1, 1.5255 * scale, 3.2300e-8, 188.90 * scale);
  frame::set_assoc_params(1, 11, 2899.5, 0.035176);
  frame::free_param_tables();
  frame::prepare_package();
}

struct TempDir {
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "valdrin-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  ~TempDir() {
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir, previous;
};

void write(const std::string& name, const std::string& text) {
  std::FILE* f = std::fopen(name.c_str(), "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// The timed loop of a job: load the package, run the job (which releases it).
// A report replaced in place costs the file system a synchronous flush on
// close (several ms here); each run writes a new one.
template <class Load, class Run>
void job_loop(benchmark::State& state, const char* report, Load load, Run run) {
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(report);
    state.ResumeTiming();
    load();
    if (run() != 0) state.SkipWithError("job failed");
  }
}

double x1_of(int k) { return 0.01 + 0.003 * k; }  // 100 liquids up to 31 % methane

void BM_SaturationJob100(benchmark::State& state) {
  TempDir dir;
  std::ostringstream s;
  s << "bubble pressures\nsat.out\nkind\n1\ndatasets\n1\nT\n300\npoints\n100\nheading\n";
  for (int k = 0; k < 100; ++k) s << x1_of(k) << " " << 1.0 - x1_of(k) << " 0\n";
  write("sat.job", s.str());
  const std::string job = "sat.job";
  job_loop(state, "sat.out", [] { load_srk(0.0); }, [&] {
    int32_t nc = 2, ierr = -1;
    SATURATIONWRAPPER(job.data(), &nc, &ierr, static_cast<int32_t>(job.size()));
    return ierr;
  });
}
BENCHMARK(BM_SaturationJob100)->Unit(benchmark::kMillisecond);

void BM_SaturationDirect100(benchmark::State& state) {
  for (auto _ : state) {
    load_srk(0.0);
    for (int k = 0; k < 100; ++k) {
      int32_t nc = 2, ierr = -1;
      double T = 300.0, P = 0.0, lnK[2];
      const double z[2] = {x1_of(k), 1.0 - x1_of(k)};
      BUBBLEPOINTPRESSURE(&nc, &T, &P, z, &ierr, lnK);
      benchmark::DoNotOptimize(P);
    }
    frame::finish_up();
  }
}
BENCHMARK(BM_SaturationDirect100)->Unit(benchmark::kMillisecond);

// 100 flashes of methane and n-butane, most of them two-phase.
double flash_T(int k) { return 250.0 + 1.0 * k; }
double flash_P(int k) { return 10.0 + 0.2 * k; }

void BM_FlashJob100(benchmark::State& state) {
  TempDir dir;
  std::ostringstream s;
  s << "flashes\nflash.out\nlevel\n1\nunit\n1\npoints\n100\nheading\n";
  for (int k = 0; k < 100; ++k) s << flash_T(k) << " " << flash_P(k) << " 0.4 0.6\n";
  write("flash.job", s.str());
  const std::string job = "flash.job";
  job_loop(state, "flash.out", [] { load_srk(0.0); }, [&] {
    int32_t nc = 2, ierr = -1;
    ISOSPLITWRAPPER(job.data(), &nc, &ierr, static_cast<int32_t>(job.size()));
    return ierr;
  });
}
BENCHMARK(BM_FlashJob100)->Unit(benchmark::kMillisecond);

void BM_IsosplitDirect100(benchmark::State& state) {
  for (auto _ : state) {
    load_srk(0.0);
    for (int k = 0; k < 100; ++k) {
      int32_t nc = 2, nfas = 0, type[5], iretc = -1;
      const double T = flash_T(k), P = flash_P(k), z[2] = {0.4, 0.6};
      double beta[5], x[10];
      ISOSPLIT(&nc, &T, &P, z, &nfas, beta, x, type, &iretc);
      if (iretc != 0) state.SkipWithError("flash failed");
      benchmark::DoNotOptimize(x);
    }
    frame::finish_up();
  }
}
BENCHMARK(BM_IsosplitDirect100)->Unit(benchmark::kMillisecond);

void BM_KijRegression20(benchmark::State& state) {
  TempDir dir;
  load_srk(0.05);
  std::ostringstream s;
  s.precision(17);
  s << "kij\nkij.out\nfit\n1\nmode\n1\nobjective\n1\nbubble kind\n0\ndiagram\n0\nunit\n1\nlayout\n1\npoints\n20\nh\n";
  for (int t = 0; t < 4; ++t)
    for (int k = 0; k < 5; ++k) {
      int32_t nc = 2, ierr = -1;
      double T = 270.0 + 15.0 * t, P = 0.0, lnK[2];
      const double x1 = 0.04 + 0.04 * k, z[2] = {x1, 1.0 - x1};
      BUBBLEPOINTPRESSURE(&nc, &T, &P, z, &ierr, lnK);
      s << T << " " << P << " " << x1 << " " << x1 * std::exp(lnK[0]) << " 1\n";
    }
  write("kij.job", s.str());
  const std::string job = "kij.job";
  job_loop(state, "kij.out", [] { load_srk(0.0); }, [&] {
    int32_t ierr = -1;
    KIJREGRESS(job.data(), &ierr, static_cast<int32_t>(job.size()));
    return ierr;
  });
}
BENCHMARK(BM_KijRegression20)->Unit(benchmark::kMillisecond);

void BM_PcSaftParamest30(benchmark::State& state) {
  TempDir dir;
  load_methanol(1.0);
  std::ostringstream s;
  s.precision(12);
  s << "paramest\npe.out\nfit\n1\nmask\nfor\nfive\n0\nunit\n1\nsat\n30\nflags\n1 1 0 0\nheading\n";
  for (int k = 0; k < 30; ++k) {
    int32_t nc = 1, ierr = -1, job = 1, reqph = 1, retroot = 0;
    double T = 250.0 + 4.5 * k, P = 0.0, lnK[1], z[1] = {1.0}, Z, lnphi[1], dT[1], dP[1], dn[1], aux[16];
    BUBBLEPOINTPRESSURE(&nc, &T, &P, z, &ierr, lnK);
    FUGACITY(&nc, &job, &reqph, &retroot, &T, &P, z, &Z, lnphi, dT, dP, dn, aux);
    s << T << " " << P << " " << Z * 83.14462159275439 * T / P << "\n";
  }
  s << "iso\n0\n";
  write("pe.job", s.str());
  const std::string job = "pe.job";
  job_loop(state, "pe.out", [] { load_methanol(1.05); }, [&] {
    int32_t ierr = -1;
    PARAMEST(job.data(), &ierr, static_cast<int32_t>(job.size()));
    return ierr;
  });
}
BENCHMARK(BM_PcSaftParamest30)->Unit(benchmark::kMillisecond);

}  // namespace
