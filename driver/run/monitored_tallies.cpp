#include "driver/run/monitored_tallies.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/allocation.h"
#include "core/cell.h"
#include "core/constants.h"
#include "core/pulse_height.h"
#include "core/relaxed_access.h"
#include "core/stream_control.h"
#include "core/tally_tables.h"
#include "core/task.h"
#include "driver/directives/pulse_height_directives.h"
#include "driver/directives/tally_directives.h"
#include "driver/input/input_reader.h"
#include "driver/passes/input_passes.h"
#include "driver/results/tally_storage.h"
#include "driver/run/device_division.h"
#include "driver/run/device_monitor_variant.h"
#include "driver/run/run_state.h"
#include "driver/run/stream_tallies.h"
#include "driver/setup/geometry_reports.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/threads.h"
#include "transport/worker.h"

namespace run {
std::vector<CONTROLENTRY> controlEntries;
}  // namespace run

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.141592653589793;

// Per-cell tables of the writers' context, rebuilt with it.
struct CELLTABLES {
  std::vector<int32_t> id;
  std::vector<double> density;
  std::vector<double> volume;
  std::vector<int32_t> pulseHeightCount;
};
CELLTABLES cellTables;

void FillCellTables(const Constants& k) {
  const size_t n = k.cell != nullptr && k.nCells > 0 ? static_cast<size_t>(k.nCells) : 0;
  cellTables.id.resize(n);
  cellTables.density.resize(n);
  cellTables.volume.resize(n);
  cellTables.pulseHeightCount.resize(n);
  for (size_t c = 0; c < n; ++c) {
    cellTables.id[c] = k.cell[c].number;
    cellTables.density[c] = k.cell[c].density;
    cellTables.volume[c] = CellOrUnionVolume(static_cast<int32_t>(c));
    cellTables.pulseHeightCount[c] = k.cell[c].pulseHeight;
  }
}

// Run time of the tick that last wrote each entry of controlEntries. The
// interval is counted from tick to tick: ticks come more than a second apart,
// so an interval of n whole seconds is over at the n-th tick after a writing.
// Counted from the clock after the writing, it would end a little after that
// tick and the writing would wait for the next one.
std::vector<double> lastOutput;

// The pace of the writings: a writing that takes longer than an interval is
// not followed at once by the next (the run would do little else than write);
// after its end the monitor waits at least as long as it took. The wait for
// the workers' copies (a history in flight is finished first) is not part of
// it: the workers run on meanwhile.
struct WRITINGPACE {
  double lastTick = 0.0;     // run time of the tick that last wrote, s
  double lastSeconds = 0.0;  // how long that writing took, without the wait for the copies, s
  bool warned = false;       // the warning that a writing outlasts its interval was given
  bool waitWarned = false;   // the warning that the wait for the copies outlasts it was given
};
WRITINGPACE pace;

// Said once a run each: the writing of the files due took longer than the
// shortest interval among them, or the wait for the histories in flight
// before it did (long histories, not the files, set the pace then).
void WarnWhenWritingOutlastsInterval(double seconds, double waitSeconds, double shortestInterval) {
  if (!pace.warned && seconds > shortestInterval) {
    pace.warned = true;
    printf(
        "\nWarning: writing the tally files during the run took %.3g s, longer than their output interval of %g s; "
        "each next writing waits at least as long after the end of the last one.\n",
        seconds, shortestInterval);
  }
  if (!pace.waitWarned && waitSeconds > shortestInterval) {
    pace.waitWarned = true;
    printf(
        "\nWarning: the tally files due during the run waited %.3g s for the histories in flight to end (the files "
        "hold whole histories only), longer than their output interval of %g s: the histories are that long, the "
        "writing itself took %.3g s.\n",
        waitSeconds, shortestInterval, seconds);
  }
}

// Whether the entry's tally is written during the run, and its output
// interval, s.
struct WRITINGRULE {
  uint8_t duringRun = 0;
  double interval = 0.0;
};

WRITINGRULE WritingRuleOf(const CONTROLENTRY& e) {
  switch (e.family) {
    case kPulseHeightFamily: {
      const PULSEHEIGHTTALLY& t = directives::pulseHeightTally[static_cast<size_t>(e.index)];
      return WRITINGRULE{t.writeDuringRun, t.interval};
    }
    case kPlaneFamily: {
      const PLANETALLY& t = directives::tallyData[e.tallyClass][e.index];
      return WRITINGRULE{t.writeDuringRun, t.outputInterval};
    }
    case kCellEntryFamily: {
      const TALLYTABLES& tt = GetTallyTables();
      if (tt.cellEntryTally[e.tallyClass] == nullptr) return WRITINGRULE{};
      const CELLENTRYTALLY& t = tt.cellEntryTally[e.tallyClass][e.index];
      return WRITINGRULE{t.writeDuringRun, t.outputInterval};
    }
  }
  return WRITINGRULE{};  // no family: never written
}

bool IntervalElapsed(const CONTROLENTRY& e, double now, double last) {
  const WRITINGRULE rule = WritingRuleOf(e);
  return rule.duringRun != 0 && now - last > rule.interval;
}

void WriteEntry(const TALLYFILECONTEXT& ctx, const CONTROLENTRY& e, bool write, TALLYERRORFIGURE* figure,
                double invHistories) {
  switch (e.family) {
    case kPulseHeightFamily:
      WritePulseHeightTallies(ctx, e.index, write, figure, invHistories);
      return;
    case kPlaneFamily:
      WritePlaneTallies(ctx, e.index, e.tallyClass, write, figure, invHistories);
      return;
    case kCellEntryFamily:
      WriteCellEntryTallies(ctx, e.index, e.tallyClass, write, figure, invHistories);
      return;
  }
}

// --- Snapshot of the workers' tallies ---------------------------------------------
// The files written during the run are summed from a copy of every worker's
// tally arrays, never from the arrays the workers are adding to. A worker
// copies its own arrays between two histories when the monitor asks for it;
// the records of stopped workers are copied by the monitor itself. The
// monitor runs no history (the main thread), so every copy holds whole
// histories. With each copy go the worker's statistics and the count of the
// histories it holds: a run whose histories in flight are left out at its end
// (SetAsideHistoriesInFlight) takes a worker stopped inside a history from
// its copy.

CTask* snapshots = nullptr;  // [nThreads] records holding only tally arrays and statistics
int32_t nSnapshots = 0;
uint32_t snapshotGeneration = 0;
std::vector<uint64_t> snapshotHistories;  // [nThreads] histories each copy holds
// [nThreads] the copy was made between two histories, with the streams dealt
// as now (an empty copy counts while the streams are dealt as at the start)
std::vector<uint8_t> snapshotWhole;
bool dealtAfresh = false;       // the streams were dealt out afresh during the run
uint64_t interimHistories = 0;  // histories of the last files written during the run

// The state of each copy. A copy is marked in writing from its first write to
// its last (by its worker's thread, or by the monitor for a stopped record);
// the end of a run that leaves a worker running claims the worker's copy to
// stand in for it, which only a complete copy can be, and no copy is written
// once claimed. A copy cut short (its worker stopped from outside in the
// middle of it) stays in writing for good.
enum : uint8_t { kCopyComplete = 0, kCopyInWriting = 1, kCopyStandingIn = 2 };
std::unique_ptr<std::atomic<uint8_t>[]> copyState;  // [nSnapshots]

// [nThreads] the record that stands in for each worker left running (null for
// the others): its claimed copy, or an empty record of its own.
std::vector<CTask*> standIns;
std::vector<std::unique_ptr<CTask>> emptyStandIns;  // the empty ones, owned here

// Whether the records carry particle weights (interaction forcing), noted
// before the workers start: a worker's bank.wt moves when its bank grows, so
// the monitor and the other workers never read it during the run.
bool weightedRecords = false;

bool WeightedRecords() { return weightedRecords; }

size_t CellStatsBytes() {
  const Constants& k = core::hostConstants;
  return k.nCells > 0 ? static_cast<size_t>(k.nCells) * sizeof(INTERACTIONSTATS) : 0;
}

// The copy and the histories it holds, counted at the same moment: between
// two histories the histories finished; a record stopped inside a history
// (the monitor copies it) also counts the one in flight, whose scores so far
// the copy holds.
void WriteSnapshot(CTask& worker) {
  const int32_t r = static_cast<int32_t>(&worker - core::tasks);
  CTask& copy = snapshots[r];
  CopyRecordSums(copy, r, WeightedRecords());
  if (worker.stats != nullptr) *copy.stats = *worker.stats;
  if (worker.cellStats != nullptr && copy.cellStats != nullptr)
    std::memcpy(copy.cellStats, worker.cellStats, CellStatsBytes());
  copy.tallyReach = worker.tallyReach;
  // What the totals read of a record besides (a copy may stand in for it).
  copy.maxBanked = worker.maxBanked;
  copy.sourceMin = worker.sourceMin;
  copy.sourceMax = worker.sourceMax;
  const bool whole = worker.state < 0 && worker.stats != nullptr;
  snapshotHistories[static_cast<size_t>(r)] =
      whole ? LoadRelaxed(worker.stats->slot[statslot::nHistoriesDone].n) : LoadRelaxed(worker.nHistories);
  snapshotWhole[static_cast<size_t>(r)] = whole ? 1 : 0;
}

}  // namespace

bool BeginSnapshotCopy(int32_t r) {
  uint8_t complete = kCopyComplete;
  return r < nSnapshots && copyState[r].compare_exchange_strong(complete, kCopyInWriting, std::memory_order_acquire);
}

void EndSnapshotCopy(int32_t r) { copyState[r].store(kCopyComplete, std::memory_order_release); }

void CopyIntoSnapshot(CTask& worker) {
  const int32_t r = static_cast<int32_t>(&worker - core::tasks);
  if (!BeginSnapshotCopy(r)) return;
  WriteSnapshot(worker);
  EndSnapshotCopy(r);
}

namespace {

// The histories the snapshot of the CPU records holds, with the devices'
// finished ones; the caller's count when the snapshot holds none.
double SnapshotInverseHistories(double invHistories) {
  uint64_t histories = run::nFinishedGpu;
  for (int32_t r = run::firstCpuTask; r < core::nThreads; ++r) histories += snapshotHistories[static_cast<size_t>(r)];
  if (histories == 0) return invHistories;
  interimHistories = histories;
  return 1.0 / static_cast<double>(histories);
}

bool RunsOnOwnThread(int32_t r) { return core::tasks[r].running.load(std::memory_order_acquire) != 0; }

constexpr double kSpinSeconds = 0.001;  // the wait for the copies yields this long, then sleeps

// Asks every worker on a thread of its own for a copy and waits for the
// answers; a worker that stops meanwhile is copied here. A request to end the
// run (a signal) ends the wait: null then, and the copies made stay (each
// holds whole histories). *waitSeconds: how long the answers took.
const CTask* TakeSnapshot(double* waitSeconds) {
  const double start = SecondsSinceStart();
  const uint32_t generation = ++snapshotGeneration;
  for (int32_t r = run::firstCpuTask; r < core::nThreads; ++r) {
    if (RunsOnOwnThread(r)) core::tasks[r].snapshotRequest.store(generation, std::memory_order_release);
  }
  for (int32_t r = run::firstCpuTask; r < core::nThreads; ++r) {
    CTask& t = core::tasks[r];
    for (;;) {
      if (t.snapshotTaken.load(std::memory_order_acquire) == generation) break;
      // Stopped: its last writes happen before the flag's release.
      if (t.running.load(std::memory_order_acquire) == 0) {
        CopyIntoSnapshot(t);
        break;
      }
      if (CaughtInterrupt() != 0) return nullptr;
      // Past a millisecond the wait is for a history in flight, which may
      // take minutes: it sleeps, taking no processor from the workers.
      if (SecondsSinceStart() - start > kSpinSeconds) {
        SleepMilliseconds(1);
      } else {
        YieldThread();
      }
    }
  }
  *waitSeconds = SecondsSinceStart() - start;
  return snapshots + run::firstCpuTask;
}

// The arrays of a copy of record r: tally sums and, where the record keeps
// them, per-cell statistics, all zero. False when memory runs out.
bool AllocateCopyArrays(CTask& copy, int32_t r) {
  if (!AllocateTaskTallies(copy, core::hostTallyTables, WeightedRecords())) return false;
  if (core::tasks[r].cellStats == nullptr || CellStatsBytes() == 0) return true;
  copy.cellStats = static_cast<INTERACTIONSTATS*>(std::calloc(1, CellStatsBytes()));
  return copy.cellStats != nullptr;
}

void FreeCopyArrays(CTask& copy) {
  FreeTaskTallies(copy, core::hostTallyTables);
  std::free(copy.cellStats);
  copy.cellStats = nullptr;
}

void FreeSnapshots() {
  SetTallySnapshot(nullptr);
  for (int32_t r = 0; r < nSnapshots; ++r) FreeCopyArrays(snapshots[r]);
  for (std::unique_ptr<CTask>& empty : emptyStandIns) FreeCopyArrays(*empty);
  emptyStandIns.clear();
  standIns.clear();
  delete[] snapshots;
  snapshots = nullptr;
  copyState.reset();
  nSnapshots = 0;
}

bool AllocateSnapshots() {
  FreeSnapshots();
  if (core::nThreads <= 0) return true;
  snapshots = new (std::nothrow) CTask[static_cast<size_t>(core::nThreads)];
  copyState.reset(new (std::nothrow) std::atomic<uint8_t>[static_cast<size_t>(core::nThreads)]);
  if (snapshots == nullptr || copyState == nullptr) return false;
  nSnapshots = core::nThreads;
  for (int32_t r = 0; r < core::nThreads; ++r) copyState[r].store(kCopyComplete, std::memory_order_relaxed);
  snapshotHistories.assign(static_cast<size_t>(core::nThreads), 0);
  // Empty: no history; whole while every stream's sums hold the histories of
  // the worker it was first dealt to.
  snapshotWhole.assign(static_cast<size_t>(core::nThreads), dealtAfresh ? 0 : 1);
  interimHistories = 0;
  for (int32_t r = 0; r < core::nThreads; ++r) {
    if (!AllocateCopyArrays(snapshots[r], r)) return false;
  }
  SetTallySnapshot(CopyIntoSnapshot);
  return true;
}

// --- Copies at a steady pace -------------------------------------------------
// A history still running some seconds after a request to end the run is left
// out, and so is a worker that never returns from one: their workers' results
// are those of their last copies (made between two histories). So from the
// start of the run the monitor asks every worker for a copy at each of its
// ticks (about every second), or less often where a copy of large tables
// would cost more than a kCopyShare-th of the worker's time: a worker caught
// in a history for good loses that history and those it finished in the last
// second or so.

constexpr double kCopySeconds = 0.01;          // the least interval between two requests, s
constexpr double kCopyBytesPerSecond = 1.0e9;  // a slow memory copy, to bound its cost
constexpr double kCopyShare = 200.0;           // the interval between copies over their duration, at least

struct COPYPACE {
  bool paced = false;     // the interval is set
  double interval = 0.0;  // s between the requests
  double lastAsk = 0.0;   // run time of the last request, s
};
COPYPACE copyPace;

// The interval between two requests: kCopySeconds, longer for tables whose
// copy would take more than a kCopyShare-th of it. A copy holds a record's
// own sums and, where streams keep sums of their own, those of the streams
// it was dealt.
double CopyInterval() {
  const CTask& first = core::tasks[run::firstCpuTask];
  const int64_t sums = TallySumBytes(first, core::hostTallyTables, WeightedRecords());
  const int32_t workers = run::nCpuTasks > 0 ? run::nCpuTasks : 1;
  const int64_t sets = core::runStreams.streamSums != nullptr ? 1 + (run::nStreamsCpu + workers - 1) / workers : 1;
  const double bytes = static_cast<double>(sums * sets + static_cast<int64_t>(CellStatsBytes()));
  const double paced = kCopyShare * bytes / kCopyBytesPerSecond;
  return paced > kCopySeconds ? paced : kCopySeconds;
}

// The output file keeps a line for every time tally files were written during
// the run: a file left by a run that never ended says what it holds.
void NoteInterimWrite(double now, double invHistories) {
  if (input::outputFile == nullptr || !(invHistories > 0.0)) return;
  std::fprintf(input::outputFile, "Tally files written during the run at %.0f s hold %.0f histories.\n", now,
               1.0 / invHistories);
  std::fflush(input::outputFile);
}

bool AnyEntryNeedsTallies(double now, bool mayWrite) {
  for (size_t i = 0; i < run::controlEntries.size(); ++i) {
    if (run::controlEntries[i].targetKind >= 0) return true;
    if (mayWrite && IntervalElapsed(run::controlEntries[i], now, lastOutput[i])) return true;
  }
  return false;
}

// Requests to end the run answered during the writing (InterruptRequests).
int acknowledgedRequests = 0;

// A tally file that could not be written ends the run: no new history, every
// worker asked to stop, the run loop returns the error.
void EndRunOnWriteFailure() {
  if (!TallyFileWriteFailed()) return;
  run::resultWriteFailed.store(1, std::memory_order_release);
  for (int32_t r = run::firstCpuTask; r < core::nThreads; ++r)
    core::tasks[r].stopRequest.store(1, std::memory_order_release);
}

}  // namespace

void AcknowledgeRequestsWhileWriting() {
  const int requests = InterruptRequests();
  if (requests <= acknowledgedRequests) return;
  acknowledgedRequests = requests;
  printf(requests == 1 ? "\n%s received while the tally files due during the run are written: no new history is "
                         "started, and the run ends once they are written.\n"
                       : "\n%s received while the tally files due during the run are written: the histories running "
                         "are stopped once they are written.\n",
         InterruptName(InterruptOfRequest(requests)));
  fflush(stdout);
}

bool PrepareTallySnapshots() {
  ReleaseTallySnapshots();
  weightedRecords = core::nThreads > 0 && core::tasks[0].bank.wt != nullptr;
  if (core::nThreads <= 0 || AllocateSnapshots()) return true;
  // Without memory for them a run whose tallies are not watched goes on
  // without copies (a worker left running is then left out whole).
  FreeSnapshots();
  return run::controlEntries.empty();
}

void ReleaseTallySnapshots() {
  FreeSnapshots();
  copyPace = COPYPACE{};
  dealtAfresh = false;
}

void AskWorkersForCopies(double now) {
  // The copies are made before the run (PrepareTallySnapshots), or not at all.
  if (nSnapshots != core::nThreads || run::firstCpuTask >= core::nThreads ||
      run::endSimulation.load(std::memory_order_acquire) != 0)
    return;
  if (!copyPace.paced) {
    copyPace.paced = true;
    copyPace.interval = CopyInterval();
    copyPace.lastAsk = now - copyPace.interval;
  }
  if (now - copyPace.lastAsk < copyPace.interval) return;
  copyPace.lastAsk = now;
  // A worker that has not answered the last request keeps it: it answers
  // between its next two histories.
  for (int32_t r = run::firstCpuTask; r < core::nThreads; ++r) {
    CTask& t = core::tasks[r];
    if (!RunsOnOwnThread(r)) continue;
    if (t.snapshotTaken.load(std::memory_order_acquire) != t.snapshotRequest.load(std::memory_order_relaxed)) continue;
    t.snapshotRequest.store(++snapshotGeneration, std::memory_order_release);
  }
}

void ForgetWholeHistoryCopies() {
  dealtAfresh = true;
  for (uint8_t& whole : snapshotWhole) whole = 0;
}

namespace {

// Claims copy r to stand in for its worker: true when the copy was complete
// (from then on nothing writes it); false when it is in writing, a copy cut
// short that may still be written.
bool ClaimCopy(int32_t r) {
  uint8_t complete = kCopyComplete;
  return copyState[r].compare_exchange_strong(complete, kCopyStandingIn, std::memory_order_acquire);
}

// An empty record of its own, with arrays like a copy's: it holds no history.
CTask* EmptyStandIn(int32_t r) {
  std::unique_ptr<CTask> empty(new (std::nothrow) CTask(true));
  if (empty == nullptr || !AllocateCopyArrays(*empty, r)) AllocationFailed("copies of the tally arrays", 0);
  emptyStandIns.push_back(std::move(empty));
  return emptyStandIns.back().get();
}

// A worker left running may still write its record, its current stream's
// sums and its copy, and may be stopped in the middle of any of them: of its
// record nothing is read but its count of finished histories. Its complete
// copy, made with the streams dealt as now, stands in for it in the totals
// (CopyStandingIn); without one an empty record does, and all its histories
// are left out. A copy in writing means that the worker was between two
// histories: no history of it was in flight.
void StandInForLeftWorker(int32_t r, HISTORIESINFLIGHT& h) {
  const size_t i = static_cast<size_t>(r);
  const bool claimed = r < nSnapshots && ClaimCopy(r);
  const bool inWriting = r < nSnapshots && !claimed;
  const bool whole = claimed && snapshotWhole[i] != 0;
  if (standIns.size() != static_cast<size_t>(core::nThreads))
    standIns.assign(static_cast<size_t>(core::nThreads), nullptr);
  standIns[i] = whole ? &snapshots[r] : EmptyStandIn(r);
  LeaveOutStreamSumsOf(r);
  const uint64_t finished = LoadRelaxed(core::tasks[r].stats->slot[statslot::nHistoriesDone].n);
  const uint64_t kept = whole ? snapshotHistories[i] : 0;
  if (!inWriting) ++h.leftOut;
  h.leftOutFinished += finished > kept ? finished - kept : 0;
}

}  // namespace

CTask* CopyStandingIn(int32_t r) {
  return static_cast<size_t>(r) < standIns.size() ? standIns[static_cast<size_t>(r)] : nullptr;
}

HISTORIESINFLIGHT SetAsideHistoriesInFlight() {
  HISTORIESINFLIGHT h;
  const bool weighted = WeightedRecords();
  for (int32_t r = run::firstCpuTask; r < core::nThreads; ++r) {
    if (WorkerLeftRunning(r)) {
      StandInForLeftWorker(r, h);
      continue;
    }
    CTask& t = core::tasks[r];
    if (t.state < 0 || t.stats == nullptr) continue;  // stopped between two histories: whole
    const size_t i = static_cast<size_t>(r);
    const uint64_t finished = t.stats->slot[statslot::nHistoriesDone].n;
    if (r < nSnapshots && snapshotWhole[i] != 0) {
      // Back to its copy: the history in flight, and those finished since the
      // copy, are left out.
      const CTask& copy = snapshots[r];
      ReplaceRecordSums(r, copy, weighted);
      *t.stats = *copy.stats;
      if (t.cellStats != nullptr && copy.cellStats != nullptr)
        std::memcpy(t.cellStats, copy.cellStats, CellStatsBytes());
      t.tallyReach = copy.tallyReach;
      ++h.leftOut;
      h.leftOutFinished += finished > snapshotHistories[i] ? finished - snapshotHistories[i] : 0;
    } else {
      // No copy with the streams dealt as now: the history in flight stays
      // with what it has scored, counted as a history.
      ++t.stats->slot[statslot::nHistoriesDone].n;
      ++h.keptInPart;
    }
  }
  return h;
}

TALLYFILECONTEXT MakeTallyFileContext(const CTask* records, int32_t nRecords) {
  const Constants& k = core::hostConstants;
  FillCellTables(k);
  TALLYFILECONTEXT ctx;
  ctx.folder = input::filesFolder.c_str();
  ctx.displayFactor[kQuantityE] = k.energyFactor;
  ctx.displayFactor[kQuantityTheta] = kDegreesPerRadian;
  ctx.displayFactor[kQuantityPhi] = kDegreesPerRadian;
  ctx.energyFactor = k.energyFactor;
  ctx.perSource = directives::tallyOptions.perSource;
  ctx.weighted = nRecords > 0 && records[0].bank.wt != nullptr;
  ctx.records = records;
  ctx.nRecords = nRecords;
  ctx.cellId = cellTables.id.data();
  ctx.cellDensity = cellTables.density.data();
  ctx.cellVolume = cellTables.volume.data();
  ctx.totalMass = GeometryTotalMass();
  ctx.pulseHeightCountOfCell = cellTables.pulseHeightCount.data();
  ctx.nWholeGeometryPulseHeight = directives::nWholeGeometryPulseHeight;
  return ctx;
}

bool WritingMayStart(double now, double lastWritingTick, double lastWritingSeconds) {
  return now - lastWritingTick >= 2.0 * lastWritingSeconds;
}

void CollectDeviceTallies(double now, double invHistories) {
  // After a request to end the run the files of its end follow: no writing
  // waits for a history in flight meanwhile.
  if (CaughtInterrupt() != 0) return;
  if (lastOutput.size() != run::controlEntries.size()) lastOutput.assign(run::controlEntries.size(), 0.0);
  const bool mayWrite = WritingMayStart(now, pace.lastTick, pace.lastSeconds);
  if (!AnyEntryNeedsTallies(now, mayWrite)) return;
  const double writingStart = SecondsSinceStart();
  // Made before the run by RunSimulation; here for callers that skip it.
  if (nSnapshots != core::nThreads && !PrepareTallySnapshots()) AllocationFailed("copies of the tally arrays", 0);
  double waitSeconds = 0.0;
  const CTask* records = TakeSnapshot(&waitSeconds);
  if (records == nullptr) return;
  // The files hold the snapshot's histories: normalised by them, not by the
  // count read before it (each worker may have finished one more since).
  invHistories = SnapshotInverseHistories(invHistories);
  int32_t nRecords = core::nThreads - run::firstCpuTask;
  if (run::deviceDivision.nRealTasks > 0 && run::firstCpuTask == 1) {
    // Record 0 stays with the main thread, which drives the devices: its
    // copy receives the devices' sums, which the files add to the workers'.
    std::vector<GATHEREDTALLY> gathered;
    for (const CONTROLENTRY& e : run::controlEntries)
      gathered.push_back(GATHEREDTALLY{e.family, e.tallyClass, e.index});
    GatherDeviceTallySums(snapshots[0], gathered, WeightedRecords());
    records = snapshots;
    nRecords = core::nThreads;
  }
  TALLYFILECONTEXT ctx = MakeTallyFileContext(records, nRecords);
  ctx.weighted = WeightedRecords();  // the copies carry no bank
  ctx.whileWriting = AcknowledgeRequestsWhileWriting;
  bool written = false;
  double shortestInterval = 0.0;
  for (size_t i = 0; i < run::controlEntries.size(); ++i) {
    CONTROLENTRY& e = run::controlEntries[i];
    TALLYERRORFIGURE figure;
    figure.mode = e.targetKind >= 0 ? e.targetKind : kErrorAverage;
    if (mayWrite && IntervalElapsed(e, now, lastOutput[i])) {
      WriteEntry(ctx, e, true, &figure, invHistories);
      lastOutput[i] = now;
      const double interval = WritingRuleOf(e).interval;
      if (!written || interval < shortestInterval) shortestInterval = interval;
      written = true;
    } else if (e.targetKind >= 0) {
      WriteEntry(ctx, e, false, &figure, invHistories);
    } else {
      continue;
    }
    e.error = figure.value;
  }
  // The writing's files go into place together, and the note follows them.
  if (written && FinishTallyWriting() > 0) NoteInterimWrite(now, invHistories);
  if (written) {
    pace.lastTick = now;
    pace.lastSeconds = SecondsSinceStart() - writingStart - waitSeconds;
    WarnWhenWritingOutlastsInterval(pace.lastSeconds, waitSeconds, shortestInterval);
  }
  EndRunOnWriteFailure();
}

void ResetMonitoredTallies() {
  lastOutput.assign(run::controlEntries.size(), 0.0);
  pace = WRITINGPACE{};
  acknowledgedRequests = 0;
}

uint64_t InterimHistories() { return interimHistories; }
