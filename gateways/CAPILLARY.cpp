// CAPILLARY: the interfacial tension (mN/m) between the two coexisting phases
// of a feed at T by density-gradient theory along one of the path methods,
// optionally with the density profile across the interface.
#include "gateway.hpp"
#include "valdrin.h"

using namespace valdrin::gateways;

namespace {
constexpr const char* kUsage[] = {
    "Calculate surface tension with given T, P, moles\n",
    "Usage: [st]=CAPILLARY(T, P, pMoles[, iopt, npmax]) or \n",
    "       [st,ierr]=CAPILLARY(T, P, pMoles[, iopt, npmax]) or \n",
    "       [st,npcal,denpath]=CAPILLARY(T, P, pMoles[, iopt, npmax])\n",
    "       [st,npcal,denpath,ierr]=CAPILLARY(T, P, pMoles[, iopt, npmax])\n",
    "T: temperature [K]\n",
    "P: pressure [Pa], for saturation point, specified as 0 or negative\n",
    "pMoles: composition [mol]\n",
    "iopt (optional): options for calculation method\n",
    "              0: adaptive tpd DGT (passing the saddle point of tpd)\n",
    "              1: equal-step tpd DGT, by default 200 points are used\n",
    "             10: adaptive GM-DGT, the phase envelope technique\n",
    "             11: (default) equal-step GM-DGT, by default 500 points are used\n",
    "             20: equal-step linear DGT, by default 200 points are used\n",
    "npmax (optional): user has the possibility to use more points for equal-step methods\n",
    "st: surface tension (mN/m)\n",
    "npcal: number of points returned in denpath (density path profile)\n",
    "denpath: density path profile (spatial coordinate z, density of components)\n",
    "ierr: error code\n",
    "   0: successful\n",
    "   1: single phase\n",
    "  -1: not converged\n",
    " -10: unstable\n",
    " -20: exceed the assumed/specified maximum point in the adaptive methods\n",
    "-100: converge to infinity\n",
};
constexpr CountForm kForms[] = {{1, 4, 3, 5}};
constexpr Input kInputs[] = {Input::kScalar, Input::kScalar, Input::kArray, Input::kInteger, Input::kInteger};
constexpr Command kCommand = make_command(kUsage, kForms, kInputs);

// The fewest path points each method can work with (the adaptive tpd path,
// code 0, also serves every code not listed).
int minimum_points(int32_t iopt) {
  switch (iopt) {
    case 1: return 4;
    case 10: return 4;
    case 11: return 3;
    case 20: return 2;
    default: return 8;
  }
}
// The profile is made from npmax before the library is called: far more
// points than any profile needs, and (nc + 1) x npmax doubles stay small.
constexpr int kMaxPathPoints = 100000;
}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Call call{kCommand, nlhs, plhs, nrhs, prhs};
  check_argument_counts(call);
  require_setup(call);
  const double T = read_temperature(call, 0);
  // Zero or below selects the saturation route of the library.
  double P = scalar_input(call, 1) / kPaPerBar;
  const int32_t nc = get_napp();
  check_composition_size(call, 2, nc);
  check_composition_entries(call, 2);
  const int32_t iopt = nrhs >= 4 ? truncate_to_int(scalar_input(call, 3)) : 11;
  int32_t npmax = iopt == 10 || iopt == 11 ? 500 : 200;
  if (nrhs >= 5) npmax = truncate_to_int(scalar_input(call, 4));
  if (npmax < minimum_points(iopt)) fail_with_usage(kCommand, "npmax is too small for the calculation method\n");
  if (npmax > kMaxPathPoints) fail_with_usage(kCommand, "npmax can at most be 100000\n");

  const std::size_t rows = static_cast<std::size_t>(nc) + 1;
  std::vector<double> denpath = allocate_scratch<double>(rows * static_cast<std::size_t>(npmax));
  double st = 0.0;
  int32_t npcal = 0, ierr = 0;
  CAPILLARY(&nc, &T, &P, mxGetPr(prhs[2]), &st, &iopt, &npmax, &npcal, denpath.data(), &ierr);
  // A count outside the profile is read as none, so that nothing beyond it
  // is copied.
  const std::size_t m = npcal >= 0 && npcal <= npmax ? static_cast<std::size_t>(npcal) : 0;

  call.plhs[0] = make_scalar(st);
  if (call.nlhs == 2) call.plhs[1] = make_scalar(ierr);
  if (call.nlhs >= 3) {
    call.plhs[1] = make_scalar(static_cast<double>(m));
    call.plhs[2] = make_matrix(rows, m);
    double* d = mxGetPr(call.plhs[2]);
    for (std::size_t k = 0; k < rows * m; ++k) d[k] = denpath[k];
  }
  if (call.nlhs == 4) call.plhs[3] = make_scalar(ierr);
}
