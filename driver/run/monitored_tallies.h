// The tallies that the run monitor watches and their files: the watched
// entries, the context that the tally writers read, and the monitor's step
// that writes the files due during the run and refreshes the error figures
// of the tallies with target errors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/results/tally_files.h"
#include "driver/run/result_sums.h"
#include "driver/run/tally_family.h"

// A tally that the monitor watches (written during the run or with a target
// error), in the order the monitor visits them: pulse-height tallies, plane
// tallies of classes 0, 1, 2, cell-entry tallies of classes 0, 1, 2.
struct CONTROLENTRY {
  ControlFamily family;
  int32_t tallyClass;  // 0 electrons, 1 photons, 2 all (plane and cell-entry tallies)
  int32_t index;       // index of the tally in its table
  int32_t targetKind;  // TargetErrorKind; kNoTarget: only written during the run
  double target;       // target relative standard deviation
  double error;        // current relative error, refreshed at every tick (0: no estimate yet)
  std::string label;   // name in the progress line: "T3", "PT", "PHC5_2", ...
};
namespace run {
extern std::vector<CONTROLENTRY> controlEntries;
}  // namespace run

// The writers' context over records[0 .. nRecords-1]: the live CPU records
// during the run, the totals record at its end.
TALLYFILECONTEXT MakeTallyFileContext(const CTask* records, int32_t nRecords);

// For every watched tally (controlEntries, in their order), from a snapshot
// of the workers' tally arrays taken between their histories: writes its file
// when more than its output interval has passed since the call that last
// wrote it (now: run time of this call, s; no clock is read), else, when it
// has a target error, only recomputes its error figure.
// The files are normalised to the histories the snapshot holds (each copy
// counted with it, the devices' finished ones added); invHistories, the
// caller's 1 / finished histories, serves only before any history is done.
void CollectDeviceTallies(double now, double invHistories);

// Called at every line of a writing of the tally files during the run: a
// request to end the run that comes meanwhile (a writing may take many
// seconds) is answered at once. The workers start no history from then on
// (transport/worker.cpp); the monitor takes the request when the writing ends.
void AcknowledgeRequestsWhileWriting();

// Whether the files due may be written at run time now (s): not before the
// pause after the last writing (made at the tick lastWritingTick, s) is at
// least as long as that writing took (lastWritingSeconds): a writing longer
// than the interval does not follow the last one at once.
bool WritingMayStart(double now, double lastWritingTick, double lastWritingSeconds);

// Forgets the times of the last writings (a new run).
void ResetMonitoredTallies();

// The histories that the tally files last written during the run hold (the
// snapshot's, with the devices' finished ones); 0 before the first.
uint64_t InterimHistories();

// Allocates the copies of the workers' tally arrays, from which the files
// written during the run are summed and which stand in for a worker whose
// history is left out, and installs the workers' copy. False when memory
// runs out for a run with watched tallies; a run without goes on without
// copies.
bool PrepareTallySnapshots();

// Frees the copies and removes the workers' copy.
void ReleaseTallySnapshots();

// At each tick of the monitor (now: run time, s), about every second: every
// worker on its thread is asked for a copy from the start of the run (less
// often for large tables), which it makes between its next two histories.
// Nothing after the end of the run was asked for, nothing without copies.
void AskWorkersForCopies(double now);

// A worker's copy of its record, made between two histories (the hook that
// the copies' allocation installs); the monitor makes those of stopped
// records. It is written between the marks of BeginSnapshotCopy, false when
// the copy stands in for its worker (nothing writes it then), and
// EndSnapshotCopy: a copy begun and not ended is in writing and never stands
// in for its worker.
void CopyIntoSnapshot(CTask& worker);
bool BeginSnapshotCopy(int32_t r);
void EndSnapshotCopy(int32_t r);

// The streams were dealt out afresh: a copy made before holds the sums of
// the streams as they were dealt then, and serves no record any more.
void ForgetWholeHistoryCopies();

// The end of a run whose histories in flight were stopped (after a request
// to end it): every CPU record stopped inside a history takes its tally
// sums, statistics and tallies reached from its copy, which holds the
// histories it had finished when the copy was made; without a copy made with
// the streams dealt as now, the history keeps what it has scored and counts
// as finished.
// A worker left running (WorkerLeftRunning) is not touched: its complete
// copy, made with the streams dealt as now, stands in for its record in the
// totals; without one an empty record does, and all its histories are left
// out. Neither its record nor a copy it may still write is freed or reused.
// (The devices' part is counted by ComputeResultTotals.)
HISTORIESINFLIGHT SetAsideHistoriesInFlight();

// The record that stands in for CPU record r in the totals (a worker left
// running, after SetAsideHistoriesInFlight); null for the others.
CTask* CopyStandingIn(int32_t r);
