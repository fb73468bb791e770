// The record of the totals after the run and the sums that fill it from each
// CPU record and device task: the interaction statistics overall and per cell
// (a union's cells into its first cell's), and the extent of the sampled
// volume-source points.
#pragma once

#include <cstdint>
#include <vector>

#include "core/constants.h"
#include "core/device_reports.h"
#include "core/interaction_stats.h"
#include "core/stream_control.h"
#include "core/task.h"
#include "core/vector.h"

class CTask;

// The histories in flight that a request to end the run stopped (the run
// monitor's kInFlightSeconds had passed, or a second request came).
struct HISTORIESINFLIGHT {
  uint64_t leftOut = 0;             // on CPU workers, left out: each worker's results are those of its copy
  uint64_t leftOutFinished = 0;     // histories finished after their worker's copy, left out with them
  uint64_t keptInPart = 0;          // on CPU workers without a copy: kept with their scores so far, counted
  bool devicesStoppedBusy = false;  // devices stopped with histories in flight: their sums hold them in part
  uint64_t keptOnDevices = 0;       // of these, counted as histories (started but not finished)
};

// The totals after the run.
struct RESULTTOTALS {
  CTask* target = nullptr;                  // the record that holds the summed tally scores
  INTERACTIONSTATS stats{};                 // the run's statistics
  std::vector<INTERACTIONSTATS> cellStats;  // per cell index (with per-cell statistics)
  int32_t nStatsObjects = 0;                // cells outside unions plus unions, with per-cell statistics
  uint64_t cpuHistories = 0;                // histories run on the CPU
  uint64_t allHistories = 0;                // histories run by every record
  int32_t maxBankedCpu = -1;                // largest bank of the CPU records, -1 none
  int32_t maxBanked = -1;                   // largest bank overall
  double invHistories = 0.0;                // 1 / the run's history count (HistoryCountOf)
  VECTOR sourceMin{1.0, 1.0, 1.0};          // extent of the volume-source points, cm
  VECTOR sourceMax{0.0, 0.0, 0.0};          // (empty while sourceMin.x > sourceMax.x)
  uint64_t unresolvedCellEntries = 0;       // cell crossings whose neighbour could not be resolved
  TALLYREACH tallyReach{};                  // tallies reached, and those that binned, over every record
  uint64_t lostParticles = 0;               // particles the tracking could not move on (lost_particles.h)
  // Real (not emulated) devices, Trenqual_CUDA.
  bool deviceWork = false;                          // tasks_CUDA with some real device
  std::vector<DEVICETASKFIELDS> deviceTasks;        // every real device's tasks, in global task order
  uint64_t deviceHistories[kMaxDeviceSlots] = {};   // histories run per device slot
  int32_t maxBankedOfDevice[kMaxDeviceSlots] = {};  // largest bank of a task per real slot, -1 none
  uint64_t startedHistories = 0;                    // source particles of the statistics (slots 3 and 4)
  HISTORIESINFLIGHT inFlight;                       // histories in flight stopped at the end of the run
};

// The first cell (lowest index) of every union, by union index.
std::vector<int32_t> FirstCellOfUnions(const Constants& k);

// The cell whose per-cell total receives cell c's statistics: c itself, or
// the first cell of its union.
int32_t StatsCellOf(int32_t c, const Constants& k, const std::vector<int32_t>& firstOfUnion);

// The statistics sums: field by field, integers modulo 2^64. The partial form
// leaves out the source slots (eSourceElectrons .. nSourcePhotons, eAbsorbed)
// and the escape slots (counts, weights, energies) of the record added.
void AccumulateStats(INTERACTIONSTATS& total, const INTERACTIONSTATS& record);
void AccumulateStatsPartial(INTERACTIONSTATS& total, const INTERACTIONSTATS& record);

// A record's per-cell statistics (nCells records) added into the totals: each
// whole into its cell's total (a union's cells into its first cell's), and
// into the overall total without the slots the overall record keeps for
// itself (AccumulateStatsPartial). Nothing without per-cell totals.
void AddRecordCellStats(RESULTTOTALS& r, const INTERACTIONSTATS* cellStats);

// The same as AddRecordCellStats, with per-cell totals, over the cells of k
// and the first cells of their unions found once for many records.
void AddCellStats(RESULTTOTALS& r, const INTERACTIONSTATS* cellStats, const Constants& k,
                  const std::vector<int32_t>& firstOfUnion);

// True for the slots that hold 64-bit counts.
bool IsCountSlot(int slot);

// Merges a record's extent of volume-source points into the run's extent.
void MergeExtent(VECTOR& runMin, VECTOR& runMax, const VECTOR& min, const VECTOR& max);
