// Slots of the 16-double auxiliary property record that the fugacity
// evaluations fill (slot k is aux[k-1]; write aux[AUX_HR - 1]).
#pragma once

namespace valdrin::frame {

enum AuxSlot : int {
  AUX_UR = 1,  // residual internal energy / RT, mol
  AUX_HR,      // residual enthalpy / RT, mol
  AUX_AR,      // residual Helmholtz energy / RT, mol
  AUX_GR,      // residual Gibbs energy / RT, mol
  AUX_SR,      // residual entropy / R, mol
  AUX_CPR,     // residual isobaric heat capacity / R, mol
  AUX_CVR,     // residual isochoric heat capacity / R, mol
  AUX_DPDV,    // dP/dV at constant T and n, bar/cm3
  AUX_DPDT,    // dP/dT at constant V and n, bar/K
  AUX_CP = 11, // heat capacity at constant pressure, J/K
  AUX_CV,      // heat capacity at constant volume, J/K
  AUX_SOS,     // speed of sound, m/s
  AUX_JT,      // Joule-Thomson coefficient, K/bar
  AUX_STPM,    // static permittivity
  AUX_SRI,     // squared refractive index
};
inline constexpr int AUX_SIZE = 16;

}  // namespace valdrin::frame
