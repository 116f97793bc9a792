#include "own_gradient_solve.hpp"

#include <algorithm>
#include <cmath>

#include "api/valdrin.h"
#include "dense_solve.hpp"

namespace valdrin::testing {

namespace {

constexpr double kR = 8.31446215927544;  // J/(mol K)

// One state in log densities: chemical potentials [J/mol] relative to the
// ideal gas at T and 1e5 Pa, pressure [Pa], and the derivatives dmu_i/du_j
// and dp/du_j (u = ln rho). RESIDFREE at V = 1 m3 with n = rho.
//
// A component at infinite dilution (below 1e-80 of the total: a salt in a
// vapour lies near 1e-120) is evaluated at 1e-80 of the total and its
// residual carried on analytically: there its ions meet no other ion (their
// Debye-Hueckel term is of order sqrt(1e-80)), so dF/dn_i changes with ln n_i
// at the constant slope FNN_ii n_i of that evaluation (a salt's ions, mixed
// within the salt, give it such a term: 2 for CaCl2). The models hold an
// amount below their floor at the floor (eCPA: 1e-100 mol), where that term
// would stop, and which does not scale with the amounts.
constexpr double kDilute = 1e-80;

struct State {
  std::vector<double> mu, dmu, dp;
  double p = 0.0;
};

bool evaluate(double T, const std::vector<double>& u, const std::vector<bool>& on, State& s) {
  const size_t n = on.size();  // u may carry further unknowns after the densities
  const int32_t nc = static_cast<int32_t>(n);
  std::vector<double> rho(n, 0.0), taken(n, 0.0), FN(n), FVN(n), FTN(n), FNN(n * n), aux(16);
  double total = 0.0;
  for (size_t i = 0; i < n; ++i) {
    rho[i] = on[i] ? std::exp(u[i]) : 0.0;
    total += rho[i];
  }
  for (size_t i = 0; i < n; ++i) taken[i] = on[i] ? std::max(rho[i], kDilute * total) : 0.0;
  double F = 0, FV = 0, FT = 0, FVV = 0, FVT = 0, FTT = 0;
  const double V = 1e6;
  RESIDFREE(&nc, &T, &V, taken.data(), &F, &FV, &FT, FN.data(), &FVV, &FVT, &FTT, FVN.data(), FTN.data(),
            FNN.data(), aux.data());
  const double RT = kR * T;
  s.mu.assign(n, 0.0);
  s.dmu.assign(n * n, 0.0);
  s.dp.assign(n, 0.0);
  s.p = RT * (total - 1e6 * FV);
  if (!std::isfinite(s.p)) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!on[i]) continue;
    if (taken[i] > rho[i]) {
      const double slope = FNN[i + i * n] * taken[i];
      FN[i] += slope * (u[i] - std::log(taken[i]));
      FNN[i + i * n] = slope / rho[i];
    }
    s.mu[i] = RT * (u[i] + std::log(RT / 1e5) + FN[i]);
    if (!std::isfinite(s.mu[i])) return false;
    for (size_t j = 0; j < n; ++j) s.dmu[i + j * n] = RT * ((i == j ? 1.0 : 0.0) + FNN[i + j * n] * rho[j]);
    s.dp[i] = rho[i] * RT * (1.0 - 1e6 * FVN[i]);
  }
  return true;
}

// The dense solve of the tests, and a finite result.
bool solve(const std::vector<double>& a, std::vector<double>& b) {
  return dense_solve(a, b) && std::all_of(b.begin(), b.end(), [](double v) { return std::isfinite(v); });
}

// Newton's method on residual(x) with a forward-difference Jacobian; steps
// damped to at most `cap` in every entry. True when the step falls below
// 1e-13 (entries are logarithms or fractions).
template <class Residual>
bool newton(std::vector<double>& x, Residual residual, double cap = 1.0) {
  const size_t n = x.size();
  std::vector<double> r(n), r2(n), J(n * n);
  for (int it = 0; it < 200; ++it) {
    if (!residual(x, r)) return false;
    for (size_t j = 0; j < n; ++j) {
      std::vector<double> xj = x;
      const double h = 1e-7 * std::max(1.0, std::fabs(x[j]));
      xj[j] += h;
      if (!residual(xj, r2)) return false;
      for (size_t i = 0; i < n; ++i) J[i + j * n] = (r2[i] - r[i]) / h;
    }
    std::vector<double> d = r;
    if (!solve(J, d)) return false;
    double big = 0.0;
    for (double v : d) big = std::max(big, std::fabs(v));
    const double f = big > cap ? cap / big : 1.0;
    for (size_t i = 0; i < n; ++i) x[i] -= f * d[i];
    if (big < 1e-13) return true;
  }
  return false;
}

// ln of the total density at which the phase of mole fractions x has the
// pressure P [bar], from FUGACITY's root (the shift taken off by the
// Newton steps on RESIDFREE that follow).
bool phase_density(double T, double P, const std::vector<double>& x, int32_t reqph, const std::vector<bool>& on,
                   double& lnrho_total) {
  const int32_t nc = static_cast<int32_t>(x.size()), job = 1;
  int32_t ret = 0;
  double Z = 0;
  std::vector<double> lnphi(x.size()), dT(x.size()), dP(x.size()), dn(x.size() * x.size()), aux(16);
  FUGACITY(&nc, &job, &reqph, &ret, &T, &P, x.data(), &Z, lnphi.data(), dT.data(), dP.data(), dn.data(), aux.data());
  if (ret == 0 || !(Z > 0.0)) return false;
  std::vector<double> g{std::log(1e5 * P / (Z * kR * T))};
  State s;
  const bool ok = newton(
      g,
      [&](const std::vector<double>& v, std::vector<double>& r) {
        std::vector<double> u(x.size(), 0.0);
        for (size_t i = 0; i < x.size(); ++i) u[i] = on[i] ? std::log(x[i]) + v[0] : 0.0;
        if (!evaluate(T, u, on, s)) return false;
        r[0] = (s.p - 1e5 * P) / (1e5 * P + 1e3);
        return true;
      },
      0.5);
  lnrho_total = g[0];
  return ok;
}

}  // namespace

double component_influence(const std::vector<double>& nu, const std::vector<double>& c_species) {
  double root = 0.0;
  for (size_t s = 0; s < nu.size(); ++s) root += nu[s] * std::sqrt(c_species[s]);
  return root * root;
}

OwnPhases own_phases(double T, double P, const std::vector<double>& z_in, const std::vector<bool>& volatile_) {
  OwnPhases out;
  const size_t n = z_in.size();
  double zt = 0.0;
  for (double v : z_in) zt += v;
  std::vector<double> z(n);
  for (size_t i = 0; i < n; ++i) z[i] = z_in[i] / zt;
  std::vector<bool> on_l(n), on_v(n);
  for (size_t i = 0; i < n; ++i) {
    on_l[i] = z[i] > 0.0;
    on_v[i] = on_l[i] && volatile_[i];
  }
  std::vector<size_t> vol;  // components in both phases
  for (size_t i = 0; i < n; ++i)
    if (on_v[i]) vol.push_back(i);
  const double RT = kR * T;
  State sl, sv;
  std::vector<double> ul(n, 0.0), uv(n, 0.0);
  if (P <= 0.0) {
    // Bubble point: unknowns ln rho_L (the feed's total density), ln rho_v
    // of each volatile component, ln P.
    double Pg = 1.0;
    {
      const int32_t nc = static_cast<int32_t>(n);
      int32_t ierr = 0;
      std::vector<double> lnk(n);
      double Pb = 1.0;
      BUBBLEPOINTPRESSURE(&nc, &T, &Pb, z.data(), &ierr, lnk.data());  // a start only
      if (ierr == 0 && Pb > 0.0) Pg = Pb;
    }
    double lnl = 0.0;
    if (!phase_density(T, Pg, z, 1, on_l, lnl)) return out;
    // Vapour start: ideal gas of the liquid's fugacities.
    for (size_t i = 0; i < n; ++i) ul[i] = on_l[i] ? std::log(z[i]) + lnl : 0.0;
    if (!evaluate(T, ul, on_l, sl)) return out;
    std::vector<double> x(vol.size() + 2);
    x[0] = lnl;
    for (size_t k = 0; k < vol.size(); ++k) x[k + 1] = sl.mu[vol[k]] / RT - std::log(RT / 1e5);
    x.back() = std::log(Pg);
    const bool ok = newton(x, [&](const std::vector<double>& v, std::vector<double>& r) {
      for (size_t i = 0; i < n; ++i) ul[i] = on_l[i] ? std::log(z[i]) + v[0] : 0.0;
      std::fill(uv.begin(), uv.end(), 0.0);
      for (size_t k = 0; k < vol.size(); ++k) uv[vol[k]] = v[k + 1];
      if (!evaluate(T, ul, on_l, sl) || !evaluate(T, uv, on_v, sv)) return false;
      const double Pa = 1e5 * std::exp(v.back());
      r[0] = (sl.p - Pa) / Pa;
      r[1] = (sv.p - Pa) / Pa;
      for (size_t k = 0; k < vol.size(); ++k) r[k + 2] = (sv.mu[vol[k]] - sl.mu[vol[k]]) / RT;
      return true;
    });
    if (!ok) return out;
    out.P = std::exp(x.back());
  } else {
    // Flash: start from ISOSPLIT's two phases; unknowns ln rho of the liquid
    // (every component of the feed), of the vapour (volatile ones) and the
    // vapour fraction.
    const int32_t nc = static_cast<int32_t>(n);
    int32_t nfas = 0, iretc = 0, type[5];
    double beta[5];
    std::vector<double> xm(5 * n);
    ISOSPLIT(&nc, &T, &P, z.data(), &nfas, beta, xm.data(), type, &iretc);
    if (iretc != 0 || nfas != 2) return out;
    int vk = type[0] == -1 ? 0 : 1;
    std::vector<double> xv(xm.begin() + vk * n, xm.begin() + (vk + 1) * n);
    std::vector<double> xl(xm.begin() + (1 - vk) * n, xm.begin() + (2 - vk) * n);
    for (size_t i = 0; i < n; ++i) {
      if (!on_v[i]) xv[i] = 0.0;
      xl[i] = std::max(xl[i], on_l[i] ? 1e-300 : 0.0);
    }
    double lnl = 0.0, lnv = 0.0;
    // Each on the root of its phase type (two liquids on a liquid-liquid
    // split, the first taken for the lighter one).
    if (!phase_density(T, P, xl, type[1 - vk], on_l, lnl) || !phase_density(T, P, xv, type[vk], on_v, lnv)) return out;
    const size_t nl = n;
    std::vector<double> x(nl + vol.size() + 1);
    for (size_t i = 0; i < n; ++i) x[i] = on_l[i] ? std::log(xl[i]) + lnl : 0.0;
    for (size_t k = 0; k < vol.size(); ++k) x[nl + k] = std::log(std::max(xv[vol[k]], 1e-300)) + lnv;
    x.back() = beta[vk];
    const double Pa = 1e5 * P;
    const bool ok = newton(x, [&](const std::vector<double>& v, std::vector<double>& r) {
      std::fill(uv.begin(), uv.end(), 0.0);
      for (size_t i = 0; i < n; ++i) ul[i] = on_l[i] ? v[i] : 0.0;
      for (size_t k = 0; k < vol.size(); ++k) uv[vol[k]] = v[nl + k];
      if (!evaluate(T, ul, on_l, sl) || !evaluate(T, uv, on_v, sv)) return false;
      double tl = 0.0, tv = 0.0;
      for (size_t i = 0; i < n; ++i) {
        if (on_l[i]) tl += std::exp(ul[i]);
        if (on_v[i]) tv += std::exp(uv[i]);
      }
      size_t e = 0;
      r[e++] = (sl.p - Pa) / Pa;
      r[e++] = (sv.p - Pa) / Pa;
      for (size_t k = 0; k < vol.size(); ++k) r[e++] = (sv.mu[vol[k]] - sl.mu[vol[k]]) / RT;
      // Mass balance of every component of the feed but one (a component
      // absent from the feed has no unknown and no row).
      const double b = v.back();
      size_t last = n;
      for (size_t i = 0; i < n; ++i)
        if (on_l[i]) last = i;
      for (size_t i = 0; i < n; ++i) {
        if (!on_l[i] || i == last) continue;
        const double xi = std::exp(ul[i]) / tl, yi = on_v[i] ? std::exp(uv[i]) / tv : 0.0;
        r[e++] = b * yi + (1.0 - b) * xi - z[i];
      }
      for (size_t i = 0; i < n; ++i)
        if (!on_l[i]) r[e++] = v[i];  // a component absent from the feed has no density
      return true;
    });
    if (!ok) return out;
    out.P = P;
  }
  // A component absent from the vapour at its equilibrium log density
  // there: mu equal to the liquid's, by Newton's method in ln rho (its own
  // residual Helmholtz derivative holds ln rho terms: a salt's ions).
  if (!evaluate(T, ul, on_l, sl)) return out;
  for (size_t i = 0; i < n; ++i) {
    if (!on_l[i] || on_v[i]) continue;
    std::vector<bool> with = on_v;
    with[i] = true;
    std::vector<double> x{std::log(1e-40)};
    const bool ok = newton(
        x,
        [&](const std::vector<double>& v, std::vector<double>& r) {
          uv[i] = v[0];
          if (!evaluate(T, uv, with, sv)) return false;
          r[0] = (sv.mu[i] - sl.mu[i]) / RT;
          return true;
        },
        5.0);
    if (!ok) return out;
    uv[i] = x[0];
  }
  out.lnrho_l = ul;
  out.lnrho_v = uv;
  for (size_t i = 0; i < n; ++i)
    if (!on_l[i]) out.lnrho_l[i] = out.lnrho_v[i] = -INFINITY;
  out.ok = true;
  return out;
}

OwnTension own_gradient_tension(double T, const OwnPhases& ph, const std::vector<double>& c, double tol) {
  OwnTension out;
  if (!ph.ok) return out;
  const size_t n = c.size();
  std::vector<bool> on(n);
  for (size_t i = 0; i < n; ++i) on[i] = std::isfinite(ph.lnrho_l[i]);
  std::vector<double> a(n);
  double amax = 0.0;
  for (size_t i = 0; i < n; ++i) {
    a[i] = std::sqrt(c[i]);
    if (on[i]) amax = std::max(amax, a[i]);
  }
  const double RT = kR * T, Pa = 1e5 * ph.P;
  State sb;
  std::vector<double> ul = ph.lnrho_l;
  for (size_t i = 0; i < n; ++i)
    if (!on[i]) ul[i] = 0.0;
  if (!evaluate(T, ul, on, sb)) return out;
  const std::vector<double> mub = sb.mu;
  auto s_of = [&](const std::vector<double>& u) {
    double s = 0.0;
    for (size_t i = 0; i < n; ++i)
      if (on[i]) s += a[i] * std::exp(u[i]);
    return s;
  };
  const double sl = s_of(ph.lnrho_l), sv = s_of(ph.lnrho_v);

  // Gauss-Legendre, 8 nodes on [-1, 1].
  const double gx[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290, -0.1834346424956498,
                        0.1834346424956498,  0.5255324099163290,  0.7966664774136267,  0.9602898564975363};
  const double gw[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873, 0.3626837833783620,
                        0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};

  // Solves the point at s from X (u, lambda) in place; false on failure.
  State st;
  auto point = [&](double s, std::vector<double>& X) {
    const size_t m = n + 1;
    std::vector<double> r(m), J(m * m);
    for (int it = 0; it < 100; ++it) {
      if (!evaluate(T, X, on, st)) return false;
      std::fill(J.begin(), J.end(), 0.0);
      double sc = 0.0;
      for (size_t i = 0; i < n; ++i) {
        if (!on[i]) {
          r[i] = 0.0;
          J[i + i * m] = 1.0;
          continue;
        }
        r[i] = (st.mu[i] - mub[i] - a[i] * X[n]) / RT;
        for (size_t j = 0; j < n; ++j)
          if (on[j]) J[i + j * m] = st.dmu[i + j * n] / RT;
        J[i + n * m] = -a[i] / RT;
        const double rho = std::exp(X[i]);
        sc += a[i] * rho;
        J[n + i * m] = a[i] * rho / s;
      }
      r[n] = (sc - s) / s;
      std::vector<double> d = r;
      if (!solve(J, d)) return false;
      double big = 0.0;
      for (size_t i = 0; i < n; ++i) big = std::max(big, std::fabs(d[i]));
      const double f = big > 2.0 ? 2.0 / big : 1.0;
      for (size_t i = 0; i <= n; ++i) X[i] -= f * d[i];
      // lambda in units of the residuals: a_i lambda / RT.
      if (big < 1e-12 && std::fabs(d[n]) * amax / RT <= 1e-12) return true;
    }
    return false;
  };

  double prev = NAN;
  for (int panels = 8; panels <= 2048; panels *= 2) {
    const double hp = (sl - sv) / panels;
    std::vector<double> X(ph.lnrho_l), Xp, Xpp;
    for (size_t i = 0; i < n; ++i)
      if (!on[i]) X[i] = 0.0;  // a component absent from the feed: no unknown
    X.push_back(0.0);
    Xp = X;
    double sp = sl, spp = sl;
    double sum = 0.0;
    bool ok = true;
    // March from the liquid (s = sl) down to the vapour.
    for (int k = panels - 1; k >= 0 && ok; --k) {
      const double mid = sv + (k + 0.5) * hp;
      for (int g = 7; g >= 0; --g) {
        const double s = mid + 0.5 * hp * gx[g];
        // Linear predictor from the two last points.
        std::vector<double> Y = Xp;
        if (!Xpp.empty() && sp != spp)
          for (size_t i = 0; i <= n; ++i) Y[i] = Xp[i] + (Xp[i] - Xpp[i]) * (s - sp) / (sp - spp);
        if (!point(s, Y)) {
          Y = Xp;
          if (!point(s, Y)) {
            ok = false;
            break;
          }
        }
        double dO = -(st.p - Pa);
        for (size_t i = 0; i < n; ++i)
          if (on[i]) dO += std::exp(Y[i]) * (st.mu[i] - mub[i]);
        sum += 0.5 * hp * gw[g] * std::sqrt(2.0 * std::max(dO, 0.0));
        Xpp = Xp;
        spp = sp;
        Xp = Y;
        sp = s;
      }
    }
    if (!ok) return out;
    const double value = 1000.0 * sum;
    out.nodes = 8 * panels;
    if (std::isfinite(prev) && std::fabs(value - prev) <= tol * value) {
      out.ok = true;
      out.st = value;
      out.change = std::fabs(value - prev) / value;
      return out;
    }
    prev = value;
    out.st = value;
  }
  return out;
}

OwnPath own_gm_path(double T, const OwnPhases& ph, const std::vector<double>& c) {
  OwnPath out;
  if (!ph.ok) return out;
  const size_t n = c.size();
  std::vector<bool> on(n);
  std::vector<size_t> var;  // the components with a density unknown
  for (size_t i = 0; i < n; ++i) {
    on[i] = std::isfinite(ph.lnrho_l[i]);
    if (on[i]) var.push_back(i);
  }
  const size_t m = var.size(), q = m + 1;
  std::vector<double> a(n);
  double amax = 0.0;
  for (size_t i = 0; i < n; ++i) {
    a[i] = std::sqrt(c[i]);
    if (on[i]) amax = std::max(amax, a[i]);
  }
  const double RT = kR * T;
  // The unknowns Z: ln rho_k / scale_k and L = lambda amax / RT. Each ln rho
  // is scaled by its change between the bulk phases (a salt's spans hundreds
  // of units, water's a few), so that the arclength and the turn of the
  // tangent weigh every component alike.
  std::vector<double> scale(q, 1.0);
  for (size_t k = 0; k < m; ++k) scale[k] = std::max(1.0, std::fabs(ph.lnrho_l[var[k]] - ph.lnrho_v[var[k]]));
  std::vector<double> u(n, 0.0);
  auto unpack = [&](const std::vector<double>& Z) {
    for (size_t k = 0; k < m; ++k) u[var[k]] = Z[k] * scale[k];
  };
  auto s_of = [&](const std::vector<double>& Z) {
    double s = 0.0;
    for (size_t k = 0; k < m; ++k) s += a[var[k]] * std::exp(Z[k] * scale[k]);
    return s;
  };
  State st;
  std::vector<double> X(q, 0.0), Xv(q, 0.0);
  for (size_t k = 0; k < m; ++k) {
    X[k] = ph.lnrho_l[var[k]] / scale[k];
    Xv[k] = ph.lnrho_v[var[k]] / scale[k];
  }
  // The reference: the liquid's chemical potentials.
  unpack(X);
  if (!evaluate(T, u, on, st)) return out;
  const std::vector<double> mub = st.mu;
  out.s_liquid = s_of(X);
  out.s_vapour = s_of(Xv);
  // s runs from the liquid's to the vapour's (down, unless the "vapour" is
  // the denser liquid of a liquid-liquid split).
  const double span = out.s_liquid - out.s_vapour, sigma = span > 0.0 ? -1.0 : 1.0;
  // Residuals G_k = (mu - mu_b)/RT - (a_k/amax) L and their Jacobian in Z
  // (rows 0..m-1 of a q x q column-major matrix; row m is left for the
  // condition that closes the system).
  std::vector<double> G(q), J(q * q);
  auto system = [&](const std::vector<double>& Z) {
    unpack(Z);
    if (!evaluate(T, u, on, st)) return false;
    for (size_t k = 0; k < m; ++k) {
      const size_t i = var[k];
      G[k] = (st.mu[i] - mub[i]) / RT - a[i] / amax * Z[m];
      for (size_t l = 0; l < m; ++l) J[k + l * q] = st.dmu[i + var[l] * n] / RT * scale[l];
      J[k + m * q] = -a[i] / amax;
    }
    return true;
  };
  // The unit tangent at Z, oriented along dir.
  auto tangent = [&](const std::vector<double>& Z, const std::vector<double>& dir, std::vector<double>& t) {
    if (!system(Z)) return false;
    for (size_t l = 0; l < q; ++l) J[m + l * q] = dir[l];
    t.assign(q, 0.0);
    t[m] = 1.0;
    if (!solve(J, t)) return false;
    double norm = 0.0, along = 0.0;
    for (size_t l = 0; l < q; ++l) {
      norm += t[l] * t[l];
      along += t[l] * dir[l];
    }
    norm = std::sqrt(norm) * (along < 0.0 ? -1.0 : 1.0);
    for (double& v : t) v /= norm;
    return true;
  };
  // One trace from the liquid, leaving it towards the vapour's s (orient 1)
  // or away from it (-1). At each crossing of the vapour's s the point there
  // is solved: the trace has arrived when it is the vapour.
  const std::vector<double> X0 = X;
  auto trace = [&](double orient) {
    X = X0;
    std::vector<double> t, dir(q, 0.0);
    for (size_t k = 0; k < m; ++k) dir[k] = orient * sigma * a[var[k]] * std::exp(X[k] * scale[k]) * scale[k];
    if (!tangent(X, dir, t)) return false;
    const double kMaxTurn = std::cos(0.05);
    constexpr double kMaxStep = 0.02;
    double h = 1e-4, s_prev = out.s_liquid;
    bool back = false;
    std::vector<double> Y(q), tn;
    for (int step = 0; step < 200000; ++step) {
      // One step: tangent predictor, Newton corrector on the path equations
      // and the arclength condition t.(Y - X) = h.
      bool accepted = false;
      while (!accepted) {
        if (h < 1e-14) return false;
        for (size_t l = 0; l < q; ++l) Y[l] = X[l] + h * t[l];
        bool converged = false;
        int it = 0;
        for (; it < 8 && !converged; ++it) {
          if (!system(Y)) break;
          std::vector<double> d(G.begin(), G.end());
          double arc = -h;
          for (size_t l = 0; l < q; ++l) arc += t[l] * (Y[l] - X[l]);
          d[m] = arc;
          for (size_t l = 0; l < q; ++l) J[m + l * q] = t[l];
          if (!solve(J, d)) break;
          double big = 0.0;
          for (size_t l = 0; l < q; ++l) {
            Y[l] -= d[l];
            big = std::max(big, std::fabs(d[l]));
          }
          converged = big < 1e-12;
        }
        double cosine = -1.0;
        if (converged && it <= 6 && tangent(Y, t, tn)) {
          cosine = 0.0;
          for (size_t l = 0; l < q; ++l) cosine += tn[l] * t[l];
        }
        if (cosine >= kMaxTurn) {
          accepted = true;
          if (it <= 3) h = std::min(1.5 * h, kMaxStep);
        } else {
          h *= 0.5;
        }
      }
      ++out.steps;
      const double s = s_of(Y);
      if (sigma * (s - s_prev) < 0.0) {
        if (!back) {
          back = true;
          if (!out.turns_back) out.s_fold_low = s_prev;
          out.turns_back = true;
        }
        if (out.s_fold_high == 0.0 || sigma * (s - out.s_fold_high) < 0.0) out.s_fold_high = s;
      } else {
        back = false;
      }
      if ((s - out.s_vapour) * (s_prev - out.s_vapour) <= 0.0 && s != s_prev) {
        // Across the vapour's s: the point there, from the chord's.
        std::vector<double> Z = X;
        const double f = (s_prev - out.s_vapour) / (s_prev - s);
        for (size_t l = 0; l < q; ++l) Z[l] = X[l] + f * (Y[l] - X[l]);
        bool found = false;
        for (int it = 0; it < 50 && !found; ++it) {
          if (!system(Z)) break;
          std::vector<double> d(G.begin(), G.end());
          d[m] = (s_of(Z) - out.s_vapour) / std::fabs(span);
          for (size_t l = 0; l < m; ++l)
            J[m + l * q] = a[var[l]] * std::exp(Z[l] * scale[l]) * scale[l] / std::fabs(span);
          J[m + m * q] = 0.0;
          if (!solve(J, d)) break;
          double big = 0.0;
          for (size_t l = 0; l < q; ++l) {
            Z[l] -= d[l];
            big = std::max(big, std::fabs(d[l]));
          }
          found = big < 1e-12;
        }
        double off = 0.0;
        for (size_t k = 0; k < m; ++k) off = std::max(off, std::fabs(Z[k] - Xv[k]) * scale[k]);
        if (found && off < 1e-6) return true;
      }
      s_prev = s;
      X = Y;
      t = tn;
    }
    return false;
  };
  out.ok = trace(1.0);
  if (!out.ok) {
    // The path leaves the liquid away from the vapour's s, if it reaches
    // the vapour at all.
    out = OwnPath{false, true, out.s_liquid, 0.0, out.s_liquid, out.s_vapour, out.steps};
    out.ok = trace(-1.0);
    out.turns_back = true;
  }
  return out;
}

}  // namespace valdrin::testing
