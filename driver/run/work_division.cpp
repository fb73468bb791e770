/*
 * Settles how a run's histories, random-number streams and worker records are divided between the
 * CPU and any CUDA device slots, then builds and later releases the structures that hold that
 * division. DivideWork fixes the order: settle the counts, number the streams and seed their
 * generators, note any shared seeds, size the track quotas, build the CPU records and then set up
 * the real devices. Each step reads globals in core:: and run:: that the steps before it have set.
 * HandOverToRun clears the run's flags and key input just before the histories start.
 * ReleaseWorkDivision frees everything and zeroes the counts.
 */
#include "driver/run/work_division.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/allocation.h"
#include "core/constants.h"
#include "core/interaction_stats.h"
#include "core/stream_control.h"
#include "core/tally_tables.h"
#include "core/task.h"
#include "core/track_records.h"
#include "driver/common/build_variant.h"
#include "driver/common/progress_line.h"
#include "driver/directives/transport_directives.h"
#include "driver/input/options.h"
#include "driver/passes/input_passes.h"
#include "driver/results/tally_storage.h"
#include "driver/run/device_division.h"
#include "driver/run/lost_particles.h"
#include "driver/run/run_monitor.h"
#include "driver/run/stream_seeds.h"
#include "driver/run/stream_tallies.h"
#include "driver/setup/geometry_reports.h"
#include "driver/setup/input_checks.h"
#include "geometry/tracker_arrays.h"
#include "language/compiler.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "transport/tracks.h"

namespace {

constexpr int kMaxTasks = 65536;

// --- Counts -----------------------------------------------------------------

// Trenqual_CUDA without device work: the counts that Trenqual settles after
// the input are settled here, with this build's messages and exit codes.
Status SettleCpuCounts(int64_t N) {
  // The stream check comes before the counts are trimmed to N, so the message shows the counts as
  // given in the input.
  if (run::nStreamsHost < run::nCpuTasks) {
    printf("Error: The number of random number streams (%d) is less than the number of threads (%d).\n",
           run::nStreamsHost, run::nCpuTasks);
    return kDeviceError;
  }
  run::nTasksTotal = run::nCpuTasks;
  if (run::nTasksTotal > kMaxTasks) {
    printf("Error: The total number of tasks %d is greater than %d.\n", run::nTasksTotal, kMaxTasks);
    return kInputError;
  }
  if (run::nTasksTotal == 0) {
    printf("Error: The total number of tasks is zero.\n");
    return kInputError;
  }
  // With fewer histories than tasks, the task count is cut to N, and likewise the stream count.
  // For example, N = 3 with 8 threads and 16 streams leaves 3 tasks and 3 streams.
  if (run::nTasksTotal > N) run::nCpuTasks = core::nThreads = run::nTasksTotal = static_cast<int32_t>(N);
  if (core::runStreams.nStreams_tot > N)
    core::runStreams.nStreams_tot = run::nStreamsCpu = run::nStreamsHost = static_cast<int32_t>(N);
  if (run::nTasksTotal > core::runStreams.nStreams_tot) {
    printf("Error: The number of tasks exceeds the number of streams of random numbers (%d > %d).\n", run::nTasksTotal,
           core::runStreams.nStreams_tot);
    return kInputError;
  }
  return kOk;
}

// --- Counts with device work (Trenqual_CUDA) -----------------------------------

// The used devices as slots: their tasks numbered after the CPU records, their
// counts checked, their streams taken from the CPU's, the banked-particle
// memory of the real ones.
Status SetUpDeviceSlots() {
  const RUNOPTIONS& o = input::runOptions;
  const DEVICESELECTION& sel = setup::deviceSelection;
  DEVICEDIVISION& v = run::deviceDivision;
  const Constants& k = core::hostConstants;
  // B is the bytes per banked particle, which grows with the options that add per-particle fields.
  const int64_t B = BankedParticleBytes(k.trackPos != 0, k.complexGeometry != 0, k.storeFreeMotionRadius != 0,
                                        k.interactionForcing != 0, o.heap_CUDA, o.maxBankedRatio_CUDA);
  // Device tasks are numbered after every CPU record, which includes record 0 of the main thread
  // once SettleDeviceCounts has raised core::nThreads, so that function must run first. For
  // example, with 4 CPU workers and a real device, the slots' tasks start at 5.
  int32_t task = core::nThreads;
  for (int32_t d = 0; d < v.nDevices; ++d) {
    DEVICESLOT& slot = v.slot[d];
    slot.device = sel.used[d];
    slot.emulated = sel.emulated[slot.device];
    slot.firstTask = task;
    slot.nTasks = o.tasks_CUDA;
    slot.nThreads = o.threads_CUDA;
    task += o.tasks_CUDA;
    if (Status code = CheckDeviceTaskCounts(slot.nTasks, slot.nThreads, o.blockSize_CUDA)) return code;
    if (!slot.emulated) {
      if (Status code = SizeDeviceBank(slot, sel.globalMemory[slot.device], o.avgBanked_CUDA, B, o.heap_CUDA)) {
        return code;
      }
    }
    slot.nStreams = slot.nTasks * o.streams_CUDA;
    run::nStreamsCpu -= slot.nStreams;
    // An emulated slot's streams are served by CPU workers, so they still count as host streams
    // while leaving the CPU's own stream count.
    if (!slot.emulated) run::nStreamsHost -= slot.nStreams;
    if (run::nStreamsHost < run::nCpuTasks) {
      printf(
          "Error: The number of random number streams assigned to the CPU is less than the number of CPU threads "
          "(%d).\n",
          run::nCpuTasks);
      return kDeviceError;
    }
  }
  // The device streams follow the CPU streams, slot after slot.
  int32_t stream = run::nStreamsCpu;
  for (int32_t d = 0; d < v.nDevices; ++d) {
    v.slot[d].firstStream = stream;
    stream += v.slot[d].nStreams;
  }
  return kOk;
}

// The GPU fraction of each slot: ratio_CUDA, all of it when the CPU has no
// worker or no stream, spread evenly or by the r_CUDA ratios.
void SetDeviceFractions() {
  const RUNOPTIONS& o = input::runOptions;
  const DEVICESELECTION& sel = setup::deviceSelection;
  DEVICEDIVISION& v = run::deviceDivision;
  // When the CPU has no worker or no stream, the devices take every history, whatever ratio_CUDA
  // says.
  const double R = run::nCpuTasks == 0 || run::nStreamsCpu == 0 ? 1.0 : o.ratio_CUDA;
  for (int32_t d = 0; d < v.nDevices; ++d) {
    // For example, ratio_CUDA 0.75 over two devices without ratios gives 0.375 each; with ratios 1
    // and 3 (sum 4), it gives 0.1875 and 0.5625.
    v.slot[d].fraction = o.nR_CUDA > 0 && sel.ratioSum > 0.0 ? sel.ratio[d] / sel.ratioSum * R : R / v.nDevices;
  }
}

// Trenqual_CUDA with device tasks: the counts, the split of the histories
// between the CPU and the device slots.
Status SettleDeviceCounts(int64_t N) {
  const RUNOPTIONS& o = input::runOptions;
  DEVICEDIVISION& v = run::deviceDivision;
  // Clears any division left by an earlier call before the slots are counted again.
  v = DEVICEDIVISION{};
  v.nDevices = setup::deviceSelection.nUsed;
  bool someEmulated = false;
  for (int32_t d = 0; d < v.nDevices; ++d) {
    const bool emulated = setup::deviceSelection.emulated[setup::deviceSelection.used[d]];
    // Only real devices add to nRealTasks, which decides whether record 0 is kept for the main
    // thread.
    if (!emulated) v.nRealTasks += o.tasks_CUDA;
    someEmulated = someEmulated || emulated;
  }
  // The histories of an emulated device run on the CPU workers: without a
  // worker nobody would run them, and the run would end short of N.
  if (someEmulated && run::nCpuTasks == 0) {
    printf("Error: The number of CPU threads is zero, although some CUDA devices are emulated.\n");
    return kDeviceError;
  }
  if (v.nRealTasks > 0) {
    run::firstCpuTask = 1;  // record 0 stays with the main thread, which drives the devices
    core::nThreads = run::nCpuTasks + 1;
  }
  if (Status code = SetUpDeviceSlots()) return code;
  // Repeats the host-stream check after the loop, so it also applies when no slot ran the check
  // inside SetUpDeviceSlots.
  if (run::nStreamsHost < run::nCpuTasks) {
    printf(
        "Error: The number of random number streams assigned to the CPU (%d) is less than the number of CPU threads "
        "(%d).\n",
        run::nStreamsHost, run::nCpuTasks);
    return kDeviceError;
  }
  // In ring banking on a real device, the limits of tasks and streams against N below are lifted.
  const bool ringOnDevices = o.heap_CUDA == 2 && !setup::deviceSelection.allEmulated;
  run::nTasksTotal = run::nCpuTasks + v.nDevices * o.tasks_CUDA;
  if (run::nTasksTotal > kMaxTasks) {
    printf("Error: The total number of tasks %d is greater than %d.\n", run::nTasksTotal, kMaxTasks);
    return kInputError;
  }
  if (run::nTasksTotal > N && !ringOnDevices) {
    printf("Error: The total number of tasks exceeds the number of particles (%d > %lld).\n", run::nTasksTotal,
           static_cast<long long>(N));
    return kInputError;
  }
  if (core::runStreams.nStreams_tot > N && !ringOnDevices) {
    printf("Error: The total number of random number streams exceeds the number of particles (%d > %lld).\n",
           core::runStreams.nStreams_tot, static_cast<long long>(N));
    return kInputError;
  }
  if (run::nTasksTotal > core::runStreams.nStreams_tot) {
    printf("Error: The number of tasks exceeds the number of streams of random numbers (%d > %d).\n", run::nTasksTotal,
           core::runStreams.nStreams_tot);
    return kInputError;
  }
  SetDeviceFractions();
  if (Status code = SplitHistories(static_cast<uint64_t>(N), run::nCpuTasks, &run::hostParticleShare)) return code;
  // The CPU's share is published with release order, so threads that load it with acquire order
  // see the split made by SplitHistories.
  core::runStreams.cpuParticleShare.store(v.cpuParticleShare, std::memory_order_release);
  if (Status code = CheckStreamShares(run::nStreamsCpu, o.heap_CUDA)) return code;
  return kOk;
}

Status SettleCounts() {
  const int64_t N = input::runOptions.nParticles;
  // Every count starts from the input, with all streams and histories on the CPU and no device
  // slot; the branches below adjust these starting values.
  run::nCpuTasks = input::runOptions.nThreads;
  core::nThreads = run::nCpuTasks;
  run::firstCpuTask = 0;
  core::runStreams.nStreams_tot = input::runOptions.nStreams;
  run::nStreamsCpu = run::nStreamsHost = core::runStreams.nStreams_tot;
  run::hostParticleShare = static_cast<uint64_t>(N);
  core::runStreams.cpuParticleShare.store(run::hostParticleShare, std::memory_order_release);
  run::deviceDivision = DEVICEDIVISION{};
  if (gpuBuild) {
    if (input::runOptions.tasks_CUDA != 0) return SettleDeviceCounts(N);
    return SettleCpuCounts(N);
  }
  run::nTasksTotal = run::nCpuTasks;
  // The CPU-only build does not trim the counts to N; it only requires at least one stream per
  // thread.
  if (core::nThreads > run::nStreamsCpu) {
    printf("Error: The number of threads exceeds the number of streams of random numbers (%d > %d).\n", core::nThreads,
           run::nStreamsCpu);
    return kInputError;
  }
  return kOk;
}

// --- Streams and generators ---------------------------------------------------

// CPU stream s starts at history s and advances by the number of CPU streams.
// CPU stream s starts at history s and advances by the number of CPU streams;
// stream k of device slot d starts at the slot's first history + k and
// advances by the slot's stream count.
void NumberStreams() {
  const int32_t n = core::runStreams.nStreams_tot;
  // At least one element is allocated even when the stream count is zero.
  core::runStreams.streamControl = new (std::nothrow) STREAMCONTROL[n > 0 ? n : 1];
  core::runStreams.randGens = new (std::nothrow) CRandGen[n > 0 ? n : 1];
  if (core::runStreams.streamControl == nullptr || core::runStreams.randGens == nullptr) {
    AllocationFailed("random-number streams", static_cast<size_t>(n) * (sizeof(STREAMCONTROL) + sizeof(CRandGen)));
  }
  for (int32_t s = 0; s < n; ++s) {
    // Every stream starts as finished and without a slot. CPU stream s begins at history s, and
    // the device streams are overwritten below.
    core::runStreams.streamControl[s] = STREAMCONTROL{kStreamFinished, -1, static_cast<uint64_t>(s)};
    SeedStream(core::runStreams.randGens[s], s, input::runOptions.seed);
  }
  const DEVICEDIVISION& v = run::deviceDivision;
  // Device histories are numbered after the CPU's share. Each slot starts where the slot before it
  // reached its historyLimit, and slot stream k starts at that slot's first history plus k.
  uint64_t first = v.cpuParticleShare;
  for (int32_t d = 0; d < v.nDevices; ++d) {
    const DEVICESLOT& slot = v.slot[d];
    for (int32_t k = 0; k < slot.nStreams; ++k) {
      // A real device's task j owns the streams first + j + i x nTasks.
      const int32_t owner = slot.emulated ? kStreamFinished : slot.firstTask + k % slot.nTasks;
      core::runStreams.streamControl[slot.firstStream + k] = STREAMCONTROL{owner, d, first + k};
    }
    core::runStreams.gpuParticleShare[d] = slot.historyLimit;
    core::runStreams.gpuStride[d] = static_cast<uint64_t>(slot.nStreams);
    first = slot.historyLimit;
  }
  // With 60 CPU streams, stream 3 runs histories 3, 63, 123 and so on.
  core::runStreams.cpuStride = static_cast<uint64_t>(run::nStreamsCpu);
  core::hostConstants.nStreams_tot = n;
}

void SettleTracks() {
  const TRANSPORTOPTIONS& t = directives::transportOptions;
  TRACKOPTIONS& o = core::trackOptions;
  int64_t tracks = t.nTracks;
  // Tracks are recorded only on the CPU, so no more are asked for than the CPU has histories.
  if (tracks > static_cast<int64_t>(CpuParticleShare())) tracks = static_cast<int64_t>(CpuParticleShare());
  o.NTRACKS = static_cast<int32_t>(tracks);
  o.NCOLLISIONS_TRACK = t.nCollisionsTrack;
  o.SKIP_TRACKS_WITHOUT_COLLISIONS = static_cast<uint8_t>(t.skipTracksWithoutCollisions);
  o.MAXGEN_TRACKS = t.maxGenTracks;
  o.CHUNKSIZE_TRACKS = t.chunkSizeTracks < t.nCollisionsTrack ? t.chunkSizeTracks : t.nCollisionsTrack;
  // This is the ceiling of tracks per worker: 10 tracks over 4 workers give 3.
  o.blockSize = run::nCpuTasks > 0 ? static_cast<int32_t>((tracks + run::nCpuTasks - 1) / run::nCpuTasks) : 1;
  if (o.blockSize < 1) o.blockSize = 1;
  const size_t n = static_cast<size_t>(core::runStreams.nStreams_tot > 0 ? core::runStreams.nStreams_tot : 1);
  // Any quotas from an earlier call are freed first, so a repeated call does not leak.
  std::free(o.streamQuota);
  std::free(o.streamDone);
  o.streamQuota = static_cast<int32_t*>(CheckedMalloc(n * sizeof(int32_t), "track quotas"));
  o.streamDone = static_cast<int32_t*>(CheckedMalloc(n * sizeof(int32_t), "track quotas"));
  // Every stream's quota starts at zero, and SpreadTrackQuota then fills in only the CPU streams 0
  // to nStreamsCpu-1.
  std::memset(o.streamQuota, 0, n * sizeof(int32_t));
  SpreadTrackQuota(o.NTRACKS, 0, run::nStreamsCpu);
}

// --- Records --------------------------------------------------------------------

void ResetRecord(CTask& t, int32_t r) {
  t.nBanked = -1;
  t.maxBanked = -1;
  t.streamCursor = 0;
  t.state = kStateHistoryEnded;
  t.threadNo = r;
  t.fatalError.store(0, std::memory_order_relaxed);
  t.weight = 1.0;
  t.iForced = 0;
}

// Per-cell statistics of a record, zeroed (complex geometry with the option on).
void GiveCellStats(CTask& t) {
  const Constants& k = core::hostConstants;
  // Per-cell statistics are given only when the option is on and the geometry has cells; otherwise
  // cellStats is left as it is.
  if (k.outputCellInteractionStats == 0 || k.nCells <= 0) return;
  const size_t bytes = static_cast<size_t>(k.nCells) * sizeof(INTERACTIONSTATS);
  t.cellStats = static_cast<INTERACTIONSTATS*>(CheckedMalloc(bytes, "cell-by-cell interaction statistics"));
  std::memset(t.cellStats, 0, bytes);
}

// Several workers and more streams than workers: the streams may be dealt out
// afresh, so each keeps tally sums of its own; where those would take too
// much memory, the workers keep their streams to the end instead.
void GiveStreamsTheirSums(const std::vector<int32_t>& hostStreams) {
  const int32_t n = static_cast<int32_t>(hostStreams.size());
  // The flag is reset on each call, so it only reflects the current choice.
  run::streamsStayWithWorkers = false;
  // This first test passes zero bytes so the common case returns before TallySumBytes is computed.
  if (ChooseStreamSums(run::nCpuTasks, n, 0) == STREAMSUMS::kPerWorker) return;  // no re-deal can happen
  const CTask& first = core::tasks[run::firstCpuTask];
  // The sums count as weighted when the first CPU record has a weight bank, and that record's
  // tallies size the set.
  const bool weighted = first.bank.wt != nullptr;
  const int64_t setBytes = TallySumBytes(first, core::hostTallyTables, weighted);
  const STREAMSUMS choice = ChooseStreamSums(run::nCpuTasks, n, setBytes);
  run::streamsStayWithWorkers = choice == STREAMSUMS::kTooLarge;
  if (choice == STREAMSUMS::kTooLarge) {
    printf(
        "Note: the tally arrays of the %d streams would take %.0f MB (more than %.0f MB): the workers keep their "
        "streams to the end of the run, so that the result files repeat byte for byte.\n",
        n, static_cast<double>(setBytes) * n / 1048576.0, static_cast<double>(kStreamSumsBudget) / 1048576.0);
  }
  if (choice != STREAMSUMS::kPerStream) return;
  // Only the kPerStream choice reaches this point, where each host stream gets zeroed sums of its
  // own.
  if (!AllocateStreamSums(hostStreams.data(), n, weighted)) AllocationFailed("tally arrays", 0);
}

void BuildRecords() {
  core::tasks = new (std::nothrow) CTask[core::nThreads > 0 ? core::nThreads : 1];
  if (core::tasks == nullptr) AllocationFailed("thread data", static_cast<size_t>(core::nThreads) * sizeof(CTask));
  // Record 0 is skipped when firstCpuTask is 1, since the main thread drives the devices.
  const std::vector<int32_t> hostStreams = HostStreams(run::nStreamsCpu);
  // The tracker's arrays of a complex geometry, sized as the device threads' are.
  const bool complex = core::hostConstants.complexGeometry != 0;
  const TRACKERARRAYS tracker = complex ? TrackerArrays() : TRACKERARRAYS{};
  for (int32_t r = run::firstCpuTask; r < core::nThreads; ++r) {
    CTask& t = core::tasks[r];
    GiveCellStats(t);
    if (complex && !AllocateTrackerWork(t.tracker, tracker.nSurfaces, 16 * tracker.nSideWords, tracker.nCrossings))
      AllocationFailed("tracker arrays", 0);
    if (!AllocateTaskTallies(t, core::hostTallyTables, t.bank.wt != nullptr)) AllocationFailed("tally arrays", 0);
    if (core::trackOptions.NTRACKS > 0 && !AllocateTaskTracks(t)) AllocationFailed("track data", 0);
    // Worker r-firstCpuTask gets its own share of the host streams. AssignStreams sets their owner
    // to this record, which AllocateStreamSums later reads.
    const std::vector<int32_t> list = HostStreamsOfWorker(hostStreams, r - run::firstCpuTask, run::nCpuTasks);
    if (!AssignStreams(r, list.data(), static_cast<int32_t>(list.size()))) {
      AllocationFailed("stream list", list.size() * sizeof(int32_t));
    }
    // ResetRecord comes after AssignStreams and sets threadNo to the record's index and the state
    // to the end of a history.
    ResetRecord(t, r);
  }
  // This runs after the loop because the size of a set of sums is read from a built record, and
  // the stream owners come from AssignStreams.
  GiveStreamsTheirSums(hostStreams);
}

// --- Real devices --------------------------------------------------------------------

constexpr int64_t kMaxBankCapacity = 2147483647;

// What the set-up kernels of slot d need.
CUDADEVICEWORK DeviceWork(const DEVICESLOT& slot) {
  const RUNOPTIONS& o = input::runOptions;
  CUDADEVICEWORK w;
  w.device = slot.device;
  w.heapMode = o.heap_CUDA;
  w.randType = o.rand_CUDA;
  w.nTasks = slot.nTasks;
  w.nThreads = slot.nThreads;
  w.blockSize = o.blockSize_CUDA;
  w.streamsPerTask = o.streams_CUDA;
  w.firstTask = slot.firstTask;
  w.firstStream = slot.firstStream;
  w.avgBanked = slot.avgBanked;
  // The capacity is the average bank per task times the tasks, plus two entries per thread in ring
  // mode. For example, avgBanked 100, 1024 tasks and 4096 threads in mode 2 give 102400 + 8192 =
  // 110592.
  w.bankCapacity = static_cast<int64_t>(slot.avgBanked) * slot.nTasks + (o.heap_CUDA == 2 ? 2 * slot.nThreads : 0);
  // The margin is half the slot's threads, but never more than 256.
  w.margin = slot.nThreads / 2 < 256 ? slot.nThreads / 2 : 256;
  w.maxBankedRatio = o.maxBankedRatio_CUDA;
  w.bankModeThr = o.bankModeThr_CUDA;
  w.share = slot.share;
  // Banking modes 0 and 1 hold the device's streams to the exclusive end of
  // its history numbers (the streams' numbers are absolute); the ring (mode 2)
  // counts the histories it hands out.
  w.lastParticle =
      o.heap_CUDA == 2 ? slot.share : core::runStreams.streamControl[slot.firstStream].nextParticle + slot.share;
  // The result is time_CUDA times 0.001 times the device clock rate, plus 1 before truncation. For
  // example, 10 at 1.5e9 Hz gives 15000001 cycles.
  w.nGPUcycles = static_cast<uint64_t>(o.time_CUDA * 0.001 * setup::deviceSelection.clockRateHz[slot.device] + 1.0);
  w.perCellStats = core::hostConstants.outputCellInteractionStats != 0;
  if (core::hostConstants.complexGeometry != 0) {
    const TRACKERARRAYS a = TrackerArrays();
    w.nSurfaces = a.nSurfaces;
    w.nSideWords = a.nSideWords;
    w.nCrossings = a.nCrossings;
  }
  return w;
}

PROGRESSLINE deviceSetupProgress;

void ShowDeviceStage(int32_t device, int32_t stage) {
  char text[128];
  snprintf(text, sizeof text,
           stage == kDeviceStageCopy ? "Copying the global data to CUDA device No. %d..."
                                     : "Initializing the thread and task data for CUDA device No. %d...",
           device + 1);
  deviceSetupProgress.Show(text);
}

// The problem copied to every real device and its task data set up, with the
// memory report.
Status SetUpRealDevices() {
  const DEVICEDIVISION& v = run::deviceDivision;
  const double A = input::runOptions.avgBanked_CUDA;
  // Without real device tasks, nothing is copied and no memory report is printed.
  if (v.nRealTasks == 0) return kOk;
  if (core::hostConstants.outputCellInteractionStats != 0) {
    // The size is an estimate per device: cells times device threads times one statistics entry,
    // in kB.
    const long long kB = static_cast<long long>(core::hostConstants.nCells) * input::runOptions.threads_CUDA *
                         static_cast<long long>(sizeof(INTERACTIONSTATS)) / 1024;
    printf(
        "Amount of global memory that will be allocated for cell-by-cell interaction statistics on each used CUDA "
        "device = %lld kB.\n",
        kB);
  }
  if (core::hostConstants.complexGeometry != 0) {
    const long long kB = static_cast<long long>(TrackerArrays().Bytes()) * input::runOptions.threads_CUDA / 1024;
    printf(
        "Amount of global memory that will be allocated for ray-tracking arrays on each used CUDA device = %lld "
        "kB.\n",
        kB);
  }
  deviceSetupProgress = PROGRESSLINE{};
  bool reported = false;
  for (int32_t d = 0; d < v.nDevices; ++d) {
    DEVICESLOT& slot = run::deviceDivision.slot[d];
    if (slot.emulated) continue;
    CUDADEVICEWORK w = DeviceWork(slot);
    // The slot keeps the values DeviceWork derived, so later code can read them without rebuilding
    // the work.
    slot.lastParticle = w.lastParticle;
    slot.margin = w.margin;
    slot.bankCapacity = w.bankCapacity;
    slot.clockRateHz = setup::deviceSelection.clockRateHz[slot.device];
    // The bank capacity must fit in a signed 32-bit count; otherwise the run stops before anything
    // is set up on the device.
    if (w.bankCapacity > kMaxBankCapacity) {
      printf("\nError: The required size of the CUDA device buffer for banked particles exceeds %d.\n",
             static_cast<int>(kMaxBankCapacity));
      return kDeviceError;
    }
    if (const int limit = CudaKernelBlockLimit(slot.device); limit > 0 && input::runOptions.blockSize_CUDA > limit) {
      printf(
          "\nError: The history kernel runs at most %d threads per block on CUDA device No. %d: blockSize_CUDA %d "
          "cannot be launched (choose %d or less, a multiple of 32 for full warps).\n",
          limit, slot.device + 1, input::runOptions.blockSize_CUDA, limit);
      return kDeviceError;
    }
    w.showStage = ShowDeviceStage;
    const uint64_t allocated = SetUpCudaDevice(w);
    deviceSetupProgress.Blank();
    // With a positive avgBanked_CUDA, one memory line is printed, for the first real device only.
    // Otherwise each real device gets its own line, showing its own average.
    if (A > 0.0 && !reported) {
      printf("Allocated global memory on each used CUDA device: %" PRIu64 " kB in total, %" PRIu64
             " kB for banked particles.\n",
             allocated / 1024, slot.bankMemory / 1024);
      reported = true;
    } else if (A <= 0.0) {
      printf("Device No. %d allocated global memory: %" PRIu64 " kB in total, %" PRIu64
             " kB for banked particles (average %d banked particles per task).\n",
             slot.device + 1, allocated / 1024, slot.bankMemory / 1024, slot.avgBanked);
    }
  }
  printf("\n");
  return kOk;
}

}  // namespace

namespace {

// --- Hand-over to the run ---------------------------------------------------------

void DiscardPendingKeys() {
  while (KeyPressed()) ReadKey();
}

}  // namespace

void HandOverToRun() {
  // The thread index starts as the identity mapping, record r to thread r.
  run::threadIndex.resize(static_cast<size_t>(core::nThreads));
  for (int32_t r = 0; r < core::nThreads; ++r) run::threadIndex[static_cast<size_t>(r)] = r;
  // Streams can move between threads only when there are several workers, the stream count differs
  // from the worker count, and the workers do not keep their streams.
  run::severalStreamsPerThread =
      run::nCpuTasks > 1 && run::nStreamsHost != run::nCpuTasks && !run::streamsStayWithWorkers;
  run::runStartTime = SecondsSinceStart();
  ResetRunMonitor();
  ResetLostParticles();
  if (language::compiler != nullptr) language::compiler->escPressed.store(0, std::memory_order_release);
  // All output is flushed before the console switches to key mode.
  fflush(nullptr);
  BeginKeyMode();
  // Keys pressed during setup are discarded, so they cannot stop or steer the run that is
  // starting.
  DiscardPendingKeys();
  // The control flags are cleared with release order, so the workers start from a fresh state.
  run::redealStreams.store(0, std::memory_order_release);
  run::balanceStop.store(0, std::memory_order_release);
  run::endSimulation.store(0, std::memory_order_release);
  run::resultWriteFailed.store(0, std::memory_order_release);
}

bool AssignStreams(int32_t r, const int32_t* streams, int32_t n) {
  CTask& t = core::tasks[r];
  // When the list cannot be stored, no stream changes owner.
  if (!t.SetStreamList(streams, n)) return false;
  // A stream keeps its device slot: an emulated device's stream keeps the
  // slot's history numbers whoever serves it.
  for (int32_t i = 0; i < n; ++i) {
    core::runStreams.streamControl[streams[i]].task = r;
    SetStreamSumsOwner(streams[i], r);
  }
  t.streamCursor = 0;
  return true;
}

void SpreadTrackQuota(int32_t tracks, int32_t firstStream, int32_t nStreams) {
  TRACKOPTIONS& o = core::trackOptions;
  if (nStreams <= 0 || o.streamQuota == nullptr) return;
  // For example, 10 tracks over 4 streams give quotas of 3, 3, 2 and 2, and each stream's done
  // count is reset.
  const int32_t q = tracks / nStreams;
  const int32_t rest = tracks % nStreams;
  for (int32_t i = 0; i < nStreams; ++i) {
    const int32_t s = firstStream + i;
    o.streamQuota[s] = q + (i < rest ? 1 : 0);
    o.streamDone[s] = 0;
  }
}

Status OpenDeviceStatsFiles() {
  // Device statistics files are opened only when stats_CUDA is above 1, and only for real slots.
  if (input::runOptions.stats_CUDA <= 1) return kOk;
  const DEVICEDIVISION& v = run::deviceDivision;
  for (int32_t d = 0; d < v.nDevices && v.nRealTasks > 0; ++d) {
    if (!v.slot[d].emulated && !OpenDeviceStatsFile(input::filesFolder, d)) return kDeviceError;
  }
  return kOk;
}

Status DivideWork() {
  // Each step uses what the step before it set: stream numbering uses the CPU share and the slots,
  // track quotas use the stream count, the records use the quotas and the stream control, and
  // device setup reads the streams' first histories.
  if (Status code = SettleCounts()) return code;
  NumberStreams();
  ReportSharedSeeds();
  SettleTracks();
  BuildRecords();
  return SetUpRealDevices();
}

void ReleaseWorkDivision() {
  ReleaseTallySnapshots();
  // ReleaseStreamSums points the records back at their own sums before the records' tallies are
  // freed.
  ReleaseStreamSums();
  // The loop is skipped when the records were never allocated.
  for (int32_t r = 0; r < core::nThreads && core::tasks != nullptr; ++r) {
    FreeTaskTallies(core::tasks[r], core::hostTallyTables);
    if (core::tasks[r].trackData != nullptr) FreeTaskTracks(core::tasks[r]);
    std::free(core::tasks[r].cellStats);
    core::tasks[r].cellStats = nullptr;
  }
  delete[] core::tasks;
  core::tasks = nullptr;
  // Zeroing nThreads makes a second call skip the per-record frees.
  core::nThreads = 0;
  delete[] core::runStreams.streamControl;
  delete[] core::runStreams.randGens;
  core::runStreams.streamControl = nullptr;
  core::runStreams.randGens = nullptr;
  core::runStreams.nStreams_tot = 0;
  std::free(core::trackOptions.streamQuota);
  std::free(core::trackOptions.streamDone);
  core::trackOptions.streamQuota = nullptr;
  core::trackOptions.streamDone = nullptr;
  run::threadIndex.clear();
}
