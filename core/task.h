// CTask: the complete transport state of one worker (a CPU thread, or one task
// of a device): the particle being followed and where it is, the particle bank
// of secondaries still to be followed, the worker's random-number streams, its
// statistics and the flags through which the driver and the worker talk.
//
// The record is declared here because every subsystem uses it; its methods
// (the history loop, the steps around the physics, the bank's pop and the
// stream list) are defined in transport/worker.cpp. Each worker writes only
// its own record.
//
// Its plain part, TASKSTATE (the particle, the bank, the tallies and
// statistics, the electron step cache and the photon state), is what the
// host/device step functions of transport/ work on; CTask adds the flags that
// other threads read, the stream list and the test seam, and its step methods
// are wrappers of those functions.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/elem.h"
#include "core/interaction_stats.h"
#include "core/photon_state.h"
#include "core/randgen.h"
#include "core/tally.h"
#include "core/track_records.h"
#include "core/tracker_work.h"
#include "core/vector.h"

struct CELL;
struct MATERIAL;

// Particle kinds. Every test for a photon accepts kPhoton and kPhotonNoPosition.
enum ParticleKind : uint8_t {
  kElectron = 0,
  kPhoton = 1,
  kPositron = 2,
  kPhotonNoPosition = 255,  // a photon whose position is not followed (TRACKPOS 0)
};

TQ_CPU_GPU inline bool IsPhoton(ParticleKind kind) { return kind == kPhoton || kind == kPhotonNoPosition; }

// Origin codes: how a particle came to exist.
enum ParticleOrigin : uint8_t {
  kOriginSource = 0,
  kOriginBrems = 1,
  kOriginAnnihilation = 2,
  kOriginFluorElectronVacancy = 3,
  kOriginFluorPhotonVacancy = 4,
  kOriginPairElectron = 5,
  kOriginPairPositron = 6,
  kOriginCompton = 7,
  kOriginPhotoelectron = 8,
  kOriginAugerPhotonVacancy = 9,
  kOriginAugerElectronVacancy = 10,
  kOriginKnockOn = 11,
};

// History-loop states (CTask::state); values 1..4 resume an interrupted photon
// rejection loop or relaxation cascade.
constexpr int32_t kStateHistoryEnded = -1;
constexpr int32_t kStateSourceRejected = -2;
constexpr int32_t kStateFollow = 0;
constexpr int32_t kStateCoherentLoop = 1;
constexpr int32_t kStateIncoherentLoop = 2;
constexpr int32_t kStateDopplerLoop = 3;
constexpr int32_t kStateRelaxation = 4;

constexpr int32_t kBankGrowth = 100;          // entries added per growth; also the initial capacity
constexpr int32_t kMaxBankedParticles = 1000000;
constexpr int32_t kMaxForcedColumns = 4000;   // columns of a material's electron table (forcing flags)
constexpr int32_t kMaxElementsInTask = 100;   // elements of a problem (per-element caches)

// How a step hands control back to the history loop. A dropped result is an
// error of the build: kStepFatal must reach the loop. (clang-format 14
// misplaces the brace of an enumeration with an attribute.)
// clang-format off
enum [[nodiscard]] StepResult : int32_t {
  kStepGoesOn = 0,         // follow the particle further (or the next banked one, already read)
  kStepInteraction = 1,    // an interaction or a cascade ended: the common tail follows
  kStepSuspended = 2,      // a stop request was seen inside a rejection loop or cascade
  kStepFatal = 3,          // fatalError is set
  kRelaxationFollows = 4,  // the first part of an interaction set up its vacancy's cascade
                           // (state 4): RelaxationCascade runs it (transport/relaxation.h)
};
// clang-format on

// Consecutive source particles that may miss the geometry (or fall outside the
// source cell) before the worker gives up: far beyond any usable acceptance,
// and reached within seconds by a source that never enters.
constexpr int64_t kMaxConsecutiveSourceRejections = 100000000;

// Interactions in which a history's particles may lose no energy before the
// worker gives up: a real history loses energy every few interactions (in
// every step of a charged particle, at every Compton or photoelectric event),
// so a billion without loss is one that data out of all range (a cross
// section of 1e30 times its size) hold in place for ever; reached within
// minutes.
constexpr uint64_t kMaxInteractionsWithoutLoss = 1000000000;
// ... and on a device task once the end of the run is asked for by Esc and Q
// or by met error targets, whose histories in flight the run waits for:
// still far beyond a real history, and reached in about a second on a task of
// the host-simulated device. (After a signal the histories in flight have a
// time to end, and the host stops those still running when it is over.)
constexpr uint64_t kMaxInteractionsWithoutLossWhenInterrupted = 1000000;

// The end of the run as a launch of the device kernel sees it: histories
// start, or none starts any more, asked for by a signal (the host stops the
// histories in flight once their time is over) or otherwise (Esc and Q, met
// error targets: the run waits for them).
enum RunEndOfLaunch : int32_t { kRunGoesOn = 0, kEndAsked = 1, kEndAskedBySignal = 2 };

// The relative loss that counts as progress: below it a particle's energy is
// taken as unchanged (steps too short to lose a representable amount).
constexpr double kProgressLossFraction = 1e-6;

// True when a particle of energy E (eV) has made progress since the energy
// progressEnergy of the last look: it lost more than kProgressLossFraction,
// or it is another particle, of higher energy. The CPU workers and the
// device tasks look every few hundred interactions.
TQ_CPU_GPU inline bool MadeProgress(double E, double progressEnergy) {
  return E < progressEnergy * (1.0 - kProgressLossFraction) || E > progressEnergy;
}

// The particle of a history that made no progress, for the run's message.
struct STALLEDPARTICLE {
  uint8_t raised = 0;                  // 1 the worker stopped with it, 2 named; 0 none (or ended)
  ParticleKind kind = kElectron;       // kElectron, kPhoton, kPositron
  double energy = 0.0;                 // eV
  const MATERIAL* material = nullptr;  // where it stood
  uint64_t interactions = 0;           // interactions without loss
};

// Why the tracking could not move a particle on (transport/cell_flight.h).
enum LostCause : uint8_t {
  kLostHeldInPlace = 0,         // boundaries met in a row, each hardly beyond the last
  kLostBoundariesInFlight = 1,  // more boundaries in one flight than a straight line meets
  kLostWithoutEnergyLoss = 2,   // its history lost no energy in kMaxInteractionsWithoutLoss interactions
  kLostVoxelWalk = 3,           // a search stepped through more voxels than a straight line crosses
};

// A particle that the tracking could not move on, ended where it was: what
// its message names.
struct LOSTPARTICLE {
  VECTOR position{};         // the boundary where it was held, cm
  VECTOR direction{};        // unit
  double energy = 0.0;       // eV
  int32_t cell = 0;          // the cell's number, as the input gives it
  uint32_t boundaries = 0;   // the boundaries met that ended it
  uint8_t kind = kElectron;  // ParticleKind
  uint8_t cause = kLostHeldInPlace;
};

// Lost particles a run may have: the run goes on after each of the first
// kMaxLostParticles, and the next ends it as a request does. A CPU worker
// and a device task keep their first kNamedLostParticles for the run monitor
// to name.
constexpr uint32_t kMaxLostParticles = 10;
constexpr uint32_t kNamedLostParticles = kMaxLostParticles + 1;

class CTask;
// A replacement of the physics step, used by tests and benchmarks only.
using StepFunction = StepResult (*)(CTask& task);

// The bank: a stack held as parallel arrays of bankCapacity entries; a null
// array is absent (the options do not call for it).
struct PARTICLEBANK {
  double* en = nullptr;          // energy, eV
  uint8_t* p = nullptr;          // kind
  uint8_t* org = nullptr;        // origin
  PARTICLECOORD* pc = nullptr;   // position and momentum; one entry when positions are not followed
  double* wt = nullptr;          // weight (interaction forcing only)
  int16_t* iForced = nullptr;    // forcing state (with wt)
  int32_t* voxelIndex = nullptr; // complex geometry only
  int16_t* cellIndex = nullptr;  // complex geometry only
  double* maxRadius = nullptr;   // stored free-motion radius, cm
  VECTOR* centerFree = nullptr;  // with maxRadius
  uint8_t positionsStored = 0;   // pc grows with the bank
};

// ---------------------------------------------------------------------------
// The plain parts of a worker's record. The transport's host/device functions
// work on these (through TASKSTATE); the CTask record adds what only a CPU
// worker has: the flags that other threads read, its stream list and the
// test seam.
// ---------------------------------------------------------------------------

// The particle being followed, where it is, and the data of the current step.
struct PARTICLESTATE {
  // --- Where the particle is ---
  int16_t cellIndex = 0;            // position of the cell in the voxel's cell list
  int16_t iCell = 0;                // index of the current cell
  CELL* cell = nullptr;             // current cell record
  MATERIAL* material = nullptr;     // current material
  int32_t voxelIndex = -1;          // current voxel; negative = not located
  double maxRadius = -1.0;          // free-motion radius about centerFree, cm; negative = not computed
  VECTOR centerFree{};              // centre of the free-motion sphere, cm
  VECTOR dir{};                     // working unit direction
  int16_t entrySurface = -1;        // surface of entry into the cell; -2 started inside
  // --- The particle ---
  double E = 0.0;                   // energy, eV
  PARTICLECOORD pc{};               // position (cm), then momentum vector (length p c, eV)
  ParticleKind kind = kElectron;
  uint8_t org = kOriginSource;
  double weight = 1.0;              // statistical weight (interaction forcing)
  int16_t iForced = 0;              // forcing state
  // --- Step data ---
  ParticleKind stepKind = kElectron;  // kind at the start of the step
  uint8_t subStep = 0;              // track sub-step flag
  int8_t sourceFlag = 0;            // 1 source photon, -1 source electron or positron, 0 neither
  uint8_t escaped = 0;              // the particle left the geometry in this step
  int32_t photonSurvival = 0;       // > 0 while the photon of the step goes on
  double invMomentum = 0.0;         // 1 / |momentum|, 1/eV
  double E_history = 0.0;           // energy the history brought in, eV
  // --- Kept from the last free flight in a cell ---
  double freeBound = -1.0;  // a free distance (cm) that holds at freeBoundAt; negative = none
  VECTOR freeBoundAt{};     // with freeBound: the point where the last free flight in a cell ended
};

// The particle bank and its bookkeeping.
struct TASKBANK {
  PARTICLEBANK bank;
  int32_t nBanked = -1;               // particles in the bank; -1 = no particle is followed
  int32_t maxBanked = -1;             // high-water mark of the bank
  int32_t bankCapacity = 0;           // current capacity of the bank arrays
  PARTICLECOORD* pcCursor = nullptr;  // bank coordinate entry written last
};

// The worker's interaction statistics and tallies, and the scratch of the
// scoring (transport/tally_scoring.h, cell_tally_scoring.h,
// tally_storage.cpp); sized at set-up by AllocateTaskTallies, summed into the
// totals record at the end.
// One bit per tally of each class (the first kTallyReachBits of a class): a
// particle of its kind crossed its plane or entered its cell, and it binned
// something. A tally reached but never binned has ranges that miss every
// particle (a range in the wrong unit, say).
constexpr int32_t kTallyReachBits = 256;
struct TALLYREACH {
  uint64_t planeReached[kTallyClassCount][kTallyReachBits / 64];
  uint64_t planeBinned[kTallyClassCount][kTallyReachBits / 64];
  uint64_t cellReached[kTallyClassCount][kTallyReachBits / 64];
  uint64_t cellBinned[kTallyClassCount][kTallyReachBits / 64];
};

TQ_CPU_GPU inline void MarkTally(uint64_t (&bits)[kTallyClassCount][kTallyReachBits / 64], int row, int32_t i) {
  if (i >= 0 && i < kTallyReachBits) bits[row][i >> 6] |= 1ull << (i & 63);
}

TQ_CPU_GPU inline bool TallyMarked(const uint64_t (&bits)[kTallyClassCount][kTallyReachBits / 64], int row, int32_t i) {
  return i >= 0 && i < kTallyReachBits && (bits[row][i >> 6] >> (i & 63) & 1ull) != 0;
}

// Adds b's bits to a's.
inline void MergeTallyReach(TALLYREACH& a, const TALLYREACH& b) {
  for (int r = 0; r < kTallyClassCount; ++r) {
    for (int w = 0; w < kTallyReachBits / 64; ++w) {
      a.planeReached[r][w] |= b.planeReached[r][w];
      a.planeBinned[r][w] |= b.planeBinned[r][w];
      a.cellReached[r][w] |= b.cellReached[r][w];
      a.cellBinned[r][w] |= b.cellBinned[r][w];
    }
  }
}

struct TASKTALLIES {
  // --- Statistics ---
  INTERACTIONSTATS* stats = nullptr;      // the record's overall statistics
  INTERACTIONSTATS* cellStats = nullptr;  // per-cell statistics (set by the driver)
  INTERACTIONSTATS* curStats = nullptr;   // the record that scoring uses now
  // --- Tallies ---
  double planeTallyDistance[2][kMaxPlaneTalliesPerClass] = {};  // signed distance at the last scoring, cm: [0] own class, [1] TALLY
  int16_t* rangeBin[kQuantityCount] = {};      // scratch: bin of the crossing per range of each quantity, -1 none
  int64_t** oneDimTallies[kTallyClassCount] = {};   // per class and table slot: counts, two halves
  int64_t** twoDimTallies[kTallyClassCount] = {};
  double** oneDimTallies_wt[kTallyClassCount] = {}; // weighted mode: weight sums, squared weights
  double** twoDimTallies_wt[kTallyClassCount] = {};
  double** oneDimTallies_E[kTallyClassCount] = {};  // energy sums, eV (with eFlux)
  double** twoDimTallies_E[kTallyClassCount] = {};
  int64_t*** cellEntryHist[kTallyClassCount] = {};   // [tally][range]: 2 x bins counts
  double*** cellEntryHist_wt[kTallyClassCount] = {}; // weight sums, squared weights
  double*** cellEntryHist_E[kTallyClassCount] = {};  // energy sums, eV
  int64_t** pulseHeightHist = nullptr;       // [tally][bin] histories
  double** pulseHeightEnergy = nullptr;      // [tally][bin] deposits, eV
  double* cellDeposit = nullptr;             // [pulse-height cell slot] deposit of the current history, eV
  uint64_t unresolvedCellEntries = 0;        // cell crossings whose neighbour slot could not be resolved
  TALLYREACH tallyReach{};                   // tallies reached by particles of their kind, and those that binned
  // Plane tallies: a ball around the position of the last full test in which
  // no move can change what the tests decide (transport/tally_scoring.h).
  VECTOR planeTallyAnchor{};        // centre, cm
  double planeTallyClear2 = 0.0;    // squared radius, cm^2 (0: none)
  double planeTallyClearPath = 0.0;  // path an electron may still fly without leaving it, cm (0: none)
  uint8_t planeTallyAnchorOrg = 0;  // origin of the particle it holds for
  // One bit per tally of planeTallyDistance: the particle started on one of
  // the tally's planes moving along it, and its moves have kept it there.
  uint64_t planeTallyInPlane[2][kPlaneTallyWords] = {};
};

// Points a record's tally sums (the arrays that scoring adds into) at those of
// another set with the same fields (a stream's, a device's), leaving its
// scratch, counters and statistics alone.
template <typename SUMS>
inline void PointAtTallySums(TASKTALLIES& to, const SUMS& from) {
  for (int row = 0; row < kTallyClassCount; ++row) {
    to.oneDimTallies[row] = from.oneDimTallies[row];
    to.twoDimTallies[row] = from.twoDimTallies[row];
    to.oneDimTallies_wt[row] = from.oneDimTallies_wt[row];
    to.twoDimTallies_wt[row] = from.twoDimTallies_wt[row];
    to.oneDimTallies_E[row] = from.oneDimTallies_E[row];
    to.twoDimTallies_E[row] = from.twoDimTallies_E[row];
    to.cellEntryHist[row] = from.cellEntryHist[row];
    to.cellEntryHist_wt[row] = from.cellEntryHist_wt[row];
    to.cellEntryHist_E[row] = from.cellEntryHist_E[row];
  }
  to.pulseHeightHist = from.pulseHeightHist;
  to.pulseHeightEnergy = from.pulseHeightEnergy;
}

// The electron and positron step's cache (transport/electron_step.h).
struct ELECTRONSTEPCACHE {
  // Macroscopic cross sections per unit concentration (cm^2 per atom of the
  // material) at the step's energy, and their cache key.
  double sigma_tot = 0.0;
  double sigma_el = 0.0;
  double sigma_inel = 0.0;
  double sigmaBelowLastColumn = 0.0;          // cumulative value of all columns but the last
  const MATERIAL* elSigmaMaterial = nullptr;  // cache key: the material, null = not yet computed
  double elSigmaE = -2.0;           // cache key: energy, eV
  int32_t elSigmaKind = -2;         // cache key: kind (with positron rows)
  int16_t elInterval = 0;           // interval of E on the material's electron grid
  int32_t elRowOffset = 0;          // first row of the column set in use (positron rows follow the electron rows)
  int32_t collisionColumn = -1;     // the colliding column (collisionElement, collisionType); -1: none
  double elIntervalOffset = 0.0;    // E - grid[elInterval], eV
  const double* elRow = nullptr;    // the material's columns at elInterval and elRowOffset (ColumnsOf)
  const double* softRow = nullptr;  // the material's soft-collision row at elInterval (null: no correction)
  double momentum = 0.0;            // p c of the particle at the step, eV
  double momentumE = -2.0;          // the energy of momentum and invMomentum, eV (-2 = not yet computed)
  int32_t collisionElement = 0;     // global element index of the colliding column
  int32_t collisionType = 0;        // 0 elastic, 1 bremsstrahlung, 2 excitation, 3 + s ionization of subshell s
  // Interaction forcing of the current material (weights in use).
  double forcedFraction = 0.0;                  // F: forced share of sigma_tot
  double forcedSigma[kMaxForcedColumns] = {};   // per forced-list entry: its share of sigma_tot
  uint8_t forcedEnabled[kMaxForcedColumns] = {}; // per column: the column is forced now
  uint8_t forcedWarned[kMaxForcedColumns] = {};  // per forced-list entry: its exclusion was reported
  // Small-angle elastic model per element: the energy of the cached values,
  // and the screening parameter eta and kappa = eta (10^6 eta + 1).
  double screeningE[kMaxElementsInTask] = {};
  double screeningEta[kMaxElementsInTask] = {};
  double screeningKappa[kMaxElementsInTask] = {};
  // Tabulated elastic distributions per element: the energy and distribution
  // set (0 electrons, 1 positrons) of the cached place on the grid (an
  // electron keeps its energy through elastic collisions, so runs of them
  // reuse the lookup).
  double elasticGridE[kMaxElementsInTask] = {};
  int8_t elasticGridSet[kMaxElementsInTask] = {};
  ELASTICPOINT elasticGridPoint[kMaxElementsInTask] = {};
  double elasticMu = 1.0;           // cosine of the last elastic deflection
  // Intervals of the elements' elastic, excitation and ionization energy
  // grids at the last energies looked up (transport/electron_interactions.h).
  GRIDSPOT gridSpot[kGridSpots] = {};
};

// A flight through the cells between its calls of the ray tracker
// (transport/cell_flight.h): the call asked for and the tracker's answer, and
// where each level of the flight stands. A flight keeps them in the record,
// so that it can stop at a call of the tracker and go on from the answer: on
// a device the tracker runs in a step of its own.
struct TRACKERCALL {
  VECTOR start{};         // start of the ray, cm (its direction is the record's dir)
  VECTOR point{};         // answer: the point where the ray stops, cm
  double limit = 0.0;     // the most it may fly inside its cell, cm (negative: no limit; 0: locate beyond)
  double distance = 0.0;  // answer: the distance flown, cm
  int32_t status = 0;     // answer: a tracking result (kTrackingOk, ..., geometry/cell_location.h)
  int16_t surface = -2;   // in: the surface the start lies on; answer: the surface crossed or located
};

struct CELLFLIGHT {
  TRACKERCALL call;
  // One flight through the cells up to a crossing (FlyThroughCells).
  VECTOR before{};       // where its current search for a boundary started, cm
  double s = 0.0;        // distance left to fly inside the cell, cm (<= 0: to the next boundary)
  double flown = 0.0;    // distance flown inside cells, cm
  int32_t oldCell = 0;   // the cell the search started in
  int16_t crossed = -2;  // the surface the search crossed
  uint8_t locating = 0;  // the pending call locates the particle (beyond a boundary, or the source's entry)
  uint8_t photon = 0;    // the particle is a photon
  // The flight across cells of one material (StartFlightAcrossCells) and its caller.
  double sAcross = 0.0;     // sampled distance, cm (negative: to the next boundary)
  double m = 0.0;           // mean free paths left
  double sigma = 0.0;       // cross section per unit concentration, cm^2
  double mfpInverse = 0.0;  // in the cell of the current crossing, 1/cm
  const MATERIAL* startMaterial = nullptr;
  int32_t voxelBefore = -1;  // the voxel where the flight started
  uint8_t cellChanged = 0;   // it crossed into another cell
  uint8_t walk = 0;          // an electron's Gaussian walk, not a flight across cells
  // The Gaussian walk of an electron through the cells (DiffuseInCells).
  int64_t walkSteps = 0;        // its sub-steps
  int64_t walkStep = 0;         // the current one
  double walkSigma = 0.0;       // spread of a sub-step's coordinates, cm
  double walked = 0.0;          // sub-steps walked (the last one in part)
  double sIn = 0.0;             // the inelastic path it stands for, cm
  double free = 0.0;            // free distance at the sub-step's start, cm
  double L = 0.0;               // length of the sub-step being flown, cm
  int32_t walkStatsPlace = -1;  // statistics record of the cell where it started (StatsPlace)
  // Boundaries met in a row without progress (transport/cell_flight.h), across
  // flights, and boundaries met in the current flight.
  uint32_t crossingsInPlace = 0;
  uint32_t boundariesInFlight = 0;
};

// Everything a transport step reads and writes: plain data without atomics
// or host-only members, so the same record can live on a device.
struct TASKSTATE : PARTICLESTATE, TASKBANK, TASKTALLIES {
  ELECTRONSTEPCACHE elec;              // electron and positron cross sections, forcing, elastic lookups
  PHOTONSTATE phot;                    // photon cross sections, rejection loops, relaxation cascade
  CELLFLIGHT flight;                   // a flight through the cells between its tracker calls
  CRandGen* rng = nullptr;             // generator of the current stream
  int32_t state = kStateHistoryEnded;  // history-loop state
  int32_t threadNo = 0;                // worker number, 0-based; messages print it plus 1
  int32_t iStream = 0;                 // current stream (index into the run's stream tables)
  TASKTRACKS* trackData = nullptr;     // tracks of this worker (NTRACKS > 0; host only)
  uint8_t collisionWarned = 0;         // the track collision-limit warning was printed
  uint8_t precisionWarned = 0;         // the tracker's loss-of-precision warning was printed
  uint8_t onDevice = 0;                // a task of a CUDA device: its messages name the task and the device,
                                       // and its bank is a staging stack that does not grow
  uint32_t nLost = 0;                  // particles the tracking could not move on (transport/cell_flight.h)
  TrackerWork tracker;                 // the ray tracker's work arrays (complex geometry; set-up sizes them)
  LOSTPARTICLE lost;                   // the last of them
};

// How messages name the worker of a record: "thread" on a CPU worker, "task"
// on a device task.
TQ_CPU_GPU inline const char* WorkerWord(const TASKSTATE& t) { return t.onDevice != 0 ? "task" : "thread"; }

// Where a warning happened ("%s No. %d"): the CPU thread, or the CUDA device
// (number `device` of the record's Constants) of a device task.
TQ_CPU_GPU inline const char* PlaceWord(const TASKSTATE& t) { return t.onDevice != 0 ? "CUDA device" : "thread"; }
TQ_CPU_GPU inline int32_t PlaceNumber(const TASKSTATE& t, int32_t device) {
  return (t.onDevice != 0 ? device : t.threadNo) + 1;
}

// A device task holds a TASKSTATE (gpu/device_records.h): the host and the
// device compilers must agree on its layout, pinned by the sizes of its parts
// and the offsets that the device set-up writes.
static_assert(sizeof(PARTICLESTATE) == 232);
static_assert(offsetof(PARTICLESTATE, cell) == 8);
static_assert(offsetof(PARTICLESTATE, material) == 16);
static_assert(offsetof(PARTICLESTATE, E) == 96);
static_assert(offsetof(PARTICLESTATE, weight) == 160);
static_assert(sizeof(TASKBANK) == 112);
static_assert(offsetof(TASKBANK, nBanked) == 88);
static_assert(offsetof(TASKBANK, maxBanked) == 92);
static_assert(sizeof(TASKTALLIES) == 2392);
static_assert(offsetof(TASKTALLIES, rangeBin) == 1624);
static_assert(offsetof(TASKTALLIES, oneDimTallies) == 1680);
static_assert(offsetof(TASKTALLIES, cellDeposit) == 1912);
static_assert(sizeof(ELECTRONSTEPCACHE) == 50728);
static_assert(sizeof(PHOTONSTATE) == 33384);
static_assert(sizeof(TASKSTATE) == 87240);
// The host reads a device task's lost particles back whole.
static_assert(offsetof(LOSTPARTICLE, energy) == 48);
static_assert(offsetof(LOSTPARTICLE, cell) == 56);
static_assert(offsetof(LOSTPARTICLE, boundaries) == 60);
static_assert(offsetof(LOSTPARTICLE, kind) == 64);
static_assert(offsetof(LOSTPARTICLE, cause) == 65);
static_assert(sizeof(LOSTPARTICLE) == 72);

// What the start of a history computes from the constants alone where every
// history starts alike (transport/history_start.h, StartsAlike).
struct FIXEDSTART {
  VECTOR pos;       // cm
  VECTOR dir;       // unit
  VECTOR momentum;  // pc.dir
  double E;         // eV
  double E_history;
  double maxRadius;
  int32_t voxelIndex;
  int32_t cellIndex;
  int16_t entrySurface;
  double planeTallyDistance[2][kMaxPlaneTalliesPerClass];
  uint64_t planeTallyInPlane[2][kPlaneTallyWords];
};

// The records of the workers stand side by side in `tasks`; each starts on a
// cache line of its own, so that the particle a worker writes at every step
// never shares a line with the flags its neighbour reads at every step.
class alignas(64) CTask : public TASKSTATE {
 public:
  // With allocate true: the statistics record and the bank arrays for
  // kBankGrowth particles (those that the options call for). With allocate
  // false only the plain fields are set.
  explicit CTask(bool allocate);
  CTask() : CTask(true) {}  // the construction of the array `tasks`
  ~CTask();
  CTask(const CTask&) = delete;
  CTask& operator=(const CTask&) = delete;

  // Gives the record its streams (copied); false when the list cannot be allocated.
  bool SetStreamList(const int32_t* streams, int32_t n);
  void DropFinishedStreams();

  // The history loop: whole histories until the streams are done or a stop
  // request comes; the source particle, the step dispatch and the end of a
  // history.
  void RunHistories();
  StepResult HistoryStart();
  int32_t SourcePosition();
  void SourceDirection();
  int32_t LocateSource();
  void SourceEnergy();
  StepResult RejectSource();
  StepResult MissedSource();
  StepResult SourceNeverEnters();
  StepResult Step();
  int32_t EndOfHistory();
  int32_t AdvanceStreams();

  // The steps: the free functions of transport/photon_step.h and
  // electron_step.h, with the host's part of a step around them (tracks, the
  // run monitor, the next banked particle, the fatal flag).
  StepResult PhotonStep();
  StepResult PhotonInteraction();
  StepResult ResumeInterruptedStep();
  StepResult ElectronStep();
  int32_t ReadBankedParticle();
  int32_t EndChargedParticleAtCutoff();
  // With the worker stopped by a history that made no progress (`stalled`):
  // its particle, if it still goes on, ended where it is as a lost one,
  // before the history goes on without it.
  void EndStalledParticle();

  // --- Sharing of histories (GPU build) and counts ---
  int64_t historyLimit = -1;       // further histories after which the record stops; -1 none
  uint64_t nLimitedHistories = 0;  // histories ended since the limit was set
  uint64_t nHistories = 0;         // histories started
  // --- Streams and the flags that other threads read ---
  int32_t nStreams = 0;                 // streams in streamList
  std::atomic<int32_t> fatalError{0};   // non-zero after a fatal condition; the run ends with exit code 1
  int32_t* streamList = nullptr;        // the record's streams, nStreams entries (owned)
  int32_t streamCursor = 0;             // position of iStream in streamList
  VECTOR sourceMin{1.0, 1.0, 1.0};      // extent of the volume-source points of this worker, cm
  VECTOR sourceMax{0.0, 0.0, 0.0};      // (empty while min > max)
  std::atomic<uint8_t> running{0};      // the worker thread runs; cleared by ThreadFunc
  std::atomic<uint8_t> stopRequest{0};  // the worker shall stop as soon as possible
  // --- Tally snapshot of the run monitor: the monitor raises the request, the
  //     worker copies its tally arrays between two histories and answers. ---
  std::atomic<uint32_t> snapshotRequest{0};  // generation of the copy asked for
  std::atomic<uint32_t> snapshotTaken{0};    // generation of the last copy made
  // --- Source rejections and test seam ---
  int64_t sourceRejections = 0;  // consecutive source particles that did not enter the geometry
  int64_t sourceRejectionLimit =
      kMaxConsecutiveSourceRejections;  // more than this ends the run (a source that never enters)
  StepFunction stepOverride = nullptr;  // tests only: replaces the physics step
  int32_t sumsStream = -1;              // stream whose tally sums the record scores into (streams with sums)
  uint32_t ticksUntilMonitorCall = 1;   // run-monitor ticks before the next call of the monitor
                                        // (transport/worker.h); the first tick calls it
  // --- The start shared by every history of a source that starts alike
  //     (transport/history_start.h): kept by the first start of a call of
  //     RunHistories and dropped at its end (the constants may change
  //     between calls), never kept by a start outside it. ---
  FIXEDSTART fixedStart{};
  bool fixedStartHeld = false;
  bool fixedStartKept = false;  // inside RunHistories: a full start keeps its particle
  // --- A history that makes no progress (transport/worker.h) ---
  double progressEnergy = 0.0;           // the particle's energy when it last lost some, eV
  uint64_t interactionsWithoutLoss = 0;  // since then, counted at the monitor's calls
  // More interactions without loss end the history (tests lower it).
  uint64_t interactionsWithoutLossLimit = kMaxInteractionsWithoutLoss;
  // The particle of the history that the limit ended.
  STALLEDPARTICLE stalled{};
  // --- Particles the tracking could not move on (TASKSTATE::lost): the first
  //     ones kept for the run monitor, which reads them once lostPublished,
  //     the count of them all, has been stored after them. ---
  LOSTPARTICLE lostNamed[kNamedLostParticles];
  std::atomic<uint32_t> lostPublished{0};
};

namespace core {
// The CPU workers' records (built by the driver) and their number.
extern CTask* tasks;
extern int32_t nThreads;
}  // namespace core
