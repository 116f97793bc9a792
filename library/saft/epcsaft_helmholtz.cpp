// ePC-SAFT residual Helmholtz energy at (T, V, n_user), in total and per term:
// the species-level PC-SAFT evaluation with the ion terms, mapped to the user
// components by the chain rule (d n_s/d n_u = M(u, s)), plus the difference
// between the ideal-gas Helmholtz energies of the species and of the user
// components, so that F is residual with respect to an ideal gas of the user
// components (the pressure unit of that reference is the bar).
#include <algorithm>
#include <cmath>
#include <limits>

#include "epcsaft_amounts.hpp"
#include "pcsaft_family.hpp"
#include "permittivity/permittivity_state.hpp"

namespace valdrin::saft {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

void fill(double* a, std::ptrdiff_t count) {
  if (a) std::fill(a, a + count, NaN);
}

// The state is inside the model: finite results, a converged association
// solve, and a packing fraction below 1.
bool inside(double F, double FV) {
  return std::isfinite(F) && std::isfinite(FV) && saft_assoc_status >= 0 && saft_density_terms.eta < 1.0;
}

bool usable_state(double T, double V) { return positive_finite(T) && positive_finite(V); }

}  // namespace

int epcsaft_helmholtz(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                      double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN,
                      double* aux) {
  frame::UserMapping& m = epcsaft_stoichiometry;
  EpcsaftWork& w = epcsaft_work;
  frame::LevelAmounts a{};
  double sF = NaN, sFV = NaN, sFT = 0, sFVV = 0, sFVT = 0, sFTT = 0;
  bool ok = usable_state(T, V) && epcsaft_amounts(nc, n, a);
  if (ok) {
    const int32_t ions_on = 1;
    pcsaft_helmholtz(order, m.n_species, T, V, a.n_species, sF, sFV, sFT, w.fn.data(), sFVV, sFVT, sFTT,
                     w.fvn.data(), w.ftn.data(), w.fnn.data(), &ions_on);
    ok = inside(sF, sFV);
  }
  if (!ok) {
    const std::ptrdiff_t u = nc > 0 ? nc : 0;
    F = FV = FVV = NaN;
    if (order >= 1) {
      fill(FN, u);
      fill(FVN, u);
    }
    if (order >= 2) fill(FNN, u * u);
    if (order >= 3) {
      FT = FVT = FTT = NaN;
      fill(FTN, u);
    }
    if (aux) aux[14] = aux[15] = NaN;
    return 1;
  }
  const double p1 = R_GAS * T / V;
  const frame::IdealGasDifference d = frame::ideal_gas_difference(a, T, V, p1, m.n_user, m.n_species);
  F = sF + d.F;
  FV = sFV + d.FV;
  FVV = sFVV + d.FVV;
  if (order >= 1) {
    frame::map_species_vector(m, w.fn.data(), FN);
    frame::map_species_vector(m, w.fvn.data(), FVN);
  }
  if (order >= 2) frame::map_species_matrix(m, w.fnn.data(), FNN);
  if (order >= 3) {
    FT = sFT + d.FT;
    FVT = sFVT + d.FVT;
    FTT = sFTT + d.FTT;
    frame::map_species_vector(m, w.ftn.data(), FTN);
  }
  if (order >= 1)
    frame::ideal_gas_difference_vectors(m, a, T, V, p1, FN, FVN, order >= 3 ? FTN : nullptr,
                                        order >= 2 ? FNN : nullptr, true);
  if (aux) {
    aux[14] = permittivity::saft_static_permittivity;
    aux[15] = permittivity::saft_squared_refractive_index;
  }
  return 0;
}

int epcsaft_helmholtz_terms(int nc, double T, double V, const double* n, double* F, double* FV, double* FT,
                            double* FN, double* FVV, double* FVT, double* FTT, double* FVN, double* FTN,
                            double* FNN) {
  frame::UserMapping& m = epcsaft_stoichiometry;
  EpcsaftWork& w = epcsaft_work;
  const int nu = m.n_user, ns = m.n_species;
  frame::LevelAmounts a{};
  bool ok = usable_state(T, V) && epcsaft_amounts(nc, n, a);
  if (ok) {
    const int32_t ions_on = 1;
    pcsaft_helmholtz_terms(ns, T, V, a.n_species, F, FV, FT, w.fn.data(), FVV, FVT, FTT, w.fvn.data(),
                           w.ftn.data(), w.fnn.data(), &ions_on);
    double total = 0, total_v = 0;
    for (int t = 0; t < 4; ++t) {
      total += F[t];
      total_v += FV[t];
    }
    ok = inside(total, total_v);
  }
  if (!ok) {
    const std::ptrdiff_t u = nc > 0 ? nc : 0;
    for (double* s : {F, FV, FT, FVV, FVT, FTT}) fill(s, 5);
    fill(FN, 5 * u);
    fill(FVN, 5 * u);
    fill(FTN, 5 * u);
    fill(FNN, 5 * u * u);
    return 1;
  }
  const std::size_t su = static_cast<std::size_t>(nu), ss = static_cast<std::size_t>(ns);
  for (std::size_t t = 0; t < 4; ++t) {
    frame::map_species_vector(m, w.fn.data() + t * ss, FN + t * su);
    frame::map_species_vector(m, w.fvn.data() + t * ss, FVN + t * su);
    frame::map_species_vector(m, w.ftn.data() + t * ss, FTN + t * su);
    frame::map_species_matrix(m, w.fnn.data() + t * ss * ss, FNN + t * su * su);
  }
  const double p1 = R_GAS * T / V;
  const frame::IdealGasDifference d = frame::ideal_gas_difference(a, T, V, p1, nu, ns);
  frame::put_ideal_gas_difference(d, 4, F, FV, FT, FVV, FVT, FTT);
  frame::ideal_gas_difference_vectors(m, a, T, V, p1, FN + 4 * su, FVN + 4 * su, FTN + 4 * su, FNN + 4 * su * su,
                                      false);
  return 0;
}

}  // namespace valdrin::saft
