// The totals after the run: the tally scores of every CPU record summed into
// the target record, the interaction statistics summed overall and per cell
// with their derived slots, the history counts, the largest bank and the
// extent of the sampled volume-source points.
#pragma once

#include <cstdint>

#include "driver/run/result_sums.h"

namespace run {
extern RESULTTOTALS resultTotals;
}  // namespace run

// Walks the CPU records and, with device work, reads back and walks the
// devices' results (driver/run/device_results_variant.h); fills
// resultTotals, with the CPU workers' histories in flight that were set
// aside (SetAsideHistoriesInFlight).
void ComputeResultTotals(const HISTORIESINFLIGHT& setAside = HISTORIESINFLIGHT{});

// The history count that the tallies and the shares divide by: the source
// particles of the statistics, or the histories the records finished when the
// two differ (a device that counts its histories but not its source
// particles, or a record that stopped inside a history): every share printed
// against allHistories then adds up to 100 %.
uint64_t HistoryCountOf(uint64_t startedHistories, uint64_t finishedHistories);
