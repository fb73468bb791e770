// The tables of an element (core/elem.h), each declared once. Every table
// belongs to one group below, a run of tables that lie side by side in the
// Elem record; a group's entries give each table's name, how the loaders
// stage it and how the record references it, and from that one entry come
// the record's field (Elem), the staging member (driver/data/element_staging.h),
// the pack step of a staged array (driver/data/element_pool.cpp) and the
// offset that the device check follows (ForEachElemReference).
//
// An entry is one of
//   X(STAGED, name, staged array, lengths...)
//       a staged array T[a], T[a][b] or T[a][b][c] of fixed capacities, packed
//       with the lengths it has: n values; a row count and the length of each
//       row; a row count, each row's count of rows and their lengths. The
//       lengths are expressions on the staging record s. The record holds a
//       reference per level of the array: REL<T>, REL<REL<T>>, ...
//   X(STAGED_BY_STEP, name, staged type, record type)
//       staged, and packed by a step of its own (shared twin rows, host tables
//       of variable shape, indexes rebuilt for the pool)
//   X(BUILT, name, record type)
//       made when the element is packed, from other tables; not staged
// A group is placed in the record with TQ_ELEM_TABLES(group) and in the
// staging record with TQ_ELEM_STAGING(group); TQ_ELEM_TABLE_GROUPS below
// lists every group once. A group placed in the record but not listed there
// does not compile, nor does one listed but not placed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/relative.h"

// Electro-atomic cross sections: 0 elastic (large angle), 1 bremsstrahlung,
// 2 excitation, 3.. subshell ionization in file order; energy (eV), cross
// section (barn) and lin-lin slope (last 0). The cross sections and slopes
// are packed with their positron twins.
#define TQ_ELEM_SECTIONS(X)                                                                  \
  X(STAGED, sectionEnergy, double[kMaxSections][kMaxSectionPoints], s.nSections, s.sectionN) \
  X(STAGED_BY_STEP, sectionCs, double[kMaxSections][kMaxSectionPoints], REL<REL<double>>)    \
  X(STAGED_BY_STEP, sectionSlope, double[kMaxSections][kMaxSectionPoints], REL<REL<double>>)

// The small-angle share on section 0's grid and its lin-lin slopes; the
// excitation grid (eV), its mean energy loss (eV) and slopes; the
// bremsstrahlung grid (eV), its mean photon energy (eV) and slopes.
#define TQ_ELEM_LOSSES(X)                                                        \
  X(STAGED, smallAngleShare, double[kMaxSmallAnglePoints],                       \
    s.sectionN[0] < kMaxSmallAnglePoints ? s.sectionN[0] : kMaxSmallAnglePoints) \
  X(STAGED, smallAngleShareSlope, double[kMaxSmallAnglePoints],                  \
    s.sectionN[0] < kMaxSmallAnglePoints ? s.sectionN[0] : kMaxSmallAnglePoints) \
  X(STAGED, excLossEnergy, double[kMaxSectionPoints], s.excLossN)                \
  X(STAGED, excLoss, double[kMaxSectionPoints], s.excLossN)                      \
  X(STAGED, excLossSlope, double[kMaxSectionPoints], s.excLossN)                 \
  X(STAGED, bremsLossEnergy, double[kMaxLossPoints], s.bremsLossN)               \
  X(STAGED, bremsLoss, double[kMaxLossPoints], s.bremsLossN)                     \
  X(STAGED, bremsLossSlope, double[kMaxLossPoints], s.bremsLossN)

// Secondary-electron spectra of subshell ionization, [nSubshells][ionSpecNE[s]][ionSpecN[s][e]]:
// abscissa (eV), normalised density, cumulative (last 1), reciprocal
// normalised slope (last 0).
#define TQ_ELEM_ION_SPECTRA(X)                                                                                         \
  X(STAGED, ionSpecX, double[kMaxIonSubshells][kMaxSpectrumEnergies][kMaxSpectrumPoints], s.nSubshells, s.ionSpecNE,   \
    s.ionSpecN)                                                                                                        \
  X(STAGED, ionSpecPdf, double[kMaxIonSubshells][kMaxSpectrumEnergies][kMaxSpectrumPoints], s.nSubshells, s.ionSpecNE, \
    s.ionSpecN)                                                                                                        \
  X(STAGED, ionSpecCum, double[kMaxIonSubshells][kMaxSpectrumEnergies][kMaxSpectrumPoints], s.nSubshells, s.ionSpecNE, \
    s.ionSpecN)                                                                                                        \
  X(STAGED, ionSpecSlope, double[kMaxIonSubshells][kMaxSpectrumEnergies][kMaxSpectrumPoints], s.nSubshells,            \
    s.ionSpecNE, s.ionSpecN)

// Bremsstrahlung photon spectra, [bremsSpecNE][bremsSpecN[e]], in the same form.
#define TQ_ELEM_BREMS_SPECTRA(X)                                                                         \
  X(STAGED, bremsSpecX, double[kMaxSpectrumEnergies][kMaxSpectrumPoints], s.bremsSpecNE, s.bremsSpecN)   \
  X(STAGED, bremsSpecPdf, double[kMaxSpectrumEnergies][kMaxSpectrumPoints], s.bremsSpecNE, s.bremsSpecN) \
  X(STAGED, bremsSpecCum, double[kMaxSpectrumEnergies][kMaxSpectrumPoints], s.bremsSpecNE, s.bremsSpecN) \
  X(STAGED, bremsSpecSlope, double[kMaxSpectrumEnergies][kMaxSpectrumPoints], s.bremsSpecNE, s.bremsSpecN)

// Elastic angular distributions over the cosine, [elasticNE][elasticN[e]], in the same form.
#define TQ_ELEM_ELASTIC(X)                                                                       \
  X(STAGED, elasticCos, double[kMaxElasticEnergies][kMaxElasticPoints], s.elasticNE, s.elasticN) \
  X(STAGED, elasticPdf, double[kMaxElasticEnergies][kMaxElasticPoints], s.elasticNE, s.elasticN) \
  X(STAGED, elasticCum, double[kMaxElasticEnergies][kMaxElasticPoints], s.elasticNE, s.elasticN) \
  X(STAGED, elasticSlope, double[kMaxElasticEnergies][kMaxElasticPoints], s.elasticNE, s.elasticN)

// ln eta of the Wentzel laws across wide elastic intervals, per set (0
// electrons, 1 partial-wave positrons), [elasticNE] rows of
// kElasticModelPoints; packed only for a set that has a wide interval.
#define TQ_ELEM_ELASTIC_MODEL(X)                                                            \
  X(STAGED_BY_STEP, elasticModelLnEta, double[2][kMaxElasticEnergies][kElasticModelPoints], \
    REL<double[kElasticModelPoints]>[2])

// Bremsstrahlung photon angular distributions (host tables of the loaders,
// null when the angular distribution is not in use): per electron energy e
// and photon energy k, [bremsSpecNE][bremsSpecN[e]][bremsAngN[e][k]] cosines
// (increasing), normalised densities, cumulative integral (0 .. exactly 1),
// reciprocal normalised lin-lin slopes (last 0); the point counts (2..256) and
// the interval holding cumulative 0.5.
#define TQ_ELEM_BREMS_ANGULAR(X)                                     \
  X(STAGED_BY_STEP, bremsAngCos, double***, REL<REL<REL<double>>>)   \
  X(STAGED_BY_STEP, bremsAngPdf, double***, REL<REL<REL<double>>>)   \
  X(STAGED_BY_STEP, bremsAngCum, double***, REL<REL<REL<double>>>)   \
  X(STAGED_BY_STEP, bremsAngSlope, double***, REL<REL<REL<double>>>) \
  X(STAGED_BY_STEP, bremsAngN, int32_t**, REL<REL<int32_t>>)         \
  X(STAGED_BY_STEP, bremsAngMedian, int16_t**, REL<REL<int16_t>>)

// Relaxation transitions per ENDF subshell designator, [kMaxDesignator][nTransitions[d]]:
// energy (eV), probability (normalised per subshell), running sum (last 1).
#define TQ_ELEM_TRANSITIONS(X)                                                                    \
  X(STAGED, transEnergy, double[kMaxDesignator][kMaxTransitions], kMaxDesignator, s.nTransitions) \
  X(STAGED, transProb, double[kMaxDesignator][kMaxTransitions], kMaxDesignator, s.nTransitions)   \
  X(STAGED, transCum, double[kMaxDesignator][kMaxTransitions], kMaxDesignator, s.nTransitions)

// The designator filling the vacancy and the Auger emitter (0 radiative) of
// each transition.
#define TQ_ELEM_TRANSITION_DESIGNATORS(X)                                                        \
  X(STAGED, transFill, int16_t[kMaxDesignator][kMaxTransitions], kMaxDesignator, s.nTransitions) \
  X(STAGED, transEmit, int16_t[kMaxDesignator][kMaxTransitions], kMaxDesignator, s.nTransitions)

// Photoionization per subshell in file order, [nSubshells][photoionN[s]]:
// energy (eV), cross section (barn), their logarithms and log-log exponents.
#define TQ_ELEM_PHOTOIONIZATION(X)                                                                   \
  X(STAGED, photoionEnergy, double[kMaxDesignator][kMaxPhotoionPoints], s.nSubshells, s.photoionN)   \
  X(STAGED, photoionCs, double[kMaxDesignator][kMaxPhotoionPoints], s.nSubshells, s.photoionN)       \
  X(STAGED, photoionLnEnergy, double[kMaxDesignator][kMaxPhotoionPoints], s.nSubshells, s.photoionN) \
  X(STAGED, photoionLnCs, double[kMaxDesignator][kMaxPhotoionPoints], s.nSubshells, s.photoionN)     \
  X(STAGED, photoionSlope, double[kMaxDesignator][kMaxPhotoionPoints], s.nSubshells, s.photoionN)

// Coherent and incoherent cross sections [cohN], [incohN]: energy (eV),
// cross section (barn), their logarithms and log-log exponents. The form
// factor [ffN] over x = sin(theta/2)/lambda (1/angstrom), lin-lin on the first
// interval and log-log after, with the integrals of F^2 and F over u = x^2
// (1/angstrom^2) from 0 to each point with the table's own interpolation (F =
// 0 below its first point): the cumulative distributions of coherent
// sampling. The incoherent scattering function S(x) [sfN].
#define TQ_ELEM_COHERENT_INCOHERENT(X)                         \
  X(STAGED, cohEnergy, double[kMaxCoherentPoints], s.cohN)     \
  X(STAGED, cohCs, double[kMaxCoherentPoints], s.cohN)         \
  X(STAGED, cohLnEnergy, double[kMaxCoherentPoints], s.cohN)   \
  X(STAGED, cohLnCs, double[kMaxCoherentPoints], s.cohN)       \
  X(STAGED, cohSlope, double[kMaxCoherentPoints], s.cohN)      \
  X(STAGED, incohEnergy, double[kMaxPhotonPoints], s.incohN)   \
  X(STAGED, incohCs, double[kMaxPhotonPoints], s.incohN)       \
  X(STAGED, incohLnEnergy, double[kMaxPhotonPoints], s.incohN) \
  X(STAGED, incohLnCs, double[kMaxPhotonPoints], s.incohN)     \
  X(STAGED, incohSlope, double[kMaxPhotonPoints], s.incohN)    \
  X(STAGED, ffX, double[kMaxFormFactorPoints], s.ffN)          \
  X(STAGED, ff, double[kMaxFormFactorPoints], s.ffN)           \
  X(STAGED, ffLnX, double[kMaxFormFactorPoints], s.ffN)        \
  X(STAGED, ffLnY, double[kMaxFormFactorPoints], s.ffN)        \
  X(STAGED, ffSlope, double[kMaxFormFactorPoints], s.ffN)      \
  X(STAGED, ffIntF2, double[kMaxFormFactorPoints], s.ffN)      \
  X(STAGED, ffIntF, double[kMaxFormFactorPoints], s.ffN)       \
  X(STAGED, sfX, double[kMaxPhotonPoints], s.sfN)              \
  X(STAGED, sf, double[kMaxPhotonPoints], s.sfN)

// S(x) on the log-log scale: ln x, ln S and the exponents (packed after the
// running ranges of F and S).
#define TQ_ELEM_SCATTERING_FUNCTION_LOGS(X)         \
  X(STAGED, sfLnX, double[kMaxPhotonPoints], s.sfN) \
  X(STAGED, sfLnY, double[kMaxPhotonPoints], s.sfN) \
  X(STAGED, sfSlope, double[kMaxPhotonPoints], s.sfN)

// Anomalous scattering factors, imaginary [anomImagN] and real [anomRealN]
// parts, lin-lin; pair production [ppN], lin-lin on the first interval and
// log-log after (packed after the grid buckets).
#define TQ_ELEM_ANOMALOUS_AND_PAIR(X)                             \
  X(STAGED, anomImagX, double[kMaxPhotonPoints], s.anomImagN)     \
  X(STAGED, anomImag, double[kMaxPhotonPoints], s.anomImagN)      \
  X(STAGED, anomImagSlope, double[kMaxPhotonPoints], s.anomImagN) \
  X(STAGED, anomRealX, double[kMaxPhotonPoints], s.anomRealN)     \
  X(STAGED, anomReal, double[kMaxPhotonPoints], s.anomRealN)      \
  X(STAGED, anomRealSlope, double[kMaxPhotonPoints], s.anomRealN) \
  X(STAGED, ppEnergy, double[kMaxPhotonPoints], s.ppN)            \
  X(STAGED, ppCs, double[kMaxPhotonPoints], s.ppN)                \
  X(STAGED, ppLnEnergy, double[kMaxPhotonPoints], s.ppN)          \
  X(STAGED, ppLnCs, double[kMaxPhotonPoints], s.ppN)              \
  X(STAGED, ppSlope, double[kMaxPhotonPoints], s.ppN)

// Photoelectron angular distributions built at load time (null when not
// built): per subshell (file order) and photoionization energy a table of
// peAngN points, [nSubshells][photoionN[s]][peAngN] (null rows above the
// problem's energies; the cosines are the same in every table), and the
// interval holding cumulative 0.5, [nSubshells][photoionN[s]].
#define TQ_ELEM_PHOTOELECTRON(X)                                 \
  X(STAGED_BY_STEP, peAngCos, double***, REL<RELROWS<double>>)   \
  X(STAGED_BY_STEP, peAngPdf, double***, REL<RELROWS<double>>)   \
  X(STAGED_BY_STEP, peAngCum, double***, REL<RELROWS<double>>)   \
  X(STAGED_BY_STEP, peAngSlope, double***, REL<RELROWS<double>>) \
  X(STAGED_BY_STEP, peAngMedian, int16_t**, REL<REL<int16_t>>)

// Pair production: the share x of the kinetic energy given to the electron,
// per photon energy of the fixed list, [kPairEnergies][ppSpecN[j]] (null rows
// past the problem's energies; kPairTablePoints of room each when staged).
#define TQ_ELEM_PAIR_SPECTRA(X)                            \
  X(STAGED_BY_STEP, ppSpecX, double**, REL<REL<double>>)   \
  X(STAGED_BY_STEP, ppSpecPdf, double**, REL<REL<double>>) \
  X(STAGED_BY_STEP, ppSpecCum, double**, REL<REL<double>>) \
  X(STAGED_BY_STEP, ppSpecSlope, double**, REL<REL<double>>)

// Compton profiles J(q), q in atomic units: the momentum grid
// [kComptonMomenta] and one row per profile shell [nProfiles][kComptonMomenta]
// (normalised J, cumulative, reciprocal slopes).
#define TQ_ELEM_PROFILES(X)                                 \
  X(STAGED_BY_STEP, profileQ, double*, REL<double>)         \
  X(STAGED_BY_STEP, profileJ, double**, REL<REL<double>>)   \
  X(STAGED_BY_STEP, profileCum, double**, REL<REL<double>>) \
  X(STAGED_BY_STEP, profileSlope, double**, REL<REL<double>>)

// Positron cross sections on the grid of each electron section,
// [nSections][sectionN[s]] (barn, lin-lin slope): the electron values where no
// positron data replace them, a row equal to the electron row shared with it.
#define TQ_ELEM_POSITRON_SECTIONS(X)                                                              \
  X(STAGED_BY_STEP, sectionCsPositron, double[kMaxSections][kMaxSectionPoints], REL<REL<double>>) \
  X(STAGED_BY_STEP, sectionSlopePositron, double[kMaxSections][kMaxSectionPoints], REL<REL<double>>)

// Partial-wave elastic angular distributions of positrons, [elasticNE][elasticNPositron[e]].
#define TQ_ELEM_POSITRON_ELASTIC(X)                                                                              \
  X(STAGED, elasticCosPositron, double[kMaxElasticEnergies][kMaxElasticPoints], s.elasticNE, s.elasticNPositron) \
  X(STAGED, elasticPdfPositron, double[kMaxElasticEnergies][kMaxElasticPoints], s.elasticNE, s.elasticNPositron) \
  X(STAGED, elasticCumPositron, double[kMaxElasticEnergies][kMaxElasticPoints], s.elasticNE, s.elasticNPositron) \
  X(STAGED, elasticSlopePositron, double[kMaxElasticEnergies][kMaxElasticPoints], s.elasticNE, s.elasticNPositron)

// Fast indexes of the element's grids: excLossEnergy, ionSpecEnergy[s]
// [nSubshells], ionSpecCum[s][e] [nSubshells][ionSpecNE[s]], elasticEnergy and
// elasticCum[e] [elasticNE]; staged as built, packed with their entries.
#define TQ_ELEM_INDEXES(X)                                                                                   \
  X(STAGED_BY_STEP, excLossIndex, INDEXDATA, ELEMINDEX)                                                      \
  X(STAGED_BY_STEP, ionSpecEnergyIndex, INDEXDATA[kMaxIonSubshells], REL<ELEMINDEX>)                         \
  X(STAGED_BY_STEP, ionSpecCumIndex, INDEXDATA[kMaxIonSubshells][kMaxSpectrumEnergies], REL<REL<ELEMINDEX>>) \
  X(STAGED_BY_STEP, elasticEnergyIndex, INDEXDATA, ELEMINDEX)                                                \
  X(STAGED_BY_STEP, elasticCumIndex, INDEXDATA[kMaxElasticEnergies], REL<ELEMINDEX>)

// The union of the subshells' photoionization ln E grids [photoionUnionN] and,
// per union point u and subshell k, the interval of subshell k's grid that
// holds ln E from point u up to the next one [photoionUnionN][nSubshells].
#define TQ_ELEM_PHOTOION_UNION(X)              \
  X(BUILT, photoionUnionLnEnergy, REL<double>) \
  X(BUILT, photoionUnionInterval, REL<int16_t>)

// The subshells' photoionization points side by side [sum of photoionN], and
// where each subshell's points start [nSubshells].
#define TQ_ELEM_PHOTOION_POINTS(X)             \
  X(BUILT, photoionPoints, REL<PHOTOIONPOINT>) \
  X(BUILT, photoionPointStart, REL<int32_t>)

// The total photoelectric cross section, the sum of the subshells, on the
// union grid refined until log-log interpolation holds the sum
// [photoTotalN]: ln E, ln sigma (barn) and the exponent of each interval.
#define TQ_ELEM_PHOTOELECTRIC_TOTAL(X)      \
  X(BUILT, photoTotalLnEnergy, REL<double>) \
  X(BUILT, photoTotalLnCs, REL<double>)     \
  X(BUILT, photoTotalSlope, REL<double>)

// The transitions as the cascade samples them, one row per designator [kMaxDesignator].
#define TQ_ELEM_RELAXATION_ROWS(X) X(BUILT, relaxRows, REL<RELAXROW>)

// Running smallest and largest values of the form factor [ffN] and of S(x) [sfN].
#define TQ_ELEM_RUNNING_RANGES(X)  \
  X(BUILT, ffRunLow, REL<double>)  \
  X(BUILT, ffRunHigh, REL<double>) \
  X(BUILT, sfRunLow, REL<double>)  \
  X(BUILT, sfRunHigh, REL<double>)

// Buckets of the union photoionization grid, the coherent and incoherent ln E
// grids, the ln x grid of S(x) and the grid of the total photoelectric cross
// section.
#define TQ_ELEM_GRID_BUCKETS(X)               \
  X(BUILT, photoionUnionBuckets, GRIDBUCKETS) \
  X(BUILT, cohBuckets, GRIDBUCKETS)           \
  X(BUILT, incohBuckets, GRIDBUCKETS)         \
  X(BUILT, sfBuckets, GRIDBUCKETS)            \
  X(BUILT, photoTotalBuckets, GRIDBUCKETS)

// Quantile rows of ln t of the elastic distributions, per set [elasticNE][kQuantileNodes].
#define TQ_ELEM_ELASTIC_QUANTILES(X) X(BUILT, elasticQuantileLnT, REL<float>[2])

// Quantile rows of ln W of the knock-on spectra, [nSubshells][ionSpecNE[s] * kQuantileNodes].
#define TQ_ELEM_KNOCK_ON_QUANTILES(X) X(BUILT, ionQuantileLnW, REL<REL<float>>)

// Every group once, in the record's order.
// clang-format off
#define TQ_ELEM_TABLE_GROUPS(G) \
  G(SECTIONS)                   \
  G(LOSSES)                     \
  G(ION_SPECTRA)                \
  G(BREMS_SPECTRA)              \
  G(ELASTIC)                    \
  G(ELASTIC_MODEL)              \
  G(BREMS_ANGULAR)              \
  G(TRANSITIONS)                \
  G(TRANSITION_DESIGNATORS)     \
  G(PHOTOIONIZATION)            \
  G(COHERENT_INCOHERENT)        \
  G(SCATTERING_FUNCTION_LOGS)   \
  G(ANOMALOUS_AND_PAIR)         \
  G(PHOTOELECTRON)              \
  G(PAIR_SPECTRA)               \
  G(PROFILES)                   \
  G(POSITRON_SECTIONS)          \
  G(POSITRON_ELASTIC)           \
  G(INDEXES)                    \
  G(PHOTOION_UNION)             \
  G(PHOTOION_POINTS)            \
  G(PHOTOELECTRIC_TOTAL)        \
  G(RELAXATION_ROWS)            \
  G(RUNNING_RANGES)             \
  G(GRID_BUCKETS)               \
  G(ELASTIC_QUANTILES)          \
  G(KNOCK_ON_QUANTILES)
// clang-format on

#define TQ_ELEM_GROUP_ENUMERATOR(group) group,
enum class ELEMTABLEGROUP { TQ_ELEM_TABLE_GROUPS(TQ_ELEM_GROUP_ENUMERATOR) };
#undef TQ_ELEM_GROUP_ENUMERATOR

// A declaration of type T, for types spelt with their extents (double[4],
// REL<float>[2]) in the lists above.
template <typename T>
using AsDeclared = T;

// The record's reference to a staged array: one REL per level, REL<T> for
// T[a], REL<REL<T>> for T[a][b], ...
template <typename A>
struct POOLEDTABLE {
  using type = A;
};
template <typename T, size_t N>
struct POOLEDTABLE<T[N]> {
  using type = REL<typename POOLEDTABLE<T>::type>;
};
template <typename A>
using PooledTable = typename POOLEDTABLE<A>::type;

// The record's fields of one group, placed where they lie in Elem. A group
// missing from TQ_ELEM_TABLE_GROUPS stops the static assertion.
#define TQ_ELEM_TABLES(group)                                                                    \
  static_assert(static_cast<int>(ELEMTABLEGROUP::group) >= 0, "listed in TQ_ELEM_TABLE_GROUPS"); \
  TQ_ELEM_##group(TQ_ELEM_FIELD)
#define TQ_ELEM_FIELD(kind, name, ...) TQ_ELEM_FIELD_##kind(name, __VA_ARGS__)
#define TQ_ELEM_FIELD_STAGED(name, staged, ...) PooledTable<staged> name;
#define TQ_ELEM_FIELD_STAGED_BY_STEP(name, staged, record) AsDeclared<record> name;
#define TQ_ELEM_FIELD_BUILT(name, record) AsDeclared<record> name;
