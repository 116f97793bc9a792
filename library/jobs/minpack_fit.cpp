/*
 * Runs lmdif on a residual routine that may throw: the callback keeps the exception in a Call on
 * the wrapper's stack and stops the solver, and the wrapper rethrows it once lmdif has returned.
 */
#include "minpack_fit.hpp"

#include <cminpack.h>

#include <exception>
#include <vector>

namespace valdrin::jobs {

namespace {

struct Call {
  LmdifResiduals fcn;
  void* ctx;
  std::exception_ptr error;
};

// lmdif's callback: a C routine, so no exception may pass through it.
int callback(void* p, int m, int n, const double* x, double* fvec, int /*iflag*/) {
  Call& call = *static_cast<Call*>(p);
  try {
    const int status = call.fcn(call.ctx, m, n, x, fvec);
    // A positive status counts as success, since only a negative one may stop the solver.
    return status < 0 ? -1 : 0;
  } catch (...) {
    call.error = std::current_exception();
    return -1;
  }
}

}  // namespace

int paramest_lmdif(LmdifResiduals fcn, void* ctx, int m, int n, double* x, double* fvec, int maxfev, double ftol,
                   double gtol, double xtol, int& nfev) {
  nfev = 0;
  // m equal to n is refused as well, although lmdif itself accepts it.
  if (!(n > 0 && n < m)) return 0;
  const size_t nn = static_cast<size_t>(n), mm = static_cast<size_t>(m);
  std::vector<double> fjac(mm * nn), diag(nn), qtf(nn), wa1(nn), wa2(nn), wa3(nn), wa4(mm);
  std::vector<int> ipvt(nn);
  Call call{fcn, ctx, nullptr};
  int info = lmdif(callback, &call, m, n, x, fvec, ftol, xtol, gtol, maxfev, 0.0, diag.data(), 1, 100.0, 0, &nfev,
                   fjac.data(), m, ipvt.data(), qtf.data(), wa1.data(), wa2.data(), wa3.data(), wa4.data());
  if (call.error) std::rethrow_exception(call.error);
  // Info 8 is the orthogonality test of info 4 met at machine precision, so callers need to know
  // only one code.
  return info == 8 ? 4 : info;
}

}  // namespace valdrin::jobs
