// The device history scheduler: the kernels that run particle histories on
// one device for one time slice, one per family of states (the source and
// the read, the photon, the electron, the ray tracker; scheduler_family.h), launched in turn
// by the host's round (device_rounds.h). Every task is a small state
// machine whose next state names the stage it runs next; each block keeps,
// per state, the list of its tasks waiting in that state, and in every step
// runs one state on as many of those tasks as it has threads, so that all
// threads of a step run the same stage. The lists, their lengths and the
// block's count of active tasks stay in device memory from launch to launch.
//
// The stages are given by a stage table (a record with a member
// `int32_t Run(int32_t state, DEVICETASK&, STAGECONTEXT&) const`, run on host
// and device; device_stages.h) that writes the task's next state and returns
// 0 when the task goes on, -1 when it leaves for this launch.
//
// The kernel is a phased kernel (kernel_launch.h): launch start; then steps
// (the check, the block's choice, the stage, the count) until the time slice
// is over or the block has nothing left to run; then the exit, which adds the
// thread's counters to the device's CUDA_STATS and status record.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/hostdevice.h"
#include "gpu/device_atomics.h"
#include "gpu/device_globals.h"
#include "gpu/device_records.h"
#include "gpu/device_stages.h"
#include "gpu/kernel_launch.h"

// Start of block b's list of a state in taskIndex.
TQ_CPU_GPU inline int64_t ListBase(const TASKGLOBALS& g, int32_t b, int32_t state) {
  return (static_cast<int64_t>(b) * kTaskStates + state) * g.tasksPerBlock;
}

// The simulated device's model of a warp's load of one double of the hot
// state (energy, a coordinate) by every lane of a block step: the memory
// sectors of 32 bytes it touches with the value kept as an array across the
// block's tasks (indexed by the task's place in the block), and at best (the
// lanes' values side by side). Kept in each task's record, as it is, every
// lane's value lies in a sector of its own. The step's threads take the
// tasks of the state's list from `offset` on, thread t the t-th. A device
// counts nothing: the model is a figure of the layout, not of the hardware.
TQ_CPU_GPU inline void CountHotSectors(const TASKGLOBALS& g, int32_t b, int32_t state, uint32_t offset, uint32_t n,
                                       unsigned long long* stats) {
#if !defined(__CUDA_ARCH__)
  constexpr uint32_t kWarp = 32, kDoublesPerSector = 4;
  const int64_t list = ListBase(g, b, state) + offset;
  const int32_t first = b * g.tasksPerBlock;
  for (uint32_t w = 0; w < n; w += kWarp) {
    const uint32_t lanes = n - w < kWarp ? n - w : kWarp;
    int32_t sector[kWarp];
    for (uint32_t l = 0; l < lanes; ++l) {
      const int32_t s = (g.taskIndex[list + w + l] - first) / static_cast<int32_t>(kDoublesPerSector);
      uint32_t k = l;
      for (; k > 0 && sector[k - 1] > s; --k) sector[k] = sector[k - 1];
      sector[k] = s;
    }
    uint32_t distinct = 1;
    for (uint32_t l = 1; l < lanes; ++l) distinct += sector[l] != sector[l - 1] ? 1u : 0u;
    stats[cudastats::kWarpLoads] += 1;
    stats[cudastats::kArraySectors] += distinct;
    stats[cudastats::kBestSectors] += (lanes + kDoublesPerSector - 1) / kDoublesPerSector;
  }
#else
  (void)g, (void)b, (void)state, (void)offset, (void)n, (void)stats;
#endif
}

// What the choice of the row reads of the ring (banking mode 2).
struct RINGVIEW {
  unsigned long long nextReadPos;
  unsigned long long nextWritePos;
  unsigned long long nParticles;
  unsigned long long lastParticle;
  int32_t margin;
  uint32_t waitingToRead;     // length of the block's list of the read state
  uint32_t nActTasks;         // the block's active tasks not taken by the step
  int32_t endSimulation = 0;  // the launch starts no history
  uint32_t blockSize = 0;     // the block's threads (0: not known)
  bool familyKernel = false;  // the read list holds the ends of particles (kernels of one family)
};

// Banking mode 2: the row of states of the next step (0 all states, 1 all but
// the read state), and whether Electroionization banks the higher-energy
// electron. A ring filling up runs every state and banks the fewer
// particles; reads are held back while the source still has histories and
// the ring has little to read, unless a whole step of tasks waits to read:
// those reads start histories, and held back they would leave the block's
// extra tasks idle (at a launch start every task but a step's worth). At the
// end of the simulation the source has none left: tasks that wait to read
// are not run while nothing is readable (they would otherwise poll an empty
// ring for the whole time slice).
TQ_CPU_GPU inline int32_t ChooseRingRow(const TASKGLOBALS& g, const RINGVIEW& v, uint8_t* bankHigher) {
  const unsigned long long waiting = v.nextWritePos > v.nextReadPos ? v.nextWritePos - v.nextReadPos : 0ull;
  const unsigned long long total = static_cast<unsigned long long>(g.maxBanked_tot);
  const unsigned long long spare = 2ull * static_cast<unsigned long long>(g.nThreads);
  if (static_cast<double>(waiting) >= g.bankModeThr_CUDA * static_cast<double>(g.maxBanked_tot) ||
      (total >= spare && waiting >= total - spare)) {
    *bankHigher = 1;
    return 0;
  }
  *bankHigher = 0;
  const unsigned long long margin = v.margin > 0 ? static_cast<unsigned long long>(v.margin) : 0ull;
  const bool readable = v.nextWritePos >= margin && v.nextReadPos < v.nextWritePos - margin;
  const bool sourceExhausted = v.nParticles >= v.lastParticle || v.endSimulation != 0;
  // A kernel of one family reads even then: its read list holds the tasks
  // whose particle ended in another family's kernel, and their reads close
  // the source tracks the host waits for (the launch's step bound ends the
  // polling).
  if (sourceExhausted && !readable) return v.familyKernel ? 0 : 1;
  const bool stepOfReads = !sourceExhausted && v.blockSize > 0 && v.waitingToRead >= v.blockSize;
  if (!stepOfReads && v.waitingToRead < v.nActTasks && waiting < g.readThreshold) return 1;
  return 0;
}

// The state of the next step from a row of states, among those of `states`
// (the kernel's family): the first whose list fills the block or resumes
// flights after the tracker (ResumesFlight), else the one with the longest
// list (the first in the row among equal ones). Returns the step's width, 0
// when every list of the row is empty.
TQ_CPU_GPU inline uint32_t ChooseState(const uint32_t* lengths, const int32_t* row, int32_t n, uint32_t blockSize,
                                       int32_t* state, StateMask states = kAllStates) {
  uint32_t longest = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t length = ((states >> row[i]) & 1u) != 0 ? lengths[row[i]] : 0u;
    if (length >= blockSize || (length > 0 && ResumesFlight(row[i]))) {
      *state = row[i];
      return length < blockSize ? length : blockSize;
    }
    if (length > longest) {
      longest = length;
      *state = row[i];
    }
  }
  return longest;
}

// Points the task's statistics at the running thread's records: the overall
// record, and the record in use at the same cell of the thread's per-cell
// records (or at its overall record without per-cell statistics). A task with
// no record in use yet starts on the overall record: in banking mode 2 its
// first particle may come from the ring, with no history start to point it.
TQ_CPU_GPU inline void PointStatistics(TASKSTATE& t, const CThread2& thread, int32_t nCells) {
  const INTERACTIONSTATS* oldCells = t.cellStats;
  const INTERACTIONSTATS* inUse = t.curStats;
  t.stats = thread.stats;
  t.cellStats = thread.cellStats != nullptr ? thread.cellStats : thread.stats;
  const bool inCells = thread.cellStats != nullptr && inUse != nullptr && oldCells != nullptr && inUse >= oldCells &&
                       inUse < oldCells + nCells;
  t.curStats = inCells ? thread.cellStats + (inUse - oldCells) : thread.stats;
}

// Prints the message of a task whose state is not one of the list; the task
// leaves.
TQ_CPU_GPU inline void ReportBadState(DEVICETASK& task, STAGECONTEXT& c, int32_t state) {
  if (RaiseStageFatal(task, c)) {
    printf("\nFatal error in task No. %d: invalid task state %d.\n", task.control.taskNo + 1, state);
  }
}

// The states whose stages a stage table runs: its member kStates (a kernel
// of one family), else every state.
template <typename Stages>
TQ_CPU_GPU constexpr StateMask TableStates() {
  if constexpr (requires { Stages::kStates; }) {
    return Stages::kStates;
  } else {
    return kAllStates;
  }
}

template <typename Stages>
struct SCHEDULERKERNEL {
  Stages stages;
  int32_t endSimulation;
  int32_t maxSteps = 0;  // block steps after which a block leaves the launch (0: no bound)
  // The first launch of the host's round: it starts the time slice and counts
  // the launch. The later launches of a round (the other family kernels) go
  // on with the slice of the threads' records and count none.
  int32_t firstOfRound = 1;

  enum : int32_t { kStart = 0, kCheck, kChoose, kRun, kCount, kExit, kFlush };

  // A kernel of one family of states: a particle's end in another family's
  // kernel lists the task in the read state, so that the kernel that runs the
  // read runs its list in every banking mode (the one kernel reads in the
  // step of the particle's end, and lists reads only of tasks that wait).
  static constexpr bool kFamilyKernel = TableStates<Stages>() != kAllStates;

  struct Shared {
    uint32_t nActTasks;  // active tasks of the block not taken by the current step
    uint32_t nTasksPerState[kTaskStates];
    int32_t blockState;  // state of the current step
    uint32_t nThr;       // tasks of the current step
    uint32_t offset;     // first list position taken by the step
    int32_t blockStop;   // the block ends the launch
    int32_t row;         // row of states (modes 0 and 1: for the launch)
    uint32_t goesOn;     // tasks of the step that go on
    uint32_t lastWidth;  // tasks of the launch's last step that ran (0: none ran)
    uint8_t bankTheHigherEnergyElectron;
    // Block thread 0's step statistics.
    unsigned long long fullSteps;
    unsigned long long steps;
    unsigned long long stepWidths;
    unsigned long long electronSteps;
    // The block's additions to CUDA_STATS, summed over its threads: kept here
    // and not per thread, so that the kernel's stack holds no 53-slot array.
    unsigned long long stats[kCudaStatsSlots];
  };

  struct Local {
    CThread2 thread;                            // the thread's record during the launch
    int32_t delta[3];                           // change of the task counts by bank access
    unsigned long long choiceCycles;
    unsigned long long bookkeepingCycles;
    unsigned long long stepStart;
    unsigned long long stageEnd;
    unsigned long long launchEntry;  // the thread's entry into this launch
    // The launch's clock at which the round's time slice ends: the slice less
    // the cycles of the round's earlier launches. Each launch's span is read
    // on the multiprocessor that ran it, whose clock need not agree with the
    // one of an earlier launch's multiprocessor.
    unsigned long long sliceEnd;
  };

  // Phase and RunTask go into the kernel even when a stage table's stages are
  // inlined into them (a kernel per family of stages): out of line, the
  // kernel's call would save the registers of the stages. The explicit
  // inline makes nvcc honour the attribute on a member function.
  TQ_CPU_GPU TQ_ALWAYS_INLINE inline int32_t Phase(int32_t phase, const THREADINDEX& at, Shared& shared,
                                                   Local& local) const {
    TASKGLOBALS& g = TaskGlobals();
    switch (phase) {
      case kStart:
        // A block beyond the device's grid has neither tasks nor threads.
        if (at.block >= g.nBlocks || static_cast<int64_t>(at.block + 1) * at.blockSize > g.nThreads) {
          return kKernelEnd;
        }
        Start(g, at, shared, local);
        return kCheck;
      case kCheck:
        return shared.blockStop != 0 || shared.nActTasks == 0 || StepBoundReached(shared) ? kExit : kChoose;
      case kChoose:
        local.stepStart = DeviceClock();
        if (at.thread == 0) Choose(g, at, shared);
        return kRun;
      case kRun: {
        const unsigned long long chosen = DeviceClock();
        local.choiceCycles += chosen - local.stepStart;
        if (shared.nThr == 0) return kExit;
        if (static_cast<uint32_t>(at.thread) < shared.nThr) RunTask(g, at, shared, local);
        local.stageEnd = DeviceClock();
        if (local.stageEnd >= local.sliceEnd) {
          AtomicExchange(&shared.blockStop, 1);
        }
        return kCount;
      }
      case kCount:
        if (at.thread == 0) {
          shared.nActTasks += shared.goesOn;
          shared.goesOn = 0;
        }
        local.bookkeepingCycles += DeviceClock() - local.stageEnd;
        return kCheck;
      case kExit:
        Exit(g, at, shared, local);
        return kFlush;
      default:
        if (at.thread == 0) Flush(g, shared);
        return kKernelEnd;
    }
  }

  // A kernel of one family leaves after its bound of block steps, so that the
  // tasks it hands to the other families do not wait for the whole slice.
  TQ_CPU_GPU bool StepBoundReached(const Shared& shared) const {
    return maxSteps > 0 && shared.steps >= static_cast<unsigned long long>(maxSteps);
  }

  // Launch start: the launch's counters (the round's first launch), the
  // block's lists into shared memory (banking mode 1 lists again its tasks
  // waiting to read), and the thread's record with its launch fields cleared
  // (its entry clock, the slice's start, set by the round's first launch).
  TQ_CPU_GPU void Start(TASKGLOBALS& g, const THREADINDEX& at, Shared& shared, Local& local) const {
    const unsigned long long entry = DeviceClock();
    const int32_t b = at.block;
    if (at.Global() == 0 && firstOfRound != 0) {
      unsigned long long* s = g.cudaStats->slot;
      s[cudastats::kLaunches] += 1;
      s[cudastats::kTasksReadAtStart] += static_cast<unsigned long long>(static_cast<int64_t>(*g.status.nThrRead));
      s[cudastats::kTasksReadAtStart + 1] += static_cast<unsigned long long>(static_cast<int64_t>(*g.status.nThrWrite));
      s[cudastats::kTasksReadAtStart + 2] +=
          static_cast<unsigned long long>(static_cast<int64_t>(*g.status.nThrNeutral));
      // The launch's largest bank (*maxBanked_kernelCall) is cleared by the
      // host between launches: cleared here it could lose the maxima of
      // blocks that had already run their slice and exited.
    }
    if (at.thread == 0) {
      // Every block stores the flag (the same value), so that no block's
      // stages read it before it is stored.
      g.endSimulation = endSimulation;
      shared.row = kFamilyKernel || (g.heap_CUDA != 0 && endSimulation == 0) ? 0 : 1;
      shared.bankTheHigherEnergyElectron = 1;
      shared.nActTasks = g.nActTasks[b];
      for (int32_t s = 0; s < kTaskStates; ++s) shared.nTasksPerState[s] = g.nTasksPerState[b * kTaskStates + s];
      if (shared.nActTasks < static_cast<uint32_t>(g.tasksPerBlock) &&
          ((g.heap_CUDA == 1 && endSimulation == 0) || PollsLeave(g))) {
        Reactivate(g, b, shared);
      }
      shared.blockStop = 0;
      shared.nThr = 0;
      shared.goesOn = 0;
      shared.fullSteps = 0;
      shared.steps = 0;
      shared.stepWidths = 0;
      shared.lastWidth = 0;
      shared.electronSteps = 0;
      for (int32_t s = 0; s < kCudaStatsSlots; ++s) shared.stats[s] = 0;
    }
    local.thread = g.threads[at.Global()];
    CThread2& r = local.thread;
    if (firstOfRound != 0) {
      r.entryClock = entry;
      r.launchCycles = 0;
    }
    local.launchEntry = entry;
    local.sliceEnd = SaturatingAdd(entry, g.nGPUcycles > r.launchCycles ? g.nGPUcycles - r.launchCycles : 0ull);
    for (int32_t i = 0; i < 4; ++i) {
      r.electronStageCycles[i] = 0;
      r.electronStageCounts[i] = 0;
    }
    r.nFinishedHistories = 0;
    r.nStartedHistories = 0;
    r.nFinishedSourceTracks = 0;
    r.nRemovedOrReplaced = 0;
    r.removedWeight = 0.0;
    r.nReadFailures = 0;
    r.nWriteFailures = 0;
    r.maxBanked = 0;
    if (firstOfRound != 0) r.stepWidth = 0;
    for (int32_t k = 0; k < 3; ++k) local.delta[k] = 0;
    local.choiceCycles = 0;
    local.bookkeepingCycles = 0;
  }

  // Banking mode 2 in the family kernel that runs the read: a read that
  // finds the ring empty leaves the launch instead of waiting on top of the
  // read list, where the next step would take it again and bury the reads
  // of the particles that ended in the other families' kernels (their source
  // tracks still open). The launch start lists every waiting task again.
  TQ_CPU_GPU static bool PollsLeave(const TASKGLOBALS& g) {
    return kFamilyKernel && ((TableStates<Stages>() >> kReadBankedParticle) & 1u) != 0 && g.heap_CUDA == kHeapRing;
  }

  // Banking mode 1 (and mode 2 where polls leave, PollsLeave): the list of
  // the read state rebuilt from every task of the block whose next state is
  // the read state and that still holds a stream (mode 2: every such task),
  // in ascending order (tasks that never had a history, and those that
  // wait). A task that has given up all its streams is not listed again: its
  // read would only leave at once, and with a time slice of about one step
  // such reads could take every launch's only step. The block's active count
  // becomes the number of listed tasks.
  TQ_CPU_GPU static void Reactivate(TASKGLOBALS& g, int32_t b, Shared& shared) {
    const int64_t base = ListBase(g, b, kReadBankedParticle);
    const bool ring = g.heap_CUDA == kHeapRing;
    uint32_t n = 0;
    for (int32_t i = 0; i < g.tasksPerBlock; ++i) {
      const int32_t j = b * g.tasksPerBlock + i;
      const DEVICETASKCONTROL& c = g.tasks[j].control;
      if (c.nextState == kReadBankedParticle && (ring || c.streamCursor < c.nStreams)) {
        g.taskIndex[base + n++] = static_cast<uint16_t>(j);
      }
    }
    shared.nTasksPerState[kReadBankedParticle] = n;
    uint32_t listed = 0;
    for (int32_t s = 0; s < kTaskStates; ++s) listed += shared.nTasksPerState[s];
    shared.nActTasks = listed;
  }

  // Block thread 0: the row, the state and the tasks of the next step.
  TQ_CPU_GPU void Choose(const TASKGLOBALS& g, const THREADINDEX& at, Shared& shared) const {
    if (g.heap_CUDA == kHeapRing) {
      const RINGVIEW v{*g.status.nextReadPos, *g.status.nextWritePos, *g.status.nParticles,
                       *g.lastParticle,       *g.margin_CUDA,         shared.nTasksPerState[kReadBankedParticle],
                       shared.nActTasks,      endSimulation,          static_cast<uint32_t>(at.blockSize),
                       kFamilyKernel};
      shared.row = ChooseRingRow(g, v, &shared.bankTheHigherEnergyElectron);
    }
    int32_t state = -1;
    const uint32_t n = ChooseState(shared.nTasksPerState, g.set[shared.row], g.nS[shared.row],
                                   static_cast<uint32_t>(at.blockSize), &state, TableStates<Stages>());
    shared.nThr = n;
    if (n == 0) return;
    shared.nTasksPerState[state] -= n;
    shared.offset = shared.nTasksPerState[state];
    shared.nActTasks -= n;
    shared.blockState = state;
    CountHotSectors(g, at.block, state, shared.offset, n, shared.stats);
    shared.steps += 1;
    shared.stepWidths += n;
    shared.lastWidth = n;
    if (IsElectronState(state)) shared.electronSteps += 1;
    if (n == static_cast<uint32_t>(at.blockSize)) shared.fullSteps += 1;
  }

  // A stage's run and cycles: the electron stages' into the thread's record,
  // the others' into its CUDA_STATS additions.
  TQ_CPU_GPU static void CountStage(int32_t state, unsigned long long cycles, Shared& shared, Local& local) {
    const int32_t slot = StageSlot(state);
    if (StageCountedInThreadRecord(state)) {
      const int32_t i = (slot - cudastats::kElectronPairs) / 2;
      local.thread.electronStageCounts[i] += 1;
      local.thread.electronStageCycles[i] += cycles;
      return;
    }
    AtomicAdd64(&shared.stats[slot], 1ull);
    AtomicAdd64(&shared.stats[slot + 1], cycles);
  }

  // One thread's task of the step: the stage of the block's state, its
  // count and cycles, and the task appended to the list of its next state
  // when it goes on. Across the stage the step holds only the task and the
  // clock: the state, the task's index, the deposit's slot and the context
  // are read again after it, so that the stage has the registers.
  TQ_CPU_GPU TQ_ALWAYS_INLINE inline void RunTask(TASKGLOBALS& g, const THREADINDEX& at, Shared& shared,
                                                  Local& local) const {
    DEVICETASK& task = StartTask(g, at, shared, local);
    STAGECONTEXT c = StageContext(shared);
    const unsigned long long before = DeviceClock();
    const int32_t result = stages.Run(shared.blockState, task, c);
    const unsigned long long cycles = DeviceClock() - before;
    FinishTask(g, at, shared, local, task, result, cycles);
  }

  // The context of the block's stages.
  TQ_CPU_GPU static STAGECONTEXT StageContext(Shared& shared) {
    return STAGECONTEXT{&shared.blockStop, shared.bankTheHigherEnergyElectron};
  }

  // The slot of the thread's statistics that holds the running history's deposit.
  TQ_CPU_GPU static double& DepositSlot(Local& local) { return local.thread.stats->slot[statslot::eHistoryDeposit].e; }

  // The thread's task of the step, taken off its list, with the thread's
  // statistics and the history's deposit.
  TQ_CPU_GPU TQ_ALWAYS_INLINE inline DEVICETASK& StartTask(TASKGLOBALS& g, const THREADINDEX& at, Shared& shared,
                                                           Local& local) const {
    const int32_t state = shared.blockState;
    const int32_t j = g.taskIndex[ListBase(g, at.block, state) + shared.offset + static_cast<uint32_t>(at.thread)];
    DEVICETASK& task = g.tasks[j];
    --local.delta[g.stateType[state]];
    task.control.thread = &local.thread;
    PointStatistics(task.t, local.thread, DeviceConstants().nCells);
    // The history's deposit is the task's: the thread's slot holds it for
    // the step (and the pulse-height tallies bin it at the history's end).
    DepositSlot(local) = task.control.historyDeposit;
    return task;
  }

  // After the stage: the deposit back to the task, the stage's count and
  // cycles, and the task listed in its next state.
  TQ_CPU_GPU TQ_ALWAYS_INLINE inline void FinishTask(TASKGLOBALS& g, const THREADINDEX& at, Shared& shared,
                                                     Local& local, DEVICETASK& task, int32_t result,
                                                     unsigned long long cycles) const {
    const int32_t state = shared.blockState;
    double& deposit = DepositSlot(local);
    task.control.historyDeposit = deposit;
    deposit = 0.0;
    const int32_t next = task.control.nextState;
    CountStage(CountedState(state, next), cycles, shared, local);
    STAGECONTEXT c = StageContext(shared);
    if (next < 0 || next >= kTaskStates) {
      ReportBadState(task, c, next);
      return;
    }
    const bool poll = state == kReadBankedParticle && next == kReadBankedParticle;
    if (poll) {
      AtomicAdd64(&shared.stats[cudastats::kReadsLeftWaiting], 1ull);
      AtomicAdd64(&shared.stats[cudastats::kReadsLeftWaiting + 1], cycles);
    }
    ++local.delta[g.stateType[next]];
    if (result != 0 || (poll && PollsLeave(g))) return;
    const uint32_t position = AtomicAdd(&shared.nTasksPerState[next], 1u);
    if (position >= static_cast<uint32_t>(g.tasksPerBlock)) {
      // More tasks listed than the block owns: the lists no longer describe
      // the block's tasks.
      AtomicAdd(&shared.nTasksPerState[next], ~0u);
      if (RaiseStageFatal(task, c)) {
        printf("\nFatal error in task No. %d: the list of task state %d is full.\n", task.control.taskNo + 1, next);
      }
      return;
    }
    g.taskIndex[ListBase(g, at.block, next) + position] = static_cast<uint16_t>(&task - g.tasks);
    AtomicAdd(&shared.goesOn, 1u);
  }

  // Launch end: the thread's counters into CUDA_STATS and the status record,
  // its record back to device memory, the block's lists back by thread 0.
  TQ_CPU_GPU void Exit(TASKGLOBALS& g, const THREADINDEX& at, Shared& shared, Local& local) const {
    CThread2& r = local.thread;
    unsigned long long* s = g.cudaStats->slot;
    unsigned long long* block = shared.stats;
    for (int32_t i = 0; i < 4; ++i) {
      AtomicAdd64(&block[cudastats::kElectronPairs + 2 * i], r.electronStageCounts[i]);
      AtomicAdd64(&block[cudastats::kElectronPairs + 2 * i + 1], r.electronStageCycles[i]);
    }
    AtomicAdd64(&block[cudastats::kChoiceCycles], local.choiceCycles);
    AtomicAdd64(&block[cudastats::kBookkeepingCycles], local.bookkeepingCycles);
    const unsigned long long exit = DeviceClock();
    r.exitClock = exit;
    // The record sums the round's launches; the statistics add this launch.
    const unsigned long long launchCycles = exit > local.launchEntry ? exit - local.launchEntry : 0;
    r.launchCycles += launchCycles;
    AtomicAdd64(&block[cudastats::kThreadCycles], launchCycles);
    AtomicMax(g.status.maxBanked_device, r.maxBanked);
    AtomicMax(g.status.maxBanked_kernelCall, r.maxBanked);
    const STATUSPOINTERS& p = g.status;
    AtomicAdd64(p.nStartedHistories, r.nStartedHistories);
    AtomicAdd64(p.nFinishedSourceTracks, r.nFinishedSourceTracks);
    const bool weights = g.bank.wt != nullptr;
    AtomicAdd64(p.nRemovedOrReplacedParticles,
                weights ? static_cast<unsigned long long>(r.removedWeight) : r.nRemovedOrReplaced);
    if (g.heap_CUDA == kHeapRing) {
      AtomicAdd64(p.nReadFailure, r.nReadFailures);
      AtomicAdd64(p.nWriteFailure, r.nWriteFailures);
    } else {
      AtomicAdd64(p.nFinishedHistories, r.nFinishedHistories);
    }
    for (int32_t k = 0; k < 3; ++k) {
      if (local.delta[k] != 0) AtomicAdd(p.nThrNRW[k], local.delta[k]);
    }
    if (at.thread == 0) {
      // The width of the block's last step, 0 when it ran out of runnable
      // tasks. A family kernel's block runs out of its family's tasks only:
      // the width of the round's last step that ran (a later launch of the
      // round that ran none keeps the width of the launch before it).
      if (!kFamilyKernel) {
        r.stepWidth = static_cast<int32_t>(shared.nThr);
      } else if (shared.lastWidth != 0 || firstOfRound != 0) {
        r.stepWidth = static_cast<int32_t>(shared.lastWidth);
      }
      AtomicAdd64(&s[cudastats::kFullSteps], shared.fullSteps);
      // Counted once a round (its launches count once): the round's first
      // launch ran out of runnable tasks.
      if (shared.nThr == 0 && firstOfRound != 0) AtomicAdd64(&s[cudastats::kBlocksOutOfWork], 1ull);
      AtomicAdd64(&s[cudastats::kBlockCycles], launchCycles);
      AtomicAdd64(&s[cudastats::kSteps], shared.steps);
      AtomicAdd64(&s[cudastats::kStepWidths], shared.stepWidths);
      AtomicAdd64(&s[cudastats::kElectronSteps], shared.electronSteps);
      g.nActTasks[at.block] = shared.nActTasks;
      for (int32_t i = 0; i < kTaskStates; ++i) g.nTasksPerState[at.block * kTaskStates + i] = shared.nTasksPerState[i];
    }
    g.threads[at.Global()] = r;
  }

  // Block thread 0, once every thread has exited: the block's sums of the
  // stages' runs and cycles, and its additions, into CUDA_STATS.
  TQ_CPU_GPU static void Flush(TASKGLOBALS& g, Shared& shared) {
    unsigned long long* block = shared.stats;
    unsigned long long runs = 0, cycles = 0;
    for (int32_t slot = cudastats::kFirstStagePair; slot < cudastats::kReadsLeftWaiting; slot += 2) {
      runs += block[slot];
      cycles += block[slot + 1];
    }
    block[cudastats::kStageRuns] = runs;
    block[cudastats::kStageCycles] = cycles + block[cudastats::kChoiceCycles] + block[cudastats::kBookkeepingCycles];
    unsigned long long* s = g.cudaStats->slot;
    for (int32_t slot = cudastats::kFirstStagePair; slot < kCudaStatsSlots; ++slot) {
      if (block[slot] != 0) AtomicAdd64(&s[slot], block[slot]);
    }
  }
};

// Launches the scheduler with the given stage table on the current device
// for one time slice: (nThreads / blockSize) blocks of blockSize threads.
// Returns the launch's result code.
// maxSteps bounds each block's steps (0: the time slice alone ends them).
template <typename Stages>
int LaunchScheduler(const Stages& stages, int32_t endSimulation, int32_t blocks, int32_t blockSize,
                    int32_t maxSteps = 0, bool firstOfRound = true) {
  return LaunchKernel(SCHEDULERKERNEL<Stages>{stages, endSimulation, maxSteps, firstOfRound ? 1 : 0}, blocks,
                      blockSize);
}

// One launch of a family kernel: the scheduler of one family's states
// (StageFamily), compiled in a source of its own with its stages inline
// (scheduler_family.h). Its steps run the family's states; a state of
// another family that would follow in the same step ends the step, the task
// waiting in that state. The read belongs to the source family: a
// particle's end in the photon or electron kernel leaves its task waiting to
// read (one more block step per particle), so that neither kernel holds the
// bank protocol's read and the history's end.
struct FAMILYLAUNCH {
  int32_t endSimulation = kRunGoesOn;  // RunEndOfLaunch
  int32_t blocks = 0;
  int32_t blockSize = 0;
  int32_t maxSteps = 0;      // block steps after which a block leaves the launch (0: no bound)
  bool firstOfRound = true;  // the round's first launch (SCHEDULERKERNEL::firstOfRound)
};

template <typename Stages>
int LaunchScheduler(const Stages& stages, const FAMILYLAUNCH& launch) {
  return LaunchScheduler(stages, launch.endSimulation, launch.blocks, launch.blockSize, launch.maxSteps,
                         launch.firstOfRound);
}

// The family kernels' launches and block limits (the most threads a block
// can have on the current device), each defined in its family's source; the
// runtime's result code.
template <int32_t Family>
int LaunchFamilyKernel(const FAMILYLAUNCH& launch);
template <int32_t Family>
int FamilyKernelBlockLimit(int32_t* threads);
template <>
int LaunchFamilyKernel<kSourceFamily>(const FAMILYLAUNCH& launch);
template <>
int LaunchFamilyKernel<kPhotonFamily>(const FAMILYLAUNCH& launch);
template <>
int LaunchFamilyKernel<kElectronFamily>(const FAMILYLAUNCH& launch);
template <>
int LaunchFamilyKernel<kTrackFamily>(const FAMILYLAUNCH& launch);
template <>
int FamilyKernelBlockLimit<kSourceFamily>(int32_t* threads);
template <>
int FamilyKernelBlockLimit<kPhotonFamily>(int32_t* threads);
template <>
int FamilyKernelBlockLimit<kElectronFamily>(int32_t* threads);
template <>
int FamilyKernelBlockLimit<kTrackFamily>(int32_t* threads);

// The most threads a block of every family kernel can have on the current
// device, as the compiled kernels' attributes give it: the smallest of their
// limits; the runtime's result code.
int SchedulerBlockLimit(int32_t* threads);

// The kernel of `family`.
inline int LaunchFamily(int32_t family, const FAMILYLAUNCH& launch) {
  switch (family) {
    case kSourceFamily:
      return LaunchFamilyKernel<kSourceFamily>(launch);
    case kPhotonFamily:
      return LaunchFamilyKernel<kPhotonFamily>(launch);
    case kTrackFamily:
      return LaunchFamilyKernel<kTrackFamily>(launch);
    default:
      return LaunchFamilyKernel<kElectronFamily>(launch);
  }
}

// Whether a launch moved a task on, from the device's CUDA_STATS before and
// after it: it ran a stage other than a read that left its task waiting (a
// poll of an empty ring). A family kernel whose launch moved none waits for
// another family.
inline bool LaunchMovedTasks(const CUDA_STATS& before, const CUDA_STATS& after) {
  const unsigned long long runs = after.slot[cudastats::kStageRuns] - before.slot[cudastats::kStageRuns];
  const unsigned long long polls = after.slot[cudastats::kReadsLeftWaiting] - before.slot[cudastats::kReadsLeftWaiting];
  return runs > polls;
}

// The host's choice of the next family kernel of a round: the tracker's
// when a task waits for it, else the family with the most tasks waiting in
// its states (nTasksPerState: nBlocks rows of kTaskStates lengths), leaving
// out `idle`, a family whose last launch moved no task on (its tasks wait
// for another family: reads on an empty ring). A task that waits for the
// tracker is lost to its flight's kernel: left until the tracker's family
// held the most tasks, such tasks thinned the other kernels' steps (in the
// cells of the electrons' lanes bench, 52 % of the lanes busy against 76 %
// before the tracker had a kernel of its own). -1 when no other family has a
// task waiting.
inline int32_t NextFamily(const uint32_t* nTasksPerState, int32_t nBlocks, int32_t idle) {
  uint64_t waiting[kStageFamilies] = {};
  for (int64_t i = 0; i < static_cast<int64_t>(nBlocks) * kTaskStates; ++i) {
    waiting[FamilyOf(static_cast<int32_t>(i % kTaskStates))] += nTasksPerState[i];
  }
  if (waiting[kTrackFamily] > 0 && idle != kTrackFamily) return kTrackFamily;
  int32_t next = -1;
  for (int32_t f = 0; f < kStageFamilies; ++f) {
    if (f != idle && waiting[f] > 0 && (next < 0 || waiting[f] > waiting[next])) next = f;
  }
  return next;
}

// ThreadFunc2: the tests' oracle, one time slice of the current device's
// histories with the device stages (device_stages.h) as one kernel of every
// state, the stages called out of line, (nThreads / blockSize) blocks of
// blockSize threads. Returns the launch's result code; the caller waits for
// the device and checks the launch. Built for the host-simulated device
// alone: the program runs the family kernels (LaunchFamily, in the rounds of
// device_rounds.h), and the tests compare them with this one kernel.
int ThreadFunc2(int32_t endSimulation, int32_t blocks, int32_t blockSize);
