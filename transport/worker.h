// The CPU worker (CTask, declared in core/task.h; its methods are in
// worker.cpp): the thread entry, its ticks and the tally snapshot, and the helpers
// through which the worker passes its flags to the host/device step
// functions and takes their results back.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/task.h"

// A hook called by worker 0 at every kTicksPerMonitorCall-th of its ticks
// (after interactions and rejected source particles), for the tests that
// watch the ticks. The driver installs none: its run monitor runs on the main
// thread, which runs no history.
using TickHook = void (*)();

// Installs the tick hook (null: none). Set before the workers start.
void SetTickHook(TickHook hook);

// Ticks of a worker between two calls of CallRunMonitor: a few hundred
// interactions, well under a millisecond.
constexpr uint32_t kTicksPerMonitorCall = 256;

// At every kTicksPerMonitorCall-th tick of every worker: the check that the
// history makes progress, then worker 0's call of the tick hook (when one is
// installed); resets the worker's count of ticks.
void CallRunMonitor(CTask& task);

// A history whose particle has not lost energy (by more than a part in a
// million) over more than the record's interactionsWithoutLossLimit
// interactions, counted kTicksPerMonitorCall at a time, is stopped: its
// particle is kept in `stalled` and the worker asks itself to stop, its
// history in flight. The run loop names the particle, ends it
// (CTask::EndStalledParticle) and ends the run as a request does. After
// SIGINT, SIGTERM, SIGHUP or SIGXCPU such a history is one still running: the
// run monitor stops it with the others once their time is over.
void CheckHistoryProgress(CTask& task);

// A particle that the worker ended where the tracking could not move it on
// (TASKSTATE::lost names it): the first ones kept in lostNamed for the run
// monitor, then the count of them all stored (release).
void PublishLostParticle(CTask& task);

// One tick of the run monitor: a count down in the worker's record, with the
// call itself at every kTicksPerMonitorCall-th tick.
inline void RunMonitorTick(CTask& task) {
  if (--task.ticksUntilMonitorCall == 0) CallRunMonitor(task);
}

// Copies a worker's tally arrays into the run monitor's snapshot of them;
// installed by the driver (null: none), set before the workers start.
using TallySnapshotFunction = void (*)(CTask& worker);
void SetTallySnapshot(TallySnapshotFunction copy);

// Between two histories: when the monitor has asked for a snapshot since the
// last one, makes it and answers (release). One acquire load per history
// otherwise.
void ServeTallySnapshot(CTask& task);

// The worker's stop request as the host/device step functions take it: read
// once when a step function is entered.
inline bool StopRequested(const CTask& task) { return task.stopRequest.load(std::memory_order_acquire) != 0; }

// Passes a step function's result on (a StepResult, or the outcome of a
// flight stage, which shares kStepFatal); kStepFatal also raises the worker's
// fatal-error flag (the step function has printed the message).
template <typename Result>
inline Result RaiseFatal(CTask& task, Result result) {
  if (result == kStepFatal) task.fatalError.store(1, std::memory_order_release);
  return result;
}

// Thread entry handed to StartThread: arg points to the worker's number.
void ThreadFunc(void* arg);
