/*
 * Keeps the tally sums that each host stream owns when streams may move between workers, and
 * tracks which CPU record was dealt each stream. Three parallel vectors hold the shared state:
 * ownSums holds each record's own sums, sumsOwner holds each stream's last record, and hasSums
 * marks the streams still to be added. AllocateStreamSums fills them after the records are built.
 * SetStreamSumsOwner follows each deal. CopyRecordSums and ReplaceRecordSums serve the run
 * monitor. AddStreamSums folds the sums into the totals in stream order. ReleaseStreamSums first
 * points the records back at their own sums and only then frees the streams' sums, so no record is
 * left pointing at freed memory.
 */
#include "driver/run/stream_tallies.h"

#include <new>
#include <vector>

#include "core/stream_control.h"
#include "core/tally_tables.h"
#include "driver/results/tally_storage.h"
#include "driver/run/run_state.h"

namespace {

std::vector<TASKTALLIES> ownSums;  // [record] the record's own sums, as allocated
std::vector<int32_t> sumsOwner;    // [stream] record dealt the stream last, -1 none
std::vector<uint8_t> hasSums;      // [stream] the stream has sums (a host stream)

void FreeStreamSums() {
  TASKTALLIES* sums = core::runStreams.streamSums;
  if (sums != nullptr) {
    // Frees the sums of every stream of the run, so nStreams_tot must still be the count that
    // AllocateStreamSums sized the array with.
    for (int32_t s = 0; s < core::runStreams.nStreams_tot; ++s) FreeTaskTallies(sums[s], core::hostTallyTables);
  }
  delete[] sums;
  core::runStreams.streamSums = nullptr;
  ownSums.clear();
  sumsOwner.clear();
  hasSums.clear();
}

}  // namespace

STREAMSUMS ChooseStreamSums(int32_t nCpuTasks, int32_t nStreamsHost, int64_t setBytes) {
  // Below two workers, or with no more streams than workers, the streams never move, so per-worker
  // sums already give a fixed addition order. The later division cannot be by zero, because
  // nStreamsHost is then greater than nCpuTasks, which is at least 2.
  if (nCpuTasks <= 1 || nStreamsHost <= nCpuTasks) return STREAMSUMS::kPerWorker;
  // The budget is divided by the stream count in integer arithmetic. For example, 1000 streams
  // allow 536870 bytes per set, so a set of 600000 bytes gives kTooLarge.
  const bool fits = setBytes <= kStreamSumsBudget / nStreamsHost;
  return fits ? STREAMSUMS::kPerStream : STREAMSUMS::kTooLarge;
}

bool AllocateStreamSums(const int32_t* streams, int32_t n, bool weighted) {
  // Dropping any earlier allocation first lets the function be called again without leaking.
  FreeStreamSums();
  const int32_t total = core::runStreams.nStreams_tot;
  TASKTALLIES* sums = new (std::nothrow) TASKTALLIES[static_cast<size_t>(total > 0 ? total : 1)];
  if (sums == nullptr) return false;
  core::runStreams.streamSums = sums;
  // Until these vectors are sized, SetStreamSumsOwner ignores every stream. This is why the owners
  // are taken here from the stream control, which AssignStreams has already filled.
  sumsOwner.assign(static_cast<size_t>(total), -1);
  hasSums.assign(static_cast<size_t>(total), 0);
  for (int32_t r = 0; r < core::nThreads; ++r) ownSums.push_back(core::tasks[r]);
  for (int32_t i = 0; i < n; ++i) {
    sumsOwner[static_cast<size_t>(streams[i])] = core::runStreams.streamControl[streams[i]].task;
    hasSums[static_cast<size_t>(streams[i])] = 1;
    // On failure, the sums allocated so far stay reachable through core::runStreams.streamSums,
    // where FreeStreamSums finds them.
    if (!AllocateTaskTallies(sums[streams[i]], core::hostTallyTables, weighted)) return false;
  }
  return true;
}

void SetStreamSumsOwner(int32_t s, int32_t record) {
  if (static_cast<size_t>(s) < sumsOwner.size()) sumsOwner[static_cast<size_t>(s)] = record;
}

void RestoreRecordSums() {
  for (size_t r = 0; r < ownSums.size() && static_cast<int32_t>(r) < core::nThreads; ++r) {
    // A worker still running keeps scoring through its current pointers, so pointing it elsewhere
    // would split its history's sums.
    if (WorkerLeftRunning(static_cast<int32_t>(r))) continue;
    PointAtTallySums(core::tasks[r], ownSums[r]);
    core::tasks[r].sumsStream = -1;
  }
}

void AddStreamSums(TASKTALLIES& totals, bool weighted) {
  const TASKTALLIES* sums = core::runStreams.streamSums;
  if (sums == nullptr) return;
  for (size_t s = 0; s < hasSums.size(); ++s) {
    // Streams cleared by LeaveOutStreamSumsOf are skipped, so they are not counted a second time
    // alongside the record copy that holds them.
    if (hasSums[s] != 0) AddTaskTallies(totals, sums[s], core::hostTallyTables, weighted);
  }
}

void CopyRecordSums(TASKTALLIES& copy, int32_t record, bool weighted) {
  const TASKTALLIES* sums = core::runStreams.streamSums;
  if (sums == nullptr) {
    CopyTaskTallies(copy, core::tasks[record], core::hostTallyTables, weighted);
    return;
  }
  // The record's own sums are the base, and each stream it was dealt last is added only if that
  // stream is still marked as having sums.
  CopyTaskTallies(copy, ownSums[static_cast<size_t>(record)], core::hostTallyTables, weighted);
  for (size_t s = 0; s < sumsOwner.size(); ++s) {
    if (sumsOwner[s] == record && hasSums[s] != 0) AddTaskTallies(copy, sums[s], core::hostTallyTables, weighted);
  }
}

void ReplaceRecordSums(int32_t record, const TASKTALLIES& copy, bool weighted) {
  if (core::runStreams.streamSums == nullptr) {
    CopyTaskTallies(core::tasks[record], copy, core::hostTallyTables, weighted);
    return;
  }
  CopyTaskTallies(ownSums[static_cast<size_t>(record)], copy, core::hostTallyTables, weighted);
  // The copy already contains this record's streams, so they are excluded from AddStreamSums to
  // avoid counting them twice.
  LeaveOutStreamSumsOf(record);
}

void LeaveOutStreamSumsOf(int32_t record) {
  for (size_t s = 0; s < sumsOwner.size(); ++s) {
    if (sumsOwner[s] == record) hasSums[s] = 0;
  }
}

void ReleaseStreamSums() {
  RestoreRecordSums();
  FreeStreamSums();
}
