// Test fixtures of the SAFT family: published PC-SAFT parameters, package
// set-up through the frame, and evaluation of the stages at (T, n, V').
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/component_store.hpp"
#include "frame/frame_state.hpp"
#include "frame/interaction_tables.hpp"
#include "frame/model_lifecycle.hpp"
#include "saft/pcsaft_evaluation.hpp"
#include "saft/pcsaft_family.hpp"
#include "saft/saft_state.hpp"
#include "saft/segment_basis.hpp"
#include "saft/site_fractions.hpp"
#include "parameter_sets.hpp"

namespace valdrin::saft::test {

using Species = ::valdrin::testing::PcSaftSpecies;

// The shared sets (tests/common/parameter_sets.hpp).
inline const Species& METHANE = ::valdrin::testing::pcsaft::METHANE;
inline const Species& ETHANE = ::valdrin::testing::pcsaft::ETHANE;
inline const Species& PROPANE = ::valdrin::testing::pcsaft::PROPANE;
inline const Species& BUTANE = ::valdrin::testing::pcsaft::N_BUTANE;
inline const Species& HEXANE = ::valdrin::testing::pcsaft::N_HEXANE;
inline const Species& WATER = ::valdrin::testing::pcsaft::WATER_2B;
inline const Species& METHANOL = ::valdrin::testing::pcsaft::METHANOL_2B;
// A one-site (1A) self-associating fluid made up for the tests.
inline const Species GLUE{"glue", 1.2, 3.1, 200.0, 100, 1800.0, 0.05};

struct Kij {
  int i, j;
  double a, b = 0, c = 0, d = 0;
};

struct CrossAssoc {
  int i, j, stored_type;
  double beta, eps = 0, eps_b = 0, eps_c = 0;
};

// Chooses the model, fills the store and the tables, and sets the family up.
inline bool setup_package(int model, const std::vector<Species>& species, const std::vector<Kij>& kij = {},
                          const std::vector<CrossAssoc>& cross = {}) {
  frame::select_model(model);
  const int nc = static_cast<int>(species.size());
  frame::resize_components(nc);
  for (int i = 1; i <= nc; ++i) {
    const Species& s = species[static_cast<size_t>(i - 1)];
    frame::component(i) = frame::ComponentRecord{};
    frame::set_component_identity(i, i, s.name, "");
    frame::set_basic_props(i, 50.0, 400.0, 40.0, 0.1);
    frame::set_saft_params(i, s.m, s.sigma_angstrom * 1e-8, s.eps_k);
    frame::set_assoc_params(i, s.scheme, s.eps_ab, s.kappa_ab);
  }
  frame::alloc_kij_entries(static_cast<int>(kij.size()));
  for (size_t k = 0; k < kij.size(); ++k)
    frame::set_kij_entry(static_cast<int>(k + 1), kij[k].i, kij[k].j, 0, kij[k].a, &kij[k].b, &kij[k].c, &kij[k].d);
  frame::alloc_cross_assoc_entries(static_cast<int>(cross.size()));
  for (size_t k = 0; k < cross.size(); ++k)
    frame::set_cross_assoc_entry(static_cast<int>(k + 1), cross[k].i, cross[k].j, cross[k].stored_type,
                                 cross[k].beta, &cross[k].eps, &cross[k].eps_b, &cross[k].eps_c);
  return saft_family_setup();
}

inline void release_package() {
  saft_family_cleanup();
  frame::release_package();
}

// Runs every stage at (T, n, V') with the full orders and a cold site-fraction
// solve, as pcsaft_helmholtz does.
inline void evaluate_state(double T, const std::vector<double>& n, double Vs,
                           DerivativeOrders orders = DerivativeOrders{2, 3}) {
  const int nc = static_cast<int>(n.size());
  saft_temperature_stage(nc, T);
  saft_composition_stage(nc, n.data());
  packing_fraction_terms(orders, nc, Vs);
  saft_solve_site_fractions(orders, nc, Vs, 0, 0.0);
  saft_site_jacobian_refresh(nc);
}

// Scaled volume at which the amounts n reach the packing fraction eta at T.
inline double volume_for_eta(double T, const std::vector<double>& n, double eta) {
  const int nc = static_cast<int>(n.size());
  saft_temperature_stage(nc, T);
  saft_composition_stage(nc, n.data());
  return saft_zeta[3] / eta;
}

inline double sum(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s;
}

struct Fugacity {
  int32_t retroot = 0;
  double Z = 0;
  std::vector<double> lnphi, dlnphidn, dlnphidT, dlnphidP, aux;
};

// A fugacity evaluator of the SAFT family with the argument list of
// pcsaft_fugacity without the ion switch.
using FugacityEvaluator = void (*)(int, int, int, int, double, double, const double*, int32_t&, double&, double*,
                                   double*, double*, double*, double*);

inline void pcsaft_without_ions(int jobtype, int reqph, int mode, int nc, double T, double P, const double* n,
                                int32_t& retroot, double& Z, double* lnphi, double* dlnphidn, double* dlnphidT,
                                double* dlnphidP, double* aux) {
  pcsaft_fugacity(jobtype, reqph, mode, nc, T, P, n, retroot, Z, lnphi, dlnphidn, dlnphidT, dlnphidP, aux);
}

// An evaluator (pcsaft_fugacity by default) on vectors; outputs not written
// by the jobtype hold 7.0.
inline Fugacity fugacity(int jobtype, int reqph, double T, double P, const std::vector<double>& n, int mode = 0,
                         double Z = 0.0, FugacityEvaluator evaluator = pcsaft_without_ions) {
  const size_t nc = n.size();
  Fugacity r;
  r.Z = Z;
  r.lnphi.assign(nc, 7.0);
  r.dlnphidn.assign(nc * nc, 7.0);
  r.dlnphidT.assign(nc, 7.0);
  r.dlnphidP.assign(nc, 7.0);
  r.aux.assign(16, 7.0);
  evaluator(jobtype, reqph, mode, static_cast<int>(nc), T, P, n.data(), r.retroot, r.Z, r.lnphi.data(),
            r.dlnphidn.data(), r.dlnphidT.data(), r.dlnphidP.data(), r.aux.data());
  return r;
}

struct Helmholtz {
  double F = 0, FV = 0, FT = 0, FVV = 0, FVT = 0, FTT = 0;
  std::vector<double> FN, FVN, FTN, FNN;
};

inline Helmholtz helmholtz(int order, double T, double V, const std::vector<double>& n) {
  const size_t nc = n.size();
  Helmholtz h;
  h.FN.assign(nc, 0.0);
  h.FVN.assign(nc, 0.0);
  h.FTN.assign(nc, 0.0);
  h.FNN.assign(nc * nc, 0.0);
  pcsaft_helmholtz(order, static_cast<int>(nc), T, V, n.data(), h.F, h.FV, h.FT, h.FN.data(), h.FVV, h.FVT, h.FTT,
                   h.FVN.data(), h.FTN.data(), h.FNN.data());
  return h;
}

}  // namespace valdrin::saft::test
