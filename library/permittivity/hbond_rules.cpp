#include "hbond_rules.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "frame/text_channels.hpp"

namespace valdrin::permittivity {

namespace {

using frame::CANCEL;
using frame::LINEAR;
using frame::NOSHELL;
using frame::PLANAR;
using frame::TETRAHEDRAL;

// Dipole of a molecule in the frame whose z axis is its hydrogen bond; the
// y component is 0.
struct BondFrameDipole {
  double x = 0;
  double z = 0;
  double norm = 0;
};

BondFrameDipole bond_frame_dipole(double mu0, double muOH, double cosphi) {
  const double sin2 = std::max(0.0, 1.0 - cosphi * cosphi);
  const double sinphi = std::sqrt(sin2);
  // Length of the rest part so that the dipole has length mu0; without a real
  // solution the closest approach (radicand 0) is used.
  const double radicand = mu0 * mu0 - muOH * muOH * sin2;
  const double r = std::sqrt(std::max(radicand, 0.0)) - muOH * cosphi;
  BondFrameDipole d;
  d.x = r * sinphi;
  d.z = muOH + r * cosphi;
  d.norm = std::hypot(d.x, d.z);
  return d;
}

// k = 1 for the planar network, 0.5 for the tetrahedral one (the neighbour
// bond turned by 120 degrees about z).
double hbond_cosine(double k, double mu0_i, double muOH_i, double cosphi_i, double mu0_j, double muOH_j,
                    double cosphi_j, double costheta) {
  const BondFrameDipole di = bond_frame_dipole(mu0_i, muOH_i, cosphi_i);
  const BondFrameDipole dj = bond_frame_dipole(mu0_j, muOH_j, cosphi_j);
  const double denom = di.norm * dj.norm;
  if (!(denom > 0)) return 0.0;
  const double sintheta = std::sqrt(std::max(0.0, 1.0 - costheta * costheta));
  return di.z * (k * sintheta * dj.x - costheta * dj.z) / denom;
}

bool is_cosine(double c) { return c >= -1.0 && c <= 1.0; }

// Shell angle and dipole cosine of the ordered pair (a, b) from its type.
void pair_angles(const HbondPairTables& t, const HbondSpecies* sp, int a, int b) {
  const HbondSpecies& A = sp[a - 1];
  const HbondSpecies& B = sp[b - 1];
  switch (t.hb_type(a, b)) {
    case TETRAHEDRAL: {
      const double ct = -1.0 / 3.0;
      t.cos_theta(a, b) = ct;
      t.cos_gamma(a, b) =
          0.5 * (hbond_cosine_tetrahedral(A.dipole, A.hb_dipole, A.cos_phi, B.dipole, B.hb_dipole, B.cos_phi, ct) +
                 hbond_cosine_tetrahedral(B.dipole, B.hb_dipole, B.cos_phi, A.dipole, A.hb_dipole, A.cos_phi, ct));
      break;
    }
    case PLANAR: {
      const double ct = -0.5;
      t.cos_theta(a, b) = ct;
      t.cos_gamma(a, b) =
          0.5 * (hbond_cosine_planar(A.dipole, A.hb_dipole, A.cos_phi, B.dipole, B.hb_dipole, B.cos_phi, ct) +
                 hbond_cosine_planar(B.dipole, B.hb_dipole, B.cos_phi, A.dipole, A.hb_dipole, A.cos_phi, ct));
      break;
    }
    case LINEAR:
      t.cos_theta(a, b) = -1.0;
      t.cos_gamma(a, b) = 1.0;
      break;
    default:
      t.cos_theta(a, b) = 0.0;
      t.cos_gamma(a, b) = 1.0;
      break;
  }
}

}  // namespace

double hbond_cosine_planar(double mu0_i, double muOH_i, double cosphi_i, double mu0_j, double muOH_j,
                           double cosphi_j, double costheta) {
  return hbond_cosine(1.0, mu0_i, muOH_i, cosphi_i, mu0_j, muOH_j, cosphi_j, costheta);
}

double hbond_cosine_tetrahedral(double mu0_i, double muOH_i, double cosphi_i, double mu0_j, double muOH_j,
                                double cosphi_j, double costheta) {
  return hbond_cosine(0.5, mu0_i, muOH_i, cosphi_i, mu0_j, muOH_j, cosphi_j, costheta);
}

HbondSpecies resolve_species_hbond(const frame::ComponentRecord& r, double default_coord) {
  HbondSpecies s;
  s.dipole = r.dipole;
  s.hb_dipole = r.hb_dipole >= 0 ? r.hb_dipole : (r.dipole > 0 ? DEFAULT_HB_DIPOLE : 0.0);
  s.hb_coord = r.hb_coord >= 0 ? r.hb_coord : default_coord;
  if (r.hb_type >= 0) {
    s.hb_type = r.hb_type;
  } else if (s.hb_coord > 2) {
    s.hb_type = TETRAHEDRAL;
  } else if (s.hb_coord > 0) {
    s.hb_type = PLANAR;
  } else {
    s.hb_type = NOSHELL;
  }
  s.cos_phi = is_cosine(r.cos_phi) ? r.cos_phi : DEFAULT_COS_PHI;

  if (is_cosine(r.cos_theta)) {
    s.cos_theta = r.cos_theta;
  } else {
    switch (s.hb_type) {
      case TETRAHEDRAL: s.cos_theta = -1.0 / 3.0; break;
      case PLANAR: s.cos_theta = -0.5; break;
      case LINEAR: s.cos_theta = -1.0; break;
      default: s.cos_theta = 0.0; break;  // NOSHELL, CANCEL and unknown types
    }
  }

  if (is_cosine(r.cos_gamma)) {
    s.cos_gamma = r.cos_gamma;
  } else {
    switch (s.hb_type) {
      case TETRAHEDRAL:
        s.cos_gamma = hbond_cosine_tetrahedral(s.dipole, s.hb_dipole, s.cos_phi, s.dipole, s.hb_dipole, s.cos_phi,
                                               s.cos_theta);
        break;
      case PLANAR:
        s.cos_gamma =
            hbond_cosine_planar(s.dipole, s.hb_dipole, s.cos_phi, s.dipole, s.hb_dipole, s.cos_phi, s.cos_theta);
        break;
      case LINEAR:
      case NOSHELL:
      case CANCEL: s.cos_gamma = 1.0; break;
      default: s.cos_gamma = 0.0; break;  // unknown types get no default angles
    }
  }
  return s;
}

void set_species_hbond(const HbondPairTables& t, int j, const HbondSpecies& s) {
  t.hb_coord(j, j) = s.hb_coord;
  t.hb_type(j, j) = s.hb_type;
  t.cos_theta(j, j) = s.cos_theta;
  t.cos_gamma(j, j) = s.cos_gamma;
}

bool cross_hbond_entry_in_range(const frame::CrossHbondEntry& e, int nc) {
  return e.i >= 1 && e.i <= nc && e.j >= 1 && e.j <= nc;
}

void resolve_pair_hbond(const HbondPairTables& t, const HbondSpecies* sp, const frame::CrossHbondEntry* entries,
                        int n_entries) {
  const int nc = t.nc;

  // Cross types: each direction takes the type of its first species.
  for (int a = 1; a <= nc; ++a) {
    for (int b = a + 1; b <= nc; ++b) {
      t.hb_type(a, b) = t.hb_type(a, a);
      t.hb_type(b, a) = t.hb_type(b, b);
    }
  }

  // Entries: coordination numbers and types (only positive values count).
  for (int e = 0; e < n_entries; ++e) {
    const frame::CrossHbondEntry& x = entries[e];
    if (!cross_hbond_entry_in_range(x, nc)) {
      frame::diagnose("Cross hydrogen-bond entry " + std::to_string(e + 1) + " names species " +
                      std::to_string(x.i) + " and " + std::to_string(x.j) + ", outside 1 to " +
                      std::to_string(nc) + "; the entry is ignored.");
      continue;
    }
    if (x.zij > 0) t.hb_coord(x.i, x.j) = x.zij;
    if (x.zji > 0) t.hb_coord(x.j, x.i) = x.zji;
    if (x.htij > 0) t.hb_type(x.i, x.j) = x.htij;
    if (x.htji > 0) t.hb_type(x.j, x.i) = x.htji;
  }

  // Pair angles from the types; CANCEL wins over NOSHELL, and either one on
  // one side of a pair holds for both.
  for (int a = 1; a <= nc; ++a) {
    for (int b = a + 1; b <= nc; ++b) {
      if (t.hb_type(a, b) == CANCEL || t.hb_type(b, a) == CANCEL) {
        t.hb_type(a, b) = CANCEL;
        t.hb_type(b, a) = CANCEL;
      } else if (t.hb_type(a, b) == NOSHELL || t.hb_type(b, a) == NOSHELL) {
        t.hb_type(a, b) = NOSHELL;
        t.hb_type(b, a) = NOSHELL;
      }
      pair_angles(t, sp, a, b);
      pair_angles(t, sp, b, a);
    }
  }

  // Entries: cosines strictly inside (-1, 1) override the defaults.
  for (int e = 0; e < n_entries; ++e) {
    const frame::CrossHbondEntry& x = entries[e];
    if (!cross_hbond_entry_in_range(x, nc)) continue;
    if (x.costheta > -1.0 && x.costheta < 1.0) {
      t.cos_theta(x.i, x.j) = x.costheta;
      t.cos_theta(x.j, x.i) = x.costheta;
    }
    if (x.cosgamma > -1.0 && x.cosgamma < 1.0) {
      t.cos_gamma(x.i, x.j) = x.cosgamma;
      t.cos_gamma(x.j, x.i) = x.cosgamma;
    }
  }
}

}  // namespace valdrin::permittivity
