// Elem: the atomic data of one element, loaded at set-up from the ENDF/B
// electro-atomic, photo-atomic and atomic-relaxation files, the Compton-profile
// table and the auxiliary electron data, and only read afterwards. Energies in
// eV, cross sections in barn, cosines dimensionless.
//
// The loaders fill a staging record whose tables have the fixed capacities
// below (driver/data/element_staging.h); the element's tables are then packed,
// each with the length its data have, into one pooled block after the records
// of all elements (driver/data/element_pool.h). An Elem record keeps the
// counts, the per-subshell and per-energy constants and, for every table, a
// block-relative reference (REL, core/relative.h): the records and their
// tables form one block that stays valid when it is copied byte for byte to
// another address, such as a CUDA device. The transport reads a table as
// an array (el.sectionEnergy[s][i], el.elasticCos[e][j]). Each table is declared
// once, with its extent, in core/elem_tables.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/elem_scalars.h"
#include "core/elem_tables.h"
#include "core/indexdata.h"
#include "core/relative.h"

// Capacities of the element tables.
constexpr int kMaxSections = 40;              // electro-atomic cross-section sections
constexpr int kMaxSectionPoints = 2000;       // points of a section (after merges)
constexpr int kMaxSectionPointsRead = 1000;   // points of a section as read from ENDF
constexpr int kMaxIonSubshells = kMaxSections - 3;  // subshells with ionization data
constexpr int kMaxSpectrumEnergies = 10;      // incident energies of a spectrum family
constexpr int kMaxSpectrumPoints = 160;       // points of one secondary or photon spectrum
constexpr int kMaxElasticEnergies = 100;      // incident energies of elastic distributions
constexpr int kMaxElasticPoints = 1000;       // points of one elastic distribution
constexpr int kMaxLossPoints = 1000;          // bremsstrahlung energy-transfer table
constexpr int kMaxSmallAnglePoints = 1000;    // small-angle share on the elastic grid
constexpr int kMaxDesignator = 40;            // ENDF subshell designators 0..39
constexpr int kOccupancyGuide = 32;           // entries of the subshell guide by occupation
constexpr int kMaxTransitions = 1000;         // transitions that fill one subshell
constexpr int kMaxPhotoionPoints = 1100;      // photoionization table of one subshell
constexpr int kMaxCoherentPoints = 3000;      // coherent cross section
constexpr int kMaxPhotonPoints = 1000;        // incoherent, pair production, S(x), anomalous
constexpr int kMaxFormFactorPoints = 1500;    // coherent form factor
constexpr int kComptonMomenta = 31;           // momentum values of the Compton profiles
constexpr int kPairEnergies = 12;             // photon energies of the pair-production tables
constexpr int kPairTablePoints = 21;          // room of one pair-production table
constexpr int kMaxBremsAngularPoints = 256;   // cosines of one bremsstrahlung angular table
constexpr int kElasticModelPoints = 17;       // screening parameters across one wide elastic interval

// One transition that fills a vacancy, as the relaxation cascade reads it.
// The designators are clamped to what the cascade tells apart: every fill
// designator below 0 is a vacancy of designator 0, every one from
// kMaxDesignator on a vacancy beyond the counted ones (core/photon_state.h),
// and so is every emitter from kMaxDesignator on; an emitter below 0 is -1.
struct RELAXTRANSITION {
  double energy;   // eV
  int16_t fill;    // designator of the subshell that fills the vacancy, 0..kMaxDesignator
  int16_t emit;    // designator of the Auger electron's subshell, -1..kMaxDesignator, 0 radiative
  int32_t unused;  // 0
};

// One point of a subshell's photoionization table on the log-log grid: ln E,
// ln sigma and the exponent of the interval from this point on.
struct PHOTOIONPOINT {
  double lnEnergy;
  double lnCs;
  double slope;
};

// One bin of a row's alias table (A. J. Walker, ACM Trans. Math. Softw. 3
// (1977) 253; built as M. D. Vose, IEEE Trans. Softw. Eng. 17 (1991) 972):
// of n bins, a draw 0 <= r <= 1 falls in bin floor(r n) and selects the
// bin's outcome 0 below `cut`, its outcome 1 from there on: one draw, a
// multiply and a compare select a transition. An outcome may pass as a quiet
// Auger electron when the two vacancies it leaves (fill and emit) both lie
// outside the vacancy's subshell and among the counted designators: its
// quietEnergy is the transition's energy and `vacancies` has the bits of
// the two designators. Every other outcome (a radiative transition, an
// emitter beyond the counted designators or below 1) has an infinite
// quietEnergy and no bits.
struct RELAXALIAS {
  double cut;             // draws below it select outcome 0; infinite for a bin of one transition
  double quietEnergy[2];  // eV; infinite for an outcome that is never quiet
  uint64_t vacancies[2];  // bits 1 << fill | 1 << emit of a quiet outcome
  int16_t transition[2];  // the outcomes' places in the row's transitions
  int8_t fill[2];         // RELAXTRANSITION::fill of the outcomes
  int8_t emit[2];         // RELAXTRANSITION::emit of the outcomes
};

// The transitions that fill a vacancy of one designator: n = nTransitions[d]
// records and their alias table, of n bins and one more that repeats the
// last for a draw of 1 (a generator's draws lie in [0, 1]). The row of a
// designator without transitions has binsPerDraw 0 and one bin whose
// outcomes are never quiet, so that every draw stops a run of quiet passes
// there. An element has kMaxDesignator + 1 rows: the last one, without
// transitions, stands for no vacancy at all.
struct RELAXROW {
  REL<RELAXALIAS> bins;              // [n + 1], or [1] without transitions
  REL<RELAXTRANSITION> transitions;  // [n]
  double binsPerDraw;                // n, the bin of a draw r is floor(r n)
  int64_t unused;                    // 0
};
static_assert(sizeof(RELAXALIAS) == 48);
static_assert(sizeof(RELAXTRANSITION) == 16);
static_assert(sizeof(RELAXROW) == 32);
static_assert(sizeof(PHOTOIONPOINT) == 24);

// The record's fields in their order; the scalars and small fixed arrays
// (TQ_ELEM_SCALARS) are declared in core/elem_scalars.h, the tables
// (TQ_ELEM_TABLES) in core/elem_tables.h. The fields lie so that the record
// has no padding (driver/data/element_pool.cpp asserts it): a field added
// outside the lists cannot hide in a hole, and a new small field goes beside
// others of its size.
struct Elem {
  TQ_ELEM_SCALARS(ATOM)

  // ---- Electro-atomic cross sections, the small-angle share and the mean
  // energy losses of excitation and bremsstrahlung (core/elem_tables.h).
  TQ_ELEM_TABLES(SECTIONS)
  TQ_ELEM_SCALARS(SMALL_ANGLE)
  TQ_ELEM_TABLES(LOSSES)

  // ---- Secondary-electron spectra of subshell ionization and bremsstrahlung
  // photon spectra at their incident energies (eV).
  TQ_ELEM_SCALARS(ION_SPECTRUM_ENERGIES)
  TQ_ELEM_TABLES(ION_SPECTRA)
  TQ_ELEM_SCALARS(BREMS_SPECTRUM_ENERGIES)
  TQ_ELEM_TABLES(BREMS_SPECTRA)

  // ---- Elastic angular distributions over the cosine.
  TQ_ELEM_SCALARS(ELASTIC_GRID)
  TQ_ELEM_TABLES(ELASTIC)
  TQ_ELEM_SCALARS(BREMS_MEANS)

  // ---- Elastic angles between table energies too far apart for the tables
  // alone, per distribution set (0 electrons, 1 partial-wave positrons) and
  // elastic grid interval: the screening parameter of the Wentzel law fitted
  // to the interval's lower table (0 where the interval is dense and the two
  // tables are interpolated), and ln eta of the Wentzel law that the lower
  // table is mapped onto, at kElasticModelPoints energies evenly spaced in
  // ln E from the lower to the upper table energy.
  TQ_ELEM_SCALARS(ELASTIC_SCREENING)
  TQ_ELEM_TABLES(ELASTIC_MODEL)

  // ---- Counts of the electro-atomic tables, the subshells' designators.
  TQ_ELEM_SCALARS(COUNTS)

  // ---- Bremsstrahlung photon angular distributions in the five-part
  // sampling form (null when the angular distribution is not in use).
  TQ_ELEM_TABLES(BREMS_ANGULAR)

  // ---- Small-angle elastic model constants.
  TQ_ELEM_SCALARS(SCREENING)

  // ---- Atomic relaxation, by ENDF subshell designator unless said otherwise.
  TQ_ELEM_SCALARS(BINDING)
  TQ_ELEM_TABLES(TRANSITIONS)
  TQ_ELEM_SCALARS(SUBSHELLS)
  TQ_ELEM_TABLES(TRANSITION_DESIGNATORS)
  TQ_ELEM_SCALARS(MASS_AND_OCCUPANCY)

  // ---- Photo-atomic cross sections and factors.
  TQ_ELEM_TABLES(PHOTOIONIZATION)
  TQ_ELEM_SCALARS(PHOTOELECTRON_PARAMETER)
  TQ_ELEM_TABLES(COHERENT_INCOHERENT)
  TQ_ELEM_TABLES(SCATTERING_FUNCTION_LOGS)
  TQ_ELEM_TABLES(ANOMALOUS_AND_PAIR)
  TQ_ELEM_SCALARS(PHOTON_COUNTS)

  // ---- Sampling tables built at load time (null when not built).
  int16_t peAngN;  // points of each photoelectron table (completes the photon counts to a multiple of 8 bytes)
  TQ_ELEM_TABLES(PHOTOELECTRON)
  TQ_ELEM_TABLES(PAIR_SPECTRA)
  int16_t ppSpecN[kPairEnergies];
  int16_t ppSpecMedian[kPairEnergies];
  TQ_ELEM_TABLES(PROFILES)
  int16_t nProfiles;
  int16_t unused[3];  // 0: the 6 bytes that round the record's fields to a multiple of 8

  // ---- Positron data: cross sections on the grid of each electron section
  // (the electron values where no positron data replace them: partial-wave
  // elastic in row 0, DWBA ionization in rows 3..), and the partial-wave
  // elastic angular distributions of positrons.
  TQ_ELEM_TABLES(POSITRON_SECTIONS)
  TQ_ELEM_SCALARS(POSITRON_ELASTIC_COUNTS)
  TQ_ELEM_TABLES(POSITRON_ELASTIC)

  // ---- Fast indexes of the element's grids.
  TQ_ELEM_TABLES(INDEXES)

  // ---- One search places an energy on every subshell's photoionization
  // grid: the union of the subshells' ln E grids (each value once) and, per
  // union point u and subshell k (file order), the interval of subshell k's
  // grid that holds ln E from point u up to the next one, -1 where subshell
  // k's table does not cover those energies.
  TQ_ELEM_TABLES(PHOTOION_UNION)
  int32_t photoionUnionN;  // 0: none (each subshell searched on its own)
  int32_t photoTotalN;     // 0: none (a lookup sums the subshells)
  // The same subshell tables point by point for that lookup: subshell k's
  // point i is photoionPoints[photoionPointStart[k] + i], its ln E, ln sigma
  // and exponent side by side, so that a lookup reads one place per subshell
  // instead of one in each of three tables (set with the union grid).
  TQ_ELEM_TABLES(PHOTOION_POINTS)
  // ---- The total photoelectric cross section, which decides between the
  // interactions at every new energy with one interpolation; the subshells
  // are looked at only once photoelectric absorption is chosen. Tabulated
  // at set-up as the sum of the subshells on the union grid, refined where
  // log-log interpolation departs from the sum.
  TQ_ELEM_TABLES(PHOTOELECTRIC_TOTAL)

  // ---- The transitions that fill a vacancy of designator d as the cascade
  // samples them (RELAXROW above), one row per designator and one for no
  // vacancy; rows without transitions (and the row of designator 0) end the
  // cascade.
  TQ_ELEM_TABLES(RELAXATION_ROWS)

  // ---- Guide to the subshell of a share u of the electrons: entry g is
  // the first subshell (file order) whose cumulative occupation reaches
  // g / kOccupancyGuide (lowered by a relative 1e-12).
  int16_t occupancyGuide[kOccupancyGuide];

  // ---- Running smallest and largest values of the form factor and the
  // incoherent scattering function: entry i is the range of points 0..i.
  TQ_ELEM_TABLES(RUNNING_RANGES)

  // ---- Buckets of the photon grids searched at every new photon energy or
  // incoherent try: the union photoionization grid, the coherent and
  // incoherent ln E grids and the ln x grid of S(x).
  TQ_ELEM_TABLES(GRID_BUCKETS)

  // ---- The elastic distributions as the sampler draws them, at the nodes
  // of the quantile tables: per set (0 electrons, 1 partial-wave positrons)
  // one row of kQuantileNodes values of ln t per grid energy, made
  // with the density within an interval that elasticQuantileSmooth names
  // (SMOOTH_CDF_ELASTIC as settled: 1 linear, 0 constant).
  TQ_ELEM_TABLES(ELASTIC_QUANTILES)
  int32_t elasticQuantileSmooth;
  // ---- The knock-on spectra likewise: per ionization subshell s one row of
  // ln W, W = T + B the energy transfer, per grid energy of the subshell's
  // spectra, made with the density that ionQuantileSmooth names
  // (SMOOTH_CDF_INELASTIC).
  int32_t ionQuantileSmooth;
  TQ_ELEM_TABLES(KNOCK_ON_QUANTILES)

  // ---- Per ionization subshell and grid energy of its spectra, the share
  // of its collisions whose energy transfer W = T + B lies below
  // kSoftCollisionLoss (transport/electron_interactions.h): the distant
  // collisions whose number a material's stopping-power correction scales.
  double ionSoftShare[kMaxIonSubshells][kMaxSpectrumEnergies];
  // ---- The same for the distant collisions: the share of each spectrum
  // that the free-electron (Moller) collisions with the subshell's electrons
  // leave, counted from its soft end (transport/electron_interactions.h,
  // DistantCollisionDeflection).
  double ionDistantShare[kMaxIonSubshells][kMaxSpectrumEnergies];
  // ---- Bremsstrahlung spectra carried between incident energies far apart
  // (transport/electron_interactions.h, SampleCarriedBremsPhotonEnergy): the
  // density of ln k at the soft end of each spectrum (x p(x) at its first
  // point, where k p(k) is flat), and per interval of the spectra's energies
  // (from e to e + 1) 1 where the spectra are carried with their soft end held
  // at its photon energy, 0 where they are scaled in k/E.
  TQ_ELEM_SCALARS(BREMS_CARRY)
};

// The host and the device compilers must agree on this layout; fields spread
// over the record pin it (any difference of padding moves the later ones).
static_assert(offsetof(Elem, Z) == 0);
static_assert(offsetof(Elem, nSections) == 4);
static_assert(offsetof(Elem, sectionEnergy) == 8);
static_assert(offsetof(Elem, ionSpecEnergy) == 104);
static_assert(offsetof(Elem, elasticEnergy) == 3208);
static_assert(offsetof(Elem, bremsAngCos) == 7976);
static_assert(offsetof(Elem, bindingEnergy) == 8040);
static_assert(offsetof(Elem, photoionEnergy) == 9056);
static_assert(offsetof(Elem, peAngCos) == 9776);
static_assert(offsetof(Elem, profileQ) == 9896);
static_assert(offsetof(Elem, sectionCsPositron) == 9936);
static_assert(offsetof(Elem, excLossIndex) == 10384);
static_assert(offsetof(Elem, elasticCumIndex) == 10528);
static_assert(offsetof(Elem, photoionUnionLnEnergy) == 10536);
static_assert(offsetof(Elem, relaxRows) == 10600);
static_assert(offsetof(Elem, occupancyGuide) == 10608);
static_assert(offsetof(Elem, ffRunLow) == 10672);
static_assert(offsetof(Elem, photoionUnionBuckets) == 10704);
static_assert(offsetof(Elem, elasticQuantileLnT) == 10864);
static_assert(offsetof(Elem, ionQuantileLnW) == 10888);
static_assert(offsetof(Elem, ionSoftShare) == 10896);
static_assert(offsetof(Elem, ionDistantShare) == 13856);
static_assert(offsetof(Elem, bremsSoftDensity) == 16816);
static_assert(offsetof(Elem, bremsCarried) == 16896);
static_assert(sizeof(Elem) == 16936);

// Calls visit(offset) with the offset in Elem of every block reference that
// the record holds itself (not those inside its tables), in the record's
// order: the references that the device check follows.
template <typename Visit>
void ForEachElemReference(Visit visit) {
#define TQ_ELEM_REFERENCE(kind, name, ...) \
  ForEachReference(std::type_identity<decltype(Elem::name)>{}, static_cast<int64_t>(offsetof(Elem, name)), visit);
#define TQ_ELEM_GROUP_REFERENCES(group) TQ_ELEM_##group(TQ_ELEM_REFERENCE)
  TQ_ELEM_TABLE_GROUPS(TQ_ELEM_GROUP_REFERENCES)
#undef TQ_ELEM_GROUP_REFERENCES
#undef TQ_ELEM_REFERENCE
}

// Where an energy lies on an element's elastic grid, for one distribution set:
// the interval i, the weight w of its upper table in ln E, and for a wide
// interval the screening parameters of the lower table's Wentzel law (eta0,
// 0 for a dense interval) and of the law at the energy (eta). The quantile
// draw's reading of them, once per energy: the first quantile row it reads
// (the node offset of table i, or of i + 1 at w >= 1), whether it blends in
// the next row with w, and whether the Wentzel law carries it (in the
// padding after i: the record keeps its 32 bytes).
struct ELASTICPOINT {
  int16_t i;
  uint8_t blendRows;
  uint8_t wide;
  int32_t quantileRow;
  double w;
  double eta0;
  double eta;
};

static_assert(sizeof(ELASTICPOINT) == 32);

constexpr int32_t kGridSpots = 128;  // remembered intervals per worker (a power of 2)

// An interval of one of an element's energy grids, remembered by a worker for
// the energies that follow: reused while lo <= E < hi, so that a run of
// collisions within one interval neither searches the grid nor takes the
// logarithm of its width again (kept as its reciprocal, which the weight
// of E in ln E multiplies). key names the grid (element and family).
struct GRIDSPOT {
  double lo = 1.0;       // grid[i] (with hi below lo: empty)
  double hi = 0.0;       // grid[i + 1]
  double invLnWidth = 0.0;  // 1 / ln(hi / lo), when both are positive and hi > lo
  int32_t key = -1;      // -1: empty
  int16_t i = 0;
};

static_assert(sizeof(GRIDSPOT) == 32);
