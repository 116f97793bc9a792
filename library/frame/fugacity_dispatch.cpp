#include "fugacity_dispatch.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "component_store.hpp"
#include "cubic/cubic_family.hpp"
#include "dispatch_scratch.hpp"
#include "frame_state.hpp"
#include "saft/pcsaft_family.hpp"
#include "test_model_hook.hpp"
#include "text_channels.hpp"

namespace valdrin::frame {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A model whose family is not part of this build: no root, and outputs that
// cannot be taken for results.
void unavailable(int nc, int32_t& retroot, double& Z, double* lnphi, double* dlnphidn, double* dlnphidT,
                 double* dlnphidP) {
  diagnose("No evaluator of the chosen model is available in this build.");
  retroot = 0;
  Z = kNaN;
  for (int i = 0; i < nc; ++i) {
    if (lnphi) lnphi[i] = kNaN;
    if (dlnphidT) dlnphidT[i] = kNaN;
    if (dlnphidP) dlnphidP[i] = kNaN;
  }
  if (dlnphidn)
    for (int k = 0; k < nc * nc; ++k) dlnphidn[k] = kNaN;
}

// Routes one evaluation; the cubic family gets Pa and returns T- and
// P-multiplied derivatives, which are divided here when divide is set.
void route(int jobtype, int reqph, int mode, int nc, double T, double P, const double* n, int32_t& retroot, double& Z,
           double* lnphi, double* dlnphidn, double* dlnphidT, double* dlnphidP, double* aux, bool divide) {
  if (test_fugacity_model) {
    test_fugacity_model(jobtype, reqph, nc, T, P, n, retroot, Z, lnphi, dlnphidn);
    return;
  }
  switch (model_id) {
    case MODEL_PCSAFT:
      saft::pcsaft_fugacity(jobtype, reqph, mode, nc, T, P, n, retroot, Z, lnphi, dlnphidn, dlnphidT, dlnphidP, aux);
      return;
    case MODEL_EPCSAFT:
      unavailable(nc, retroot, Z, lnphi, dlnphidn, dlnphidT, dlnphidP);
      return;
    default:
      if (model_id == MODEL_ECPA)
        cubic::ecpa_fugacity(jobtype, reqph, retroot, T, 1e5 * P, n, Z, lnphi, dlnphidT, dlnphidP, dlnphidn, aux);
      else
        cubic::cubic_fugacity(jobtype, reqph, retroot, T, 1e5 * P, n, Z, lnphi, dlnphidT, dlnphidP, dlnphidn, aux);
      if (divide)
        for (int i = 0; i < nc; ++i) {
          dlnphidP[i] /= P;
          dlnphidT[i] /= T;
        }
      return;
  }
}

void trace_header(int jobtype, int reqph, double T, double P, double Z, int32_t retroot) {
  write_line(UNIT_PROPERTY_TRACE, fixed_width("jobtype", 10) + fixed_width("reqph", 10) + fixed_width("T(K)", 10) +
                                      fixed_width("P(bar)", 16) + fixed_width("ZFact", 16) +
                                      fixed_width("retroot", 10));
  write_line(UNIT_PROPERTY_TRACE, format_int(jobtype, 10) + format_int(reqph, 10) + format_fixed(T, 10, 3) +
                                      format_fixed(P, 16, 8) + format_fixed(Z, 16, 8) + format_int(retroot, 10));
}

void trace_full(int jobtype, int reqph, int nc, double T, double P, const double* n, int32_t retroot, double Z,
                const double* lnphi, const double* dlnphidn, const double* dlnphidT, const double* dlnphidP) {
  if (open_unit(UNIT_PROPERTY_TRACE, "ppkg.dat", "a") != 0) return;
  trace_header(jobtype, reqph, T, P, Z, retroot);
  std::string labels;
  for (const char* l : {"Feed", "lnphi", "dlnphidP", "dlnphidT", "dlnphidn"}) labels += fixed_width(l, 16);
  write_line(UNIT_PROPERTY_TRACE, labels);
  for (int i = 0; i < nc; ++i) {
    std::string line = format_fixed(n[i], 16, 8) + format_fixed(lnphi[i], 16, 8) + format_fixed(dlnphidP[i], 16, 8) +
                       format_fixed(dlnphidT[i], 16, 8);
    for (int j = 0; j < nc; ++j) line += format_fixed(dlnphidn[i + j * nc], 16, 8);
    write_line(UNIT_PROPERTY_TRACE, line);
  }
  close_unit(UNIT_PROPERTY_TRACE);
}

void trace_lite(int jobtype, int reqph, int nc, double T, double P, const double* n, int32_t retroot, double Z,
                const double* lnphi, const double* dlnphidn) {
  if (open_unit(UNIT_PROPERTY_TRACE, "ppkg.dat", "a") != 0) return;
  trace_header(jobtype, reqph, T, P, Z, retroot);
  write_line(UNIT_PROPERTY_TRACE, fixed_width("Feed", 16) + fixed_width("lnphi", 16) + fixed_width("dlnphidn", 16));
  for (int i = 0; i < nc; ++i) {
    std::string line = format_fixed(n[i], 16, 8) + format_fixed(lnphi[i], 16, 8);
    for (int j = 0; j < nc; ++j) line += format_exp(dlnphidn[i + j * nc], 16, 8);
    write_line(UNIT_PROPERTY_TRACE, line);
  }
  close_unit(UNIT_PROPERTY_TRACE);
}

// Molar mass [g/mol] and ideal-gas heat capacity [J/(mol K)] of component i
// of the composition vector: the species record i, or under eCPA the sum over
// the species of user component i with their stoichiometric amounts (a salt
// is not a species record).
void component_mass_and_cp(int i, double T, double& mass, double& cp) {
  if (model_id == MODEL_ECPA && i <= cubic::ecpa_n_user) {
    const int nu = cubic::ecpa_n_user;
    mass = cp = 0.0;
    for (int s = 1; s <= cubic::cpa_n_components; ++s) {
      const double m = cubic::ecpa_stoichiometry[static_cast<size_t>((i - 1) + (s - 1) * nu)];
      if (m == 0.0) continue;
      double c = 0.0;
      ideal_gas_cp(s, T, c);
      mass += m * component(s).molar_mass;
      cp += m * c;
    }
    return;
  }
  mass = component(i).molar_mass;
  ideal_gas_cp(i, T, cp);
}

// Heat capacities, speed of sound and Joule-Thomson coefficient of the
// amounts given, from the residual properties and the ideal-gas Cp.
void derived_properties(int nc, double T, double P, const double* n, double Z, double* aux) {
  const double V = R_CM3_BAR * Z * T / P;  // cm3 per mole of the amounts' total
  double total = 0.0, mass = 0.0, cp_ideal = 0.0;
  for (int i = 1; i <= nc; ++i) {
    double m = 0.0, cp = 0.0;
    component_mass_and_cp(i, T, m, cp);
    total += n[i - 1];
    mass += n[i - 1] * m;
    cp_ideal += n[i - 1] * cp;
  }
  if (cp_ideal < 1e-30) {
    for (int s = AUX_CP; s <= AUX_JT; ++s) aux[s - 1] = 0.0;
    return;
  }
  const double dpdv = aux[AUX_DPDV - 1], dpdt = aux[AUX_DPDT - 1];
  const double cp = cp_ideal + R_SI * aux[AUX_CPR - 1];
  const double cv = cp + 0.1 * T * dpdt * dpdt / dpdv;  // bar cm3 to J
  // The residual properties belong to the amounts given, so dP/dV is that of
  // the total volume; with it the speed of sound and the Joule-Thomson
  // coefficient are the same for any total amount.
  const double v_total = total * V;
  const double w2 = 100.0 * v_total * v_total * (cp / cv) * dpdv / (-mass);  // bar cm3/g to m2/s2
  aux[AUX_CP - 1] = cp;
  aux[AUX_CV - 1] = cv;
  aux[AUX_SOS - 1] = w2 > 0 ? std::sqrt(w2) : 0.0;
  aux[AUX_JT - 1] = -0.1 * (v_total + T * dpdt / dpdv) / cp;
}

}  // namespace

int composition_length() {
  return (model_id == MODEL_ECPA || model_id == MODEL_EPCSAFT) ? n_apparent : n_components;
}

void reserve_dispatch_scratch(int nc) { dispatch_scratch_reserve(nc); }

void eos_fugacity(int jobtype, int reqph, int nc, double T, double P, const double* n, int32_t& retroot, double& Z,
                  double* lnphi, double* dlnphidn, double* dlnphidT, double* dlnphidP, double* aux,
                  const int32_t* mode) {
  ++eos_fugacity_calls;
  const int evaluator_mode = (mode && *mode > 0) ? *mode : 0;
  if (jobtype == 1)
    ++lnphi_eval_count;
  else
    ++deriv_eval_count;
  route(jobtype, reqph, evaluator_mode, nc, T, P, n, retroot, Z, lnphi, dlnphidn, dlnphidT, dlnphidP, aux, true);
  if (property_trace_on == 1)
    trace_full(jobtype, reqph, nc, T, P, n, retroot, Z, lnphi, dlnphidn, dlnphidT, dlnphidP);
  if (jobtype > 5) derived_properties(nc, T, P, n, Z, aux);
}

void eos_fugacity_lite(int deriv_flag, int mode, int reqph, int32_t& retroot, int nc, double T, double P, double& Z,
                       const double* n, double* lnphi, double* dlnphidn) {
  ++eos_fugacity_lite_calls;
  int jobtype = 1;
  if (deriv_flag == 0) {
    ++lnphi_eval_count;
  } else {
    jobtype = 3;
    ++deriv_eval_count;
  }
  DispatchScratch s = dispatch_scratch(nc);
  route(jobtype, reqph, mode, nc, T, P, n, retroot, Z, lnphi, dlnphidn, s.v1, s.v2, s.aux, false);
  if (property_trace_on == 1) trace_lite(jobtype, reqph, nc, T, P, n, retroot, Z, lnphi, dlnphidn);
}

}  // namespace valdrin::frame
