// ElemStaging: the record that the element loaders fill, one element at a
// time. Its tables have the fixed capacities of core/elem.h, so that every
// reader and builder can write a table before knowing its final length; the
// few tables of variable shape are host tables it owns. One staging record is
// allocated for a whole load and reused for each element: when an element is
// complete, its tables are packed with their real lengths into the element
// pool (element_pool.h) and the record is cleared for the next one. It is
// never copied to a device. Field names, units and meanings are those of Elem;
// the tables are those that core/elem_tables.h declares staged.
#pragma once

#include <cstdint>

#include "core/elem.h"
#include "core/indexdata.h"

// The staged tables of one group of core/elem_tables.h.
#define TQ_ELEM_STAGING(group) TQ_ELEM_##group(TQ_ELEM_STAGING_MEMBER)
#define TQ_ELEM_STAGING_MEMBER(kind, name, ...) TQ_ELEM_STAGING_##kind(name, __VA_ARGS__)
#define TQ_ELEM_STAGING_STAGED(name, staged, ...) AsDeclared<staged> name;
#define TQ_ELEM_STAGING_STAGED_BY_STEP(name, staged, record) AsDeclared<staged> name;
#define TQ_ELEM_STAGING_BUILT(name, record)

// The scalars and small fixed arrays that Elem has too (TQ_ELEM_SCALARS,
// core/elem_scalars.h) stand in the record's order; the pool copies them.
struct ElemStaging {
  TQ_ELEM_SCALARS(ATOM)

  // ---- Electro-atomic cross sections and mean energy losses.
  TQ_ELEM_STAGING(SECTIONS)
  TQ_ELEM_SCALARS(SMALL_ANGLE)
  TQ_ELEM_STAGING(LOSSES)

  // ---- Secondary-electron spectra of subshell ionization and bremsstrahlung
  // photon spectra.
  TQ_ELEM_SCALARS(ION_SPECTRUM_ENERGIES)
  TQ_ELEM_STAGING(ION_SPECTRA)
  TQ_ELEM_SCALARS(BREMS_SPECTRUM_ENERGIES)
  TQ_ELEM_STAGING(BREMS_SPECTRA)

  // ---- Elastic angular distributions over the cosine.
  TQ_ELEM_SCALARS(ELASTIC_GRID)
  TQ_ELEM_STAGING(ELASTIC)
  TQ_ELEM_SCALARS(BREMS_MEANS)
  // The soft-end density of each spectrum and the intervals whose spectra
  // are carried with their soft end held (Elem).
  TQ_ELEM_SCALARS(BREMS_CARRY)

  // ---- Elastic angles between table energies too far apart for the tables
  // alone (Elem): the screening parameters and the ln eta rows.
  TQ_ELEM_SCALARS(ELASTIC_SCREENING)
  TQ_ELEM_STAGING(ELASTIC_MODEL)
  // How the sampler draws within a cumulative interval (SMOOTH_CDF_ELASTIC
  // as settled: 1 linear density, 0 constant); the quantile tables are made
  // with it.
  int32_t elasticSmoothCdf;
  // The same for the knock-on spectra (SMOOTH_CDF_INELASTIC).
  int32_t ionSmoothCdf;

  // ---- Counts of the electro-atomic tables, the subshells' designators.
  TQ_ELEM_SCALARS(COUNTS)

  // ---- Bremsstrahlung photon angular distributions (host tables, allocated
  // when the angular distribution is in use): [e][k] -> table.
  TQ_ELEM_STAGING(BREMS_ANGULAR)

  // ---- Small-angle elastic model constants.
  TQ_ELEM_SCALARS(SCREENING)

  // ---- Atomic relaxation, by ENDF subshell designator unless said otherwise.
  TQ_ELEM_SCALARS(BINDING)
  TQ_ELEM_STAGING(TRANSITIONS)
  TQ_ELEM_SCALARS(SUBSHELLS)
  double electrons[kMaxDesignator];  // electrons as the relaxation file gives them
  TQ_ELEM_STAGING(TRANSITION_DESIGNATORS)
  TQ_ELEM_SCALARS(MASS_AND_OCCUPANCY)

  // ---- Photo-atomic cross sections and factors.
  TQ_ELEM_STAGING(PHOTOIONIZATION)
  TQ_ELEM_SCALARS(PHOTOELECTRON_PARAMETER)
  TQ_ELEM_STAGING(COHERENT_INCOHERENT)
  TQ_ELEM_STAGING(SCATTERING_FUNCTION_LOGS)
  TQ_ELEM_STAGING(ANOMALOUS_AND_PAIR)
  TQ_ELEM_SCALARS(PHOTON_COUNTS)

  // ---- Host tables of variable length (owned; see FreeElementTables).
  // Photoelectron angular distributions: per subshell (file order), per
  // photoionization energy, a table of pe_angularDistr_nPoints entries.
  TQ_ELEM_STAGING(PHOTOELECTRON)
  int16_t peAngN;  // points of each photoelectron table
  // Pair production: share x of the kinetic energy given to the electron, per
  // photon energy of the fixed list, kPairTablePoints entries of room each.
  TQ_ELEM_STAGING(PAIR_SPECTRA)
  int16_t* ppSpecN;
  int16_t* ppSpecMedian;
  // Compton profiles J(q).
  TQ_ELEM_STAGING(PROFILES)
  int16_t nProfiles;

  // ---- Positron data.
  TQ_ELEM_STAGING(POSITRON_SECTIONS)
  TQ_ELEM_SCALARS(POSITRON_ELASTIC_COUNTS)
  TQ_ELEM_STAGING(POSITRON_ELASTIC)

  // ---- Fast indexes of the element's grids, as built.
  TQ_ELEM_STAGING(INDEXES)
};
