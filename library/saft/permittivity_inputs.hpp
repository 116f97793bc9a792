// The inputs of the SAFT-family permittivity from the family's association
// state: views of the site-group tables for its set-up and of the association
// solution for an evaluation. Build a solution view after the site-fraction
// derivatives that the evaluation needs, right before the call: it copies the
// contact factor and the counters of that moment.
#pragma once

#include "permittivity/saft_association.hpp"
#include "saft_state.hpp"

namespace valdrin::saft {

inline permittivity::SaftSiteGroups permittivity_site_groups() {
  permittivity::SaftSiteGroups g;
  g.count = saft_site_count;
  g.site_ld = static_cast<std::size_t>(saft_assoc_site_capacity);
  g.owner = saft_site_component.data();
  g.multiplicity = saft_site_multiplicity.data();
  g.pair_rule = saft_site_pair_rule.data();
  g.pair_volume = saft_site_pair_volume.data();
  return g;
}

// The part that the evaluation with V' derivatives alone reads. Every member
// is given in one initializer, so that the view is built by plain stores: the
// density search builds it on every step.
inline permittivity::SaftAssociationVolume permittivity_association_volume() {
  const AssocRdf& r = saft_assoc_rdf;
  return permittivity::SaftAssociationVolume{
      .sites = saft_site_count,
      .site_ld = static_cast<std::size_t>(saft_assoc_site_capacity),
      .h = r.h,
      .h_v = r.h_v,
      .h_vv = r.h_vv,
      .strength = saft_site_pair_strength.data(),
      .amounts = saft_site_amounts.data(),
      .generation = saft_assoc_generation,
      .X = saft_site_fractions.data(),
      .X_v = saft_site_fractions_dv.data(),
      .X_vv = saft_site_fractions_dvdv.data(),
  };
}

inline permittivity::SaftAssociation permittivity_association() {
  const AssocRdf& r = saft_assoc_rdf;
  permittivity::SaftAssociation a;
  static_cast<permittivity::SaftAssociationVolume&>(a) = permittivity_association_volume();
  a.species_ld = static_cast<std::size_t>(saft_assoc_species_capacity);
  a.h_t = r.h_b;
  a.h_tv = r.h_bv;
  a.h_tt = r.h_bb;
  a.h_n = saft_assoc_rdf_dn.data();
  a.h_vn = saft_assoc_rdf_dndv.data();
  a.h_tn = saft_assoc_rdf_dndb.data();
  a.h_nn = saft_assoc_rdf_dndn.data();
  a.strength_t = saft_site_pair_strength_db.data();
  a.strength_tt = saft_site_pair_strength_dbb.data();
  a.X_t = saft_site_fractions_db.data();
  a.X_tt = saft_site_fractions_dbdb.data();
  a.X_tv = saft_site_fractions_dvdb.data();
  a.X_n = saft_site_fractions_dn.data();
  a.X_tn = saft_site_fractions_dndb.data();
  a.X_vn = saft_site_fractions_dndv.data();
  a.X_nn = saft_site_fractions_dndn.data();
  a.seconds_reduced = saft_site_seconds_reduced;
  a.reduced_first = saft_site_reduced_first.data();
  return a;
}

}  // namespace valdrin::saft
