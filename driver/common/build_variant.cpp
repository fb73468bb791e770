// The definitions of build_variant.h for one program: compiled once for
// Trenqual (TQ_GPU_BUILD 0) and once for Trenqual_CUDA (TQ_GPU_BUILD 1),
// which is linked with a device runtime of gpu/: the CUDA runtime, or in the
// tests the host-simulated device.
#include "driver/common/build_variant.h"

#include <cstdio>
#include <cstdlib>

#if TQ_GPU_BUILD
#include "core/constants.h"
#include "core/element_table.h"
#include "core/stream_control.h"
#include "core/tally_tables.h"
#include "gpu/cuda_runtime_wrappers.h"
#include "gpu/device_run_state.h"
#include "gpu/device_runtime.h"
#include "gpu/device_tasks.h"
#include "gpu/device_upload.h"
#include "gpu/scheduler.h"

const bool gpuBuild = true;

// Folds both a failed query and a negative count into 0, so callers can loop over the result
// without checking errors.
int CudaDeviceCount() {
  int count = 0;
  if (DeviceCount(&count) != kDeviceSuccess || count < 0) count = 0;
  return count;
}

// Besides returning the properties, this records the device's global memory as its memory limit,
// so the budget is set as a side effect of the query.
DEVICEPROPERTIES CudaDeviceInfo(int d) {
  DEVICEPROPERTIES p;
  CheckCudaError(DeviceProperties(d, &p));
  deviceMemoryLimit[d] = p.globalMemory;
  return p;
}

void ResetCudaDevice(int d) {
  SelectCudaDevice(d);
  CheckCudaError(ResetDevice());
  // The reset frees everything on the device, so its allocation counter goes back to 0 to match.
  deviceAllocated[d] = 0;
}

void SelectCudaDevice(int d) { SelectDevice(d); }

int CudaKernelBlockLimit(int d) {
  // The device is selected first because the scheduler query reads the block limit of whichever
  // device is current.
  SelectDevice(d);
  int32_t threads = 0;
  CheckCudaError(SchedulerBlockLimit(&threads));
  return threads;
}

uint64_t SetUpCudaDevice(const CUDADEVICEWORK& w) {
  SelectDevice(w.device);
  // Zeroing the counter here means the returned value holds only what is recorded for this set-up.
  deviceAllocated[w.device] = 0;
  HOSTPROBLEM host;
  host.constants = &core::hostConstants;
  host.tallyTables = &core::hostTallyTables;
  host.elements = core::elementArray;
  host.elementBytes = core::elementArrayBytes;
  host.nElements = core::hostConstants.nElem_tot;
  host.weighted = core::hostConstants.interactionForcing != 0;
  host.device = w.device;
  DEVICEPROBLEM& problem = device_host::deviceRun[w.device].problem;
  // The device's problem record is cleared before the upload fills it.
  problem = DEVICEPROBLEM{};
  if (w.showStage != nullptr) w.showStage(w.device, kDeviceStageCopy);
  // UploadProblem returns a negative value on success, or the 0-based index of the element it
  // could not find. The message prints that index 1-based, so index 0 appears as element 1.
  if (const int32_t bad = UploadProblem(host, &problem); bad >= 0) {
    printf("\nCUDA error (element %d not found in the device's copy of the element data).\n", bad + 1);
    std::exit(2);
  }
  DEVICETASKSETUP s;
  s.heapMode = w.heapMode;
  s.randType = w.randType;
  s.nTasks = w.nTasks;
  s.nThreads = w.nThreads;
  s.blockSize = w.blockSize;
  s.avgBanked = w.avgBanked;
  s.bankCapacity = w.bankCapacity;
  s.maxBankedRatio = w.maxBankedRatio;
  s.bankModeThr = w.bankModeThr;
  s.margin = w.margin;
  s.share = w.share;
  s.lastParticle = w.lastParticle;
  s.nGPUcycles = w.nGPUcycles;
  s.firstTask = w.firstTask;
  s.firstStream = w.firstStream;
  s.streamsPerTask = w.streamsPerTask;
  s.streamControl = core::runStreams.streamControl;
  s.randGens = core::runStreams.randGens;
  s.nStreams_tot = core::runStreams.nStreams_tot;
  s.trackPos = core::hostConstants.trackPos != 0;
  s.forcing = core::hostConstants.interactionForcing != 0;
  s.complexGeometry = core::hostConstants.complexGeometry != 0;
  s.storeFreeMotionRadius = core::hostConstants.storeFreeMotionRadius != 0;
  s.perCellStats = w.perCellStats;
  s.nCells = core::hostConstants.nCells;
  s.nSurfaces = w.nSurfaces;
  s.nSideWords = w.nSideWords;
  s.nCrossings = w.nCrossings;
  s.tallyTables = &core::hostTallyTables;
  s.problem = &problem;
  if (w.showStage != nullptr) w.showStage(w.device, kDeviceStageTasks);
  // The tasks are set up only after the upload, because s.problem points at the problem record the
  // upload has just filled.
  InitialiseDeviceTasks(s, &device_host::deviceRun[w.device].taskData);
  return deviceAllocated[w.device];
}

#else

const bool gpuBuild = false;

// Without a device runtime, these stubs report no devices, empty properties and zero limits, and
// they do nothing.
int CudaDeviceCount() { return 0; }
DEVICEPROPERTIES CudaDeviceInfo(int) { return DEVICEPROPERTIES{}; }
void ResetCudaDevice(int) {}
void SelectCudaDevice(int) {}
int CudaKernelBlockLimit(int) { return 0; }
uint64_t SetUpCudaDevice(const CUDADEVICEWORK&) { return 0; }

#endif
