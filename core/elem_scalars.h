// The scalars and small fixed arrays of an element (core/elem.h) that the
// loaders set in the staging record (driver/data/element_staging.h) and the
// pool copies unchanged into the Elem record, each declared once. Every field
// belongs to one group below, a run of fields that lie side by side in Elem;
// an entry X(name, type) gives the field's name and its type spelt with its
// extents (double[4]). From that one entry come the field of Elem, the member
// of the staging record and its copy when the element is packed
// (driver/data/element_pool.cpp).
//
// A group is placed in both records with TQ_ELEM_SCALARS(group);
// TQ_ELEM_SCALAR_GROUPS below lists every group once, and the copy follows
// that list. A group placed but not listed does not compile, nor does one
// listed but missing from either record.
//
// Fields that differ between the two records stay out of the lists and are
// declared in each: the counts of host tables that may be absent (peAngN,
// nProfiles, the pair-spectrum counts), which the pool sets to 0 when the
// table is missing, and what the pool builds itself. The Elem record has no
// padding (driver/data/element_pool.cpp asserts that its size is the sum of
// the listed fields and those the pool sets): a group's fields are ordered
// so that it, with its neighbours in Elem, leaves no hole.
#pragma once

#include <cstdint>

#include "core/elem_tables.h"

// The atomic number, 1..100, and the number of electro-atomic sections read
// (0 elastic, 1 bremsstrahlung, 2 excitation, 3.. subshell ionization; 8
// bytes together).
#define TQ_ELEM_SCALARS_ATOM(X) \
  X(Z, int32_t)                 \
  X(nSections, int32_t)

// Where small-angle data replace the elastic grid (eV).
#define TQ_ELEM_SCALARS_SMALL_ANGLE(X) X(smallAngleStart, double)

// The incident energies (eV) of the secondary-electron spectra of subshell
// ionization.
#define TQ_ELEM_SCALARS_ION_SPECTRUM_ENERGIES(X) X(ionSpecEnergy, double[kMaxIonSubshells][kMaxSpectrumEnergies])

// The incident energies (eV) of the bremsstrahlung photon spectra.
#define TQ_ELEM_SCALARS_BREMS_SPECTRUM_ENERGIES(X) X(bremsSpecEnergy, double[kMaxSpectrumEnergies])

// The elastic grid (eV), the points of each angular distribution and the
// interval holding cumulative 0.5.
#define TQ_ELEM_SCALARS_ELASTIC_GRID(X)         \
  X(elasticEnergy, double[kMaxElasticEnergies]) \
  X(elasticN, int16_t[kMaxElasticEnergies])     \
  X(elasticMedian, int16_t[kMaxElasticEnergies])

// Mean reduced photon energy <k/E> of each bremsstrahlung spectrum, and its
// ratio to the mean energy-transfer table (bremsLoss / E) at that energy.
#define TQ_ELEM_SCALARS_BREMS_MEANS(X)            \
  X(bremsSpecMeanK, double[kMaxSpectrumEnergies]) \
  X(bremsSpecMeanRatio, double[kMaxSpectrumEnergies])

// Elastic angles between table energies too far apart for the tables alone,
// per distribution set (0 electrons, 1 partial-wave positrons) and elastic
// grid interval: the screening parameter of the Wentzel law fitted to the
// interval's lower table (0 where the interval is dense and the two tables
// are interpolated).
#define TQ_ELEM_SCALARS_ELASTIC_SCREENING(X) X(elasticModelEta0, double[2][kMaxElasticEnergies])

// Counts of the electro-atomic tables: ionization subshells (nSubshells =
// nSections - 3), points of each section, of the excitation losses, spectra
// per subshell and their points, the medians of the spectra, points of the
// bremsstrahlung losses, and the ENDF subshell designator (MT - 533) of each
// ionization subshell in file order: the vacancy it leaves for the
// relaxation tables (a multiple of 8 bytes together).
#define TQ_ELEM_SCALARS_COUNTS(X)                                   \
  X(nSubshells, int32_t)                                            \
  X(sectionN, int16_t[kMaxSections])                                \
  X(excLossN, int16_t)                                              \
  X(ionSpecNE, int16_t[kMaxIonSubshells])                           \
  X(bremsSpecNE, int16_t)                                           \
  X(elasticNE, int16_t)                                             \
  X(ionSpecN, int16_t[kMaxIonSubshells][kMaxSpectrumEnergies])      \
  X(bremsSpecN, int16_t[kMaxSpectrumEnergies])                      \
  X(ionSpecMedian, int16_t[kMaxIonSubshells][kMaxSpectrumEnergies]) \
  X(bremsSpecMedian, int16_t[kMaxSpectrumEnergies])                 \
  X(bremsLossN, int16_t)                                            \
  X(ionDesignator, int16_t[kMaxIonSubshells])

// Small-angle elastic model constants: eta0 (eV^2) and the Coulomb
// parameter (dimensionless).
#define TQ_ELEM_SCALARS_SCREENING(X) \
  X(screeningEta0, double)           \
  X(screeningCoulomb, double)

// Binding energy (eV) by ENDF subshell designator.
#define TQ_ELEM_SCALARS_BINDING(X) X(bindingEnergy, double[kMaxDesignator])

// The subshells: designators in file order; by designator the electrons
// (rounded), the 1-based Compton profile used and the transitions that
// fill a vacancy.
#define TQ_ELEM_SCALARS_SUBSHELLS(X)             \
  X(subshellDesignator, int16_t[kMaxDesignator]) \
  X(occupancy, int16_t[kMaxDesignator])          \
  X(profileIndex, int16_t[kMaxDesignator])       \
  X(nTransitions, int16_t[kMaxDesignator])

// The atom's rest energy (eV), the number density of the element in the
// layer of the simple geometry, and the running electron fraction of the
// subshells in file order (last 1).
#define TQ_ELEM_SCALARS_MASS_AND_OCCUPANCY(X) \
  X(atomicMass, double)                       \
  X(partialConc, double)                      \
  X(cumOccupancy, double[kMaxDesignator])

// Photoelectron angular parameter (1/angstrom^2) by designator.
#define TQ_ELEM_SCALARS_PHOTOELECTRON_PARAMETER(X) X(pePar, double[kMaxDesignator])

// Counts of the photo-atomic tables.
#define TQ_ELEM_SCALARS_PHOTON_COUNTS(X) \
  X(photoionN, int16_t[kMaxDesignator])  \
  X(cohN, int16_t)                       \
  X(incohN, int16_t)                     \
  X(ffN, int16_t)                        \
  X(sfN, int16_t)                        \
  X(anomImagN, int16_t)                  \
  X(anomRealN, int16_t)                  \
  X(ppN, int16_t)

// Points and medians of the partial-wave elastic distributions of positrons.
// Bremsstrahlung spectra carried between incident energies far apart: the
// density of ln k at each spectrum's soft end, and per interval 1 where the
// spectra are carried with their soft end held.
#define TQ_ELEM_SCALARS_BREMS_CARRY(X)              \
  X(bremsSoftDensity, double[kMaxSpectrumEnergies]) \
  X(bremsCarried, int32_t[kMaxSpectrumEnergies])

#define TQ_ELEM_SCALARS_POSITRON_ELASTIC_COUNTS(X)  \
  X(elasticNPositron, int16_t[kMaxElasticEnergies]) \
  X(elasticMedianPositron, int16_t[kMaxElasticEnergies])

// clang-format off
#define TQ_ELEM_SCALAR_GROUPS(G)  \
  G(ATOM)                         \
  G(SMALL_ANGLE)                  \
  G(ION_SPECTRUM_ENERGIES)        \
  G(BREMS_SPECTRUM_ENERGIES)      \
  G(ELASTIC_GRID)                 \
  G(BREMS_MEANS)                  \
  G(ELASTIC_SCREENING)            \
  G(COUNTS)                       \
  G(SCREENING)                    \
  G(BINDING)                      \
  G(SUBSHELLS)                    \
  G(MASS_AND_OCCUPANCY)           \
  G(PHOTOELECTRON_PARAMETER)      \
  G(PHOTON_COUNTS)                \
  G(POSITRON_ELASTIC_COUNTS)      \
  G(BREMS_CARRY)
// clang-format on

#define TQ_ELEM_SCALAR_GROUP_ENUMERATOR(group) group,
enum class ELEMSCALARGROUP { TQ_ELEM_SCALAR_GROUPS(TQ_ELEM_SCALAR_GROUP_ENUMERATOR) };
#undef TQ_ELEM_SCALAR_GROUP_ENUMERATOR

// The fields of one group, placed where they lie in Elem (and in the staging
// record). A group missing from TQ_ELEM_SCALAR_GROUPS stops the static
// assertion.
#define TQ_ELEM_SCALARS(group)                                                                     \
  static_assert(static_cast<int>(ELEMSCALARGROUP::group) >= 0, "listed in TQ_ELEM_SCALAR_GROUPS"); \
  TQ_ELEM_SCALARS_##group(TQ_ELEM_SCALAR_FIELD)
#define TQ_ELEM_SCALAR_FIELD(name, type) AsDeclared<type> name;
