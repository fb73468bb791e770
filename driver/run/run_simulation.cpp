#include "driver/run/run_simulation.h"

#include "core/allocation.h"
#include "driver/input/options.h"
#include "driver/run/lost_particles.h"
#include "driver/run/monitored_tallies.h"
#include "driver/run/result_totals.h"
#include "driver/run/run_loop.h"
#include "driver/run/run_monitor.h"
#include "driver/run/run_state.h"
#include "driver/run/run_summary.h"
#include "driver/run/work_division.h"
#include "platform/keys.h"
#include "transport/worker.h"

namespace {

// Before the first history, in this order: every step that can refuse the
// run, then the catching of signals, then the result folder (the earlier
// run's files removed). A signal during the steps before ends the program as
// usual and leaves the folder as it was; one during the folder's preparation
// waits for its end, so that the manifest names only files that are there.
Status PrepareRun() {
  if (Status s = DivideWork()) return s;
  // check -1: the set-up and the work division are complete; no history runs.
  if (input::runOptions.check < 0) return kOk;
  HandOverToRun();
  BuildControlEntries();
  if (!PrepareTallySnapshots()) AllocationFailed("copies of the tally arrays", 0);
  // Ctrl-C, SIGTERM, SIGHUP and SIGXCPU end the run as Esc and Q do, its
  // histories in flight bounded in time; the results are written whole
  // unless a third request ends the program.
  BeginInterruptCatching();
  if (Status s = PrepareResultFolder()) return s;
  return OpenDeviceStatsFiles();
}

}  // namespace

Status RunSimulation() {
  if (Status s = PrepareRun()) {
    EndKeyMode();
    EndInterruptCatching();
    return s;
  }
  if (input::runOptions.check < 0) return kOk;
  const Status code = RunLoop();
  EndKeyMode();
  if (code != 0) {
    // A tally file written during the run that failed ends the run: the
    // folder keeps the files of the writings before.
    if (run::resultWriteFailed.load(std::memory_order_acquire) != 0) ReportWritingFailedDuringRun();
    EndInterruptCatching();
    return code;
  }
  // Histories in flight stopped after a request to end the run: each worker
  // whose history was stopped takes its results from its last copy.
  ComputeResultTotals(run::historiesCut != kNothingCut ? SetAsideHistoriesInFlight() : HISTORIESINFLIGHT{});
  const Status written = WriteRunSummary();
  // The results are written: the exit status is the run's, whatever signal
  // comes in the milliseconds to the exit. A run ended early by its lost
  // particles or a history without progress ends with exit code 1.
  IgnoreInterruptsUntilExit();
  return RunEndedEarly() != kNotEndedEarly ? kInputError : written;
}
