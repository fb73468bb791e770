// Allocation, release and summing of a worker's tally arrays.
#include "driver/results/tally_storage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Workers score into their arrays at every crossing: each array takes whole
// cache lines, so that no line holds counts of two workers.
constexpr size_t kCacheLine = 64;

// Allocates n elements of T, or room for one when n is zero or negative, rounded up to whole
// 64-byte lines and zero-filled; for example 10 int64_t take 80 bytes, rounded to 128. The
// rounding is needed because std::aligned_alloc requires the size to be a multiple of the
// alignment. On failure it returns false and leaves array null.
template <typename T>
bool Zeroed(T*& array, int64_t n) {
  const size_t bytes = static_cast<size_t>(n > 0 ? n : 1) * sizeof(T);
  const size_t lines = (bytes + kCacheLine - 1) / kCacheLine * kCacheLine;
  array = static_cast<T*>(std::aligned_alloc(kCacheLine, lines));
  if (array != nullptr) std::memset(static_cast<void*>(array), 0, lines);
  return array != nullptr;
}

// Frees the n entries of a list, then the list itself, and nulls the list, so a second call does
// nothing. Entries that were never allocated are passed to std::free, which ignores null.
template <typename T>
void FreeList(T**& list, int32_t n) {
  if (list == nullptr) return;
  for (int32_t i = 0; i < n; ++i) std::free(list[i]);
  std::free(list);
  list = nullptr;
}

// Returns without work when either side is null, as happens for energy arrays of slots or tallies
// that score no energy.
template <typename T>
void AddArray(T* to, const T* from, int64_t n) {
  if (to == nullptr || from == nullptr) return;
  for (int64_t i = 0; i < n; ++i) to[i] += from[i];
}

// n is an element count, converted to bytes for memcpy; it skips null sides like AddArray.
template <typename T>
void CopyArray(T* to, const T* from, int64_t n) {
  if (to == nullptr || from == nullptr) return;
  std::memcpy(to, from, static_cast<size_t>(n) * sizeof(T));
}

// The two ways of combining a worker's arrays with another record's.
struct ADDARRAYS {
  template <typename T>
  void operator()(T* to, const T* from, int64_t n) const {
    AddArray(to, from, n);
  }
};
struct COPYARRAYS {
  template <typename T>
  void operator()(T* to, const T* from, int64_t n) const {
    CopyArray(to, from, n);
  }
};

// The table slots of one class: counts or weight sums (weighted) and the
// energy sums of every slot, each of two halves of half[s] entries.
template <typename Combine>
void CombineTableSlots(int64_t** counts, double** weights, double** energies, int64_t* const* workerCounts,
                       double* const* workerWeights, double* const* workerEnergies, const int32_t* half, int32_t nSlots,
                       bool weighted, Combine combine) {
  // Each slot holds 2 * half[s] entries, for example half 50 gives 100. A weighted run combines
  // the weight sums and an unweighted run the counts, never both. The energy arrays are combined
  // in either case and are skipped by the null checks when a slot has none.
  for (int32_t s = 0; s < nSlots; ++s) {
    const int64_t n = 2 * static_cast<int64_t>(half[s]);
    if (weighted) {
      combine(weights[s], workerWeights[s], n);
    } else {
      combine(counts[s], workerCounts[s], n);
    }
    combine(energies[s], workerEnergies[s], n);
  }
}

// Counts the bytes of the arrays instead of combining them.
struct COUNTBYTES {
  // Shared total that every call adds to, so one COUNTBYTES passed by value still counts the whole
  // walk.
  int64_t* bytes;
  template <typename T>
  void operator()(T*, const T*, int64_t n) const {
    *bytes += n * static_cast<int64_t>(sizeof(T));
  }
};

// Every tally array of worker combined into to's.
template <typename Combine>
void CombineTaskTallies(TASKTALLIES& to, const TASKTALLIES& worker, const TALLYTABLES& tt, bool weighted,
                        Combine combine) {
  // For each particle class the walk covers the 1-D tables, then the 2-D tables, then every energy
  // range of every cell-entry tally.
  for (int row = 0; row < kTallyClassCount; ++row) {
    CombineTableSlots(to.oneDimTallies[row], to.oneDimTallies_wt[row], to.oneDimTallies_E[row],
                      worker.oneDimTallies[row], worker.oneDimTallies_wt[row], worker.oneDimTallies_E[row],
                      tt.oneDimHalf[row], tt.nOneDimSlots[row], weighted, combine);
    CombineTableSlots(to.twoDimTallies[row], to.twoDimTallies_wt[row], to.twoDimTallies_E[row],
                      worker.twoDimTallies[row], worker.twoDimTallies_wt[row], worker.twoDimTallies_E[row],
                      tt.twoDimHalf[row], tt.nTwoDimSlots[row], weighted, combine);
    for (int32_t t = 0; t < tt.nCellEntryTallies[row]; ++t) {
      const CELLENTRYTALLY& tally = tt.cellEntryTally[row][t];
      for (int32_t r = 0; r < tally.nEnergyRanges; ++r) {
        // The size comes from the energy binning range that the tally's r-th range refers to,
        // doubled in the same way as the table slots.
        const int64_t n = 2 * static_cast<int64_t>(tt.rangeData[kQuantityE][tally.energyRange[r]].bins);
        if (weighted)
          combine(to.cellEntryHist_wt[row][t][r], worker.cellEntryHist_wt[row][t][r], n);
        else
          combine(to.cellEntryHist[row][t][r], worker.cellEntryHist[row][t][r], n);
        combine(to.cellEntryHist_E[row][t][r], worker.cellEntryHist_E[row][t][r], n);
      }
    }
  }
  // Pulse-height arrays hold bins entries, not doubled, and are shared by all classes.
  for (int32_t t = 0; t < tt.nPulseHeight_tot; ++t) {
    const int32_t bins = tt.pulseHeightTally[t].bins;
    combine(to.pulseHeightHist[t], worker.pulseHeightHist[t], bins);
    combine(to.pulseHeightEnergy[t], worker.pulseHeightEnergy[t], bins);
  }
}

// The table arrays of one kind (1-D or 2-D) of one class.
bool AllocateTables(const TALLYTABLES& tt, int row, bool twoDim, bool weighted, int64_t**& counts, double**& weights,
                    double**& energies) {
  const int32_t nSlots = twoDim ? tt.nTwoDimSlots[row] : tt.nOneDimSlots[row];
  const int32_t* half = twoDim ? tt.twoDimHalf[row] : tt.oneDimHalf[row];
  // With no slots nothing is allocated and the three lists are left as they are.
  if (nSlots == 0) return true;
  // Temporary per-slot flags from MarkEnergyFluxSlots. Only flagged slots get an energy array; the
  // other entries keep the zero fill of the list.
  uint8_t* eFlux = nullptr;
  if (!Zeroed(eFlux, nSlots)) return false;
  MarkEnergyFluxSlots(tt, row, twoDim, eFlux);
  bool ok = weighted ? Zeroed(weights, nSlots) : Zeroed(counts, nSlots);
  ok = ok && Zeroed(energies, nSlots);
  // Stops at the first failed allocation. Whatever was allocated stays in the lists for
  // FreeTaskTallies, and the flags are still freed below.
  for (int32_t s = 0; ok && s < nSlots; ++s) {
    const int64_t n = 2 * static_cast<int64_t>(half[s]);
    ok = weighted ? Zeroed(weights[s], n) : Zeroed(counts[s], n);
    if (ok && eFlux[s] != 0) ok = Zeroed(energies[s], n);
  }
  std::free(eFlux);
  return ok;
}

// Builds three levels, tally, then energy range, then 2 * bins entries. It uses the weight lists
// when weighted and the count lists otherwise, and gives energy arrays only to tallies whose eFlux
// is non-zero.
bool AllocateCellEntry(TASKTALLIES& task, const TALLYTABLES& tt, int row, bool weighted) {
  const int32_t n = tt.nCellEntryTallies[row];
  if (n == 0) return true;
  bool ok = weighted ? Zeroed(task.cellEntryHist_wt[row], n) : Zeroed(task.cellEntryHist[row], n);
  ok = ok && Zeroed(task.cellEntryHist_E[row], n);
  for (int32_t t = 0; ok && t < n; ++t) {
    const CELLENTRYTALLY& tally = tt.cellEntryTally[row][t];
    const int32_t nr = tally.nEnergyRanges;
    ok = weighted ? Zeroed(task.cellEntryHist_wt[row][t], nr) : Zeroed(task.cellEntryHist[row][t], nr);
    ok = ok && Zeroed(task.cellEntryHist_E[row][t], nr);
    for (int32_t r = 0; ok && r < nr; ++r) {
      const int64_t bins2 = 2 * static_cast<int64_t>(tt.rangeData[kQuantityE][tally.energyRange[r]].bins);
      ok = weighted ? Zeroed(task.cellEntryHist_wt[row][t][r], bins2) : Zeroed(task.cellEntryHist[row][t][r], bins2);
      if (ok && tally.eFlux != 0) ok = Zeroed(task.cellEntryHist_E[row][t][r], bins2);
    }
  }
  return ok;
}

// Frees each tally's per-range arrays, using the tally's range count, before the tally list
// itself.
template <typename T>
void FreeCellEntryList(T***& hist, const TALLYTABLES& tt, int row) {
  if (hist == nullptr) return;
  for (int32_t t = 0; t < tt.nCellEntryTallies[row]; ++t) FreeList(hist[t], tt.cellEntryTally[row][t].nEnergyRanges);
  std::free(hist);
  hist = nullptr;
}

}  // namespace

// Returns false at the first failed allocation and leaves the partial arrays in task for
// FreeTaskTallies. Every rangeBin array is allocated even when a quantity has no ranges, because
// Zeroed then gives one line.
bool AllocateTaskTallies(TASKTALLIES& task, const TALLYTABLES& tt, bool weighted) {
  for (int q = 0; q < kQuantityCount; ++q) {
    if (!Zeroed(task.rangeBin[q], tt.nRanges[q])) return false;
  }
  for (int row = 0; row < kTallyClassCount; ++row) {
    if (!AllocateTables(tt, row, false, weighted, task.oneDimTallies[row], task.oneDimTallies_wt[row],
                        task.oneDimTallies_E[row]) ||
        !AllocateTables(tt, row, true, weighted, task.twoDimTallies[row], task.twoDimTallies_wt[row],
                        task.twoDimTallies_E[row]) ||
        !AllocateCellEntry(task, tt, row, weighted)) {
      return false;
    }
  }
  if (tt.nPulseHeight_tot > 0) {
    if (!Zeroed(task.pulseHeightHist, tt.nPulseHeight_tot) || !Zeroed(task.pulseHeightEnergy, tt.nPulseHeight_tot)) {
      return false;
    }
    // A pulse-height tally gets an energy array only when its eDeposition is non-zero.
    for (int32_t t = 0; t < tt.nPulseHeight_tot; ++t) {
      const PULSEHEIGHTTALLY& ph = tt.pulseHeightTally[t];
      if (!Zeroed(task.pulseHeightHist[t], ph.bins)) return false;
      if (ph.eDeposition != 0 && !Zeroed(task.pulseHeightEnergy[t], ph.bins)) return false;
    }
  }
  return tt.nCellsPulseHeight == 0 || Zeroed(task.cellDeposit, tt.nCellsPulseHeight);
}

// Uses the same counts from tt as the allocation, so tt must be the tables that task was allocated
// from. Both the weighted and unweighted lists are freed, and every freed pointer is nulled.
void FreeTaskTallies(TASKTALLIES& task, const TALLYTABLES& tt) {
  for (int q = 0; q < kQuantityCount; ++q) {
    std::free(task.rangeBin[q]);
    task.rangeBin[q] = nullptr;
  }
  for (int row = 0; row < kTallyClassCount; ++row) {
    FreeList(task.oneDimTallies[row], tt.nOneDimSlots[row]);
    FreeList(task.oneDimTallies_wt[row], tt.nOneDimSlots[row]);
    FreeList(task.oneDimTallies_E[row], tt.nOneDimSlots[row]);
    FreeList(task.twoDimTallies[row], tt.nTwoDimSlots[row]);
    FreeList(task.twoDimTallies_wt[row], tt.nTwoDimSlots[row]);
    FreeList(task.twoDimTallies_E[row], tt.nTwoDimSlots[row]);
    FreeCellEntryList(task.cellEntryHist[row], tt, row);
    FreeCellEntryList(task.cellEntryHist_wt[row], tt, row);
    FreeCellEntryList(task.cellEntryHist_E[row], tt, row);
  }
  FreeList(task.pulseHeightHist, tt.nPulseHeight_tot);
  FreeList(task.pulseHeightEnergy, tt.nPulseHeight_tot);
  std::free(task.cellDeposit);
  task.cellDeposit = nullptr;
}

// Adds every array of the walk and the unresolved entry count. rangeBin and cellDeposit are not
// part of the walk and are not summed.
void AddTaskTallies(TASKTALLIES& totals, const TASKTALLIES& worker, const TALLYTABLES& tt, bool weighted) {
  CombineTaskTallies(totals, worker, tt, weighted, ADDARRAYS{});
  totals.unresolvedCellEntries += worker.unresolvedCellEntries;
}

// Example: one unweighted 1-D slot with half 50 counts 100 eight-byte counts and 100 eight-byte
// energies, 1600 bytes.
int64_t TallySumBytes(const TASKTALLIES& record, const TALLYTABLES& tt, bool weighted) {
  // The walk that sums two records, counting the bytes of each array it
  // would add (those that are null included: at most).
  int64_t bytes = 0;
  // A copy is needed because the walk takes a writable destination while record is const.
  // COUNTBYTES never touches the pointers, so nothing is written through it.
  TASKTALLIES walked = record;
  CombineTaskTallies(walked, record, tt, weighted, COUNTBYTES{&bytes});
  return bytes;
}

// Overwrites copy's arrays with the worker's; both must have been allocated from tt with the same
// weighted flag. unresolvedCellEntries, rangeBin and cellDeposit are not copied.
void CopyTaskTallies(TASKTALLIES& copy, const TASKTALLIES& worker, const TALLYTABLES& tt, bool weighted) {
  CombineTaskTallies(copy, worker, tt, weighted, COPYARRAYS{});
}
