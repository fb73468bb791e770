// The tally sums of each random-number stream. When the run may deal the
// streams out afresh (several workers, more streams than workers), a stream
// can change worker in the middle of the run, at a moment set by the timing:
// if each worker kept one set of sums, the histories in each set, and so the
// order of the floating-point additions, would follow the timing. Each stream
// therefore keeps sums of its own, which the worker that starts one of its
// histories scores into, and the streams' sums are added in stream order at
// the end: the result files depend on the seed and the streams only.
#pragma once

#include <cstdint>

#include "core/task.h"

// The most memory that the streams' sums may take together, bytes.
constexpr int64_t kStreamSumsBudget = int64_t{512} << 20;

// How the host streams' tally sums are kept.
enum class STREAMSUMS {
  kPerWorker,  // one worker, or as many streams as workers: no re-deal can happen
  kPerStream,  // every stream keeps sums of its own; the streams may be dealt out afresh
  kTooLarge,   // per stream they would exceed kStreamSumsBudget: no re-deal happens
};

// The choice for nCpuTasks workers, nStreamsHost host streams and a set of
// tally sums of setBytes bytes.
STREAMSUMS ChooseStreamSums(int32_t nCpuTasks, int32_t nStreamsHost, int64_t setBytes);

// Allocates the zeroed sums of the given streams (core::runStreams.streamSums,
// one entry per stream of the run), each owned by the record it is dealt to,
// and remembers every record's own sums. False when memory runs out.
bool AllocateStreamSums(const int32_t* streams, int32_t n, bool weighted);

// Records the CPU record that holds stream s from now on (a deal or re-deal).
void SetStreamSumsOwner(int32_t s, int32_t record);

// Points every record back at its own sums (which stay zero while the streams
// keep theirs), but for the workers left running (WorkerLeftRunning), whose
// threads still score; a no-op without stream sums.
void RestoreRecordSums();

// Adds every stream's sums to totals, in stream order.
void AddStreamSums(TASKTALLIES& totals, bool weighted);

// The run monitor's view of one record: its own sums plus those of the
// streams it was dealt last (held or finished since).
void CopyRecordSums(TASKTALLIES& copy, int32_t record, bool weighted);

// The end of a run whose record `record` was stopped inside a history: its
// sums become `copy` (what CopyRecordSums gave between two histories, with
// the streams dealt as now), and the streams it was dealt last are left out
// of AddStreamSums (the copy holds them).
void ReplaceRecordSums(int32_t record, const TASKTALLIES& copy, bool weighted);

// The streams that record `record` was dealt last are left out of
// AddStreamSums: a copy of the record (CopyRecordSums) holds them, or they
// are given up with it.
void LeaveOutStreamSumsOf(int32_t record);

// Frees the streams' sums.
void ReleaseStreamSums();
