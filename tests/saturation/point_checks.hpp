// Packages read from package-file text as a host reads them, and an
// independent check of a reported saturation point through the exports
// alone (FUGACITY, ISOSPLIT): what a success of a saturation export must be.
#pragma once

#include <string>
#include <vector>

#include "saturation_fixture.hpp"

namespace valdrin::testing {

// Methane / n-butane / n-decane under PR and under PC-SAFT (published
// dispersion constants, simplified hard sphere and RDF; critical data for
// the start estimates), kij 0; water (4C) / methane / n-butane under CPA
// (n-butane's b0, Gamma and c1 derived from Tc, Pc and omega); water (4C) /
// methanol (2B) under CPA with kij -0.09.
enum class Package { PrAlkanes, PcSaftAlkanes, CpaWaterMethaneButane, CpaWaterMethanol };

const char* package_name(Package p);

// The export a kind of point is solved by, for messages.
const char* kind_name(Kind k);

// Writes the package file into a temporary directory of its own, reads it
// with SETUPPPKG_FROMFILE and prepares the package; true when set up.
bool load_package(Package p);

// What the check found at a reported point.
struct PointVerdict {
  // Empty when the point is one; otherwise the first thing that fails: a
  // temperature or pressure that is no state, an incipient phase whose
  // amounts do not sum to the feed's within 1e-8, a phase not on a root of
  // its own kind (or a liquid not the denser, by Z or, where every
  // component present has a molar mass, by mass: a point between two
  // liquids), fugacities of a component
  // present that differ by more than 1e-6 in ln f, two phases that are one
  // (ln K of every component within 1e-6 of zero and the same density), or
  // a feed that ISOSPLIT splits at the point into two or more phases each
  // more than 1e-4 of it (smaller ones left out), into a vapour and liquids
  // each within 0.5 of the point's phase of
  // its kind in every mole fraction, its vapour or a liquid more than 1e-3
  // from it (a split into the point's own two phases is the point: for a
  // feed close to one of them, fugacities equal within their tolerance leave
  // the amounts of a split undetermined), or a feed that TANGENTCHECK finds
  // unstable at the point by more than 1e-6 (a trial phase that far below
  // its tangent plane, a trace that separates included).
  std::string why;
  // The largest |ln f(liquid) - ln f(vapour)| over the components present.
  double worst_lnf = 0;
  // ISOSPLIT splits the feed at the point, into two or more phases each
  // more than 1e-4 of it (smaller ones left out), liquids only, or with a liquid more than 0.5 in a mole fraction
  // from the point's liquid, or into the point's vapour (within 1e-3) and a
  // liquid more than 1e-3 from the point's: the feed is not stable there
  // against a second liquid (a liquid feed that separates, a vapour from
  // which another liquid drops out first): no bubble or dew point of that
  // feed, which the saturation exports report as a failure.
  bool splits_with_another_liquid = false;
};

// The check of a success of the saturation export of that kind for the feed
// z (fixed: T of the pressure kinds, P of the temperature kinds). The
// incipient phase is formed in logarithms from the ln K returned, so that a
// nonvolatile component's trace does not underflow.
PointVerdict check_point(Kind kind, const Point& p, const std::vector<double>& z);

// The outputs of a failure: a status other than 0 and NaN in the quantity
// solved for and in every ln K.
bool is_failure(Kind kind, const Point& p);

}  // namespace valdrin::testing
