/*
 * Turns species records into entries of code, index and value, loads them as a package, and
 * evaluates compositions against it. load_package sends the model and component count, then the
 * species entries, then any kij table, and finally runs PREPARE_PACKAGE. The evaluation helpers
 * take no package argument: they work on whatever was loaded last, so load_package has to come
 * first. tangent_check goes through the exported TANGENTCHECK, while the other helpers call the
 * fugacity dispatch directly and can therefore judge its verdicts. Components count from 1 in the
 * entries and from 0 in the vectors.
 */
#include "stability_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "frame/frame_state.hpp"
#include "frame/fugacity_dispatch.hpp"
#include "api/valdrin.h"
#include "../frame/frame_test_util.hpp"

namespace valdrin::testing {

namespace {

// Fields not set here keep their zero defaults, which component_entries reads as "no CPA
// parameters" (b) and "no association" (the schemes).
Species named_species(const std::string& name, double tc, double pc, double omega) {
  Species s;
  s.name = name;
  s.tc = tc;
  s.pc = pc;
  s.omega = omega;
  return s;
}

// Works on its own copy of s, so calls can be nested around named_species.
Species with_saft(Species s, double m, double sigma, double eps_k) {
  s.m = m;
  s.sigma = sigma;
  s.eps_k = eps_k;
  return s;
}

}  // namespace

Species methane() { return with_saft(named_species("methane", 190.56, 45.99, 0.011), 1.0, 3.7039, 150.03); }
Species ethane() { return with_saft(named_species("ethane", 305.32, 48.72, 0.099), 1.6069, 3.5206, 191.42); }
Species propane() { return with_saft(named_species("propane", 369.83, 42.48, 0.152), 2.0020, 3.6184, 208.11); }
Species n_butane() { return with_saft(named_species("n-butane", 425.12, 37.96, 0.200), 2.3316, 3.7086, 222.88); }
Species n_pentane() { return with_saft(named_species("n-pentane", 469.7, 33.70, 0.252), 2.6896, 3.7729, 231.20); }
Species n_hexane() {
  Species s = with_saft(named_species("n-hexane", 507.6, 30.25, 0.301), 3.0576, 3.7983, 236.77);
  s.a0 = 23.681;  // CPA n-hexane
  s.b = 0.10789;
  s.c1 = 0.8313;
  return s;
}
Species n_heptane() { return with_saft(named_species("n-heptane", 540.2, 27.40, 0.350), 3.4831, 3.8049, 238.40); }
Species n_octane() { return with_saft(named_species("n-octane", 568.7, 24.90, 0.399), 3.8176, 3.8373, 242.78); }
Species nitrogen() { return with_saft(named_species("nitrogen", 126.2, 33.98, 0.037), 1.2053, 3.3130, 90.96); }
Species carbon_dioxide() {
  return with_saft(named_species("carbon dioxide", 304.13, 73.77, 0.225), 2.0729, 2.7852, 169.21);
}
Species water() {
  Species s = with_saft(named_species("water", 647.29, 220.64, 0.344), 1.0656, 3.0007, 366.51);
  s.a0 = 1.2277;  // CPA 4C water
  s.b = 0.014515;
  s.c1 = 0.67359;
  s.cpa_scheme = 22;
  s.cpa_eps = 166.55;
  s.cpa_beta = 0.0692;
  s.saft_scheme = 11;  // PC-SAFT 2B water
  s.saft_eps = 2500.7;
  s.saft_kappa = 0.034868;
  return s;
}

// Appends to e without sending anything, so load_package can pass all species in one batch. i
// counts from 1.
void component_entries(int model, int i, const Species& s, std::vector<Entry>& e) {
  e.insert(e.end(), {{16, i, s.tc}, {17, i, s.pc}, {18, i, s.omega}, {20, i, 16.0}});
  if (model == MODEL_NO_CPA || model == MODEL_NO_ECPA) {
    double a0 = s.a0, b = s.b, c1 = s.c1;
    // A zero b stands for missing CPA parameters; replacing it also keeps the division by b_m3
    // below away from zero.
    if (b == 0.0) {
      // Without published CPA parameters: the SRK values of the critical data.
      const double R = 0.0831446215927544;  // bar L/(mol K)
      // For methane this gives b = 0.02985 L/mol, a0 = 2.333 bar L2/mol2 and c1 = 0.497.
      b = 0.08664 * R * s.tc / s.pc;
      a0 = 0.42748 * R * R * s.tc * s.tc / s.pc;
      c1 = 0.480 + 1.574 * s.omega - 0.176 * s.omega * s.omega;
    }
    const double b_m3 = b * 1e-3;
    // b goes out in cm3/mol and a0 as a0/(R b) in K; the factor 0.1 turns bar L2 into Pa m6.
    // Water: b = 14.515 and 0.12277 / (8.314 * 1.4515e-5) = about 1017 K.
    e.insert(e.end(), {{30, i, b * 1e3}, {31, i, a0 * 0.1 / (frame::R_SI * b_m3)}, {32, i, c1}});
    // The energy becomes a temperature, 1 bar L being 100 J: 166.55 gives about 2003 K for water.
    // beta is sent times 1000, here 69.2.
    if (s.cpa_scheme > 0)
      e.insert(e.end(), {{61, i, static_cast<double>(s.cpa_scheme)},
                         {62, i, s.cpa_eps * 100.0 / frame::R_SI},
                         {63, i, 1000.0 * s.cpa_beta}});
  } else if (model == MODEL_NO_PCSAFT) {
    // sigma is converted from Angstrom to cm; the energies are already in K and pass unscaled.
    e.insert(e.end(), {{50, i, s.m}, {51, i, s.sigma * 1e-8}, {52, i, s.eps_k}});
    if (s.saft_scheme > 0)
      e.insert(e.end(), {{61, i, static_cast<double>(s.saft_scheme)}, {62, i, s.saft_eps}, {63, i, s.saft_kappa}});
  }
}

// Code 100 carries the number of pairs, then each pair fills one row numbered from 1. {1, 2,
// 0.0355} alone gives 100 = 1, and in row 1 the values 1, 2 and 0.0355.
void kij_entries(const std::vector<Kij>& kij) {
  std::vector<Entry> k{{100, 0, static_cast<double>(kij.size())}};
  int r = 0;
  for (const Kij& x : kij) {
    ++r;
    k.insert(k.end(), {{101, r, static_cast<double>(x.i)}, {102, r, static_cast<double>(x.j)}, {103, r, x.value}});
  }
  set_batch(k);
}

int load_package(int model, const std::vector<Species>& species, const std::vector<Kij>& kij) {
  const int nc = static_cast<int>(species.size());
  set_batch({{0, 0, static_cast<double>(model)}, {10, 0, static_cast<double>(nc)}});
  std::vector<Entry> e;
  for (int i = 1; i <= nc; ++i) component_entries(model, i, species[static_cast<size_t>(i - 1)], e);
  set_batch(e);
  if (!kij.empty()) kij_entries(kij);
  PREPARE_PACKAGE();
  return ISSETUPOK();
}

// The labels end up in gtest parameter names, which allow no hyphen, hence PCSAFT.
std::string model_label(int model) {
  switch (model) {
    case MODEL_NO_CPA: return "CPA";
    case MODEL_NO_SRK: return "SRK";
    case MODEL_NO_PR: return "PR";
    default: return "PCSAFT";
  }
}

// comp must hold at least one phase, and all phases need the length of the first, since they are
// laid end to end in one flat array.
TangentResult tangent_check(int volume_flag, double T, double P, const std::vector<double>& frac,
                            const std::vector<std::vector<double>>& comp, const std::vector<double>& zphase) {
  TangentResult r;
  const int32_t nc = static_cast<int32_t>(comp[0].size()), np = static_cast<int32_t>(frac.size());
  std::vector<double> flat;
  for (const auto& c : comp) flat.insert(flat.end(), c.begin(), c.end());
  // Zeros suffice for the pressure form; the volume form reads the phase volumes from here, so its
  // callers must supply them.
  r.zphase = zphase.empty() ? std::vector<double>(static_cast<size_t>(np), 0.0) : zphase;
  // No mole fraction is -7, so a trial the call left untouched can be recognised.
  r.trial.assign(static_cast<size_t>(nc), -7.0);
  r.P = P;
  int32_t status = 0, info = 0;
  // P is passed through r.P because the volume form writes the phase pressure back to it.
  TANGENTCHECK(&volume_flag, &nc, &T, &r.P, &np, frac.data(), flat.data(), r.zphase.data(), r.trial.data(), &r.zy,
               &r.tm, &status, &info);
  r.status = status;
  r.info = info;
  return r;
}

TangentResult tangent_check(double T, double P, const std::vector<double>& z) {
  return tangent_check(0, T, P, {1.0}, {z});
}

double zfactor(double T, double P, const std::vector<double>& z, int reqph) {
  const int nc = static_cast<int>(z.size());
  std::vector<double> lnphi(z.size()), d(z.size() * z.size());
  int32_t root = 0;
  double Z = 0.0;
  frame::eos_fugacity_lite(0, reqph, 0, nc, T, P, z.data(), root, Z, lnphi.data(), d.data());
  // Root 0 means the evaluation failed; NaN then makes any comparison in a test fail.
  return root == 0 ? std::nan("") : Z;
}

double tangent_plane_distance(double T, double P, const std::vector<double>& z, const std::vector<double>& y) {
  const int nc = static_cast<int>(z.size());
  std::vector<double> lz(z.size()), ly(z.size()), d(z.size() * z.size());
  int32_t root = 0;
  double Z = 0.0;
  frame::eos_fugacity_lite(0, 0, 0, nc, T, P, z.data(), root, Z, lz.data(), d.data());
  // Checked before the next call, which reuses root and Z for y.
  if (root == 0) return std::nan("");
  frame::eos_fugacity_lite(0, 0, 0, nc, T, P, y.data(), root, Z, ly.data(), d.data());
  if (root == 0) return std::nan("");
  double t = 0.0;
  // A zero y_i contributes nothing in the limit, but 0 * log(0) would be NaN, so it is skipped.
  // With y equal to z all terms cancel and the distance is 0.
  for (int i = 0; i < nc; ++i)
    if (y[static_cast<size_t>(i)] > 0.0) {
      const size_t k = static_cast<size_t>(i);
      t += y[k] * (std::log(y[k]) + ly[k] - std::log(z[k]) - lz[k]);
    }
  return t;
}

double scanned_min_tpd(double T, double P, const std::vector<double>& z, int points) {
  double best = 1e300;
  for (int k = 1; k < points; ++k) {
    // Uniform in the middle, log-spaced towards both edges.
    const double u = static_cast<double>(k) / points;
    // u = 0.5 tries 0.5, 1e-6 and 1 - 1e-6, so minima in nearly pure phases are found too.
    for (double y1 : {u, std::pow(10.0, -12.0 * u), 1.0 - std::pow(10.0, -12.0 * u)}) {
      if (!(y1 > 0.0 && y1 < 1.0)) continue;
      const double t = tangent_plane_distance(T, P, z, {y1, 1.0 - y1});
      // Failed evaluations are dropped. If none succeeds, 1e300 is returned, which callers read as
      // no negative distance.
      if (std::isfinite(t)) best = std::min(best, t);
    }
  }
  return best;
}

}  // namespace valdrin::testing
