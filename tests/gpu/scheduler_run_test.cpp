// The scheduler with the device stages on the host-simulated device and real
// ENDF/B data (662 keV photons in 1 cm of lead), as one kernel of every state
// (ThreadFunc2) and as one kernel per family of states launched in turn: in
// each banking mode the device runs exactly its share of histories over its
// launches, every banked particle is read again, and the threads' statistics
// records count the histories the status record reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "core/constants.h"
#include "core/interaction_stats.h"
#include "core/randgen.h"
#include "core/stream_control.h"
#include "core/tally_tables.h"
#include "gpu/cuda_runtime_wrappers.h"
#include "gpu/device_rounds.h"
#include "gpu/device_tasks.h"
#include "gpu/device_upload.h"
#include "gpu/host_device.h"
#include "gpu/scheduler.h"
#include "tests/gpu/simulated_device_run.h"
#include "tests/transport/photon_fixture.h"

namespace {

constexpr int32_t kTasks = 16;
constexpr int32_t kThreads = 8;
constexpr int32_t kBlockSize = 4;
constexpr unsigned long long kHistories = 300;
constexpr int32_t kFamilyStepBound = 6;  // block steps of a family kernel's launch

template <typename T>
std::vector<T> Download(const T* device, int64_t n) {
  std::vector<T> host(static_cast<size_t>(n));
  DeviceDownload(host.data(), device, host.size() * sizeof(T));
  return host;
}

// The family kernels in turn, as NextFamily chooses them; `idle` carries the
// family whose last launch moved no task on. A launch that is not the first
// of its round keeps the round's slice start in the thread records.
int LaunchNextFamily(const DEVICETASKDATA& data, int32_t heapMode, bool firstOfRound, int32_t* idle) {
  const std::vector<uint32_t> lengths = Download(data.nTasksPerState, (kThreads / kBlockSize) * kTaskStates);
  int32_t family = NextFamily(lengths.data(), kThreads / kBlockSize, *idle);
  if (family < 0) family = NextFamily(lengths.data(), kThreads / kBlockSize, -1);
  if (family < 0) family = kSourceFamily;
  const CUDA_STATS before = Download(data.cudaStats, 1)[0];
  const DEVICESTATUSHOST statusBefore = DownloadStatusRecord(data.status, heapMode);
  const std::vector<CThread2> threadsBefore = Download(data.threads, kThreads);
  const int result =
      LaunchFamily(family, FAMILYLAUNCH{false, kThreads / kBlockSize, kBlockSize, kFamilyStepBound, firstOfRound});
  const CUDA_STATS after = Download(data.cudaStats, 1)[0];
  const std::vector<CThread2> threadsAfter = Download(data.threads, kThreads);
  for (int32_t i = 0; i < kThreads && !firstOfRound; ++i) {
    EXPECT_EQ(threadsAfter[i].entryClock, threadsBefore[i].entryClock) << "thread " << i;
  }
  const DEVICESTATUSHOST statusAfter = DownloadStatusRecord(data.status, heapMode);
  // Only the source family's read ends histories: a particle's end in the
  // photon or electron kernel leaves its task waiting to read.
  if (family != kSourceFamily) {
    EXPECT_EQ(statusAfter.nFinishedHistories, statusBefore.nFinishedHistories);
    EXPECT_EQ(statusAfter.nFinishedSourceTracks, statusBefore.nFinishedSourceTracks);
    EXPECT_EQ(statusAfter.nStartedHistories, statusBefore.nStartedHistories);
  }
  *idle = LaunchMovedTasks(before, after) ? -1 : family;
  // The launch ran no step of another family's state.
  for (int32_t s = 0; s < kTaskStates; ++s) {
    if (FamilyOf(s) != family) {
      EXPECT_EQ(after.slot[StageSlot(s)], before.slot[StageSlot(s)]) << "state " << s;
    }
  }
  return result;
}

// The interaction counts and the absorbed energy summed over the threads'
// statistics records.
constexpr int32_t kCountedSlots[] = {statslot::nHistoriesDone, statslot::nCompton,         statslot::nCoherent,
                                     statslot::nPhotonEscapes, statslot::nElectronEscapes, statslot::nElectronCutoff,
                                     statslot::nElastic,       statslot::nExcitation,      statslot::nElectroionization,
                                     statslot::nRelaxPhotons,  statslot::nPhotonCutoff,    statslot::nKnockOn};

struct RUNCOUNTS {
  std::vector<uint64_t> counts;
  double absorbed = 0.0;
};

RUNCOUNTS CountRun(const DEVICETASKDATA& data) {
  RUNCOUNTS r;
  r.counts.assign(std::size(kCountedSlots), 0);
  for (const CThread2& t : Download(data.threads, kThreads)) {
    const INTERACTIONSTATS st = Download(t.stats, 1)[0];
    for (size_t i = 0; i < std::size(kCountedSlots); ++i) r.counts[i] += st.slot[kCountedSlots[i]].n;
    r.absorbed += st.slot[statslot::eAbsorbed].e;
  }
  return r;
}

}  // namespace

TEST(SchedulerRun, NextFamilyTakesTheFamilyWithTheMostWaitingTasks) {
  std::vector<uint32_t> lengths(2 * kTaskStates, 0);
  EXPECT_EQ(NextFamily(lengths.data(), 2, -1), -1);
  lengths[kSigma_phot] = 2;                       // block 0: two photons
  lengths[kTaskStates + kElasticScattering] = 1;  // block 1: two electrons
  lengths[kTaskStates + kSigma_el] = 1;
  lengths[kTaskStates + kReadBankedParticle] = 3;  // and three reads
  EXPECT_EQ(NextFamily(lengths.data(), 2, -1), kSourceFamily);
  EXPECT_EQ(NextFamily(lengths.data(), 2, kSourceFamily), kPhotonFamily);  // the first of equal ones
  lengths[kAtomicTransition] = 1;
  lengths[kCheck_nBanked] = 2;
  EXPECT_EQ(NextFamily(lengths.data(), 2, kSourceFamily), kElectronFamily);
  EXPECT_EQ(NextFamily(lengths.data(), 1, kSourceFamily), kPhotonFamily);  // block 0 alone
  // A task that waits for the tracker goes first, unless the tracker's
  // kernel has just moved none.
  lengths[kTaskStates + kTrackRay] = 1;
  EXPECT_EQ(NextFamily(lengths.data(), 2, kSourceFamily), kTrackFamily);
  EXPECT_EQ(NextFamily(lengths.data(), 2, kTrackFamily), kElectronFamily);
}

TEST(SchedulerRun, EveryBankingModeRunsTheDevicesShareWithTheDeviceStages) {
  PHOTONPROBLEM p;
  ASSERT_TRUE(LoadPhotonElements(p, {82}, {1.0}));
  SetPhotonRun(p, 662e3, 1.0, 3.3e22, kHistories);
  RUNCOUNTS oneKernel[kHeapRing + 1];
  for (const auto& [heapMode, families] : {std::pair{0, false}, std::pair{1, false}, std::pair{kHeapRing, false},
                                           std::pair{0, true}, std::pair{1, true}, std::pair{kHeapRing, true}}) {
    SCOPED_TRACE(testing::Message() << "banking mode " << heapMode << (families ? ", family kernels" : ""));
    SIMULATEDDEVICERUN run;
    ASSERT_TRUE(StartSimulatedDeviceRun(p, kTasks, &run));
    // Slices of 1 ms of host time: several launches, the lists carrying the
    // tasks over. (Banking mode 1 lists its tasks without streams again at
    // every launch; with slices of a single step those could take every
    // step, so the slices are kept long enough for several.)
    const DEVICETASKSETUP s = SchedulerTaskSetup(run, heapMode, kThreads, kBlockSize, kHistories, 1000000);
    DEVICETASKDATA data;
    InitialiseDeviceTasks(s, &data);
    int launches = 0;
    int rounds = 0;  // family kernels: rounds of three launches
    int32_t idle = -1;
    unsigned long long finished = 0;
    for (bool done = false; !done && launches < 1000000; ++launches) {
      if (families) {
        rounds += launches % 3 == 0 ? 1 : 0;
        ASSERT_EQ(LaunchNextFamily(data, heapMode, launches % 3 == 0, &idle), kDeviceSuccess);
      } else {
        ASSERT_EQ(ThreadFunc2(false, kThreads / kBlockSize, kBlockSize), kDeviceSuccess);
      }
      if (heapMode == kHeapRing) {
        const DEVICESTATUSRING st = Download(static_cast<const DEVICESTATUSRING*>(data.status), 1)[0];
        ASSERT_EQ(st.error, 0) << heapMode;
        ASSERT_EQ(st.nReadFailure + st.nWriteFailure, 0u);  // one host thread: nothing reserved and unpublished
        finished = st.nFinishedSourceTracks;
        done = RingRunEnded(StatusFromDevice(st), kHistories);
      } else {
        const DEVICESTATUS st = Download(static_cast<const DEVICESTATUS*>(data.status), 1)[0];
        ASSERT_EQ(st.error, 0) << heapMode;
        finished = st.nFinishedHistories;
        done = st.nActStreams == 0;
      }
    }
    EXPECT_EQ(finished, kHistories) << heapMode;
    EXPECT_EQ(Download(data.bank.taskBanked, s.bankCapacity),
              std::vector<int32_t>(static_cast<size_t>(s.bankCapacity), 0))
        << heapMode;
    const CUDA_STATS stats = Download(data.cudaStats, 1)[0];
    // A round counts one launch.
    EXPECT_EQ(stats.slot[0], static_cast<unsigned long long>(families ? rounds : launches)) << heapMode;
    EXPECT_GT(stats.slot[50], kHistories * 4) << heapMode;  // at least the source stages of every history
    // The histories the threads' own statistics records count. In banking
    // modes 0 and 1 a task follows its own particles in its own stream in
    // the same order whichever kernel runs its stages: the family kernels
    // give the one kernel's counts exactly, the energies to rounding.
    const RUNCOUNTS counts = CountRun(data);
    if (heapMode != kHeapRing) {
      EXPECT_EQ(counts.counts[0], kHistories) << heapMode;
      if (families) {
        EXPECT_EQ(counts.counts, oneKernel[heapMode].counts);
        EXPECT_NEAR(counts.absorbed, oneKernel[heapMode].absorbed, 1e-9 * oneKernel[heapMode].absorbed);
      }
    }
    if (!families) oneKernel[heapMode] = counts;
    SimulateDevices(0);
  }
}
