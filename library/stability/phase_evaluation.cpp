/*
 * Turns feed amounts into the component set of a context and evaluates phases on that set.
 * load_feed comes first: it leaves the normalised feed, the maps between full and reduced
 * positions and the component kinds in the context's work storage. phase_properties relies on them
 * to spread a reduced composition over the full set before the model runs and to gather the
 * results back. A missing root is reported by a status and NaN outputs, and does not stop the
 * remaining work. The table printer only formats arrays it is given.
 */
#include "phase_evaluation.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "evaluation_memo.hpp"
#include "frame/text_channels.hpp"
#include "stability_internal.hpp"

namespace valdrin::stability {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Liquid root for a composition that holds an ion when electrolytes are on.
// kinds: the kind of each position of the composition.
int root_request(const StabilityContext& ctx, int requested, int nc, const double* x, const int32_t* kinds) {
  if (ctx.options.ispecialcomps < 1) return requested;
  // One position above 1e-16 with kind 2 or higher is enough to force root 1; an ion at or below
  // that amount leaves the caller's request in force.
  for (int i = 0; i < nc; ++i)
    if (x[i] > 1e-16 && kinds[i] >= 2) return 1;
  return requested;
}

}  // namespace

// Works in full order up to the feed evaluation, then squeezes feed_z and feed_chem_potential into
// reduced order within the same arrays. After the return an index into these two is a reduced
// position, while full_to_reduced and component_present are still indexed by full position.
int load_feed(StabilityContext& ctx, int nc, const double* z, double& feed_total, double& feed_zfactor,
              double& feed_gibbs, double present_above, bool evaluate) {
  // Checked before the first write, so a refused count leaves the previous component set intact.
  if (nc < 1 || nc > ctx.capacity) return EVAL_CAPACITY;
  StabilityWork& w = ctx.work;
  ctx.nc = nc;
  w.wilson_epoch = 0;  // the component set changes

  double sum = 0.0;
  for (int i = 0; i < nc; ++i) {
    w.feed_z[at(i)] = z[i];
    sum += z[i];
  }
  // The total is handed out before normalisation: amounts {2, 6} give feed_total 8 and feed_z
  // {0.25, 0.75}. A zero or negative total leaves the amounts undivided.
  feed_total = sum;
  // Any positive total is normalised: a feed of a few 1e-17 mol is still a feed.
  if (std::fabs(sum - 1.0) > 1e-16 && sum > 0.0)
    for (int i = 0; i < nc; ++i) w.feed_z[at(i)] /= sum;

  // feed_z is still in full order here, so the context's kinds are the matching ones; the reduced
  // kinds are filled further down.
  const int reqph = root_request(ctx, 0, nc, w.feed_z.data(), ctx.component_kinds);
  int32_t retroot = 0;
  feed_zfactor = 0.0;
  if (evaluate)
    evaluate_fugacity(ctx, 0, reqph, 0, nc, ctx.P, w.feed_z.data(), retroot, feed_zfactor, w.eval_lnphi.data(),
                      w.eval_dlnphidn.data(), KEEP_FEED);
  // retroot is still 0 when the evaluation is skipped, so it counts as a missing root only if
  // evaluate was set.
  const int status = evaluate && retroot == 0 ? EVAL_NO_ROOT : EVAL_OK;
  if (status != EVAL_OK || !evaluate) feed_zfactor = kNaN;

  feed_gibbs = 0.0;
  for (int i = 0; i < nc; ++i) {
    w.feed_chem_potential[at(i)] = 0.0;
    const double zi = w.feed_z[at(i)];
    // Leaves out vanishing fractions, whose potential stays 0: a zero fraction would give 0 times
    // minus infinity, and the NaN would spoil the whole sum.
    if (evaluate && zi >= 1e-30) {
      const double d = std::log(zi) + w.eval_lnphi[at(i)];
      w.feed_chem_potential[at(i)] = d;
      feed_gibbs += zi * d;
    }
  }

  int r = 0;
  for (int i = 0; i < nc; ++i) {
    // Map entries are 1-based so that 0 can mean dropped. With fractions {0.5, 0, 0.5}
    // full_to_reduced becomes {1, 0, 2}, reduced_to_full starts {1, 3} and r ends at 2.
    if (w.feed_z[at(i)] > present_above) {
      w.full_to_reduced[at(i)] = r + 1;
      w.reduced_to_full[at(r)] = i + 1;
      w.component_present[at(i)] = -1;
      ++r;
    } else {
      w.full_to_reduced[at(i)] = 0;
      w.component_present[at(i)] = 0;
    }
  }
  ctx.reduced_nc = r;

  const int32_t* kinds = ctx.component_kinds;
  if (r == nc) {
    for (int i = 0; i < nc; ++i) w.component_kind[at(i)] = kinds[i];
  } else {
    // Compaction in place: the map is increasing, so every entry is read
    // before it is overwritten.
    for (int q = 0; q < r; ++q) {
      const size_t i = at(w.reduced_to_full[at(q)] - 1);
      w.feed_z[at(q)] = w.feed_z[i];
      w.feed_chem_potential[at(q)] = w.feed_chem_potential[i];
      w.component_kind[at(q)] = kinds[i];
    }
    // Clears the tail so that no full-order value survives behind the reduced set; kind 1 is below
    // the ion threshold of root_request.
    for (int q = r; q < nc; ++q) {
      w.feed_z[at(q)] = 0.0;
      w.feed_chem_potential[at(q)] = 0.0;
      w.component_kind[at(q)] = 1;
    }
  }
  // Stops at r because the cleared tail holds zeros.
  for (int q = 0; q < r; ++q) w.feed_reciprocal[at(q)] = 1.0 / w.feed_z[at(q)];
  return status;
}

int phase_properties(StabilityContext& ctx, const int32_t* deriv, const int32_t* option, const int32_t* reqph,
                     int32_t* retroot, double* zfactor, int ncr, int np, const double* x, double* lnphi,
                     double* dlnphidn) {
  StabilityWork& w = ctx.work;
  const int nf = ctx.nc;
  const double P = ctx.P;
  if (ncr < 1 || ncr > ctx.capacity || nf < ncr || nf > ctx.capacity || np < 0 || np > MAX_PHASES) return EVAL_CAPACITY;
  // The count alone decides the order of x: equal to the context's nc means full order, anything
  // smaller is read through the maps.
  const bool full = ncr == nf;
  const int32_t* kinds = full ? ctx.component_kinds : w.component_kind.data();
  const size_t n = at(ncr), n2 = n * n;
  int status = EVAL_OK;
  for (int k = 0; k < np; ++k) {
    const double* xk = x + at(k) * n;
    const int root = root_request(ctx, reqph[k], ncr, xk, kinds);
    double* out_lnphi = lnphi + at(k) * n;
    double* out_d = dlnphidn + at(k) * n2;
    if (full) {
      // The model reads the composition from a copy and writes straight into
      // the outputs (the derivatives into scratch when they are not asked
      // for, so that the caller's array is left as it was).
      for (size_t i = 0; i < n; ++i) w.eval_composition[i] = xk[i];
      evaluate_fugacity(ctx, deriv[k], root, option[k], ncr, P, w.eval_composition.data(), retroot[k], zfactor[k],
                        out_lnphi, deriv[k] != 0 ? out_d : w.eval_dlnphidn.data());
    } else {
      // Dropped components enter the model with amount 0, and the clearing is repeated per phase
      // because full_w is shared by all of them.
      for (int i = 0; i < nf; ++i) w.full_w[at(i)] = 0.0;
      for (size_t r = 0; r < n; ++r) w.full_w[at(w.reduced_to_full[r] - 1)] = xk[r];
      evaluate_fugacity(ctx, deriv[k], root, option[k], nf, P, w.full_w.data(), retroot[k], zfactor[k],
                        w.full_lnphi.data(), w.full_dlnphidn.data());
      for (size_t r = 0; r < n; ++r) out_lnphi[r] = w.full_lnphi[at(w.reduced_to_full[r] - 1)];
      // Source and target have different leading dimensions. With the map {1, 3} and nf = 3, entry
      // (0, 1) goes to out_d[2] and is read from full_dlnphidn[6].
      if (deriv[k] != 0)
        for (size_t c = 0; c < n; ++c)
          for (size_t r = 0; r < n; ++r)
            out_d[r + c * n] = w.full_dlnphidn[at(w.reduced_to_full[r] - 1) + at(w.reduced_to_full[c] - 1) * at(nf)];
    }
    // Overwrites whatever the model left, so a phase without a root cannot pass for a result. The
    // loop goes on, and one such phase is enough to set the status.
    if (retroot[k] == 0) {
      status = EVAL_NO_ROOT;
      zfactor[k] = kNaN;
      for (size_t i = 0; i < n; ++i) out_lnphi[i] = kNaN;
      if (deriv[k] != 0)
        for (size_t e = 0; e < n2; ++e) out_d[e] = kNaN;
    }
  }
  return status;
}

void print_phases(const StabilityContext& ctx, int nc, int np, const double* beta, const double* zfactor,
                  const double* x, const double* lnphi, const double* dlnphidn) {
  using namespace frame;
  const int unit = ctx.print_unit;
  if (unit < 1) return;
  // Values below 0.01, negative ones included, get the exponent form. NaN fails the comparison and
  // gets the fixed form.
  auto value = [](double v) { return v < 0.01 ? format_exp(v, 16, 8) : format_fixed(v, 16, 8); };
  write_line(unit, "");
  write_line(unit, std::string(29, '*'));
  std::string line = fixed_width(" Phase amount ", 16);
  for (int k = 0; k < np; ++k) line += value(beta[k]);
  write_line(unit, line);
  line = fixed_width(" Compres Fact ", 16);
  for (int k = 0; k < np; ++k) line += value(zfactor[k]);
  write_line(unit, line);
  const size_t n = at(nc);
  for (int i = 0; i < nc; ++i) {
    line = fixed_width("Comp ", 13) + format_int(i + 1, 3);
    for (int k = 0; k < np; ++k)
      line += format_exp(x[at(i) + at(k) * n], 16, 8) + format_exp(lnphi[at(i) + at(k) * n], 16, 8);
    write_line(unit, line);
  }
  write_line(unit, "");
  write_line(unit, "derivatives of lnphi wrt. nj");
  for (int k = 0; k < np; ++k) {
    write_line(unit, list_directed("phase: ") + list_directed_int(k + 1));
    for (int j = 0; j < nc; ++j) {
      line = fixed_width("Comp ", 13) + format_int(j + 1, 3);
      // Row j, column m of block k; the blocks are nc x nc and are read for every phase, so
      // dlnphidn must be filled for all np.
      for (int m = 0; m < nc; ++m) line += format_exp(dlnphidn[at(j) + at(m) * n + at(k) * n * n], 16, 8);
      write_line(unit, line);
    }
    write_line(unit, "");
  }
  write_line(unit, "");
}

}  // namespace valdrin::stability
