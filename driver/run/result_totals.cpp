#include "driver/run/result_totals.h"

#include <cstring>

#include "core/allocation.h"
#include "core/cell.h"
#include "core/constants.h"
#include "core/tally_tables.h"
#include "core/task.h"
#include "driver/input/options.h"
#include "driver/results/interaction_report.h"
#include "driver/results/tally_storage.h"
#include "driver/run/device_division.h"
#include "driver/run/device_results_variant.h"
#include "driver/run/lost_particles.h"
#include "driver/run/monitored_tallies.h"
#include "driver/run/run_state.h"
#include "driver/run/stream_tallies.h"
#include "driver/run/work_division.h"

namespace run {
RESULTTOTALS resultTotals;
}  // namespace run

namespace {

// CPU record i as the totals read it: a worker left running is read from the
// copy that stands in for it.
CTask& RecordOf(int32_t i) {
  CTask* copy = CopyStandingIn(i);
  return copy != nullptr ? *copy : core::tasks[i];
}

// --- The record walk ----------------------------------------------------------------

void WalkCpuRecords(RESULTTOTALS& r, const Constants& k, bool perCell) {
  const std::vector<int32_t> firstOfUnion = FirstCellOfUnions(k);
  const TALLYTABLES& tt = core::hostTallyTables;
  const bool weighted = r.target != nullptr && r.target->bank.wt != nullptr;
  const bool volumeSource = k.sourcePositionType == 3;
  for (int32_t i = run::firstCpuTask; i < core::nThreads; ++i) {
    const CTask& t = RecordOf(i);
    const uint64_t run = t.stats != nullptr ? t.stats->slot[statslot::nHistoriesDone].n : 0;
    r.cpuHistories += run;
    r.allHistories += run;
    if (t.stats != nullptr) AccumulateStats(r.stats, *t.stats);
    if (perCell) AddCellStats(r, t.cellStats, k, firstOfUnion);
    if (i > run::firstCpuTask) AddTaskTallies(*r.target, t, tt, weighted);
    MergeTallyReach(r.tallyReach, t.tallyReach);
    if (volumeSource) MergeExtent(r.sourceMin, r.sourceMax, t.sourceMin, t.sourceMax);
  }
  // Streams with sums of their own follow the records, in stream order.
  if (r.target != nullptr) AddStreamSums(*r.target, weighted);
  // The tally sums carry the unresolved cell-entry counts of all records.
  if (r.target != nullptr) r.unresolvedCellEntries = r.target->unresolvedCellEntries;
}

// The largest banks: the CPU's over its records; each real device's over its
// tasks in the task table; the overall one over both (the ring mode of the
// devices starts it at -1: the CPU's bank per source particle is not
// comparable with the ring's).
void LargestBanks(RESULTTOTALS& r, int32_t heapMode) {
  for (int32_t i = run::firstCpuTask; i < core::nThreads; ++i) {
    if (RecordOf(i).maxBanked > r.maxBankedCpu) r.maxBankedCpu = RecordOf(i).maxBanked;
  }
  r.maxBanked = r.deviceWork && heapMode >= 2 ? -1 : r.maxBankedCpu;
  for (int32_t d = 0; d < kMaxDeviceSlots; ++d) r.maxBankedOfDevice[d] = -1;
  if (!r.deviceWork) return;
  const DEVICEDIVISION& v = run::deviceDivision;
  size_t entry = 0;
  for (int32_t d = 0; d < v.nDevices; ++d) {
    if (v.slot[d].emulated) continue;
    r.deviceHistories[d] = 0;
    for (int32_t j = 0; j < v.slot[d].nTasks && entry < r.deviceTasks.size(); ++j, ++entry) {
      const int32_t m = r.deviceTasks[entry].maxBanked;
      if (m > r.maxBankedOfDevice[d]) r.maxBankedOfDevice[d] = m;
      if (m > r.maxBanked) r.maxBanked = m;
    }
  }
}

// Derived slots of the overall total and of every per-cell total that stands
// for a cell outside unions or for a union (its first cell).
void CompleteTotals(RESULTTOTALS& r, const Constants& k, bool perCell) {
  STATSREPORTCONTEXT ctx;
  ctx.restEnergy = k.restEn;
  ctx.weights = k.interactionForcing != 0;
  CompleteInteractionTotals(r.stats, false, ctx);
  if (!perCell) return;
  const std::vector<int32_t> firstOfUnion = FirstCellOfUnions(k);
  for (int32_t c = 0; c < k.nCells; ++c) {
    if (StatsCellOf(c, k, firstOfUnion) != c) continue;
    CompleteInteractionTotals(r.cellStats[static_cast<size_t>(c)], true, ctx);
    ++r.nStatsObjects;
  }
}

}  // namespace

uint64_t HistoryCountOf(uint64_t startedHistories, uint64_t finishedHistories) {
  return finishedHistories > 0 ? finishedHistories : startedHistories;
}

void ComputeResultTotals(const HISTORIESINFLIGHT& setAside) {
  const Constants& k = core::hostConstants;
  RESULTTOTALS& r = run::resultTotals;
  r = RESULTTOTALS{};
  r.inFlight = setAside;
  r.inFlight.devicesStoppedBusy = run::devicesStoppedBusy;
  RestoreRecordSums();  // the records' own sums take the totals
  r.deviceWork = run::deviceDivision.nRealTasks > 0;
  r.target = run::nCpuTasks > 0 && run::firstCpuTask < core::nThreads ? &RecordOf(run::firstCpuTask) : nullptr;
  if (r.deviceWork) {
    ReadDeviceTaskTable(r);
    // Without a CPU worker the device results gather in record 0, which the
    // main thread keeps while it drives the devices.
    if (r.target == nullptr && core::nThreads > 0 && core::tasks != nullptr) {
      if (!TakeFirstDeviceTaskState(core::tasks[0])) AllocationFailed("tally arrays", 0);
      r.target = &core::tasks[0];
    }
    if (r.target != nullptr) AddDeviceTallies(*r.target);
  }
  const bool perCell = k.outputCellInteractionStats != 0 && k.nCells > 0 && k.cell != nullptr;
  if (perCell) r.cellStats.assign(static_cast<size_t>(k.nCells), INTERACTIONSTATS{});
  LargestBanks(r, input::runOptions.heap_CUDA);
  if (r.deviceWork) AddDeviceThreadStatistics(r);
  WalkCpuRecords(r, k, perCell);
  if (r.deviceWork) WalkDeviceTasks(r);
  r.startedHistories = r.stats.slot[statslot::nSourceElectrons].n + r.stats.slot[statslot::nSourcePhotons].n;
  r.lostParticles = LostParticlesOfRun();
  const uint64_t histories = HistoryCountOf(r.startedHistories, r.allHistories);
  r.invHistories = histories > 0 ? 1.0 / static_cast<double>(histories) : 0.0;
  CompleteTotals(r, k, perCell);
}
