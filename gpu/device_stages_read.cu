// The device's bank protocol, the read state that ends histories and starts
// new ones, the fatal-error path and the dispatch of the stages
// (device_stages.h). nvcc compiles this source for the CUDA devices of
// Trenqual_CUDA; the host compiler compiles it for the host-simulated device
// of the tests.
#include "gpu/device_stages.h"

#include <cstdint>
#include <cstdio>

#include "core/constants.h"
#include "core/stream_control.h"
#include "core/task.h"
#include "geometry/cell_location.h"
#include "gpu/device_atomics.h"
#include "gpu/device_globals.h"
#include "gpu/device_stage_flow.h"
#include "transport/cell_tally_scoring.h"
#include "transport/history_start.h"
#include "transport/tally_scoring.h"

using namespace stage_flow;

namespace {

// The owner mark of a pool or ring slot: the task number plus one, so that
// task 0's particles are told from a free slot (0).
TQ_CPU_GPU inline int32_t OwnerMark(const DEVICETASK& task) { return task.control.taskNo + 1; }

// Copies staged particle i into slot `slot` of the device's bank.
TQ_CPU_GPU inline void WriteSlot(const PARTICLEBANK& s, int32_t i, const DEVICEBANK& b, int64_t slot) {
  b.en[slot] = s.en[i];
  b.p[slot] = s.p[i];
  b.org[slot] = s.org[i];
  if (b.wt != nullptr) {
    b.wt[slot] = s.wt != nullptr ? s.wt[i] : 1.0;
    b.iForced[slot] = s.iForced != nullptr ? s.iForced[i] : int16_t{0};
  }
  if (b.pc != nullptr && s.positionsStored != 0) b.pc[slot] = s.pc[i];
  if (b.voxelIndex != nullptr && s.voxelIndex != nullptr) {
    b.voxelIndex[slot] = s.voxelIndex[i];
    b.cellIndex[slot] = s.cellIndex[i];
  }
  if (b.maxRadius != nullptr && s.maxRadius != nullptr) {
    b.maxRadius[slot] = s.maxRadius[i];
    b.centerFree[slot] = s.centerFree[i];
  }
}

// The particle of slot `slot` becomes the task's particle (as a CPU worker
// pops its bank): without positions it keeps the record's coordinates; in
// the complex geometry it enters the cell of its voxel and cell slot.
TQ_CPU_GPU inline void ReadSlot(TASKSTATE& t, const DEVICEBANK& b, int64_t slot) {
  t.E = b.en[slot];
  t.kind = static_cast<ParticleKind>(b.p[slot]);
  t.org = b.org[slot];
  if (b.wt != nullptr) {
    t.weight = b.wt[slot];
    t.iForced = b.iForced[slot];
  }
  if (b.pc == nullptr || t.bank.positionsStored == 0) return;
  t.pc = b.pc[slot];
  ResetPlaneTallyDistances(t, TallyKindOf(t.kind));
  if (b.voxelIndex != nullptr) {
    t.voxelIndex = b.voxelIndex[slot];
    t.cellIndex = b.cellIndex[slot];
    if (b.maxRadius != nullptr) {
      t.maxRadius = b.maxRadius[slot];
      t.centerFree = b.centerFree[slot];
    }
    EnterCellOfSlot(t, b.maxRadius == nullptr);
  }
}

TQ_CPU_GPU inline void RaiseMaximum(int32_t& maximum, int32_t value) {
  if (value > maximum) maximum = value;
}

// Banking modes 0 and 1: each staged particle into a free slot of the pool,
// its number pushed on the task's stack.
TQ_CPU_GPU inline int32_t BankInPool(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKGLOBALS& g = TaskGlobals();
  TASKSTATE& t = task.t;
  DEVICETASKCONTROL& c = task.control;
  const int32_t n = t.nBanked;
  if (c.nSlots + n > g.maxBanked_allowed) {
    if (RaiseStageFatal(task, ctx)) {
      printf("\nFatal error in task No. %d: number of banked particles exceeds %d.\n", c.taskNo + 1,
             g.maxBanked_allowed);
    }
    return kStageLeaves;
  }
  RaiseMaximum(c.maxSlots, c.nSlots + n);
  if (c.thread != nullptr) RaiseMaximum(c.thread->maxBanked, c.nSlots + n);
  const unsigned long long total = static_cast<unsigned long long>(g.maxBanked_tot);
  for (int32_t i = 0; i < n; ++i) {
    int64_t slot = -1;
    for (unsigned long long tries = 0; tries < total && slot < 0; ++tries) {
      const int64_t candidate = static_cast<int64_t>(AtomicAdd64(&g.startPosBanked, 1ull) % total);
      if (AtomicCompareSwap(&g.bank.taskBanked[candidate], 0, OwnerMark(task)) == 0) slot = candidate;
    }
    if (slot < 0) {
      if (RaiseStageFatal(task, ctx)) {
        printf("\nFatal error in task No. %d: no free slot for banking a new particle.\n", c.taskNo + 1);
      }
      return kStageLeaves;
    }
    WriteSlot(t.bank, i, g.bank, slot);
    c.slots[c.nSlots++] = slot;
  }
  t.nBanked = 0;
  return kStageGoesOn;
}

// Banking mode 2: the ring's occupancy after a write, the largest bank the
// task and its thread have seen (the observed maximum of the summary).
TQ_CPU_GPU inline void RecordRingOccupancy(DEVICETASKCONTROL& c, unsigned long long occupancy) {
  const int32_t n = occupancy < 0x7fffffffull ? static_cast<int32_t>(occupancy) : 0x7fffffff;
  RaiseMaximum(c.maxSlots, n);
  if (c.thread != nullptr) RaiseMaximum(c.thread->maxBanked, n);
}

// Banking mode 2: each staged particle into the ring at the next write
// position; a slot still holding an unread particle is passed over (counted).
TQ_CPU_GPU inline int32_t BankInRing(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKGLOBALS& g = TaskGlobals();
  TASKSTATE& t = task.t;
  DEVICETASKCONTROL& c = task.control;
  const unsigned long long total = static_cast<unsigned long long>(g.maxBanked_tot);
  const int32_t device = GetConstants().device + 1;
  for (int32_t i = 0; i < t.nBanked; ++i) {
    for (;;) {
      const unsigned long long w = AtomicAdd64(g.status.nextWritePos, 1ull);
      const unsigned long long read = VolatileLoad(g.status.nextReadPos);
      if (w + 1 >= read + total) {
        if (RaiseStageFatal(task, ctx)) {
          printf(
              "\nFatal error in CUDA device No. %d when storing a banked particle: number of banked particles "
              "exceeds the maximum allowed number.\n",
              device);
        }
        return kStageLeaves;
      }
      const int64_t slot = static_cast<int64_t>(w % total);
      if (VolatileLoad(&g.bank.taskBanked[slot]) != 0) {
        if (c.thread != nullptr) ++c.thread->nWriteFailures;
        continue;
      }
      WriteSlot(t.bank, i, g.bank, slot);
      DeviceMemoryFence();
      if (AtomicCompareSwap(&g.bank.taskBanked[slot], 0, OwnerMark(task)) != 0) {
        if (RaiseStageFatal(task, ctx)) {
          printf(
              "\nFatal error in CUDA device No. %d when storing a banked particle: another banked particle data "
              "overwritten.\n",
              device);
        }
        return kStageLeaves;
      }
      RecordRingOccupancy(c, w + 1 > read ? w + 1 - read : 0ull);
      break;
    }
  }
  t.nBanked = 0;
  return kStageGoesOn;
}

// Releases a slot that was read; false (fatal) when it did not hold `owner`.
TQ_CPU_GPU inline bool ReleaseSlot(DEVICETASK& task, STAGECONTEXT& ctx, int64_t slot, int32_t owner) {
  if (AtomicCompareSwap(&TaskGlobals().bank.taskBanked[slot], owner, 0) == owner) return true;
  if (RaiseStageFatal(task, ctx)) printf("\nFatal error in a CUDA device when removing a particle.\n");
  return false;
}

// The task gives up its streams: none of them starts another history here.
TQ_CPU_GPU inline void GiveUpStreams(DEVICETASK& task) {
  TASKGLOBALS& g = TaskGlobals();
  DEVICETASKCONTROL& c = task.control;
  const int32_t left = c.nStreams - c.streamCursor;
  if (left > 0 && g.status.nActStreams != nullptr) AtomicSub32(g.status.nActStreams, static_cast<uint32_t>(left));
  c.streamCursor = c.nStreams;
}

// A new history on the task's current stream (next state SourcePosition).
TQ_CPU_GPU inline int32_t StartHistory(DEVICETASK& task) {
  TASKGLOBALS& g = TaskGlobals();
  TASKSTATE& t = task.t;
  if (g.rand_CUDA == 1) t.rng = &DeviceStreams().randGens[t.iStream];
  DeviceStreams().streamControl[t.iStream].task = task.control.taskNo;
  BeginSourceParticle(t);
  task.control.sourceTrackOpen = 1;
  if (task.control.thread != nullptr) ++task.control.thread->nStartedHistories;
  task.control.nextState = kSourcePosition;
  return kStageGoesOn;
}

// The end of a history in banking modes 0 and 1 (its pulse-height tallies and
// counts), then the next history of the task's streams: the current stream
// goes on until its source particles reach the device's limit, then the next
// stream takes over. Returns kStageLeaves when the task has no history left.
TQ_CPU_GPU inline int32_t NextHistoryOfStreams(DEVICETASK& task) {
  TASKGLOBALS& g = TaskGlobals();
  TASKSTATE& t = task.t;
  DEVICETASKCONTROL& c = task.control;
  if (t.state != kStateHistoryEnded) {
    t.state = kStateHistoryEnded;
    StoreSharedCount(t.nBanked, -1);
    ++t.stats->slot[statslot::nHistoriesDone].n;
    UpdatePulseHeightTallies(t);
    if (c.thread != nullptr) {
      ++c.thread->nFinishedHistories;
      ++c.thread->nFinishedSourceTracks;
    }
    STREAMCONTROL& current = DeviceStreams().streamControl[t.iStream];
    current.nextParticle += g.nStreams_device;
  }
  // The streams whose source particles are all done.
  while (c.streamCursor < c.nStreams) {
    STREAMCONTROL& s = DeviceStreams().streamControl[c.streamList[c.streamCursor]];
    if (s.nextParticle < *g.lastParticle) break;
    s.task = kStreamFinished;
    if (g.status.nActStreams != nullptr) AtomicSub32(g.status.nActStreams, 1u);
    ++c.streamCursor;
  }
  if (c.streamCursor >= c.nStreams || g.endSimulation != 0) {
    GiveUpStreams(task);
    return kStageLeaves;
  }
  t.iStream = c.streamList[c.streamCursor];
  return StartHistory(task);
}

// Banking mode 2: the task's current particle has ended; the next one from
// the ring, else a new history while the device's share lasts, else the task
// waits in the read state.
TQ_CPU_GPU inline int32_t ReadFromRing(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKGLOBALS& g = TaskGlobals();
  TASKSTATE& t = task.t;
  DEVICETASKCONTROL& c = task.control;
  if (c.sourceTrackOpen != 0) {
    // The particle that ended carried the source track of the task's history.
    c.sourceTrackOpen = 0;
    t.state = kStateHistoryEnded;
    UpdatePulseHeightTallies(t);
    if (c.thread != nullptr) ++c.thread->nFinishedSourceTracks;
  }
  StoreSharedCount(t.nBanked, -1);
  c.nextState = kReadBankedParticle;
  // The margin the host writes is not negative; a negative one reads as none.
  const int32_t marginSet = g.margin_CUDA != nullptr ? *g.margin_CUDA : 0;
  const unsigned long long margin = marginSet > 0 ? static_cast<unsigned long long>(marginSet) : 0ull;
  const unsigned long long written = VolatileLoad(g.status.nextWritePos);
  bool readable = written >= margin && VolatileLoad(g.status.nextReadPos) < written - margin;
  if (readable) {
    const unsigned long long r = AtomicAdd64(g.status.nextReadPos, 1ull);
    const int64_t slot = static_cast<int64_t>(r % static_cast<unsigned long long>(g.maxBanked_tot));
    const int32_t owner = VolatileLoad(&g.bank.taskBanked[slot]);
    if (owner < 1) {
      // Reserved but not yet published: the host repairs the ring later.
      if (c.thread != nullptr) ++c.thread->nReadFailures;
      readable = false;
    } else {
      ReadSlot(t, g.bank, slot);
      // A particle of the ring is a secondary, of any task's history: the
      // source flag of a source that left without interacting (escaped,
      // cut off) must not make its first collision the source's.
      t.sourceFlag = 0;
      if (!ReleaseSlot(task, ctx, slot, owner)) return kStageLeaves;
      StoreSharedCount(t.nBanked, 0);
      c.nextState = StepState(t);
      return kStageGoesOn;
    }
  }
  if (g.endSimulation != 0) {
    GiveUpStreams(task);
    return kStageGoesOn;
  }
  if (AtomicAdd64(g.status.nParticles, 1ull) < *g.lastParticle) {
    DeviceMemoryFence();
    return StartHistory(task);
  }
  AtomicAdd64(g.status.nParticles, ~0ull);  // undone: the share is exhausted
  return kStageGoesOn;
}

}  // namespace

// ---------------------------------------------------------------------------
// The bank protocol and the fatal-error path
// ---------------------------------------------------------------------------

int32_t BankStagedParticles(DEVICETASK& task, STAGECONTEXT& ctx) {
  if (task.t.nBanked <= 0) return kStageGoesOn;
  return TaskGlobals().heap_CUDA == kHeapRing ? BankInRing(task, ctx) : BankInPool(task, ctx);
}

int32_t ReadBankedParticle(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  TASKGLOBALS& g = TaskGlobals();
  DEVICETASKCONTROL& c = task.control;
  if (t.nBanked > 0 && BankStagedParticles(task, ctx) != kStageGoesOn) return kStageLeaves;
  c.nextState = kReadBankedParticle;
  if (g.heap_CUDA == kHeapRing) return ReadFromRing(task, ctx);
  if (c.nSlots > 0) {
    const int64_t slot = c.slots[--c.nSlots];
    ReadSlot(t, g.bank, slot);
    if (!ReleaseSlot(task, ctx, slot, OwnerMark(task))) return kStageLeaves;
    StoreSharedCount(t.nBanked, 0);
    c.nextState = StepState(t);
    return kStageGoesOn;
  }
  return NextHistoryOfStreams(task);
}
