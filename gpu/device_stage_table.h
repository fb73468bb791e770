// The device scheduler's stages, declared once. Every state of a device task
// is one line of TQ_DEVICE_STAGES, in the order of the state numbers:
//
//   X(stage, access, family, counters, priority, threadRecord)
//
//   stage         the stage method (device_stages.h); its state is k<stage>
//   access        what a task in the state does to the particle bank
//                 (BankAccess): Write, the stage may bank particles; Read, it
//                 takes them back; Neutral, neither
//   family        the kernel that runs the stage (StageFamily without its k
//                 and Family): Source, Photon, Electron or Track
//   counters      the CUDA_STATS pair (runs, then cycles) of the stage's group;
//                 it must lie in the family's group (checked below), but for
//                 the tracker's calls, which count in the flight they serve
//   priority      the state's place in the order in which the scheduler walks
//                 its rows (0 first): the deep electron states first, so that
//                 particles in flight end before new ones start
//   threadRecord  the stage's runs and cycles go through the running thread's
//                 record (CThread2::electronStage*, four electron pairs) and
//                 reach CUDA_STATS at the launch end
//
// A state is where a task waits between block steps; the parts of a stage
// that always follow one another run in one step. The flight of an electron
// is one stage, Sigma_el: its cross sections, the flight (or, where elastic
// scattering dominates, the Gaussian walk of the diffusion) and the choice of
// the collision; that of a photon is Sigma_phot likewise, with the check of
// its total cross section. A particle's event thus takes two steps, the
// flight and the interaction. The merged stage counts its runs and cycles in
// its own pair; the pairs of the choice of the interaction
// (kPhotonCollisionRuns, kElectronCollisionRuns) keep their places in the
// statistics and stay 0.
//
// In the cells a flight that may meet a boundary stops at each call of the
// ray tracker: the task waits in TrackRay, whose kernel runs the tracker alone,
// and goes on from the tracker's answer in the flight's continuation
// (PhotonCellFlight, ElectronCellFlight, or SourceEntry for the source
// particle's entry). These steps count in the pairs of the flight
// (kPhotonFlightRuns, kElectronFlightRuns; the source's in kSourceRuns): a
// tracker call in the pair of the continuation that its task goes to.
//
// The enum of the states, RunStagePart's dispatch (device_stages_read.cu), the bank
// accesses and priority rows (setup_kernels.h) and the counter slots (scheduler.h) are
// computed from the list; the checks at the end stop the build when a column
// is wrong or the list misses a state.
#pragma once

#include <cstdint>

#include "core/hostdevice.h"

// What a task in a state does to the particle bank: neither banks nor reads,
// reads a banked particle back, or may bank particles.
enum BankAccess : int8_t { kAccessNeutral = 0, kAccessRead = 1, kAccessWrite = 2 };

// The families of states, each compiled as a kernel of its own with its
// stages inlined: the source stages with the read state, the photon's flight
// and interactions with the relaxation cascade, the electron's flight,
// interactions and end at the cutoff, and the ray tracker's calls.
enum StageFamily : int32_t { kSourceFamily = 0, kPhotonFamily = 1, kElectronFamily = 2, kTrackFamily = 3 };
constexpr int32_t kStageFamilies = 4;

// CUDA_STATS slots (gpu/device_records.h) of the scheduler: launch and step
// counters, and the pairs of runs and cycles of the stage groups.
namespace cudastats {
constexpr int kLaunches = 0;
constexpr int kElectronSteps = 1;     // block steps that ran an electron state
constexpr int kTasksReadAtStart = 2;  // 3 write, 4 neutral
constexpr int kFullSteps = 5;
constexpr int kBlocksOutOfWork = 6;
constexpr int kBlockCycles = 7;
constexpr int kSteps = 8;
constexpr int kStepWidths = 9;
constexpr int kFirstStagePair = 10;
constexpr int kPhotonSigmaRuns = 10;
constexpr int kPhotonFlightRuns = 12;
constexpr int kPhotonCollisionRuns = 14;
constexpr int kCoherentRuns = 16;
constexpr int kIncoherentRuns = 18;
constexpr int kPhotoelectricRuns = 20;
constexpr int kPairProductionRuns = 22;
constexpr int kElectronPairs = 24;  // 24 to 31: the electron stages' own counts and cycles
constexpr int kElectronSigmaRuns = 24;
constexpr int kElectronFlightRuns = 26;
constexpr int kElectronCollisionRuns = 28;
constexpr int kElasticRuns = 30;
constexpr int kBremsstrahlungRuns = 32;
constexpr int kExcitationRuns = 34;
constexpr int kIonizationRuns = 36;
constexpr int kRelaxationRuns = 38;
constexpr int kCutoffRuns = 40;
constexpr int kSourceRuns = 42;
constexpr int kReads = 44;
constexpr int kReadsLeftWaiting = 46;
constexpr int kChoiceCycles = 48;
constexpr int kBookkeepingCycles = 49;
constexpr int kStageRuns = 50;
constexpr int kStageCycles = 51;
constexpr int kThreadCycles = 52;
// The simulated device's model of the hot state's loads (CountHotSectors):
// the warps of the block steps, and the memory sectors a load of one double
// by each of their lanes touches as an array across the block's tasks and at
// best. Each task's own record puts every lane in a sector of its own.
constexpr int kWarpLoads = 53;
constexpr int kArraySectors = 54;
constexpr int kBestSectors = 55;
constexpr int kElectronPairsEnd = kElectronPairs + 8;
}  // namespace cudastats

// clang-format off
#define TQ_DEVICE_STAGES(X)                                                                        \
  X(Sigma_phot,                   Neutral, Photon,   kPhotonSigmaRuns,         4, false)           \
  X(CoherentScattering0,          Neutral, Photon,   kCoherentRuns,           22, false)           \
  X(CohRejectionLoop,             Neutral, Photon,   kCoherentRuns,           23, false)           \
  X(IncoherentScattering0,        Neutral, Photon,   kIncoherentRuns,         10, false)           \
  X(Sigma_el,                     Neutral, Electron, kElectronSigmaRuns,       2, true)            \
  X(IncohRejectionLoop,           Neutral, Photon,   kIncoherentRuns,         11, false)           \
  X(DopplerRejectionLoop,         Neutral, Photon,   kIncoherentRuns,         14, false)           \
  X(PostDoppler_NoDoppler,        Write,   Photon,   kIncoherentRuns,         15, false)           \
  X(HistoryStart,                 Neutral, Source,   kSourceRuns,             21, false)           \
  X(SourceEnergy,                 Neutral, Source,   kSourceRuns,             17, false)           \
  X(PairProduction,               Write,   Photon,   kPairProductionRuns,     16, false)           \
  X(Bremsstrahlung,               Write,   Electron, kBremsstrahlungRuns,     12, false)           \
  X(Excitation,                   Neutral, Electron, kExcitationRuns,          8, false)           \
  X(Electroionization,            Write,   Electron, kIonizationRuns,          6, false)           \
  X(AtomicTransition,             Write,   Photon,   kRelaxationRuns,          7, false)           \
  X(Check_nBanked,                Write,   Electron, kCutoffRuns,             13, false)           \
  X(ElasticScattering,            Neutral, Electron, kElasticRuns,             1, true)            \
  X(PhotoelectricAbsorption,      Neutral, Photon,   kPhotoelectricRuns,       9, false)           \
  X(SourcePosition,               Neutral, Source,   kSourceRuns,             18, false)           \
  X(SourceDirection,              Neutral, Source,   kSourceRuns,             19, false)           \
  X(ReadBankedParticle,           Read,    Source,   kReads,                  24, false)           \
  X(TrackRay,                     Neutral, Track,    kPhotonFlightRuns,        0, false)           \
  X(PhotonCellFlight,             Neutral, Photon,   kPhotonFlightRuns,        5, false)           \
  X(ElectronCellFlight,           Neutral, Electron, kElectronFlightRuns,      3, true)            \
  X(SourceEntry,                  Neutral, Source,   kSourceRuns,             20, false)
// clang-format on

// The scheduler's states, one per stage, numbered in the order of the list.
enum DeviceTaskState : int32_t {
#define TQ_STAGE_STATE(stage, access, family, counters, priority, threadRecord) k##stage,
  TQ_DEVICE_STAGES(TQ_STAGE_STATE)
#undef TQ_STAGE_STATE
};

#define TQ_STAGE_COUNT(stage, access, family, counters, priority, threadRecord) +1
constexpr int32_t kTaskStates = 0 TQ_DEVICE_STAGES(TQ_STAGE_COUNT);
#undef TQ_STAGE_COUNT

// The parts of the flight stages that run in the same step as the stage
// before them (never a state the scheduler lists): numbered after the
// states, so that RunStagePart dispatches them as it does the states.
// X(part, family): the family (StageFamily, without its k and Family) is
// that of the stage the part follows.
#define TQ_DEVICE_STAGE_PARTS(X)            \
  X(CheckTotalSigma_phot, Photon)           \
  X(Distance_phot, Photon)                  \
  X(SampleCollisionType_phot, Photon)       \
  X(Distance_el, Electron)                  \
  X(SampleCollisionType_el, Electron)       \
  X(DistanceToInelasticCollision, Electron) \
  X(Diffusion, Electron)

enum DeviceStagePart : int32_t {
  kLastTaskState = kTaskStates - 1,
#define TQ_STAGE_PART(part, family) k##part,
  TQ_DEVICE_STAGE_PARTS(TQ_STAGE_PART)
#undef TQ_STAGE_PART
};

// One line of the list as data.
struct STAGERECORD {
  int8_t access;      // BankAccess
  int8_t family;      // StageFamily
  int8_t counters;    // CUDA_STATS slot of the runs; the cycles follow
  int8_t priority;    // place in the scheduler's order
  bool threadRecord;  // counted in the running thread's record
};

// The line of `state` (a state of the list).
TQ_CPU_GPU constexpr STAGERECORD StageRecord(int32_t state) {
  switch (state) {
#define TQ_STAGE_RECORD(stage, access, family, counters, priority, threadRecord) \
  case k##stage:                                                                 \
    return STAGERECORD{kAccess##access, k##family##Family, cudastats::counters, priority, threadRecord};
    TQ_DEVICE_STAGES(TQ_STAGE_RECORD)
#undef TQ_STAGE_RECORD
    default:
      return STAGERECORD{-1, -1, -1, -1, false};
  }
}

// The bank access of each task state: the stages that may bank particles
// write, the read state reads, the others are neutral.
TQ_CPU_GPU constexpr int8_t BankAccessOf(int32_t state) { return StageRecord(state).access; }

// The count slot of a state's stage in CUDA_STATS (its cycles follow it).
TQ_CPU_GPU constexpr int32_t StageSlot(int32_t state) { return StageRecord(state).counters; }

// The states where a flight goes on from the ray tracker's answer. Their
// tasks come back from the tracker's kernel together, and the scheduler
// takes them first: waiting for their list to be the longest, they sat out
// whole launches (in the cells of the electrons' lanes bench 87 % of the
// lanes were busy, against 92 % when taken first).
TQ_CPU_GPU constexpr bool ResumesFlight(int32_t state) {
  return state == kPhotonCellFlight || state == kElectronCellFlight || state == kSourceEntry;
}

// The state in whose pair a stage's run counts, `next` the state its task
// goes to: a tracker call counts in that of the flight it serves (the
// continuation), every other stage in its own.
TQ_CPU_GPU constexpr int32_t CountedState(int32_t state, int32_t next) {
  return state == kTrackRay && next >= 0 && next < kTaskStates ? next : state;
}

// The electron stages whose runs and cycles go to the running thread's record,
// added to CUDA_STATS at the launch end; every other stage goes to the
// block's CUDA_STATS additions directly.
TQ_CPU_GPU constexpr bool StageCountedInThreadRecord(int32_t state) { return StageRecord(state).threadRecord; }

// The states that only electrons and positrons enter: their flight, their
// interactions and their end at the cutoff (the relaxation cascade and the
// tracker's calls, shared with photons, are not among them).
TQ_CPU_GPU constexpr bool IsElectronState(int32_t state) { return StageRecord(state).family == kElectronFamily; }

// The family of a state: the kernel that runs it.
TQ_CPU_GPU constexpr int32_t FamilyOf(int32_t state) { return StageRecord(state).family; }

// The family of a state or of a stage's part.
TQ_CPU_GPU constexpr int32_t FamilyOfStateOrPart(int32_t step) {
  switch (step) {
#define TQ_PART_FAMILY(part, family) \
  case k##part:                      \
    return k##family##Family;
    TQ_DEVICE_STAGE_PARTS(TQ_PART_FAMILY)
#undef TQ_PART_FAMILY
    default:
      return FamilyOf(step);
  }
}

// The states of a family as a mask (bit s for state s); every state's mask.
using StateMask = uint32_t;
constexpr StateMask kAllStates = (StateMask{1} << kTaskStates) - 1;
TQ_CPU_GPU constexpr StateMask FamilyStates(int32_t family) {
  StateMask mask = 0;
  for (int32_t s = 0; s < kTaskStates; ++s) mask |= FamilyOf(s) == family ? StateMask{1} << s : 0;
  return mask;
}

// The state at place `place` of the scheduler's priority order.
TQ_CPU_GPU constexpr int32_t StateAtPriority(int32_t place) {
  for (int32_t s = 0; s < kTaskStates; ++s) {
    if (StageRecord(s).priority == place) return s;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Checks of the list
// ---------------------------------------------------------------------------

namespace stage_table_check {

// Every place of the order is taken by exactly one state.
constexpr bool PrioritiesArePermutation() {
  for (int32_t place = 0; place < kTaskStates; ++place) {
    int32_t holders = 0;
    for (int32_t s = 0; s < kTaskStates; ++s) holders += StageRecord(s).priority == place ? 1 : 0;
    if (holders != 1) return false;
  }
  return true;
}

// Every state has a bank access, its counters are a stage pair, and exactly the
// read state reads; a stage counted in the thread's record has one of its
// four electron pairs.
constexpr bool RecordsAreComplete() {
  int32_t readers = 0;
  for (int32_t s = 0; s < kTaskStates; ++s) {
    const STAGERECORD r = StageRecord(s);
    if (r.access < kAccessNeutral || r.access > kAccessWrite) return false;
    if (r.counters < cudastats::kFirstStagePair || r.counters > cudastats::kReads || r.counters % 2 != 0) return false;
    const bool electronPair = r.counters >= cudastats::kElectronPairs && r.counters < cudastats::kElectronPairsEnd;
    if (r.threadRecord && !electronPair) return false;
    readers += r.access == kAccessRead ? 1 : 0;
  }
  return readers == 1;
}

// The family whose group of counters holds CUDA_STATS slot `slot`: the
// electron stages' pairs and the end at the cutoff, the source's and the
// reads' pairs, the photon's for the rest.
constexpr int32_t CounterGroupFamily(int32_t slot) {
  if ((slot >= cudastats::kElectronPairs && slot < cudastats::kRelaxationRuns) || slot == cudastats::kCutoffRuns) {
    return kElectronFamily;
  }
  return slot == cudastats::kSourceRuns || slot == cudastats::kReads ? kSourceFamily : kPhotonFamily;
}

}  // namespace stage_table_check

// Each line's family against the group of its counters, at the line: a stage
// counted in another family's pair would be compiled into the wrong kernel.
#define TQ_STAGE_FAMILY_CHECK(stage, access, family, counters, priority, threadRecord)               \
  static_assert(k##family##Family == kTrackFamily ||                                                 \
                    stage_table_check::CounterGroupFamily(cudastats::counters) == k##family##Family, \
                "the stage " #stage " is in the " #family " family but counts in another family's pair");
TQ_DEVICE_STAGES(TQ_STAGE_FAMILY_CHECK)
#undef TQ_STAGE_FAMILY_CHECK

static_assert(kTaskStates == 25, "the scheduler runs 25 states: a line of TQ_DEVICE_STAGES is missing or added");
static_assert(stage_table_check::PrioritiesArePermutation(),
              "the priorities of TQ_DEVICE_STAGES are not a permutation of the states");
static_assert(stage_table_check::RecordsAreComplete(),
              "a line of TQ_DEVICE_STAGES has no bank access or no counter pair");
static_assert(BankAccessOf(kReadBankedParticle) == kAccessRead, "the read state must read");
static_assert(kTaskStates <= 32, "a StateMask holds a bit per state");
static_assert((FamilyStates(kSourceFamily) | FamilyStates(kPhotonFamily) | FamilyStates(kElectronFamily) |
               FamilyStates(kTrackFamily)) == kAllStates,
              "every state belongs to a family");
static_assert(FamilyStates(kTrackFamily) == StateMask{1} << kTrackRay && FamilyOf(kPhotonCellFlight) == kPhotonFamily &&
                  FamilyOf(kElectronCellFlight) == kElectronFamily && FamilyOf(kSourceEntry) == kSourceFamily,
              "the tracker's calls run alone in their kernel, each flight's continuation in its flight's");
static_assert(FamilyOf(kAtomicTransition) == kPhotonFamily && FamilyOf(kCheck_nBanked) == kElectronFamily &&
                  FamilyOf(kReadBankedParticle) == kSourceFamily,
              "the families of the shared states");
