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

struct ElemStaging {
  int32_t Z;  // atomic number, 1..100

  // ---- Electro-atomic cross sections and mean energy losses.
  TQ_ELEM_STAGING(SECTIONS)
  double smallAngleStart;  // eV: where small-angle data replace the elastic grid
  TQ_ELEM_STAGING(LOSSES)

  // ---- Secondary-electron spectra of subshell ionization and bremsstrahlung
  // photon spectra.
  double ionSpecEnergy[kMaxIonSubshells][kMaxSpectrumEnergies];
  TQ_ELEM_STAGING(ION_SPECTRA)
  double bremsSpecEnergy[kMaxSpectrumEnergies];
  TQ_ELEM_STAGING(BREMS_SPECTRA)

  // ---- Elastic angular distributions over the cosine.
  double elasticEnergy[kMaxElasticEnergies];  // eV
  int16_t elasticN[kMaxElasticEnergies];
  int16_t elasticMedian[kMaxElasticEnergies];  // interval holding cumulative 0.5
  TQ_ELEM_STAGING(ELASTIC)

  // Mean reduced photon energy <k/E> of each bremsstrahlung spectrum, and its
  // ratio to the mean energy-transfer table (bremsLoss / E) at that energy.
  double bremsSpecMeanK[kMaxSpectrumEnergies];
  double bremsSpecMeanRatio[kMaxSpectrumEnergies];

  // ---- Elastic angles between table energies too far apart for the tables
  // alone (Elem): the screening parameters and the ln eta rows.
  double elasticModelEta0[2][kMaxElasticEnergies];
  TQ_ELEM_STAGING(ELASTIC_MODEL)
  // How the sampler draws within a cumulative interval (SMOOTH_CDF_ELASTIC
  // as settled: 1 linear density, 0 constant); the quantile tables are made
  // with it.
  int32_t elasticSmoothCdf;
  // The same for the knock-on spectra (SMOOTH_CDF_INELASTIC).
  int32_t ionSmoothCdf;

  // ---- Counts of the electro-atomic tables.
  int16_t sectionN[kMaxSections];
  int16_t excLossN;
  int16_t ionSpecNE[kMaxIonSubshells];
  int16_t bremsSpecNE;
  int16_t elasticNE;
  int16_t ionSpecN[kMaxIonSubshells][kMaxSpectrumEnergies];
  int16_t bremsSpecN[kMaxSpectrumEnergies];
  int16_t ionSpecMedian[kMaxIonSubshells][kMaxSpectrumEnergies];
  int16_t bremsSpecMedian[kMaxSpectrumEnergies];
  int16_t bremsLossN;
  int32_t nSections;   // electro-atomic sections read
  int32_t nSubshells;  // nSections - 3
  // ENDF subshell designator (MT - 533) of each ionization subshell, in file
  // order: the vacancy it leaves for the relaxation tables below.
  int16_t ionDesignator[kMaxIonSubshells];

  // ---- Bremsstrahlung photon angular distributions (host tables, allocated
  // when the angular distribution is in use): [e][k] -> table.
  TQ_ELEM_STAGING(BREMS_ANGULAR)

  // ---- Small-angle elastic model constants.
  double screeningEta0;     // eV^2
  double screeningCoulomb;  // dimensionless

  // ---- Atomic relaxation, by ENDF subshell designator unless said otherwise.
  double bindingEnergy[kMaxDesignator];  // eV
  TQ_ELEM_STAGING(TRANSITIONS)
  int16_t subshellDesignator[kMaxDesignator];  // designators in file order
  int16_t occupancy[kMaxDesignator];           // electrons (rounded)
  double electrons[kMaxDesignator];            // electrons as the relaxation file gives them
  int16_t profileIndex[kMaxDesignator];        // 1-based Compton profile used
  int16_t nTransitions[kMaxDesignator];
  TQ_ELEM_STAGING(TRANSITION_DESIGNATORS)
  double atomicMass;                    // eV (atom rest energy)
  double partialConc;                   // simple geometry: number density of the element in the layer
  double cumOccupancy[kMaxDesignator];  // running electron fraction in file order, last 1

  // ---- Photo-atomic cross sections and factors.
  TQ_ELEM_STAGING(PHOTOIONIZATION)
  double pePar[kMaxDesignator];  // photoelectron angular parameter, 1/angstrom^2
  TQ_ELEM_STAGING(COHERENT_INCOHERENT)
  TQ_ELEM_STAGING(SCATTERING_FUNCTION_LOGS)
  TQ_ELEM_STAGING(ANOMALOUS_AND_PAIR)
  int16_t photoionN[kMaxDesignator];
  int16_t cohN, incohN, ffN, sfN, anomImagN, anomRealN, ppN;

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
  int16_t elasticNPositron[kMaxElasticEnergies];
  int16_t elasticMedianPositron[kMaxElasticEnergies];
  TQ_ELEM_STAGING(POSITRON_ELASTIC)

  // ---- Fast indexes of the element's grids, as built.
  TQ_ELEM_STAGING(INDEXES)
};
