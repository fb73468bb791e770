// Histories per second of the device history scheduler with the device
// stages, on the host-simulated device (every thread of a launch runs on the
// calling host thread): 662 keV photons in 1 cm of lead (real ENDF/B data),
// one device of 64 tasks in blocks of 8 threads, in each banking mode. The
// device runs as Trenqual_CUDA runs it: rounds of the family kernels
// (gpu/device_rounds.h), each round followed by the read-back of the status
// record. The figure measures the scheduler and the stages as the host runs
// them, not a GPU.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/constants.h"
#include "core/randgen.h"
#include "core/stream_control.h"
#include "core/tally_tables.h"
#include "gpu/cuda_runtime_wrappers.h"
#include "gpu/device_rounds.h"
#include "gpu/device_run_state.h"
#include "gpu/device_runtime.h"
#include "gpu/device_tasks.h"
#include "gpu/device_upload.h"
#include "gpu/host_device.h"
#include "tests/gpu/simulated_device_run.h"
#include "tests/transport/photon_fixture.h"

namespace {

constexpr int32_t kTasks = 64;
constexpr int32_t kThreads = 64;
constexpr int32_t kBlockSize = 8;
constexpr unsigned long long kHistories = 4000;

// Rounds until the device's share is done, each as the program's device
// cycle has it: the round's family kernels launched in turn, then the status
// record read back and the thread records added to the statistics. False on
// a fatal error, a failed ring read or write (one host thread reserves
// nothing it does not publish) or a count of finished histories other than
// the share.
bool RunDevice(int32_t heapMode) {
  for (int round = 0; round < 1000000; ++round) {
    LaunchDeviceSlice(0, false, kThreads / kBlockSize, kBlockSize);
    while (ContinueDeviceSlice(0)) {
    }
    const DEVICESTATUSHOST s = ReadDeviceStatusRecord(0, heapMode);
    if (s.error > 0 || s.nReadFailure + s.nWriteFailure > 0) return false;
    if (s.maxBanked_kernelCall != 0) ClearKernelCallMaximum(0, heapMode);
    AddDeviceLaunch(0, 0.0);
    if (heapMode == kHeapRing) {
      if (RingRunEnded(s, kHistories)) return true;
    } else if (s.nActStreams == 0) {
      return s.nFinishedHistories == kHistories;
    }
  }
  return false;
}

void DeviceHistories(benchmark::State& state) {
  const int32_t heapMode = static_cast<int32_t>(state.range(0));
  PHOTONPROBLEM p;
  if (!LoadPhotonElements(p, {82}, {1.0})) {
    state.SkipWithError("elements could not be loaded");
    return;
  }
  SetPhotonRun(p, 662e3, 1.0, 3.3e22, kHistories);
  uint64_t histories = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ResetDevice();
    SIMULATEDDEVICERUN run;
    if (!StartSimulatedDeviceRun(p, kTasks, &run)) {
      state.SkipWithError("the element data did not reach the device");
      return;
    }
    // 10 ms of host time per round
    const DEVICETASKSETUP s = SchedulerTaskSetup(run, heapMode, kThreads, kBlockSize, kHistories, 10000000);
    InitialiseDeviceTasks(s, &device_host::deviceRun[0].taskData);
    BeginDeviceThreadStats(0, kThreads, kBlockSize, 1e9);  // any clock rate: the statistics are not read
    state.ResumeTiming();
    if (!RunDevice(heapMode)) {
      state.SkipWithError("the device stopped with a fatal error");
      return;
    }
    histories += kHistories;
  }
  device_host::deviceRun[0] = DEVICERUNSTATE{};
  SimulateDevices(0);
  state.counters["histories/s"] = benchmark::Counter(static_cast<double>(histories), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(DeviceHistories)->Arg(0)->Arg(1)->Arg(2)->ArgName("heap_CUDA")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
