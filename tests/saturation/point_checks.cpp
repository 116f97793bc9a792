/*
 * Writes small thermodynamic packages to load into the library, and judges the saturation points
 * it returns. load_package() must succeed before check_point(), which works on the package then
 * held in the library's global state. check_point() goes from cheap tests to costly ones: the
 * numbers themselves, the two phases' roots, densities and fugacities, then a flash and a
 * stability test of the feed. The first test that fails puts its reason in why and ends the check,
 * so an empty why means that the point passed.
 */
#include "point_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

#include "api/valdrin.h"
#include "library_state.hpp"
#include "temp_dir.hpp"

namespace valdrin::testing {

namespace {

constexpr const char* kRule = "------------------------------------------------------------------\n";

// The records of a package file around the species' own lines.
std::string package_text(const std::string& title, int model, const std::vector<std::string>& identities,
                         const std::vector<std::string>& records, const std::vector<std::string>& cp,
                         const std::string& kij) {
  // The component count comes from identities, so records and cp must have one line for each
  // identity, in the same order.
  std::string s = title + "\n" + std::to_string(identities.size()) + "\nmodel\n0 " + std::to_string(model) +
                  "\nidentities\n" + kRule;
  for (const std::string& r : identities) s += r + "\n";
  s += "pure-component data\n-\n-\n" + std::string(kRule);
  for (const std::string& r : records) s += r + "\n";
  s += "extra data\n-\n" + std::string(kRule) + kRule;
  for (const std::string& r : cp) s += r + "\n";
  // kij carries its own count line: "0" alone, or "1" followed by the record of the pair 1 2.
  return s + "kij\n" + kij + "\nHuron-Vidal/NRTL\n0\ncross-association\n0\n";
}

const std::vector<std::string> kAlkaneIds = {"1 methane 74-82-8", "4 n-butane 106-97-8", "12 n-decane 124-18-5"};
// In the order of kAlkaneIds; the CPA package with water picks out entries 0 and 1 for methane and
// n-butane.
const std::vector<std::string> kAlkaneCp = {"0 0 0 33298 79933 2086.9 41602 991.96 107",
                                            "0 0 0 71340 243000 1630 150330 730.42 107",
                                            "0 0 0 167200 535300 1614.1 378200 742 107"};
const std::string kWaterCpa = "18.015 647.29 220.64 0.344 0.014515 1017.28 0.67359 2003.14 69.2 4C 0 0 0 0 0";
const std::string kWaterCp = "0 0 0 33363 26790 2610.5 8896 1169 107";

std::string text_of(Package p) {
  switch (p) {
    case Package::PrAlkanes:
      return package_text("PR methane n-butane n-decane", 3, kAlkaneIds,
                          {"16.043 190.56 45.99 0.011 0 0 0 0 0 none 0 0 0 0 0",
                           "58.123 425.12 37.96 0.200 0 0 0 0 0 none 0 0 0 0 0",
                           "142.285 617.7 21.1 0.490 0 0 0 0 0 none 0 0 0 0 0"},
                          kAlkaneCp, "0");
    case Package::PcSaftAlkanes:
      return package_text("PC-SAFT methane n-butane n-decane", 400, kAlkaneIds,
                          {"16.043 190.56 45.99 0.011 1.0000 3.7039 150.03 0 0 none 0 0 0",
                           "58.123 425.12 37.96 0.200 2.3316 3.7086 222.88 0 0 none 0 0 0",
                           "142.285 617.7 21.1 0.490 4.6627 3.8384 243.87 0 0 none 0 0 0"},
                          kAlkaneCp, "0");
    case Package::CpaWaterMethaneButane:
      return package_text("CPA water methane n-butane", 1,
                          {"1921 water 7732-18-5", "1 methane 74-82-8", "4 n-butane 106-97-8"},
                          {kWaterCpa, "16.043 190.56 45.99 0.011 0.029098 959.03 0.44718 0 0 none 0 0 0 0 0",
                           "58.123 425.12 37.96 0.200 0 0 0 0 0 none 0 0 0 0 0"},
                          {kWaterCp, kAlkaneCp[0], kAlkaneCp[1]}, "0");
    case Package::CpaWaterMethanol:
      return package_text("CPA water methanol", 1, {"1921 water 7732-18-5", "1101 methanol 67-56-1"},
                          {kWaterCpa, "32.042 512.64 80.97 0.565 0.030978 1573.7 0.43102 2957.8 16.1 2B 0 0 0 0 0"},
                          {kWaterCp, "0 0 0 39252 87900 1916.5 53654 896.7 107"}, "1\n1 2 0 -0.09 0");
  }
  return "";
}

}  // namespace

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::BubbleP: return "BUBBLEPOINTPRESSURE";
    case Kind::DewP: return "DEWPOINTPRESSURE";
    case Kind::BubbleT: return "BUBBLEPOINTTEMPERATURE";
    case Kind::DewT: return "DEWPOINTTEMPERATURE";
  }
  return "?";
}

const char* package_name(Package p) {
  switch (p) {
    case Package::PrAlkanes: return "PR_alkanes";
    case Package::PcSaftAlkanes: return "PCSAFT_alkanes";
    case Package::CpaWaterMethaneButane: return "CPA_water_methane_butane";
    case Package::CpaWaterMethanol: return "CPA_water_methanol";
  }
  return "?";
}

bool load_package(Package p) {
  // The library keeps its package between calls, so what an earlier test loaded is cleared first.
  reset_library_state();
  TempDir dir;
  const std::string file = (dir.path() / "package.dat").string();
  {
    // The inner scope closes the stream, so the text is fully written before the library opens the
    // file.
    std::ofstream out(file);
    out << text_of(p);
  }
  // Starting from -1, an ierr that the call leaves untouched counts as a failure.
  int32_t nc = 0, ierr = -1;
  SETUPPPKG_FROMFILE(file.c_str(), &nc, &ierr, static_cast<int32_t>(file.size()));
  if (ierr != 0) return false;
  PREPARE_PACKAGE();
  return ISSETUPOK() == 1;
}

PointVerdict check_point(Kind kind, const Point& p, const std::vector<double>& z) {
  PointVerdict v;
  const bool bubble = kind == Kind::BubbleP || kind == Kind::BubbleT;
  const size_t nc = z.size();
  // Written as a negated condition so that NaN is rejected too.
  if (!(std::isfinite(p.T) && p.T > 0.0 && std::isfinite(p.P) && p.P > 0.0)) {
    v.why = "T or P not a state";
    return v;
  }
  double sz = 0.0;
  for (double a : z) sz += a;
  // ln of the incipient amounts per unit feed, and their sum.
  std::vector<double> lnw(nc, -INFINITY);
  double sw = 0.0;
  for (size_t i = 0; i < nc; ++i) {
    if (!(z[i] > 0.0)) continue;
    if (std::isnan(p.lnK[i])) {
      v.why = "ln K not a number";
      return v;
    }
    // K is the vapour's fraction over the liquid's, so a bubble point's incipient vapour is z K
    // and a dew point's incipient liquid is z / K. With z of 0.5 and 0.5 and K of 1.2 and 0.8, the
    // bubble sum is 0.6 + 0.4 = 1. An infinite ln K gets past the NaN test but fails the sum or
    // the fugacity test below.
    lnw[i] = std::log(z[i] / sz) + (bubble ? p.lnK[i] : -p.lnK[i]);
    sw += std::exp(lnw[i]);
  }
  if (!(std::fabs(sw - 1.0) <= 1e-8)) {
    v.why = "the incipient phase sums to 1 + " + std::to_string(sw - 1.0);
    return v;
  }
  std::vector<double> feed(nc), other(nc), lnfeed(nc, -INFINITY), lnother(nc, -INFINITY);
  for (size_t i = 0; i < nc; ++i) {
    feed[i] = z[i] / sz;
    if (z[i] > 0.0) lnfeed[i] = std::log(feed[i]);
    lnother[i] = lnw[i] - std::log(sw);
    other[i] = std::exp(lnother[i]);
  }
  // From here on x is the liquid and y the vapour, whichever of them is the feed, so the tests
  // below need no case for bubble or dew.
  const std::vector<double>& x = bubble ? feed : other;
  const std::vector<double>& y = bubble ? other : feed;
  const std::vector<double>& lnx = bubble ? lnfeed : lnother;
  const std::vector<double>& lny = bubble ? lnother : lnfeed;
  int32_t n = static_cast<int32_t>(nc), job = 1, liquid = 1, vapour = -1, rl = 0, rv = 0;
  double T = p.T, P = p.P, Zl = 0.0, Zv = 0.0, aux[16];
  std::vector<double> lpl(nc), lpv(nc), dT(nc), dP(nc), dn(nc * nc);
  // Each phase is asked for on its own root, and a returned root other than 1 rejects the point.
  // The derivative arrays and aux are scratch that both calls overwrite.
  FUGACITY(&n, &job, &liquid, &rl, &T, &P, x.data(), &Zl, lpl.data(), dT.data(), dP.data(), dn.data(), aux);
  FUGACITY(&n, &job, &vapour, &rv, &T, &P, y.data(), &Zv, lpv.data(), dT.data(), dP.data(), dn.data(), aux);
  if (rl != 1 || rv != 1) {
    v.why = "roots " + std::to_string(rl) + " (liquid) and " + std::to_string(rv) + " (vapour)";
    return v;
  }
  // At one T and P the molar density goes as 1 / Z, so the liquid must have the smaller Z.
  if (!(Zl < Zv)) {
    v.why = "the liquid is not the denser phase";
    return v;
  }
  // By mass: at one T and P a phase's mass density goes as its molar mass
  // over its Z. Two liquids can pass the test of Z (a liquid of n-decane at
  // Z 1.3 beside liquid methane at Z 0.3), not this one.
  double Ml = 0.0, Mv = 0.0;
  bool masses = true;
  for (size_t i = 0; i < nc; ++i) {
    if (!(z[i] > 0.0)) continue;
    int32_t one = 1, code = 20, index = static_cast<int32_t>(i + 1);
    double M = 0.0;
    GETPARAMETER(&one, &code, &index, &M);
    // One component without a positive molar mass switches the mass test off, as the sums would
    // then mean nothing.
    masses = masses && M > 0.0;
    Ml += x[i] * M;
    Mv += y[i] * M;
  }
  // In the example above, methane as the liquid gives 16.043 / 0.3 = 53 against 142.285 / 1.3 =
  // 109 for n-decane, so the point is rejected.
  if (masses && !(Ml / Zl > Mv / Zv)) {
    v.why = "a liquid-liquid point: the liquid is " + std::to_string((Ml / Zl) / (Mv / Zv)) +
            " times as dense by mass as the vapour";
    return v;
  }
  double largest_lnk = 0.0;
  for (size_t i = 0; i < nc; ++i) {
    if (!(z[i] > 0.0)) continue;
    const double d = lnx[i] + lpl[i] - lny[i] - lpv[i];
    // ln P is common to both phases and cancels in d. A d that is not finite becomes infinity
    // because std::max would drop a NaN here and let the point pass.
    v.worst_lnf = std::max(v.worst_lnf, std::isfinite(d) ? std::fabs(d) : INFINITY);
    largest_lnk = std::max(largest_lnk, std::fabs(p.lnK[i]));
  }
  if (!(v.worst_lnf <= 1e-6)) {
    v.why = "fugacities differ by " + std::to_string(v.worst_lnf) + " in ln f";
    return v;
  }
  // Equal phases satisfy the fugacity test trivially, so a point is refused when each K is 1 and
  // the two Z agree, both within 1e-6.
  if (largest_lnk <= 1e-6 && std::fabs(Zl - Zv) <= 1e-6 * Zv) {
    v.why = "the two phases are one";
    return v;
  }
  int32_t nfas = 0, iretc = 0, types[5] = {};
  double beta[5] = {};
  std::vector<double> xf(nc * 5);
  ISOSPLIT(&n, &T, &P, z.data(), &nfas, beta, xf.data(), types, &iretc);
  // A flash that fails or finds one phase says nothing against the point; the stability test below
  // still runs.
  if (iretc == 0 && nfas >= 2) {
    // How far the flash's vapour and liquids of real amount (more than 1e-4
    // of the feed; a trace that separates alone makes a smaller one) lie from
    // the point's vapour and liquid, in a mole fraction.
    double total = 0.0, smallest = INFINITY, vapour_apart = 0.0, liquid_apart = 0.0;
    // z goes in as given, not normalised, so the phase amounts are measured against their own sum.
    for (int k = 0; k < nfas; ++k) total += beta[k];
    bool vapour_phase = false;
    int real = 0;
    for (int k = 0; k < nfas; ++k) {
      if (!(beta[k] > 1e-4 * total)) continue;
      ++real;
      smallest = std::min(smallest, beta[k] / total);
      const bool is_vapour = types[k] == -1;
      vapour_phase = vapour_phase || is_vapour;
      for (size_t i = 0; i < nc; ++i) {
        // Each phase that is not a vapour is compared with x, so a second liquid far from the
        // point's own shows up in liquid_apart.
        const double d = std::fabs(xf[static_cast<size_t>(k) * nc + i] - (is_vapour ? y[i] : x[i]));
        (is_vapour ? vapour_apart : liquid_apart) = std::max(is_vapour ? vapour_apart : liquid_apart, d);
      }
    }
    if (real >= 2) {
      // With the vapour 0.0005 away and a liquid 0.02 away, another liquid is flagged and why
      // stays empty; with 0.01 and 0.02 the point is refused. When both are within 1e-3 the flash
      // has found the point's own phases, which is no fault.
      if (!vapour_phase || liquid_apart > 0.5 || (vapour_apart <= 1e-3 && liquid_apart > 1e-3))
        v.splits_with_another_liquid = true;
      else if (vapour_apart > 1e-3 || liquid_apart > 1e-3)
        v.why = "ISOSPLIT splits the feed there, the smaller phase " + std::to_string(smallest) + " of it";
    }
  }
  if (!v.why.empty()) return v;
  // The feed's own stability test at the point: a failed flash is no
  // evidence of stability.
  int32_t pressure_form = 0, one = 1, status = 0, info = 0;
  double amount = 1.0, zphase = 0.0, zy = 0.0, tm = 0.0;
  std::vector<double> trial(nc);
  TANGENTCHECK(&pressure_form, &n, &T, &P, &one, &amount, feed.data(), &zphase, trial.data(), &zy, &tm, &status,
               &info);
  // The incipient phase lies on the feed's tangent plane, so a tm of zero within rounding belongs
  // to the point itself; only one below -1e-6 counts against it.
  if (status == 2 && tm < -1e-6) v.why = "TANGENTCHECK finds the feed unstable there, tm " + std::to_string(tm);
  return v;
}

// A failure must be complete: a nonzero ierr, NaN in the solved variable (P for the pressure
// kinds, T for the others) and NaN in each ln K. The variable held fixed is not looked at.
bool is_failure(Kind kind, const Point& p) {
  const bool pressure = kind == Kind::BubbleP || kind == Kind::DewP;
  if (p.ierr == 0 || !std::isnan(pressure ? p.P : p.T)) return false;
  for (double k : p.lnK)
    if (!std::isnan(k)) return false;
  return true;
}

}  // namespace valdrin::testing
