// FUGACITY at absurd temperatures and pressures, judged through the
// exports: a root it returns is a root of the pressure equation that
// RESIDFREE gives back at its volume, reqph 0 returns the root of lower
// Gibbs energy of those that exist (the roots of reqph -1 and 1, and an own
// vapour root solved with RESIDFREE from the ideal gas), and a success has a
// finite number in every output its job type writes. A refusal (retroot 0,
// NaN) is an answer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "api/valdrin.h"
#include "library_fixture.hpp"
#include "library_state.hpp"

namespace valdrin::testing {
namespace {

constexpr double R = 83.14462159275439;  // cm3 bar/(mol K)

class AbsurdStates : public LibraryTest {};

struct Call {
  int32_t retroot = 0;
  double Z = 0;
  std::vector<double> lnphi, dT, dP, dn;
  double aux[16] = {};
};

Call fugacity(int nc, int jobtype, int reqph, double T, double P, const std::vector<double>& n) {
  Call c;
  c.lnphi.assign(static_cast<size_t>(nc), 0.0);
  c.dT = c.dP = c.lnphi;
  c.dn.assign(static_cast<size_t>(nc * nc), 0.0);
  int32_t m = nc, job = jobtype, req = reqph;
  FUGACITY(&m, &job, &req, &c.retroot, &T, &P, n.data(), &c.Z, c.lnphi.data(), c.dT.data(), c.dP.data(),
           c.dn.data(), c.aux);
  return c;
}

// Every output the job type writes is a finite number (aux slot 10 is
// unused; 15 and 16 belong to the models with a permittivity).
bool all_finite(const Call& c, int jobtype) {
  auto finite = [](const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
  };
  if (!std::isfinite(c.Z)) return false;
  if (jobtype >= 1 && !finite(c.lnphi)) return false;
  if (jobtype >= 2 && !finite(c.dP)) return false;
  if (jobtype >= 3 && !finite(c.dn)) return false;
  if (jobtype >= 4 && !finite(c.dT)) return false;
  for (int s = 1; s <= 14; ++s) {
    const bool written = (s <= 9 && jobtype >= 5) || (s >= 11 && jobtype >= 6);
    if (written && !std::isfinite(c.aux[s - 1])) return false;
  }
  return true;
}

struct Package {
  int nc = 0;
  std::vector<double> shift;  // code 35 of each species, cm3/mol
};

Package load(const std::string& path) {
  Package p;
  int32_t nc = 0, ierr = 0;
  SETUPPPKG_FROMFILE(path.c_str(), &nc, &ierr, static_cast<int32_t>(path.size()));
  EXPECT_EQ(ierr, 0) << path;
  PREPARE_PACKAGE();
  EXPECT_EQ(ISSETUPOK(), 1) << path;
  p.nc = nc;
  for (int i = 1; i <= nc; ++i) {
    int32_t one = 1, code = 35, index = i;
    double v = 0.0;
    GETPARAMETER(&one, &code, &index, &v);
    p.shift.push_back(v);
  }
  return p;
}

// The model's pressure at T and the volume V before the volume shift (cm3),
// with F (A_res/RT) and d2F/dV2, by RESIDFREE.
struct AtVolume {
  double P, F, FVV;
};
AtVolume at_volume(int nc, double T, double V, const std::vector<double>& n) {
  double F = 0, FV = 0, FT = 0, FVV = 0, FVT = 0, FTT = 0, aux[16] = {};
  std::vector<double> FN(static_cast<size_t>(nc)), FVN(FN), FTN(FN), FNN(static_cast<size_t>(nc * nc));
  int32_t m = nc;
  RESIDFREE(&m, &T, &V, n.data(), &F, &FV, &FT, FN.data(), &FVV, &FVT, &FTT, FVN.data(), FTN.data(), FNN.data(),
            aux);
  double total = 0;
  for (double v : n) total += v;
  return {R * T * (total / V - FV), F, FVV};
}

// V is a root of P: the pressure at V is P to 1e-7, or changes its side of
// P within 1e-7 of V (where the pressure's terms are far larger than P).
bool is_root(int nc, double T, double P, double V, const std::vector<double>& n) {
  if (!(V > 0.0 && std::isfinite(V))) return false;
  if (std::abs(at_volume(nc, T, V, n).P - P) <= 1e-7 * P) return true;
  const double below = at_volume(nc, T, V * (1.0 - 1e-7), n).P - P, above = at_volume(nc, T, V * (1.0 + 1e-7), n).P - P;
  return std::isfinite(below) && std::isfinite(above) && (below <= 0.0) != (above <= 0.0);
}

// G_res/RT of the amounts at the root V (the same form for every root).
double gibbs(int nc, double T, double P, double V, const std::vector<double>& n) {
  double total = 0;
  for (double v : n) total += v;
  const double Z = P * V / (total * R * T);
  return at_volume(nc, T, V, n).F + total * (Z - 1.0) - total * std::log(Z);
}

// The vapour root by Newton's method in ln V from the ideal gas; NaN where
// the iteration finds none.
double own_vapour_root(int nc, double T, double P, const std::vector<double>& n) {
  double total = 0;
  for (double v : n) total += v;
  double V = total * R * T / P;
  for (int k = 0; k < 200 && std::isfinite(V); ++k) {
    const AtVolume a = at_volume(nc, T, V, n);
    const double slope = V * R * T * (-total / (V * V) - a.FVV);  // dP/d ln V
    if (!std::isfinite(a.P) || !(slope < 0.0)) return std::nan("");
    const double step = std::max(-1.0, std::min(1.0, -(a.P - P) / slope));
    V *= std::exp(step);
    if (std::abs(step) < 1e-13) break;
  }
  return is_root(nc, T, P, V, n) ? V : std::nan("");
}

// States of the packages of the examples and fixtures at which FUGACITY
// returned a volume that is no root, the root of higher Gibbs energy, or a
// success with NaN or an infinity in an output.
TEST_F(AbsurdStates, ARootGivesItsPressureBackIsTheLowerOneAndIsFinite) {
  struct Row {
    const char* what;
    std::string package;
    double T, P;
    int jobtype;
    // An ideal gas is a root (the pressure is hundreds of orders of
    // magnitude below any liquid's): its G_res/RT is 0 to the digits a
    // double holds, so the root of lower Gibbs energy has G_res/RT of 1e-9
    // or less, and reqph -1 finds it.
    bool ideal_gas = false;
  };
  const std::string pcsaft = source_path("examples/packages/alkanes_gases_pcsaft.dat");
  const Row rows[] = {
      // The vapour search found no root (the hard-chain term overflowed),
      // and reqph 0 returned the liquid, G/RT 2770, beside an ideal gas.
      {"PC-SAFT at 1e-100 bar", pcsaft, 300.0, 1e-100, 1, true},
      // reqph -1 and 0 returned the liquid (Z 4e-203, G/RT 5533).
      {"PC-SAFT at 1e-200 bar", pcsaft, 300.0, 1e-200, 1, true},
      // The searches stopped at any packing fraction below 1e-12: Z 2e-265
      // whose volume misses the pressure by a factor 4.6e264.
      {"PC-SAFT at 1e300 K", pcsaft, 1e300, 1.0, 1},
      {"PC-SAFT liquid at 1e4 K and 1e-300 bar", pcsaft, 1e4, 1e-300, 1},
      {"PC-SAFT at 1e100 K", fixture_path("near_pure_pcsaft.dat"), 1e100, 1e-10, 1},
      // NaN in aux slots 6, 11, 12 and 14 beside retroot -2.
      {"CPA at 1e-300 bar", fixture_path("near_pure_cpa.dat"), 300.0, 1e-300, 6},
      // The volume R T Z / P overflows: no caller can form it.
      {"PR at 1e300 K and 1e-10 bar", source_path("examples/packages/natural_gas_pr.dat"), 1e300, 1e-10, 1},
      // A speed of sound of infinity (v^2 dP/dV formed as v^2 first).
      {"SRK at 1e300 K", source_path("examples/natural_gas_srk.dat"), 1e300, 1.0, 6},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    reset_library_state();
    const Package p = load(r.package);
    const int nc = p.nc;
    const std::vector<double> n(static_cast<size_t>(nc), 1.0);
    double shift = 0;
    for (double s : p.shift) shift += s;
    double total = nc;
    std::vector<double> roots;  // volumes before the shift
    Call calls[3];
    for (int k = 0; k < 3; ++k) {
      const int reqph = k - 1;
      calls[k] = fugacity(nc, r.jobtype, reqph, r.T, r.P, n);
      const Call& c = calls[k];
      if (c.retroot == 0) {
        EXPECT_TRUE(std::isnan(c.Z)) << "reqph " << reqph;
        continue;
      }
      EXPECT_TRUE(all_finite(c, r.jobtype)) << "reqph " << reqph << ", retroot " << c.retroot;
      const double V = total * R * r.T * c.Z / r.P - shift;
      EXPECT_TRUE(is_root(nc, r.T, r.P, V, n)) << "reqph " << reqph << ", retroot " << c.retroot << ", Z " << c.Z;
      if (reqph != 0 && is_root(nc, r.T, r.P, V, n)) roots.push_back(V);
    }
    if (r.ideal_gas) {
      EXPECT_EQ(calls[0].retroot, 1) << "no vapour root";
      EXPECT_NE(calls[1].retroot, 0);
      if (calls[1].retroot != 0) {
        const double V0 = total * R * r.T * calls[1].Z / r.P - shift;
        EXPECT_LE(gibbs(nc, r.T, r.P, V0, n), 1e-9 * total) << "reqph 0 returned Z " << calls[1].Z;
      }
    }
    const double own = own_vapour_root(nc, r.T, r.P, n);
    if (std::isfinite(own)) roots.push_back(own);
    if (calls[1].retroot == 0 || roots.empty()) continue;
    double lowest = HUGE_VAL;
    for (double V : roots) lowest = std::min(lowest, gibbs(nc, r.T, r.P, V, n));
    const double V0 = total * R * r.T * calls[1].Z / r.P - shift;
    EXPECT_LE(gibbs(nc, r.T, r.P, V0, n), lowest + 1e-9 * std::abs(lowest) + 1e-9 * total)
        << "reqph 0 returned Z " << calls[1].Z;
  }
}

}  // namespace
}  // namespace valdrin::testing
