// The CPU worker (CTask): its construction, its list of random-number
// streams, the thread entry, and RunHistories, which follows whole particle
// histories on the worker's record. The loop is a state machine on
// CTask::state so that a stop request can leave a history in the middle and
// a later call can continue it. The physics of each step is in the
// host/device functions of photon_step.h and electron_step.h; what is done
// here around them is the CPU worker's own: tracks, the run monitor, taking
// the next banked particle and the fatal-error flag.
#include "transport/worker.h"

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/allocation.h"
#include "core/constants.h"
#include "core/relaxed_access.h"
#include "core/source.h"
#include "core/stream_control.h"
#include "geometry/cell_location.h"
#include "geometry/frames.h"
#include "geometry/simple_layer.h"
#include "geometry/tracker_arrays.h"
#include "platform/keys.h"
#include "transport/bank.h"
#include "transport/cell_flight.h"
#include "transport/cell_tally_scoring.h"
#include "transport/cutoffs.h"
#include "transport/directions.h"
#include "transport/electron_step.h"
#include "transport/history_start.h"
#include "transport/photon_step.h"
#include "transport/source_sampling.h"
#include "transport/tally_scoring.h"
#include "transport/tracks.h"

namespace {

TickHook tickHook = nullptr;
TallySnapshotFunction tallySnapshot = nullptr;

// What the history loop does after a history or a step.
enum class LoopExit { kNextHistory, kReturn };

void SetFatal(CTask& task) { task.fatalError.store(1, std::memory_order_release); }

// Allocates an array of n entries at construction (set-up: an exhausted heap
// ends the run with the allocation message).
template <typename T>
T* NewArray(int32_t n, const char* what) {
  return static_cast<T*>(CheckedMalloc(static_cast<size_t>(n) * sizeof(T), what));
}

// The bank arrays for kBankGrowth particles, those that the options call for.
void AllocateBank(PARTICLEBANK& b, const Constants& k) {
  b.en = NewArray<double>(kBankGrowth, "particle bank");
  b.p = NewArray<uint8_t>(kBankGrowth, "particle bank");
  b.org = NewArray<uint8_t>(kBankGrowth, "particle bank");
  b.positionsStored = k.trackPos != 0 ? 1 : 0;
  b.pc = NewArray<PARTICLECOORD>(b.positionsStored != 0 ? kBankGrowth : 1, "particle bank");
  if (k.interactionForcing != 0) {
    b.wt = NewArray<double>(kBankGrowth, "particle bank");
    b.iForced = NewArray<int16_t>(kBankGrowth, "particle bank");
  }
  if (k.complexGeometry != 0) {
    b.voxelIndex = NewArray<int32_t>(kBankGrowth, "particle bank");
    b.cellIndex = NewArray<int16_t>(kBankGrowth, "particle bank");
    if (k.storeFreeMotionRadius != 0) {
      b.maxRadius = NewArray<double>(kBankGrowth, "particle bank");
      b.centerFree = NewArray<VECTOR>(kBankGrowth, "particle bank");
    }
  }
}

void FreeBank(PARTICLEBANK& b) {
  std::free(b.en);
  std::free(b.p);
  std::free(b.org);
  std::free(b.pc);
  std::free(b.wt);
  std::free(b.iForced);
  std::free(b.voxelIndex);
  std::free(b.cellIndex);
  std::free(b.maxRadius);
  std::free(b.centerFree);
  b = PARTICLEBANK{};
}

// Drops the record's streams whose source particles are all done (or whose
// limit an early end of the run has lowered), from the current one on; the
// number of streams left.
int32_t SkipExhaustedStreams(CTask& t) {
  while (StreamControlOf(t.iStream).nextParticle >= StreamLimit(StreamControlOf(t.iStream))) {
    StreamControlOf(t.iStream).task = kStreamFinished;
    for (int32_t j = t.streamCursor + 1; j < t.nStreams; ++j) t.streamList[j - 1] = t.streamList[j];
    DecrementRelaxed(t.nStreams);
    if (t.nStreams == 0) return 0;
    if (t.streamCursor >= t.nStreams) t.streamCursor = 0;
    StoreRelaxed(t.iStream, t.streamList[t.streamCursor]);
  }
  return t.nStreams;
}

// After an escape has been scored: the track's exit point, the next banked
// particle and the run monitor.
void LeaveAfterEscape(CTask& task) {
  RecordTrackExit(task);
  task.ReadBankedParticle();
  RunMonitorTick(task);
}

// The end of a photon interaction or cascade: the run monitor ticks and
// kStepFatal raises the fatal-error flag.
StepResult FinishPhotonInteraction(CTask& task, StepResult result) {
  RunMonitorTick(task);
  return RaiseFatal(task, result);
}

// Whether the history loop would take the next step of the particle at once
// after its interaction: an electron or positron goes on above its cutoff and
// no fatal error is raised. Then the interaction's tail of the loop (the
// track point, the monitor's tick) and the head of the next step follow here;
// false, with the tail done, when a stop request waits for the loop.
inline bool GoesOn(const CTask& task) {
  return task.nBanked >= 0 && (task.kind == kElectron || task.kind == kPositron) && !EndsAtCutoff(task) &&
         task.fatalError.load(std::memory_order_relaxed) == 0;
}

inline bool NextStepHere(CTask& task) {
  FinishTrackPoint(task);
  RunMonitorTick(task);
  if (StopRequested(task)) return false;
  task.subStep = 0;
  task.stepKind = task.kind;  // a positron's knock-on followed is an electron
  return true;
}

// The flight stage of electron_step.h, then the escape (the next banked
// particle) or the collision with its track point. Inline in the history
// loop: a call per step would save and restore the flight's registers at
// every event. With `runOn` (the history loop), the particle's next steps
// follow here while it goes on, those after an elastic collision on the
// route they had, without its tests; otherwise (a test's single step) one
// step is taken.
TQ_ALWAYS_INLINE inline StepResult ElectronStepOf(CTask& task, bool runOn) {
  int32_t route = kStepFatal;
  bool routeHolds = false;
  for (;;) {
    if (!routeHolds) route = ElectronStepRoute(task);
    switch (RaiseFatal(task, ElectronFlightOnRoute(task, route))) {
      case kStepFatal:
        return kStepFatal;
      case kElectronLost:
        PublishLostParticle(task);
        [[fallthrough]];
      case kElectronEscapes:
        RecordTrackExit(task);
        task.ReadBankedParticle();
        return kStepGoesOn;
      case kElectronNoCollision:
        return kStepGoesOn;
      default:
        break;
    }
    // The collision at the current point, recorded for the track (the
    // history loop finishes the point once the collision is over).
    RecordTrackPoint(task);
    const StepResult result = RaiseFatal(task, ElectronCollision(task, StopRequested(task)));
    if (!runOn || result != kStepInteraction || !GoesOn(task)) return result;
    routeHolds = RouteHoldsAfterCollision(task, route);
    if (!NextStepHere(task)) return kStepGoesOn;
  }
}

// One step of the particle (with `runOn`, an electron's steps while they
// follow at once, as ElectronStepOf takes them): the test's replacement
// (`replacement`, the record's stepOverride), or the photon's or the
// electron's step. An electron or positron without a replacement, most
// steps, is told apart by one test.
TQ_ALWAYS_INLINE inline StepResult StepOf(CTask& task, StepFunction replacement, bool runOn) {
  const ParticleKind kind = task.kind;
  if (replacement == nullptr && (kind == kElectron || kind == kPositron)) {
    task.stepKind = kind;
    return ElectronStepOf(task, runOn);
  }
  task.stepKind = IsPhoton(kind) ? kPhoton : kind;
  if (replacement != nullptr) return replacement(task);
  if (IsPhoton(kind)) return task.PhotonStep();
  printf("\nFatal error in thread No. %d: unknown particle kind %d.\n", task.threadNo + 1, kind);
  SetFatal(task);
  return kStepFatal;
}

}  // namespace

// ---------------------------------------------------------------------------
// The record and its streams
// ---------------------------------------------------------------------------

CTask::CTask(bool allocate) {
  bankCapacity = kBankGrowth;
  if (!allocate) return;
  // Whole cache lines of its own: the statistics are written at every event.
  constexpr size_t kLine = 64;
  constexpr size_t kStatsBytes = (sizeof(INTERACTIONSTATS) + kLine - 1) / kLine * kLine;
  stats = static_cast<INTERACTIONSTATS*>(std::aligned_alloc(kLine, kStatsBytes));
  if (stats == nullptr) AllocationFailed("interaction statistics", kStatsBytes);
  std::memset(stats, 0, kStatsBytes);
  curStats = stats;
  phot.lookups = new (std::nothrow) PHOTONLOOKUPCACHE;
  if (phot.lookups == nullptr) AllocationFailed("photon cross-section lookups", sizeof(PHOTONLOOKUPCACHE));
  AllocateBank(bank, GetConstants());
  pcCursor = bank.pc;
}

CTask::~CTask() {
  std::free(stats);
  delete phot.lookups;
  std::free(streamList);
  FreeBank(bank);
  FreeTrackerWork(tracker);
}

bool CTask::SetStreamList(const int32_t* streams, int32_t n) {
  int32_t* list = static_cast<int32_t*>(std::realloc(streamList, static_cast<size_t>(n > 0 ? n : 1) * sizeof(int32_t)));
  if (list == nullptr) return false;
  streamList = list;
  for (int32_t i = 0; i < n; ++i) streamList[i] = streams[i];
  StoreRelaxed(nStreams, n);
  streamCursor = 0;
  if (n > 0) StoreRelaxed(iStream, streamList[0]);
  return true;
}

// Removes from the list the streams whose source particles are all done (or
// taken over by the devices), except the stream of a running history. Each
// stream is held to the limit of its owner: the CPU's share, or the slot of
// the emulated device whose stream the worker serves.
void CTask::DropFinishedStreams() {
  int32_t i = 0;
  while (i < nStreams) {
    const int32_t s = streamList[i];
    const bool historyRunning = state >= 0 && s == iStream;
    if (historyRunning || StreamControlOf(s).nextParticle < StreamLimit(StreamControlOf(s))) {
      ++i;
      continue;
    }
    StreamControlOf(s).task = kStreamFinished;
    for (int32_t j = i + 1; j < nStreams; ++j) streamList[j - 1] = streamList[j];
    DecrementRelaxed(nStreams);
    if (i < streamCursor) {
      --streamCursor;
    } else if (i == streamCursor) {
      streamCursor = 0;
      if (nStreams > 0) StoreRelaxed(iStream, streamList[0]);
    }
  }
}

void ThreadFunc(void* arg) {
  CTask& task = core::tasks[*static_cast<const int*>(arg)];
  if (task.nStreams > 0 && task.stopRequest.load(std::memory_order_acquire) == 0) task.RunHistories();
  task.running.store(0, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// The ticks, the tick hook and the tally snapshot
// ---------------------------------------------------------------------------

void SetTickHook(TickHook hook) { tickHook = hook; }

void PublishLostParticle(CTask& task) {
  const uint32_t n = task.lostPublished.load(std::memory_order_relaxed);
  if (n < kNamedLostParticles) task.lostNamed[n] = task.lost;
  task.lostPublished.store(n + 1, std::memory_order_release);
}

namespace {

// The worker stops (its history stays in flight) with the particle named in
// `stalled`: the run loop prints the message and ends the particle
// (EndStalledParticle) before the history goes on.
void StopStalledHistory(CTask& task) {
  task.stalled = STALLEDPARTICLE{1, task.kind, task.E, task.material, task.interactionsWithoutLoss};
  task.stopRequest.store(1, std::memory_order_release);
}

// The particle that the stall named still goes on: the same kind and energy,
// alive.
bool StalledParticleGoesOn(const CTask& task) {
  if (task.nBanked < 0 || task.kind != task.stalled.kind || task.E != task.stalled.energy) return false;
  return IsPhoton(task.kind) ? task.photonSurvival > 0 : !EndsAtCutoff(task);
}

}  // namespace

void CheckHistoryProgress(CTask& task) {
  if (MadeProgress(task.E, task.progressEnergy)) {
    task.progressEnergy = task.E;  // lost energy, or a new particle
    task.interactionsWithoutLoss = 0;
    return;
  }
  task.interactionsWithoutLoss += kTicksPerMonitorCall;
  // The run monitor lowers the limit while the worker runs.
  if (task.interactionsWithoutLoss > LoadRelaxed(task.interactionsWithoutLossLimit) && task.stalled.raised == 0)
    StopStalledHistory(task);
}

void CTask::EndStalledParticle() {
  if (stalled.raised == 0) return;
  stalled.raised = 0;
  progressEnergy = 0.0;  // the count starts afresh with the next particle
  interactionsWithoutLoss = 0;
  if (!StalledParticleGoesOn(*this)) return;
  // An interaction that a stop request left in the middle ends with its particle.
  state = kStateFollow;
  cell_flight::EndParticleWithoutEnergyLoss(*this);
  PublishLostParticle(*this);
  RecordTrackExit(*this);
  ReadBankedParticle();
}

// Out of line: once in 256 interactions, it stays out of the history loop's
// inlining budget.
TQ_NOINLINE void CallRunMonitor(CTask& task) {
  task.ticksUntilMonitorCall = kTicksPerMonitorCall;
  CheckHistoryProgress(task);
  if (task.threadNo == 0 && tickHook != nullptr) tickHook();
}

void SetTallySnapshot(TallySnapshotFunction copy) { tallySnapshot = copy; }

void ServeTallySnapshot(CTask& task) {
  const uint32_t asked = task.snapshotRequest.load(std::memory_order_acquire);
  if (asked == task.snapshotTaken.load(std::memory_order_relaxed)) return;
  if (tallySnapshot != nullptr) tallySnapshot(task);
  task.snapshotTaken.store(asked, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Entry and dispatch
// ---------------------------------------------------------------------------

namespace {

// The span of one call of RunHistories, in which the constants stay as they
// are: the start of a source that starts alike is kept within it only.
class FIXEDSTARTSCOPE {
 public:
  explicit FIXEDSTARTSCOPE(CTask& task) : task_(task) { task_.fixedStartKept = true; }
  ~FIXEDSTARTSCOPE() {
    task_.fixedStartKept = false;
    task_.fixedStartHeld = false;
  }
  FIXEDSTARTSCOPE(const FIXEDSTARTSCOPE&) = delete;
  FIXEDSTARTSCOPE& operator=(const FIXEDSTARTSCOPE&) = delete;

 private:
  CTask& task_;
};

}  // namespace

void CTask::RunHistories() {
  const StepFunction replacement = stepOverride;  // set before the run
  const FIXEDSTARTSCOPE scope(*this);
  for (;;) {
    if (stopRequest.load(std::memory_order_acquire) != 0) return;
    if (state < 0) {
      // Between two histories every tally of the last one is complete: the
      // safe point at which the monitor's snapshot is taken.
      ServeTallySnapshot(*this);
      if (nStreams <= 0) return;  // every stream of the record is finished
      // A new history only below its stream's limit: after an early end of
      // the run, or on streams dealt out afresh, the current stream may
      // already be at it.
      if (state == kStateHistoryEnded && SkipExhaustedStreams(*this) == 0) return;
      if (HistoryStart() == kStepFatal) return;
      continue;  // started, or rejected and to be drawn again
    }
    // A photon rejection loop or a relaxation cascade left by a stop request.
    if (state > kStateFollow) {
      const int32_t resumed = ResumeInterruptedStep();
      if (resumed == kStepSuspended || resumed == kStepFatal) return;
      if (resumed == kStepInteraction) {
        FinishTrackPoint(*this);
        RunMonitorTick(*this);
        if (IsPhoton(kind) && photonSurvival <= 0 && ReadBankedParticle() != 0) return;
        // An ionizing electron's cascade resumed: it may have ended at the cutoff.
        if (EndChargedParticleAtCutoff() != 0) return;
      }
    }

    // The steps of the history's particles, until the bank is empty.
    LoopExit exit = LoopExit::kReturn;
    for (;;) {
      if (nBanked < 0) {
        exit = EndOfHistory() == 0 ? LoopExit::kNextHistory : LoopExit::kReturn;
        break;
      }
      if (stopRequest.load(std::memory_order_acquire) != 0) break;
      subStep = 0;
      const StepResult result = StepOf(*this, replacement, true);
      if (result == kStepSuspended || result == kStepFatal) break;
      if (fatalError.load(std::memory_order_relaxed) != 0) break;
      if (result == kStepInteraction) {
        // The common tail of an interaction. A photon that did not survive it
        // gives way to the next banked particle.
        FinishTrackPoint(*this);
        RunMonitorTick(*this);
        if (IsPhoton(kind) && photonSurvival <= 0 && ReadBankedParticle() != 0) break;
        // An electron or positron at or below the cell's cutoff ends here.
        if (EndsAtCutoff(*this) && EndChargedParticleAtCutoff() != 0) break;
      }
    }
    if (exit == LoopExit::kReturn) return;
  }
}

StepResult CTask::Step() { return StepOf(*this, stepOverride, false); }

// ---------------------------------------------------------------------------
// History start
// ---------------------------------------------------------------------------

// Returns kStepGoesOn when the history has started (state 0), kStepSuspended
// when the source particle was rejected (state -2) or no history may start,
// kStepFatal on a fatal error.
StepResult CTask::HistoryStart() {
  // A request to end the run (a signal) starts no history, also while the run
  // monitor is busy writing tally files and has not yet taken it: the worker
  // stops itself between two histories. (Here rather than in the history
  // loop, whose code the look would make longer at every event.)
  if (CaughtInterrupt() != 0) {
    stopRequest.store(1, std::memory_order_release);
    return kStepSuspended;
  }
  if (state == kStateHistoryEnded) IncrementRelaxed(nHistories);
  progressEnergy = 0.0;
  interactionsWithoutLoss = 0;
  rng = &RandGenOf(iStream);
  // The history scores into its stream's sums where streams keep their own:
  // then the tallies do not depend on which worker ran which history.
  if (core::runStreams.streamSums != nullptr && sumsStream != iStream) {
    PointAtTallySums(*this, core::runStreams.streamSums[iStream]);
    sumsStream = iStream;
  }
  BeginSourceParticle(*this);
  if (fixedStartHeld) {
    RepeatFixedStart(*this, fixedStart);
    sourceRejections = 0;
    TrackHistoryStart(*this);
    return kStepGoesOn;
  }

  // Position, direction and location, in this order (the order of the draws).
  int32_t placed = SourcePosition();
  if (placed == kSourceAccepted) {
    SourceDirection();
    placed = LocateSource();
  }
  if (placed == kSourceFatal) return kStepFatal;
  if (placed == kSourceRejected) return RejectSource();
  if (placed == kSourceMissed) return MissedSource();
  sourceRejections = 0;

  SourceEnergy();
  FinishSourceParticle(*this);
  if (fixedStartKept && StartsAlike(GetConstants())) {
    KeepFixedStart(*this, fixedStart);
    fixedStartHeld = true;
  }
  // The source point of a tracked history.
  TrackHistoryStart(*this);
  return kStepGoesOn;
}

// A volume-source point outside its source cell: the next try starts without
// counting a history. A source that never enters ends the run instead of
// spinning.
StepResult CTask::RejectSource() {
  state = kStateSourceRejected;
  RunMonitorTick(*this);
  if (++sourceRejections <= sourceRejectionLimit) return kStepSuspended;
  return SourceNeverEnters();
}

// A source particle whose ray meets no cell is a history that scores nothing:
// results are per emitted particle whatever the geometry around the source.
// A source that misses every time still ends the run.
StepResult CTask::MissedSource() {
  if (++sourceRejections > sourceRejectionLimit) return SourceNeverEnters();
  IncrementRelaxed(stats->slot[statslot::nHistoriesDone].n);
  state = kStateHistoryEnded;
  UpdatePulseHeightTallies(*this);
  AdvanceStreams();
  RunMonitorTick(*this);
  return kStepSuspended;
}

StepResult CTask::SourceNeverEnters() {
  const Constants& k = GetConstants();
  printf("\nFatal error in thread No. %d: %" PRId64
         " consecutive particles of the %s source with %s missed the "
         "geometry or the source cell.\n",
         threadNo + 1, sourceRejections, SourcePositionName(k.sourcePositionType),
         SourceDirectionName(k.sourceDirectionType));
  SetFatal(*this);
  return kStepFatal;
}

int32_t CTask::SourcePosition() {
  bool volumePoint = false;
  const int32_t placed = SampleSourcePosition(*this, &volumePoint);
  if (volumePoint) WidenBox(sourceMin, sourceMax, pc.pos);
  return placed;
}

void CTask::SourceDirection() { SampleSourceDirection(*this); }

// Finds where the source particle starts in the geometry: in its cell, or at
// the point where its ray enters one. A ray that meets nothing is a miss.
int32_t CTask::LocateSource() {
  const int32_t placed = LocateSourceParticle(*this);
  if (placed == kSourceFatal) SetFatal(*this);
  return placed;
}

void CTask::SourceEnergy() { SampleSourceEnergy(*this); }

// ---------------------------------------------------------------------------
// The steps
// ---------------------------------------------------------------------------

// The flight stage of photon_step.h, then the escape or end in place (the
// next banked particle and the run monitor) or the interaction with its track
// point.
StepResult CTask::PhotonStep() {
  switch (RaiseFatal(*this, PhotonFlightStage(*this))) {
    case kStepFatal:
      return kStepFatal;
    case kPhotonEndsHere:
      RunMonitorTick(*this);
      ReadBankedParticle();
      return kStepGoesOn;
    case kPhotonLost:
      PublishLostParticle(*this);
      [[fallthrough]];
    case kPhotonEscapes:
      LeaveAfterEscape(*this);
      return kStepGoesOn;
    case kPhotonMoved:
      return kStepGoesOn;
    default:
      RecordTrackPoint(*this);  // finished by the history loop after the interaction
      return PhotonInteraction();
  }
}

StepResult CTask::PhotonInteraction() {
  return FinishPhotonInteraction(*this, PhotonCollision(*this, StopRequested(*this)));
}

StepResult CTask::ResumeInterruptedStep() {
  return FinishPhotonInteraction(*this, ResumeStep(*this, StopRequested(*this)));
}

StepResult CTask::ElectronStep() { return ElectronStepOf(*this, false); }

// ---------------------------------------------------------------------------
// The next particle
// ---------------------------------------------------------------------------

// Takes the top entry of the bank into the particle. With an empty bank the
// history's particles are exhausted: nBanked becomes negative and the history
// counts as finished. Returns 0, or 1 when the particle cannot be placed in
// the geometry (fatal).
int32_t CTask::ReadBankedParticle() {
  TrackBeforePop(*this);
  DecrementRelaxed(nBanked);
  if (nBanked < 0) {
    IncrementRelaxed(stats->slot[statslot::nHistoriesDone].n);
    return 0;
  }
  E = bank.en[nBanked];
  kind = static_cast<ParticleKind>(bank.p[nBanked]);
  org = bank.org[nBanked];
  TrackAfterPop(*this, nBanked);
  if (bank.wt != nullptr) {
    weight = bank.wt[nBanked];
    iForced = bank.iForced[nBanked];
  }
  // Without positions the particle keeps the coordinates that the record holds.
  if (bank.positionsStored == 0) return 0;
  pc = bank.pc[nBanked];
  ResetPlaneTallyDistances(*this, TallyKindOf(kind));
  if (bank.voxelIndex != nullptr) {
    voxelIndex = bank.voxelIndex[nBanked];
    cellIndex = bank.cellIndex[nBanked];
    if (bank.maxRadius != nullptr) {
      maxRadius = bank.maxRadius[nBanked];
      centerFree = bank.centerFree[nBanked];
    }
    EnterCellOfSlot(*this, bank.maxRadius == nullptr);
  }
  return 0;
}

// The common tail after an electron or positron interaction: a particle at
// or below the cell's cutoff ends (E = -1: dropped without scoring) and the
// next banked particle is taken. Returns non-zero when the loop must return
// (a full bank, fatal, or a banked particle that cannot be placed).
int32_t CTask::EndChargedParticleAtCutoff() {
  if (!EndsAtCutoff(*this)) return 0;
  if (E >= 0.0 && ChargedParticleAtCutoff(*this, kind == kPositron) == kBankFull) {
    SetFatal(*this);
    return kBankFull;
  }
  return ReadBankedParticle();
}

// ---------------------------------------------------------------------------
// End of history
// ---------------------------------------------------------------------------

// Closes the history and moves to the next stream. Returns 0 when the record
// has work left, 1 when its streams are finished or its history limit is
// reached.
int32_t CTask::EndOfHistory() {
  state = kStateHistoryEnded;
  // The history's pulse-height tallies (also moving its deposit into the
  // absorbed energy) and its track.
  UpdatePulseHeightTallies(*this);
  TrackHistoryEnd(*this);
  return AdvanceStreams();
}

// Advances the stream; rotates round the record's streams history by history.
// Returns 0 when the record has work left, 1 when its streams are finished or
// its history limit is reached.
int32_t CTask::AdvanceStreams() {
  STREAMCONTROL& current = StreamControlOf(iStream);
  StoreRelaxed(current.nextParticle, current.nextParticle + StreamStride(current));
  if (current.nextParticle < StreamLimit(current) && nStreams > 1) {
    streamCursor = streamCursor + 1 < nStreams ? streamCursor + 1 : 0;
    StoreRelaxed(iStream, streamList[streamCursor]);
  }

  if (SkipExhaustedStreams(*this) == 0) return 1;

  // The history limit of the GPU build's sharing of histories.
  if (historyLimit >= 0 && ++nLimitedHistories >= static_cast<uint64_t>(historyLimit)) {
    for (int32_t j = 0; j < nStreams; ++j) StreamControlOf(streamList[j]).task = kStreamFinished;
    StoreRelaxed(nStreams, 0);
    return 1;
  }
  return 0;
}
