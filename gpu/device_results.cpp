/*
 * Reads one device's run results back into host form. The task readers copy single fields or whole
 * records of task j out of d.tasks. The Add functions download each device score array into a host
 * buffer that is reused between arrays, then add it element by element into the host array at the
 * same index; an index where either side has no array is skipped. Thread statistics take two
 * reads: the thread record first, then the arrays it points to.
 */
#include "gpu/device_results.h"

#include <cstddef>
#include <vector>

#include "core/tally.h"
#include "gpu/cuda_runtime_wrappers.h"
#include "gpu/device_rounds.h"

namespace {

// Counts are added modulo 2^64, as the device adds them.
inline void AddValue(int64_t& to, int64_t from) {
  // The unsigned casts make the sum wrap instead of overflowing a signed value: INT64_MAX plus 1
  // gives INT64_MIN.
  to = static_cast<int64_t>(static_cast<uint64_t>(to) + static_cast<uint64_t>(from));
}
inline void AddValue(double& to, double from) { to += from; }

// One device array of n values copied whole and added into the host array;
// nothing when either side has no array.
template <typename T>
void AddDeviceArray(T* host, const T* device, int64_t n, std::vector<T>& buffer) {
  // A size of zero or less, for example a tally with no bins, means nothing is downloaded.
  if (host == nullptr || device == nullptr || n <= 0) return;
  // The buffer is shared by every array of one Add call, so arrays of equal length reuse its
  // storage.
  buffer.resize(static_cast<size_t>(n));
  DeviceDownload(buffer.data(), device, static_cast<size_t>(n) * sizeof(T));
  for (int64_t i = 0; i < n; ++i) AddValue(host[i], buffer[static_cast<size_t>(i)]);
}

template <typename T>
T* At(const std::vector<T*>& arrays, size_t i) {
  // An index past the device's list gives null, so AddDeviceArray skips that slot.
  return i < arrays.size() ? arrays[i] : nullptr;
}

template <typename T>
T* HostAt(T* const* arrays, size_t i) {
  // Only the outer pointer is checked; i must lie within the host's array of slots.
  return arrays != nullptr ? arrays[i] : nullptr;
}

// The 1-D or 2-D tables of one class.
struct TABLESCORES {
  const std::vector<int64_t*>& counts;
  const std::vector<double*>& weights;
  const std::vector<double*>& energies;
  int64_t** hostCounts;
  double** hostWeights;
  double** hostEnergies;
  const int32_t* half;
  int32_t nSlots;
};

void AddTables(const TABLESCORES& s, bool weighted, std::vector<int64_t>& countBuffer,
               std::vector<double>& doubleBuffer) {
  for (int32_t slot = 0; slot < s.nSlots; ++slot) {
    const size_t i = static_cast<size_t>(slot);
    // A table holds two halves, so half 50 gives 100 values.
    const int64_t n = 2 * static_cast<int64_t>(s.half[slot]);
    // Weighted runs add weight sums in place of counts; energy sums are tried either way and
    // skipped where either side has no array.
    if (weighted) {
      AddDeviceArray(HostAt(s.hostWeights, i), At(s.weights, i), n, doubleBuffer);
    } else {
      AddDeviceArray(HostAt(s.hostCounts, i), At(s.counts, i), n, countBuffer);
    }
    AddDeviceArray(HostAt(s.hostEnergies, i), At(s.energies, i), n, doubleBuffer);
  }
}

template <typename T>
T* RangeAt(const std::vector<std::vector<T*>>& tallies, size_t t, size_t r) {
  return t < tallies.size() ? At(tallies[t], r) : nullptr;
}

template <typename T>
T* HostRangeAt(T*** tallies, size_t t, size_t r) {
  // Both outer levels are checked for null, but r is not bounds-checked on the host side.
  return tallies != nullptr && tallies[t] != nullptr ? tallies[t][r] : nullptr;
}

}  // namespace

DEVICETASKFIELDS ReadDeviceTaskFields(const DEVICETASKDATA& d, int32_t j) {
  const DEVICETASKCONTROL c = ReadDeviceTaskControl(d, j);
  // nBanked and maxBanked lie side by side in the task's record.
  static_assert(offsetof(TASKBANK, maxBanked) == offsetof(TASKBANK, nBanked) + sizeof(int32_t));
  int32_t bank[2] = {};
  DeviceDownload(bank, &d.tasks[j].t.nBanked, sizeof bank);
  DEVICETASKFIELDS f;
  f.nBanked = bank[0];
  f.nStreams = c.nStreams;
  f.streamCursor = c.streamCursor;
  f.maxBanked = c.maxSlots;
  f.fatalError = c.fatalError;
  return f;
}

uint64_t ReadDeviceTaskUnresolvedEntries(const DEVICETASKDATA& d, int32_t j) {
  uint64_t n = 0;
  DeviceDownload(&n, &d.tasks[j].t.unresolvedCellEntries, sizeof n);
  return n;
}

TALLYREACH ReadDeviceTaskTallyReach(const DEVICETASKDATA& d, int32_t j) {
  TALLYREACH reach{};
  DeviceDownload(&reach, &d.tasks[j].t.tallyReach, sizeof reach);
  return reach;
}

DEVICETASKCONTROL ReadDeviceTaskControl(const DEVICETASKDATA& d, int32_t j) {
  DEVICETASKCONTROL c{};
  DeviceDownload(&c, &d.tasks[j].control, sizeof c);
  return c;
}

void ReadDeviceTask(const DEVICETASKDATA& d, int32_t j, DEVICETASK* task) {
  DeviceDownload(task, &d.tasks[j], sizeof(DEVICETASK));
}

void AddDevicePulseHeightTallies(const DEVICETALLIES& d, const TALLYTABLES& tt, TASKTALLIES& target) {
  std::vector<int64_t> counts;
  std::vector<double> energies;
  for (int32_t t = 0; t < tt.nPulseHeight_tot; ++t) {
    const size_t i = static_cast<size_t>(t);
    const int32_t bins = tt.pulseHeightTally[t].bins;
    AddDeviceArray(HostAt(target.pulseHeightHist, i), At(d.pulseHeightCounts, i), bins, counts);
    // Energy sums exist only for tallies with eDeposition set.
    if (tt.pulseHeightTally[t].eDeposition != 0) {
      AddDeviceArray(HostAt(target.pulseHeightEnergy, i), At(d.pulseHeightEnergies, i), bins, energies);
    }
  }
}

void AddDeviceTableTallies(const DEVICETALLIES& d, const TALLYTABLES& tt, bool weighted, TASKTALLIES& target) {
  std::vector<int64_t> counts;
  std::vector<double> doubles;
  for (int k = 0; k < kTallyClassCount; ++k) {
    AddTables(TABLESCORES{d.oneDimCounts[k], d.oneDimWeights[k], d.oneDimEnergies[k], target.oneDimTallies[k],
                          target.oneDimTallies_wt[k], target.oneDimTallies_E[k], tt.oneDimHalf[k], tt.nOneDimSlots[k]},
              weighted, counts, doubles);
    AddTables(TABLESCORES{d.twoDimCounts[k], d.twoDimWeights[k], d.twoDimEnergies[k], target.twoDimTallies[k],
                          target.twoDimTallies_wt[k], target.twoDimTallies_E[k], tt.twoDimHalf[k], tt.nTwoDimSlots[k]},
              weighted, counts, doubles);
    for (int32_t t = 0; t < tt.nCellEntryTallies[k]; ++t) {
      const CELLENTRYTALLY& tally = tt.cellEntryTally[k][t];
      const size_t ti = static_cast<size_t>(t);
      for (int32_t r = 0; r < tally.nEnergyRanges; ++r) {
        const size_t ri = static_cast<size_t>(r);
        // A range's length comes from the bins of its energy range, doubled: 30 bins give 60
        // values.
        const int64_t n = 2 * static_cast<int64_t>(tt.rangeData[kQuantityE][tally.energyRange[r]].bins);
        if (weighted) {
          AddDeviceArray(HostRangeAt(target.cellEntryHist_wt[k], ti, ri), RangeAt(d.cellEntryWeights[k], ti, ri), n,
                         doubles);
        } else {
          AddDeviceArray(HostRangeAt(target.cellEntryHist[k], ti, ri), RangeAt(d.cellEntryCounts[k], ti, ri), n,
                         counts);
        }
        // Energy sums exist only for tallies with eFlux set.
        if (tally.eFlux != 0) {
          AddDeviceArray(HostRangeAt(target.cellEntryHist_E[k], ti, ri), RangeAt(d.cellEntryEnergies[k], ti, ri), n,
                         doubles);
        }
      }
    }
  }
}

void ReadThreadStats(const DEVICETASKDATA& d, int32_t i, int32_t nCells, INTERACTIONSTATS* overall,
                     INTERACTIONSTATS* cells) {
  CThread2 thread;
  DeviceDownload(&thread, &d.threads[i], sizeof thread);
  // The overall record is read through the device pointer held in the thread record just
  // downloaded.
  DeviceDownload(overall, thread.stats, sizeof(INTERACTIONSTATS));
  if (cells == nullptr || nCells <= 0) return;
  // With no per-cell array on the device, the host cells are zeroed so that no stale values
  // remain.
  if (thread.cellStats == nullptr) {
    for (int32_t c = 0; c < nCells; ++c) cells[c] = INTERACTIONSTATS{};
    return;
  }
  DeviceDownload(cells, thread.cellStats, static_cast<size_t>(nCells) * sizeof(INTERACTIONSTATS));
}

DEVICEENDSTATUS ReadDeviceEndStatus(const DEVICETASKDATA& d, int32_t heapMode) {
  const DEVICESTATUSHOST s = DownloadStatusRecord(d.status, heapMode);
  DEVICEENDSTATUS e;
  // In ring mode a finished history is counted as a finished source track.
  e.finished = heapMode == kHeapRing ? s.nFinishedSourceTracks : s.nFinishedHistories;
  e.maxBankedDevice = s.maxBanked_device;
  e.error = s.error;
  return e;
}

CUDA_STATS ReadCudaStats(const DEVICETASKDATA& d) { return DownloadRecord<CUDA_STATS>(d.cudaStats); }
