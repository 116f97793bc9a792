// The functions of the family's rows in the frame's table of model families:
// the frame speaks K, bar, cm3 and true derivatives; the evaluators of this
// family work in Pa and m3 and return T and P multiples of the temperature
// and pressure derivatives of ln phi. The conversion is made here, for the
// outputs that the job type or order wrote.
#include <algorithm>
#include <cstddef>

#include "cubic_family.hpp"

namespace valdrin::cubic {

namespace {

constexpr double PA_PER_BAR = 1e5;
constexpr double M3_PER_CM3 = 1e-6;

int job_level(int jobtype) { return (jobtype >= 0 && jobtype <= 4) ? jobtype : 5; }

// P dlnphi/dP and T dlnphi/dT of the evaluators to true derivatives.
void true_derivatives(int jobtype, int nc, double T, double P, double* dlnphidT, double* dlnphidP) {
  const int level = job_level(jobtype);
  if (level >= 2)
    for (int i = 0; i < nc; ++i) dlnphidP[i] /= P;
  if (level >= 4)
    for (int i = 0; i < nc; ++i) dlnphidT[i] /= T;
}

// Volume derivatives per m3 to per cm3, for what the order wrote.
void per_cm3(int order, int nc, double& FV, double& FVV, double& FVT, double* FVN) {
  FV *= M3_PER_CM3;
  FVV *= M3_PER_CM3 * M3_PER_CM3;
  if (order >= 2)
    for (int i = 0; i < nc; ++i) FVN[i] *= M3_PER_CM3;
  if (order >= 3) FVT *= M3_PER_CM3;
}

void terms_per_cm3(int nc, double* FV, double* FVV, double* FVT, double* FVN) {
  for (int t = 0; t < 5; ++t) {
    FV[t] *= M3_PER_CM3;
    FVT[t] *= M3_PER_CM3;
    FVV[t] *= M3_PER_CM3 * M3_PER_CM3;
  }
  for (int k = 0; k < 5 * nc; ++k) FVN[k] *= M3_PER_CM3;
}

// The row's orders: 1 and below give F, FV, FVV and FN (the evaluators'
// order 1), 2 adds FVN and FNN, 3 and above everything.
int evaluator_order(int order) { return order <= 1 ? 1 : order == 2 ? 2 : 3; }

// The evaluators' calls in the row's units: P in bar to Pa and the T and P
// multiples back to true derivatives; V in cm3 to m3 and the volume
// derivatives back per cm3.
template <class Evaluate>
void fugacity_in_bar(Evaluate evaluate, int jobtype, int nc, double T, double P, int32_t& retroot, double* dlnphidT,
                     double* dlnphidP) {
  evaluate(PA_PER_BAR * P);
  if (retroot != 0) true_derivatives(jobtype, nc, T, P, dlnphidT, dlnphidP);
}

template <class Evaluate>
int helmholtz_in_cm3(Evaluate evaluate, int order, int nc, double V, double& FV, double& FVV, double& FVT,
                     double* FVN) {
  const int o = evaluator_order(order);
  const int status = evaluate(o, M3_PER_CM3 * V);
  if (status == 0) per_cm3(o, nc, FV, FVV, FVT, FVN);
  return status;
}

}  // namespace

int cubic_family_site_count() { return cpa_site_count; }

void cubic_family_site(int k, int32_t& component, int32_t& sign, double& fraction) {
  const std::size_t u = static_cast<std::size_t>(k);
  component = site_component[u];
  sign = site_sign[u];
  fraction = site_fractions_last[u];
}

void cubic_family_fugacity(int jobtype, int reqph, int /*mode*/, int nc, double T, double P, const double* n,
                           int32_t& retroot, double& Z, double* lnphi, double* dlnphidn, double* dlnphidT,
                           double* dlnphidP, double* aux) {
  fugacity_in_bar(
      [&](double P_Pa) {
        cubic_fugacity(jobtype, reqph, T, P_Pa, n, retroot, Z, lnphi, dlnphidn, dlnphidT, dlnphidP, aux);
      },
      jobtype, nc, T, P, retroot, dlnphidT, dlnphidP);
}

void cubic_family_trial_roots(int nc, double T, double P, const double* n, const bool* want, int32_t* found, double* Z,
                              double* lnphi_liquid, double* lnphi_vapour) {
  (void)nc;
  cubic_trial_roots(T, PA_PER_BAR * P, n, want, found, Z, lnphi_liquid, lnphi_vapour);
}

int cubic_family_helmholtz(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                           double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN,
                           double* /*aux*/) {
  return helmholtz_in_cm3(
      [&](int o, double V_m3) { return cubic_helmholtz(o, T, V_m3, n, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN); },
      order, nc, V, FV, FVV, FVT, FVN);
}

int cubic_family_helmholtz_terms(int nc, double T, double V, const double* n, double* F, double* FV, double* FT,
                                 double* FN, double* FVV, double* FVT, double* FTT, double* FVN, double* FTN,
                                 double* FNN) {
  const int status = cubic_helmholtz_terms(T, M3_PER_CM3 * V, n, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
  if (status == 0) terms_per_cm3(nc, FV, FVV, FVT, FVN);
  return status;
}

double cubic_family_volume_shift(int nc, const double* n) {
  const int count = std::min(nc, static_cast<int>(cubic_peneloux.size()));
  double shift = 0.0;
  for (int i = 0; i < count; ++i) shift += n[i] * cubic_peneloux[static_cast<std::size_t>(i)];
  return shift / M3_PER_CM3;
}

double ecpa_family_volume_shift(int nc, const double* n) {
  const int nu = std::min(nc, ecpa_n_user);
  const int ns = std::min(cpa_n_components, static_cast<int>(cubic_peneloux.size()));
  if (nu < 1 || ecpa_stoichiometry.size() < static_cast<std::size_t>(ecpa_n_user) * static_cast<std::size_t>(ns))
    return 0.0;
  const std::size_t ld = static_cast<std::size_t>(ecpa_n_user);
  double shift = 0.0;
  for (int u = 0; u < nu; ++u) {
    double c = 0.0;
    for (int s = 0; s < ns; ++s)
      c += ecpa_stoichiometry[static_cast<std::size_t>(u) + static_cast<std::size_t>(s) * ld] *
           cubic_peneloux[static_cast<std::size_t>(s)];
    shift += n[u] * c;
  }
  return shift / M3_PER_CM3;
}

void ecpa_family_fugacity(int jobtype, int reqph, int /*mode*/, int nc, double T, double P, const double* n,
                          int32_t& retroot, double& Z, double* lnphi, double* dlnphidn, double* dlnphidT,
                          double* dlnphidP, double* aux) {
  fugacity_in_bar(
      [&](double P_Pa) {
        ecpa_fugacity(jobtype, reqph, retroot, T, P_Pa, n, Z, lnphi, dlnphidT, dlnphidP, dlnphidn, aux);
      },
      jobtype, nc, T, P, retroot, dlnphidT, dlnphidP);
}

int ecpa_family_helmholtz(int order, int nc, double T, double V, const double* n, double& F, double& FV, double& FT,
                          double* FN, double& FVV, double& FVT, double& FTT, double* FVN, double* FTN, double* FNN,
                          double* aux) {
  return helmholtz_in_cm3(
      [&](int o, double V_m3) {
        return ecpa_helmholtz(o, T, V_m3, n, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN, aux);
      },
      order, nc, V, FV, FVV, FVT, FVN);
}

int ecpa_family_helmholtz_terms(int nc, double T, double V, const double* n, double* F, double* FV, double* FT,
                                double* FN, double* FVV, double* FVT, double* FTT, double* FVN, double* FTN,
                                double* FNN) {
  const int status = ecpa_helmholtz_terms(T, M3_PER_CM3 * V, n, F, FV, FT, FN, FVV, FVT, FTT, FVN, FTN, FNN);
  if (status == 0) terms_per_cm3(nc, FV, FVV, FVT, FVN);
  return status;
}

}  // namespace valdrin::cubic
