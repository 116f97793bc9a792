#include "user_components.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "component_store.hpp"
#include "frame_state.hpp"
#include "model_lifecycle.hpp"
#include "parameter_codes.hpp"
#include "text_channels.hpp"

namespace valdrin::frame {

namespace {

// A value as a message shows it (6 significant digits, no trailing zeros).
std::string number(double v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

// The magnitudes the electrolyte models take. An amount a composition does
// not give becomes a trace (under eCPA 1e-100 of the total), whose ions an
// evaluation weighs by their coefficients and the squares of their charges;
// the composition derivatives divide by squares of coefficients. A
// coefficient of 1e100 changed pure water's Z under eCPA, 5e-324 gave
// ePC-SAFT infinite composition derivatives, and a charge of 1e50 changed
// pure water's Z. Within these bounds, far beyond any salt, such a trace
// stays below 1e-30 of the solution and every square and reciprocal square
// of a coefficient within 1e100 of 1.
constexpr double MIN_COEFFICIENT = 1e-50;
constexpr double MAX_COEFFICIENT = 1e50;
constexpr double MAX_CHARGE = 1e10;
// Below this magnitude a charge makes no ion (eCPA and the mapping take the
// species for a neutral one).
constexpr double MIN_CHARGE = 1e-30;

bool charged(int s) { return std::abs(component(s).charge) >= MIN_CHARGE; }

bool refuse(UserMapping& m, const char* model, const std::string& why) {
  diagnose(why + "; the " + model + " set-up is refused.");
  release_user_mapping(m);
  return false;
}

}  // namespace

bool ion_size_usable(int species, int code, double value, const char* what, const char* unit, const char* model) {
  // 0 and the marker mean "not given" (writing 0 stores the marker).
  if (value == MISSING_VALUE || value == 0.0 || value > 0.0) return true;
  const std::string why = std::string("the ") + what + " " + number(value) + unit + " (code " +
                          std::to_string(code) + ") is not a positive number";
  diagnose("Species " + std::to_string(species) + ": " + why + "; the " + model + " set-up is refused.");
  refuse_setup(species, code, why);
  return false;
}

bool ion_charge_computable(int species, double z, double d, const char* model) {
  // e^2/(4 pi eps0 k_B) [m K] over 298.15 K: the Bjerrum length in vacuum.
  constexpr double BJERRUM_VACUUM = 1.6710096826004236e-5 / 298.15;
  const double energy = z * z * BJERRUM_VACUUM / d;
  if (energy <= MAX_ION_CONTACT_ENERGY_KT) return true;
  const double largest = std::sqrt(MAX_ION_CONTACT_ENERGY_KT * d / BJERRUM_VACUUM);
  const std::string why = "the ion charge " + number(z) + " (code 80) is beyond the " + number(largest) +
                          " its contact distance of " + number(1e10 * d) +
                          " Angstrom allows (its Coulomb energy at contact, " + number(energy) +
                          " kT at 298.15 K, exceeds 2^26 kT, beyond which the pressure of a state rich in the ion "
                          "is lost in rounding)";
  diagnose("Species " + std::to_string(species) + ": " + why + "; the " + model + " set-up is refused.");
  refuse_setup(species, PARAM_ION_CHARGE, why);
  return false;
}

bool user_records_valid(int records, int n_species, UserTableForm form, const char* model) {
  auto refused = [model](const std::string& why) {
    diagnose(why + "; the " + std::string(model) + " set-up is refused.");
    return false;
  };
  for (int s = 1; s <= n_species; ++s) {
    const double z = component(s).charge;
    if (std::abs(z) > MAX_CHARGE)
      return refused("Species " + std::to_string(s) + " carries a charge of " + number(z) +
                     " (code 80), beyond the " + number(MAX_CHARGE) + " the electrolyte terms can take");
  }
  if (records > static_cast<int>(apparent_components.size()))
    return refused("The user-level component table holds " + std::to_string(apparent_components.size()) +
                   " records where " + std::to_string(records) + " are counted");
  // Under the every-component form a record of two or more species is a
  // salt; where there is one, every record must be neutral: a charged record
  // of one species beside salts is a species charged by mistake (ions left
  // to the caller as their own components come without salts).
  bool salts = form == UserTableForm::NEUTRALS_THEN_SALTS;
  for (int r = 1; r <= records && !salts; ++r) {
    int named = 0;
    for (const int32_t s : apparent_components[static_cast<std::size_t>(r - 1)].index) named += s > 0 ? 1 : 0;
    salts = named >= 2;
  }
  for (int r = 1; r <= records; ++r) {
    const ApparentComponent& a = apparent_components[static_cast<std::size_t>(r - 1)];
    const std::string record = "User-level component record " + std::to_string(r);
    double charge = 0.0, scale = 0.0;
    bool ions = false;
    for (std::size_t k = 0; k < 6; ++k) {
      const int s = a.index[k];
      const std::string slot = " (code " + std::to_string(161 + static_cast<int>(k)) + ")";
      // Species 0 marks an empty slot; a slot that gives a coefficient names
      // a species, and 0 is none.
      if (s < 0 || s > n_species || (s == 0 && a.coef[k] != 0.0))
        return refused(record + " names species " + std::to_string(s) + slot + ", outside 1 to " +
                       std::to_string(n_species));
      if (s == 0) continue;
      // A stoichiometric amount is a positive number of moles of the species.
      if (!(a.coef[k] > 0.0) || !std::isfinite(a.coef[k]))
        return refused(record + " gives species " + std::to_string(s) + " the coefficient " +
                       number(a.coef[k]) + " (code " + std::to_string(171 + static_cast<int>(k)) +
                       "); a coefficient must be positive");
      if (a.coef[k] < MIN_COEFFICIENT || a.coef[k] > MAX_COEFFICIENT)
        return refused(record + " gives species " + std::to_string(s) + " the coefficient " +
                       number(a.coef[k]) + " (code " + std::to_string(171 + static_cast<int>(k)) +
                       "), outside " + number(MIN_COEFFICIENT) + " to " + number(MAX_COEFFICIENT) +
                       ", the coefficients the electrolyte models can take");
      // A species named twice would count once in the mapping, with the
      // coefficient of one slot: (Na+ 1, Na+ 1, Cl- 2) was read as NaCl2.
      for (std::size_t j = k + 1; j < 6; ++j)
        if (a.index[j] == s)
          return refused(record + " names species " + std::to_string(s) + " twice (codes " +
                         std::to_string(161 + static_cast<int>(k)) + " and " +
                         std::to_string(161 + static_cast<int>(j)) +
                         "); give each species once, with its whole coefficient");
      ions = ions || charged(s);
      charge += a.coef[k] * component(s).charge;
      scale += std::abs(a.coef[k] * component(s).charge);
    }
    // A salt record holds ions only: under the salt form every neutral
    // species is a user component of its own already, and water inside a
    // salt was taken and held in the brine with the ions. (A hydrate, a
    // solute that carries water, is given as a record of the every-component
    // form, whose records are taken as given.)
    if (form == UserTableForm::NEUTRALS_THEN_SALTS && ions)
      for (std::size_t k = 0; k < 6; ++k) {
        const int s = a.index[k];
        if (s <= 0 || charged(s)) continue;
        return refused("Salt record " + std::to_string(r) + " names species " + std::to_string(s) + " (code " +
                       std::to_string(161 + static_cast<int>(k)) +
                       "), which carries no charge, beside its ions: a salt record holds ions only, each neutral "
                       "species being a user component of its own (a hydrate is given by code 9, every user "
                       "component a record)");
      }
    // Each record is a user component: one of no species (a count given
    // without its records) has nothing to be.
    bool named = false;
    for (const int32_t s : a.index) named = named || s > 0;
    if (!named)
      return refused((form == UserTableForm::EVERY_COMPONENT ? record : "Salt record " + std::to_string(r)) +
                     " names no species (codes 161 to 166)");
    // Under the salt form every neutral species is a user component of its
    // own: a record of neutral species alone would be that component again.
    if (form == UserTableForm::NEUTRALS_THEN_SALTS && !ions) {
      std::string why = "Salt record " + std::to_string(r) +
                        " names no ion (codes 161 to 166): a salt holds ions, and each neutral species is a user "
                        "component of its own";
      for (const int32_t s : a.index)
        if (s > 0 && component(s).charge != 0.0)
          why += ". Species " + std::to_string(s) + " carries a charge of " + number(component(s).charge) +
                 " (code 80), below the " + number(MIN_CHARGE) + " that makes an ion";
      return refused(why);
    }
    if (salts && std::abs(charge) > 1e-10 * scale)
      return refused(record + " carries a net charge of " + number(charge) +
                     " (the sum of its coefficients times the charges of its species); a salt must be neutral");
  }
  // No species is left out without a word: under the every-component form
  // every species belongs to a record, and under the salt form (where the
  // neutral species are user components of their own) every ion to a salt.
  std::vector<char> in_record(static_cast<std::size_t>(std::max(n_species, 0)) + 1, 0);
  for (int r = 1; r <= records; ++r)
    for (const int32_t s : apparent_components[static_cast<std::size_t>(r - 1)].index)
      if (s > 0) in_record[static_cast<std::size_t>(s)] = 1;
  for (int s = 1; s <= n_species; ++s) {
    if (in_record[static_cast<std::size_t>(s)]) continue;
    if (form == UserTableForm::EVERY_COMPONENT)
      return refused("Species " + std::to_string(s) +
                     " is in no user-level component record (codes 9 and 161 to 166): the set-up would leave it "
                     "out of the package");
    if (charged(s))
      return refused("Species " + std::to_string(s) + " carries a charge of " + number(component(s).charge) +
                     " and is in no salt record (codes 160 to 176): an ion enters the package only as part of a "
                     "salt, and the set-up would leave it out");
  }
  return true;
}

namespace {

double& coef_at(UserMapping& m, int u, int s) {
  return m.coef[static_cast<std::size_t>(u) + static_cast<std::size_t>(s) * static_cast<std::size_t>(m.n_user)];
}

void write_row(UserMapping& m, int u, const ApparentComponent& rec) {
  for (std::size_t k = 0; k < 6; ++k)
    if (rec.index[k] > 0) coef_at(m, u, rec.index[k] - 1) = rec.coef[k];
}

// The rows of M as lists of their non-zero coefficients.
void index_rows(UserMapping& m) {
  m.row_start.assign(static_cast<std::size_t>(m.n_user) + 1, 0);
  m.entry_species.clear();
  m.entry_coef.clear();
  for (int u = 0; u < m.n_user; ++u) {
    for (int s = 0; s < m.n_species; ++s)
      if (m(u, s) != 0.0) {
        m.entry_species.push_back(s);
        m.entry_coef.push_back(m(u, s));
      }
    m.row_start[static_cast<std::size_t>(u) + 1] = static_cast<int32_t>(m.entry_species.size());
  }
}

}  // namespace

void release_user_mapping(UserMapping& m) { m = UserMapping{}; }

void allocate_user_mapping(UserMapping& m, int n_user, int n_species) {
  m.n_user = std::max(n_user, 0);
  m.n_species = std::max(n_species, 0);
  const std::size_t nu = static_cast<std::size_t>(m.n_user), ns = static_cast<std::size_t>(m.n_species);
  m.coef.assign(nu * ns, 0.0);
  m.particles.assign(nu, 0.0);
  m.work.assign(nu * ns + ns, 0.0);
  m.row_start.assign(nu + 1, 0);
  m.entry_species.clear();
  m.entry_coef.clear();
}

bool build_user_mapping(UserMapping& m, int n_species, UserTableForm form, const char* model) {
  release_user_mapping(m);
  if (n_species < 1) return refuse(m, model, "The package has no species");
  if (form == UserTableForm::EVERY_COMPONENT) {
    if (!user_records_valid(n_apparent, n_species, form, model)) {
      release_user_mapping(m);
      return false;
    }
    if (n_apparent < 1) return refuse(m, model, "The package has no user-level component (codes 9 and 160)");
    allocate_user_mapping(m, n_apparent, n_species);
    for (int u = 0; u < n_apparent; ++u) write_row(m, u, apparent_components[static_cast<std::size_t>(u)]);
  } else {
    const int salts = std::max<int>(n_salt_records, 0);
    if (!user_records_valid(salts, n_species, form, model)) {
      release_user_mapping(m);
      return false;
    }
    // Every salt record names a species with a positive coefficient
    // (user_records_valid), so each takes a row.
    int rows = salts;
    for (int s = 1; s <= n_species; ++s) rows += charged(s) ? 0 : 1;
    if (rows < 1) return refuse(m, model, "The package has no user-level component");
    allocate_user_mapping(m, rows, n_species);
    int u = 0;
    for (int s = 1; s <= n_species; ++s)
      if (!charged(s)) coef_at(m, u++, s - 1) = 1.0;
    for (int r = 0; r < salts; ++r) write_row(m, u++, apparent_components[static_cast<std::size_t>(r)]);
    n_apparent = m.n_user;
  }
  for (int u = 0; u < m.n_user; ++u) {
    double c = 0.0;
    for (int s = 0; s < n_species; ++s) c += m(u, s);
    m.particles[static_cast<std::size_t>(u)] = c;
  }
  index_rows(m);
  return true;
}

double map_user_amounts(const UserMapping& m, const double* n_user, double* n_species) {
  std::fill(n_species, n_species + m.n_species, 0.0);
  for (int u = 0; u < m.n_user; ++u)
    for (int e = m.row_start[static_cast<std::size_t>(u)]; e < m.row_start[static_cast<std::size_t>(u) + 1]; ++e)
      n_species[m.entry_species[static_cast<std::size_t>(e)]] += m.entry_coef[static_cast<std::size_t>(e)] * n_user[u];
  double N = 0.0;
  for (int s = 0; s < m.n_species; ++s) N += n_species[s];
  return N;
}

namespace {

// sum_s M(u, s) v_s over the non-zero coefficients of row u.
double row_times(const UserMapping& m, int u, const double* v) {
  double x = 0.0;
  for (int e = m.row_start[static_cast<std::size_t>(u)]; e < m.row_start[static_cast<std::size_t>(u) + 1]; ++e)
    x += m.entry_coef[static_cast<std::size_t>(e)] * v[m.entry_species[static_cast<std::size_t>(e)]];
  return x;
}

// Column v of W = A M^T (ns x nu, into m.work): W(s, v) = sum_k A(s, k) M(v, k).
double* species_times_coef(UserMapping& m, const double* A, int v) {
  const int ns = m.n_species;
  double* Wv = m.work.data() + static_cast<std::size_t>(v) * static_cast<std::size_t>(ns);
  std::fill(Wv, Wv + ns, 0.0);
  for (int e = m.row_start[static_cast<std::size_t>(v)]; e < m.row_start[static_cast<std::size_t>(v) + 1]; ++e) {
    const double c = m.entry_coef[static_cast<std::size_t>(e)];
    const double* Ak =
        A + static_cast<std::size_t>(m.entry_species[static_cast<std::size_t>(e)]) * static_cast<std::size_t>(ns);
    for (int s = 0; s < ns; ++s) Wv[s] += Ak[s] * c;
  }
  return Wv;
}

}  // namespace

void map_species_vector(const UserMapping& m, const double* v, double* out) {
  for (int u = 0; u < m.n_user; ++u) out[u] = row_times(m, u, v);
}

void map_species_matrix(UserMapping& m, const double* A, double* out) {
  const int nu = m.n_user;
  for (int v = 0; v < nu; ++v) species_times_coef(m, A, v);
  for (int v = 0; v < nu; ++v) {
    const double* Wv = m.work.data() + static_cast<std::size_t>(v) * static_cast<std::size_t>(m.n_species);
    for (int u = v; u < nu; ++u) {
      const double x = row_times(m, u, Wv);
      out[u + v * nu] = x;
      out[v + u * nu] = x;
    }
  }
}

void level_log_fractions(const UserMapping& m, const LevelAmounts& a, double* ln_x_species, double* ln_x_user) {
  for (int s = 0; s < m.n_species; ++s) {
    const double ns = a.n_species[s];
    ln_x_species[s] = ns > 0 ? std::log(ns / a.N_species) : 0.0;
  }
  for (int u = 0; u < m.n_user; ++u) {
    const double nu = a.n_user[u];
    ln_x_user[u] = nu > 0 ? std::log(nu / a.N_user) : 0.0;
  }
}

void user_lnphi(const UserMapping& m, const double* ln_x_species, const double* ln_x_user, const double* lnphi_s,
                double lnP, double* lnphi_u) {
  for (int u = 0; u < m.n_user; ++u) {
    double v = 0.0;
    for (int e = m.row_start[static_cast<std::size_t>(u)]; e < m.row_start[static_cast<std::size_t>(u) + 1]; ++e) {
      const int s = m.entry_species[static_cast<std::size_t>(e)];
      v += m.entry_coef[static_cast<std::size_t>(e)] * (ln_x_species[s] + lnphi_s[s] + lnP);
    }
    lnphi_u[u] = v - ln_x_user[u] - lnP;
  }
}

void user_dlnphidp(const UserMapping& m, const double* d_s, double c, double* d_u) {
  for (int u = 0; u < m.n_user; ++u) {
    double v = 0.0;
    for (int e = m.row_start[static_cast<std::size_t>(u)]; e < m.row_start[static_cast<std::size_t>(u) + 1]; ++e)
      v += m.entry_coef[static_cast<std::size_t>(e)] * (d_s[m.entry_species[static_cast<std::size_t>(e)]] + c);
    d_u[u] = v - c;
  }
}

void user_dlnphidn(UserMapping& m, const LevelAmounts& a, const double* D_s, double N, double* D_u) {
  const int nu = m.n_user, ns = m.n_species;
  // W(s, v) = [n_s > 0] M(v, s)/n_s + (sum_k D_s(s, k) M(v, k) - c_v)/N_s, the
  // derivative of ln x_s + ln phi_s by n_v; then
  // D_u(u, v) = N (1/N_u + sum_s M(u, s) W(s, v)) - [u = v, n_u > 0] N/n_u.
  // The reciprocals once (after the columns of W in the work): a division
  // costs several multiplications.
  const double iNs = 1.0 / a.N_species, iNu = 1.0 / a.N_user;
  double* inv_n = m.work.data() + static_cast<std::size_t>(nu) * static_cast<std::size_t>(ns);
  for (int s = 0; s < ns; ++s) inv_n[s] = a.n_species[s] > 0 ? 1.0 / a.n_species[s] : 0.0;
  for (int v = 0; v < nu; ++v) {
    double* Wv = species_times_coef(m, D_s, v);
    const double cv = m.particles[static_cast<std::size_t>(v)];
    for (int s = 0; s < ns; ++s) Wv[s] = (Wv[s] - cv) * iNs + m(v, s) * inv_n[s];
  }
  for (int v = 0; v < nu; ++v) {
    const double* Wv = m.work.data() + static_cast<std::size_t>(v) * static_cast<std::size_t>(ns);
    for (int u = v; u < nu; ++u) {
      double val = N * (row_times(m, u, Wv) + iNu);
      if (u == v && a.n_user[u] > 0) val -= N / a.n_user[u];
      D_u[u + v * nu] = val;
      D_u[v + u * nu] = val;
    }
  }
}

void user_residual_correction(const UserMapping& m, const LevelAmounts& a, const double* ln_x_species,
                              const double* ln_x_user, double lnP, double* aux) {
  const double dN = a.N_species - a.N_user;
  double Y = dN * lnP;
  for (int s = 0; s < m.n_species; ++s)
    if (a.n_species[s] > 0) Y += a.n_species[s] * ln_x_species[s];
  for (int u = 0; u < m.n_user; ++u)
    if (a.n_user[u] > 0) Y -= a.n_user[u] * ln_x_user[u];
  aux[0] -= dN;
  aux[2] += Y - dN;
  aux[3] += Y;
  aux[4] -= Y;
  aux[6] -= dN;
}

IdealGasDifference ideal_gas_difference(const LevelAmounts& a, double T, double V, double p1, int n_user,
                                        int n_species) {
  const double dN = a.N_species - a.N_user;
  IdealGasDifference d;
  double Ls = 0.0, Lu = 0.0;
  for (int s = 0; s < n_species; ++s)
    if (a.n_species[s] > 0) Ls += a.n_species[s] * std::log(a.n_species[s]);
  for (int u = 0; u < n_user; ++u)
    if (a.n_user[u] > 0) Lu += a.n_user[u] * std::log(a.n_user[u]);
  d.F = Ls - Lu + dN * (std::log(p1) - 1.0);
  d.FV = -dN / V;
  d.FT = dN / T;
  d.FVV = dN / (V * V);
  d.FTT = -dN / (T * T);
  return d;
}

void put_ideal_gas_difference(const IdealGasDifference& d, int slot, double* F, double* FV, double* FT, double* FVV,
                              double* FVT, double* FTT) {
  F[slot] = d.F;
  FV[slot] = d.FV;
  FT[slot] = d.FT;
  FVV[slot] = d.FVV;
  FVT[slot] = d.FVT;
  FTT[slot] = d.FTT;
}

void ideal_gas_difference_vectors(const UserMapping& m, const LevelAmounts& a, double T, double V, double p1,
                                  double* FN, double* FVN, double* FTN, double* FNN, bool add) {
  const int nu = m.n_user, ns = m.n_species;
  const double G = std::log(p1) - 1.0;
  auto put = [add](double* out, int k, double v) {
    if (add)
      out[k] += v;
    else
      out[k] = v;
  };
  for (int u = 0; u < nu; ++u) {
    const double B = m.particles[static_cast<std::size_t>(u)];
    if (FN) {
      double A = 0.0;
      for (int s = 0; s < ns; ++s) {
        const double c = m(u, s);
        if (c != 0.0 && a.n_species[s] > 0) A += c * (1.0 + std::log(a.n_species[s]));
      }
      double v = A + (B - 1.0) * G;
      if (a.n_user[u] > 0) v -= 1.0 + std::log(a.n_user[u]);
      put(FN, u, v);
    }
    if (FVN) put(FVN, u, -(B - 1.0) / V);
    if (FTN) put(FTN, u, (B - 1.0) / T);
  }
  if (!FNN) return;
  for (int v = 0; v < nu; ++v)
    for (int u = v; u < nu; ++u) {
      double x = 0.0;
      for (int s = 0; s < ns; ++s) {
        const double c = m(u, s) * m(v, s);
        if (c != 0.0 && a.n_species[s] > 0) x += c / a.n_species[s];
      }
      if (u == v && a.n_user[u] > 0) x -= 1.0 / a.n_user[u];
      put(FNN, u + v * nu, x);
      if (u != v) put(FNN, v + u * nu, x);
    }
}

void user_mass_and_cp(const UserMapping& m, int u, double T, double& mass, double& cp) {
  mass = cp = 0.0;
  if (u < 0 || u >= m.n_user) return;
  for (int e = m.row_start[static_cast<std::size_t>(u)]; e < m.row_start[static_cast<std::size_t>(u) + 1]; ++e) {
    const int s = m.entry_species[static_cast<std::size_t>(e)];
    const double c = m.entry_coef[static_cast<std::size_t>(e)];
    double cs = 0.0;
    ideal_gas_cp(s + 1, T, cs);
    mass += c * component(s + 1).molar_mass;
    cp += c * cs;
  }
}

}  // namespace valdrin::frame
