#include "site_fraction_derivatives.hpp"

#include <algorithm>

#include "numerics/dense_factor.hpp"
#include "saft_state.hpp"

namespace valdrin::saft {

namespace {

constexpr double TINY_AMOUNT = 1e-30;

void solve(double* b) {
  numerics::symmetric_factor_solve(saft_site_count, site_matrix(saft_site_jacobian), numerics::Vec(b), 2);
}

// Right-hand sides gathered and solved together with the factor of the site
// matrix: the derivatives of one order do not depend on each other, so their
// solves can run interleaved (same operations per column as solve()).
class SolveBatch {
 public:
  SolveBatch() = default;
  SolveBatch(const SolveBatch&) = delete;
  SolveBatch& operator=(const SolveBatch&) = delete;
  ~SolveBatch() { flush(); }
  void add(double* b) {
    columns_[count_++] = b;
    if (count_ == CAPACITY) flush();
  }
  void flush() {
    if (count_ > 0)
      numerics::symmetric_factored_solve_columns(saft_site_count, site_matrix(saft_site_jacobian), columns_, count_);
    count_ = 0;
  }

 private:
  static constexpr int CAPACITY = 16;
  // Only the first count_ entries are ever read: left uninitialised, as
  // clearing the array costs more than a small solve.
  double* columns_[CAPACITY];
  int count_ = 0;
};

inline const double* column(const std::vector<double>& table, int b) {
  return table.data() + site_pair_index(1, b);
}

// sum over B of table(A, B) x(B).
double pair_sum(const std::vector<double>& table, int a, const double* x) {
  const double* w = column(table, a);
  double s = 0;
  for (int b = 0; b < saft_site_count; ++b) s += w[b] * x[b];
  return s;
}

// sum over the groups B of species i of m_B table(A, B) x(B).
double species_sum(const std::vector<double>& table, int a, int i, const double* x) {
  const double* w = column(table, a);
  double s = 0;
  for (int b = saft_component_first_site[i - 1]; b < saft_component_first_site[i]; ++b)
    s += saft_site_multiplicity[b] * w[b] * x[b];
  return s;
}

// sum over B of n_B table(A, B) x(B).
double amount_sum(const std::vector<double>& table, int a, const double* x) {
  const double* w = column(table, a);
  double s = 0;
  for (int b = 0; b < saft_site_count; ++b) s += saft_site_amounts[b] * w[b] * x[b];
  return s;
}

bool has_zero_amount_group() {
  for (int a = 0; a < saft_site_count; ++a)
    if (saft_site_amounts[a] < TINY_AMOUNT) return true;
  return false;
}

inline double* dn_col(std::vector<double>& t, int i) { return t.data() + site_species_index(1, i); }
inline double* dndn_col(int j, int i) { return saft_site_fractions_dndn.data() + site_species_species_index(1, j, i); }

bool has_groups(int i) { return saft_component_first_site[i] > saft_component_first_site[i - 1]; }

// A species without site groups acts on the fractions through the contact
// value alone, h_i = eta_i g'/V' with eta_i = d eta/d n_i, so its dX/dn_i is
// eta_i times one vector, and so are its d2X/dn_i dV' and its d2X/dn_i dn_j
// with a species j that has groups (eta_i eta_j for two species without
// groups). Such species are scaled from the first of them, the reference,
// when there are two or more; 0 when there is none to scale.
int scaling_reference(int nc) {
  int reference = 0, count = 0;
  for (int i = 1; i <= nc; ++i) {
    if (has_groups(i)) continue;
    if (!(saft_eta_dn[i - 1] > 0)) return 0;
    if (reference == 0) reference = i;
    ++count;
  }
  return count >= 2 ? reference : 0;
}

// The column of d2X/dn_i dn_j (stored for i <= j).
double* pair_col(int i, int j) { return i <= j ? dndn_col(j, i) : dndn_col(i, j); }

// For a group A of zero amount, X_A = 1/(1 + h T_A) with T_A = sum_B n_B K_AB X_B.
// These give T_A and its first derivatives from those of the other groups.
struct ZeroGroupSums {
  double T, T_v, T_b;
};

ZeroGroupSums zero_group_sums(int a, bool with_b) {
  ZeroGroupSums s{};
  const double* X = saft_site_fractions.data();
  s.T = amount_sum(saft_site_pair_strength, a, X);
  s.T_v = amount_sum(saft_site_pair_strength, a, saft_site_fractions_dv.data());
  if (with_b)
    s.T_b = amount_sum(saft_site_pair_strength_db, a, X) +
            amount_sum(saft_site_pair_strength, a, saft_site_fractions_db.data());
  return s;
}

double zero_group_T_n(int a, int i) {
  return species_sum(saft_site_pair_strength, a, i, saft_site_fractions.data()) +
         amount_sum(saft_site_pair_strength, a, dn_col(saft_site_fractions_dn, i));
}

void zero_all(int nc) {
  const int G = saft_site_count;
  if (G < 1) return;
  for (auto* v : {&saft_site_fractions_dv, &saft_site_fractions_db, &saft_site_fractions_dvdv,
                  &saft_site_fractions_dvdb, &saft_site_fractions_dbdb})
    std::fill_n(v->begin(), G, 0.0);
  for (int i = 1; i <= nc; ++i) {
    std::fill_n(dn_col(saft_site_fractions_dn, i), G, 0.0);
    std::fill_n(dn_col(saft_site_fractions_dndv, i), G, 0.0);
    std::fill_n(dn_col(saft_site_fractions_dndb, i), G, 0.0);
    for (int j = 1; j <= nc; ++j) std::fill_n(dndn_col(j, i), G, 0.0);
  }
}

// Groups of zero amount: X = 1/(1 + Z), Z = h T, and a second derivative of
// X is 2 X^3 Z_a Z_b - X^2 Z_ab.
double zero_second(double x, double Za, double Zb, double Zab) { return 2.0 * x * x * x * Za * Zb - x * x * Zab; }

// The right-hand side of d2X/dV'2 (which needs dX/dV' alone), into its array.
double* volume_second_rhs() {
  const int G = saft_site_count;
  const AssocRdf& r = saft_assoc_rdf;
  const double q = r.q, q2 = r.q2, q3 = r.q3;
  const double* n = saft_site_amounts.data();
  const double* y = saft_site_fraction_reciprocals.data();
  const double* v = saft_site_fractions_dv.data();
  double* vv = saft_site_fractions_dvdv.data();
  for (int a = 0; a < G; ++a) {
    const double ya = y[a], y2 = ya * ya;
    vv[a] = n[a] * (2.0 * q * y2 * ya * v[a] * v[a] + 2.0 * q2 * r.h_v * y2 * v[a] +
                    (ya - 1.0) * (2.0 * q3 * r.h_v * r.h_v - q2 * r.h_vv));
  }
  return vv;
}

// d2X/dV'2 of the groups of zero amount, from the solved values of the others.
void zero_group_volume_second() {
  const AssocRdf& r = saft_assoc_rdf;
  const double* X = saft_site_fractions.data();
  const double* n = saft_site_amounts.data();
  double* vv = saft_site_fractions_dvdv.data();
  for (int a = 1; a <= saft_site_count; ++a) {
    if (n[a - 1] >= TINY_AMOUNT) continue;
    const ZeroGroupSums s = zero_group_sums(a, false);
    const double T_vv = amount_sum(saft_site_pair_strength, a, vv);
    const double Zv = r.h_v * s.T + r.h * s.T_v;
    const double Zvv = r.h_vv * s.T + 2.0 * r.h_v * s.T_v + r.h * T_vv;
    vv[a - 1] = zero_second(X[a - 1], Zv, Zv, Zvv);
  }
}

}  // namespace

void saft_site_fraction_derivatives(int mode, int nc) {
  saft_site_seconds_reduced = false;
  if (saft_assoc_status < 0) {
    zero_all(nc);
    return;
  }
  const int G = saft_site_count;
  if (G < 1) return;
  const AssocRdf& r = saft_assoc_rdf;
  const double* n = saft_site_amounts.data();
  const double* y = saft_site_fraction_reciprocals.data();
  const double* X = saft_site_fractions.data();
  const bool zero_groups = has_zero_amount_group();

  if (mode == 0) {
    double* v = saft_site_fractions_dv.data();
    for (int a = 0; a < G; ++a) v[a] = -n[a] * r.q2 * r.h_v * (y[a] - 1.0);
    solve(v);
    if (zero_groups) {
      for (int a = 1; a <= G; ++a) {
        if (n[a - 1] >= TINY_AMOUNT) continue;
        const ZeroGroupSums s = zero_group_sums(a, false);
        const double x = X[a - 1];
        v[a - 1] = -x * x * (r.h_v * s.T + r.h * s.T_v);
      }
    }
    return;
  }

  // The right-hand side of species i is h_i c + s_i with c_A = -n_A q^2 (y_A - 1)
  // common to all species and s_i nonzero only for a species with groups, so
  // one solve for c serves every species and only those with groups add one.
  // Every right-hand side of this order is formed first, then all are solved.
  SolveBatch batch;
  double* common = saft_site_step.data();
  for (int a = 0; a < G; ++a) common[a] = -n[a] * r.q2 * (y[a] - 1.0);
  batch.add(common);
  for (int i = 1; i <= nc; ++i) {
    if (saft_component_first_site[i] == saft_component_first_site[i - 1]) continue;
    double* u = dn_col(saft_site_fractions_dn, i);
    for (int a = 1; a <= G; ++a) u[a - 1] = -n[a - 1] * species_sum(saft_site_pair_strength, a, i, X);
    batch.add(u);
  }
  double* t = saft_site_fractions_db.data();
  if (mode != 1) {
    for (int a = 1; a <= G; ++a)
      t[a - 1] = -(n[a - 1] * r.q2 * r.h_b * (y[a - 1] - 1.0) + pair_sum(saft_site_pair_coupling_db, a, X));
    batch.add(t);
  }
  batch.flush();
  for (int i = 1; i <= nc; ++i) {
    double* u = dn_col(saft_site_fractions_dn, i);
    const double hi = saft_assoc_rdf_dn[i - 1];
    if (saft_component_first_site[i] > saft_component_first_site[i - 1]) {
      for (int a = 0; a < G; ++a) u[a] += hi * common[a];
    } else {
      for (int a = 0; a < G; ++a) u[a] = hi * common[a];
    }
  }
  if (zero_groups) {
    for (int a = 1; a <= G; ++a) {
      if (n[a - 1] >= TINY_AMOUNT) continue;
      const double T = amount_sum(saft_site_pair_strength, a, X);
      const double x2 = X[a - 1] * X[a - 1];
      for (int i = 1; i <= nc; ++i)
        dn_col(saft_site_fractions_dn, i)[a - 1] = -x2 * (saft_assoc_rdf_dn[i - 1] * T + r.h * zero_group_T_n(a, i));
    }
  }
  if (mode == 1) return;

  if (zero_groups) {
    for (int a = 1; a <= G; ++a) {
      if (n[a - 1] >= TINY_AMOUNT) continue;
      const ZeroGroupSums s = zero_group_sums(a, true);
      const double x = X[a - 1];
      t[a - 1] = -x * x * (r.h_b * s.T + r.h * s.T_b);
    }
  }
}

void saft_site_fraction_extra_derivatives(int mode, int nc, const int32_t* wanted) {
  saft_site_seconds_reduced = false;
  const int G = saft_site_count;
  if (saft_assoc_status < 0 || G < 1) return;
  if (mode == 0) {
    // d2X/dV'2 alone (every step of the density search): one solve.
    solve(volume_second_rhs());
    if (has_zero_amount_group()) zero_group_volume_second();
    return;
  }
  const AssocRdf& r = saft_assoc_rdf;
  const double q = r.q, q2 = r.q2, q3 = r.q3;
  const double* n = saft_site_amounts.data();
  const double* y = saft_site_fraction_reciprocals.data();
  const double* X = saft_site_fractions.data();
  const double* v = saft_site_fractions_dv.data();
  const double* t = saft_site_fractions_db.data();
  const bool zero_groups = has_zero_amount_group();

  // The right-hand sides of every second derivative need only the first
  // derivatives: all are formed, then solved together, and the groups of zero
  // amount are set from the solved values of the others last.
  SolveBatch batch;
  double* vv = volume_second_rhs();
  batch.add(vv);
  const bool temp = mode != 1 && mode != 2;
  const bool beta_second = temp && mode != 4;  // d2X/dbeta2 as well
  const bool second = mode != 1;

  double* bb = saft_site_fractions_dbdb.data();
  double* vb = saft_site_fractions_dvdb.data();
  for (int a = 1; a <= G && temp; ++a) {
    const double ya = y[a - 1], y2 = ya * ya, ta = t[a - 1], va = v[a - 1], na = n[a - 1];
    if (beta_second)
      bb[a - 1] = na * (2.0 * q * y2 * ya * ta * ta + 2.0 * q2 * r.h_b * y2 * ta +
                        (ya - 1.0) * (2.0 * q3 * r.h_b * r.h_b - q2 * r.h_bb)) -
                  pair_sum(saft_site_pair_coupling_dbb, a, X) - 2.0 * pair_sum(saft_site_pair_coupling_db, a, t);
    vb[a - 1] = na * (2.0 * q * y2 * ya * ta * va + q2 * r.h_b * y2 * va + q2 * r.h_v * y2 * ta +
                      (ya - 1.0) * (2.0 * q3 * r.h_v * r.h_b - q2 * r.h_bv)) -
                pair_sum(saft_site_pair_coupling_db, a, v);
  }
  if (beta_second) batch.add(bb);
  if (temp) batch.add(vb);

  // With a subset of species every species of it is formed directly.
  const int ref = wanted == nullptr ? scaling_reference(nc) : 0;
  auto scaled = [ref](int i) { return ref != 0 && i != ref && !has_groups(i); };
  auto want = [wanted](int i) { return wanted == nullptr || wanted[i - 1] != 0; };
  for (int i = 1; i <= nc; ++i) {
    if (!want(i)) continue;
    const double* u = dn_col(saft_site_fractions_dn, i);
    const double hi = saft_assoc_rdf_dn[i - 1], hib = saft_assoc_rdf_dndb[i - 1], hiv = saft_assoc_rdf_dndv[i - 1];
    double* ub = dn_col(saft_site_fractions_dndb, i);
    double* uv = dn_col(saft_site_fractions_dndv, i);
    for (int a = 1; a <= G; ++a) {
      const double ya = y[a - 1], y2 = ya * ya, na = n[a - 1];
      const double ua = u[a - 1], va = v[a - 1];
      if (temp) {
        const double ta = t[a - 1];
        ub[a - 1] = na * (2.0 * q * y2 * ya * ua * ta + q2 * hi * y2 * ta + q2 * r.h_b * y2 * ua +
                          (ya - 1.0) * (2.0 * q3 * r.h_b * hi - q2 * hib) -
                          species_sum(saft_site_pair_strength_db, a, i, X) -
                          species_sum(saft_site_pair_strength, a, i, t)) -
                    pair_sum(saft_site_pair_coupling_db, a, u);
      }
      if (!scaled(i))
        uv[a - 1] = na * (2.0 * q * y2 * ya * ua * va + q2 * r.h_v * y2 * ua + q2 * hi * y2 * va +
                          (ya - 1.0) * (2.0 * q3 * r.h_v * hi - q2 * hiv) -
                          species_sum(saft_site_pair_strength, a, i, v));
    }
    if (temp) batch.add(ub);
    if (!scaled(i)) batch.add(uv);
  }

  // d2X/dn_i dn_j is symmetric in i and j: solved for j >= i and copied.
  const int ld = saft_assoc_species_capacity;
  for (int i = 1; i <= nc && second; ++i) {
    const double* ui = dn_col(saft_site_fractions_dn, i);
    const double hi = saft_assoc_rdf_dn[i - 1];
    for (int j = i; j <= nc; ++j) {
      if (scaled(i) || scaled(j) || !want(i) || !want(j)) continue;
      const double* uj = dn_col(saft_site_fractions_dn, j);
      const double hj = saft_assoc_rdf_dn[j - 1];
      const double hij = saft_assoc_rdf_dndn[species_pair_index(i, j, ld)];
      double* uu = dndn_col(j, i);
      for (int a = 1; a <= G; ++a) {
        const double ya = y[a - 1], y2 = ya * ya;
        uu[a - 1] = n[a - 1] * (2.0 * q * y2 * ya * ui[a - 1] * uj[a - 1] +
                                q2 * y2 * (hi * uj[a - 1] + hj * ui[a - 1]) +
                                (ya - 1.0) * (2.0 * q3 * hi * hj - q2 * hij) -
                                species_sum(saft_site_pair_strength, a, i, uj) -
                                species_sum(saft_site_pair_strength, a, j, ui));
      }
      batch.add(uu);
    }
  }
  batch.flush();
  if (ref != 0) {
    const double er = saft_eta_dn[ref - 1];
    const double* uv_ref = dn_col(saft_site_fractions_dndv, ref);
    for (int i = 1; i <= nc; ++i) {
      if (!scaled(i)) continue;
      const double f = saft_eta_dn[i - 1] / er;
      double* uv = dn_col(saft_site_fractions_dndv, i);
      for (int a = 0; a < G; ++a) uv[a] = f * uv_ref[a];
    }
    for (int i = 1; i <= nc && second; ++i)
      for (int j = i; j <= nc; ++j) {
        if (!scaled(i) && !scaled(j)) continue;
        // Replace each scaled species by the reference, with its factor.
        const int ii = scaled(i) ? ref : i, jj = scaled(j) ? ref : j;
        const double f = (scaled(i) ? saft_eta_dn[i - 1] / er : 1.0) * (scaled(j) ? saft_eta_dn[j - 1] / er : 1.0);
        const double* from = pair_col(ii, jj);
        double* uu = dndn_col(j, i);
        for (int a = 0; a < G; ++a) uu[a] = f * from[a];
      }
  }

  if (zero_groups) {
    zero_group_volume_second();
    for (int a = 1; a <= G; ++a) {
      if (n[a - 1] >= TINY_AMOUNT) continue;
      const double x = X[a - 1];
      const ZeroGroupSums s = zero_group_sums(a, temp);
      const double T = s.T;
      const double Zv = r.h_v * T + r.h * s.T_v;
      const double Zb = temp ? r.h_b * T + r.h * s.T_b : 0.0;
      if (temp) {
        if (beta_second) {
          const double T_bb = amount_sum(saft_site_pair_strength_dbb, a, X) +
                              2.0 * amount_sum(saft_site_pair_strength_db, a, t) +
                              amount_sum(saft_site_pair_strength, a, bb);
          bb[a - 1] = zero_second(x, Zb, Zb, r.h_bb * T + 2.0 * r.h_b * s.T_b + r.h * T_bb);
        }
        const double T_bv = amount_sum(saft_site_pair_strength_db, a, v) + amount_sum(saft_site_pair_strength, a, vb);
        vb[a - 1] = zero_second(x, Zb, Zv, r.h_bv * T + r.h_b * s.T_v + r.h_v * s.T_b + r.h * T_bv);
      }
      for (int i = 1; i <= nc; ++i) {
        if (!want(i)) continue;
        const double hi = saft_assoc_rdf_dn[i - 1];
        const double Ti = zero_group_T_n(a, i);
        const double Zi = hi * T + r.h * Ti;
        const double* ui = dn_col(saft_site_fractions_dn, i);
        if (temp) {
          const double T_ib = species_sum(saft_site_pair_strength_db, a, i, X) +
                              species_sum(saft_site_pair_strength, a, i, t) +
                              amount_sum(saft_site_pair_strength_db, a, ui) +
                              amount_sum(saft_site_pair_strength, a, dn_col(saft_site_fractions_dndb, i));
          dn_col(saft_site_fractions_dndb, i)[a - 1] =
              zero_second(x, Zi, Zb, saft_assoc_rdf_dndb[i - 1] * T + hi * s.T_b + r.h_b * Ti + r.h * T_ib);
        }
        const double T_iv = species_sum(saft_site_pair_strength, a, i, v) +
                            amount_sum(saft_site_pair_strength, a, dn_col(saft_site_fractions_dndv, i));
        dn_col(saft_site_fractions_dndv, i)[a - 1] =
            zero_second(x, Zi, Zv, saft_assoc_rdf_dndv[i - 1] * T + hi * s.T_v + r.h_v * Ti + r.h * T_iv);
        for (int j = i; j <= nc && second; ++j) {
          if (!want(j)) continue;
          const double hj = saft_assoc_rdf_dn[j - 1];
          const double Tj = zero_group_T_n(a, j);
          const double Zj = hj * T + r.h * Tj;
          const double* uj = dn_col(saft_site_fractions_dn, j);
          const double T_ij = species_sum(saft_site_pair_strength, a, i, uj) +
                              species_sum(saft_site_pair_strength, a, j, ui) +
                              amount_sum(saft_site_pair_strength, a, dndn_col(j, i));
          const double hij = saft_assoc_rdf_dndn[species_pair_index(i, j, ld)];
          dndn_col(j, i)[a - 1] = zero_second(x, Zi, Zj, hij * T + hi * Tj + hj * Ti + r.h * T_ij);
        }
      }
    }
  }
  if (!second) return;
  for (int i = 1; i <= nc; ++i)
    for (int j = i + 1; j <= nc; ++j)
      if (want(i) && want(j)) std::copy_n(dndn_col(j, i), G, dndn_col(i, j));
}

bool saft_site_fraction_reduced_derivatives(int mode, int nc, const int32_t* wanted) {
  saft_site_seconds_reduced = false;
  const int G = saft_site_count;
  const AssocRdf& r = saft_assoc_rdf;
  if (saft_assoc_status < 0 || G < 1 || mode < 1 || !(r.h_v < 0) || has_zero_amount_group()) return false;
  const double q = r.q, q2 = r.q2, q3 = r.q3;
  const double* n = saft_site_amounts.data();
  const double* y = saft_site_fraction_reciprocals.data();
  const double* X = saft_site_fractions.data();
  const bool temp = mode != 1 && mode != 2;
  const bool beta_second = temp && mode != 4;  // d2X/dbeta2 as well
  const bool second = mode != 1;
  auto want = [wanted](int i) { return wanted[i - 1] != 0; };

  // The first derivatives in the reduced variables, from those in tau, V'
  // and n: X_h = X_V'/h_V', X~_tau = X_tau - X_h h_tau, X~_n = X_n - X_h h_n.
  double* Xh = saft_site_reduced_first.data();
  double* Xt = Xh + G;
  auto Xn = [G](int i) { return saft_site_reduced_first.data() + static_cast<std::ptrdiff_t>(G) * (i + 1); };
  const double iv = 1.0 / r.h_v;
  for (int a = 0; a < G; ++a) Xh[a] = saft_site_fractions_dv[a] * iv;
  if (temp)
    for (int a = 0; a < G; ++a) Xt[a] = saft_site_fractions_db[a] - Xh[a] * r.h_b;
  for (int i = 1; i <= nc; ++i) {
    if (!want(i)) continue;
    const double* u = dn_col(saft_site_fractions_dn, i);
    const double hi = saft_assoc_rdf_dn[i - 1];
    double* x = Xn(i);
    for (int a = 0; a < G; ++a) x[a] = u[a] - Xh[a] * hi;
  }

  // The right-hand sides of the second derivatives are those of
  // saft_site_fraction_extra_derivatives with h as the volume variable
  // (h_V' = 1, every other derivative of h 0) and the reduced first
  // derivatives in place of the full ones. They go to the same arrays.
  SolveBatch batch;
  double* hh = saft_site_fractions_dvdv.data();
  for (int a = 0; a < G; ++a) {
    const double ya = y[a], y2 = ya * ya;
    hh[a] = n[a] * (2.0 * q * y2 * ya * Xh[a] * Xh[a] + 2.0 * q2 * y2 * Xh[a] + 2.0 * q3 * (ya - 1.0));
  }
  batch.add(hh);
  double* tt = saft_site_fractions_dbdb.data();
  double* th = saft_site_fractions_dvdb.data();
  for (int a = 1; a <= G && temp; ++a) {
    const double ya = y[a - 1], y2 = ya * ya, ta = Xt[a - 1], na = n[a - 1];
    if (beta_second)
      tt[a - 1] = na * 2.0 * q * y2 * ya * ta * ta - pair_sum(saft_site_pair_coupling_dbb, a, X) -
                  2.0 * pair_sum(saft_site_pair_coupling_db, a, Xt);
    th[a - 1] = na * (2.0 * q * y2 * ya * ta * Xh[a - 1] + q2 * y2 * ta) - pair_sum(saft_site_pair_coupling_db, a, Xh);
  }
  if (beta_second) batch.add(tt);
  if (temp) batch.add(th);
  for (int i = 1; i <= nc; ++i) {
    if (!want(i)) continue;
    const double* u = Xn(i);
    double* ut = dn_col(saft_site_fractions_dndb, i);
    double* uh = dn_col(saft_site_fractions_dndv, i);
    for (int a = 1; a <= G; ++a) {
      const double ya = y[a - 1], y2 = ya * ya, na = n[a - 1], ua = u[a - 1];
      if (temp)
        ut[a - 1] = na * (2.0 * q * y2 * ya * ua * Xt[a - 1] - species_sum(saft_site_pair_strength_db, a, i, X) -
                          species_sum(saft_site_pair_strength, a, i, Xt)) -
                    pair_sum(saft_site_pair_coupling_db, a, u);
      uh[a - 1] = na * (2.0 * q * y2 * ya * ua * Xh[a - 1] + q2 * y2 * ua -
                        species_sum(saft_site_pair_strength, a, i, Xh));
    }
    if (temp) batch.add(ut);
    batch.add(uh);
  }
  for (int i = 1; i <= nc && second; ++i) {
    if (!want(i)) continue;
    const double* ui = Xn(i);
    for (int j = i; j <= nc; ++j) {
      if (!want(j)) continue;
      const double* uj = Xn(j);
      double* uu = dndn_col(j, i);
      for (int a = 1; a <= G; ++a) {
        const double ya = y[a - 1], y2 = ya * ya;
        uu[a - 1] = n[a - 1] * (2.0 * q * y2 * ya * ui[a - 1] * uj[a - 1] -
                                species_sum(saft_site_pair_strength, a, i, uj) -
                                species_sum(saft_site_pair_strength, a, j, ui));
      }
      batch.add(uu);
    }
  }
  batch.flush();
  for (int i = 1; i <= nc && second; ++i)
    for (int j = i + 1; j <= nc; ++j)
      if (want(i) && want(j)) std::copy_n(dndn_col(j, i), G, dndn_col(i, j));
  saft_site_seconds_reduced = true;
  return true;
}

}  // namespace valdrin::saft
