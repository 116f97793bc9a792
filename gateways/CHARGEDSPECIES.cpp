// CHARGEDSPECIES: set or get the ion properties of a component: charge,
// diameter, Born radius and the co-volume bmix of the mixing rule.
#include "gateway.hpp"

using namespace valdrin::gateways;

namespace {
// "\xC3\x85" is the Angstrom sign (U+00C5) in UTF-8, as every usage text is.
constexpr const char* kUsage[] = {
    "Set or Get ion properties: charge, ion diameter, Born radius, bmix parameter\n",
    "Set: CHARGEDSPECIES(idx, charge, sigma, bornR, bmix)\n",
    "Get: [charge ,sigma, rsolv, bmix]=CHARGEDSPECIES(idx)\n",
    "idx: index in component list\n",
    "charge: elementary charge of ion\n",
    "sigma: ion diameter [\xC3\x85]\n",
    "bornR: Solvation radius (Born radius) [\xC3\x85]\n",
    "bmix:  bmix parameter [cm^3/mol]\n",
};
constexpr CountForm kForms[] = {{0, 0, 4, 5}, {4, 4, 1, 1}};
constexpr Input kInputs[] = {Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs, Input::kScalar);
constexpr int32_t kCodes[] = {80, 81, 83, 82};
// An omitted bmix is sent as 0, which the library stores as "not given", so
// that the model set-up derives it; the number of the marker itself would be
// stored as a (negative) co-volume in cm3/mol.
constexpr double kDefaults[] = {0.0, 0.0, 0.0, 0.0};

// The library reads a bmix that was not given as the marker times its unit
// factor (cm3/mol per m3/mol); the command returns the marker itself.
void bmix_marker(double* values) {
  if (values[3] == kMissingValue * kCm3PerM3) values[3] = kMissingValue;
}

constexpr ComponentCommand kSpec = {{kCodes, nullptr, 4}, kDefaults, bmix_marker};
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  run_component_command(Call{kCommand, nlhs, plhs, nrhs, prhs}, kSpec);
}
