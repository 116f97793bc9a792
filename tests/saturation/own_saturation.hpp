// An own solve of a saturation point through FUGACITY alone, independent
// of the library's saturation solvers and envelope tracer: the phase W
// that forms from the feed z at a fixed T (or P) is a stationary point of
// the feed's tangent-plane distance on the plane itself,
//   ln W_i + ln phi_i(W) = ln z_i + ln phi_i(z),  sum W_i = 1,
// solved by Newton's method in ln W and ln P (or ln T), with the feed and
// the phase each on a given root.
#pragma once

#include <vector>

namespace valdrin::testing {

struct OwnSaturation {
  bool converged = false;
  double T = 0.0, P = 0.0;     // the point [K, bar]
  std::vector<double> W;       // the phase that forms (mole fractions)
  double apart = 0.0;          // the largest |W_i - z_i|
  double feed_Z = 0.0, phase_Z = 0.0;
};

// From T and P (one of them held: fixed_t holds T and solves P, else P is
// held and T solved) and the start W (mole fractions) of the phase that
// forms, on the root w_root (1 liquid, -1 vapour, 0 lower Gibbs energy);
// the feed on feed_root likewise. Steps are halved where the residual
// would not fall. Converged when every residual is below 1e-11.
OwnSaturation own_saturation_point(const std::vector<double>& z, bool fixed_t, double T, double P,
                                   const std::vector<double>& W, int w_root, int feed_root);

}  // namespace valdrin::testing
