#include "driver/run/run_state.h"

#include <algorithm>

namespace run {
// Workers and streams.
int32_t nCpuTasks{0};
int32_t firstCpuTask{0};
int32_t nStreamsCpu{0};
int32_t nStreamsHost{0};
int32_t nTasksTotal{0};
// The histories, the threads and the clock.
uint64_t hostParticleShare{0};
bool severalStreamsPerThread{false};
bool streamsStayWithWorkers{false};
std::vector<int> threadIndex;
double runStartTime{0.0};
// Stop requests.
std::atomic<uint8_t> redealStreams{0};
std::atomic<uint8_t> balanceStop{0};
std::atomic<uint8_t> endSimulation{0};
std::atomic<uint8_t> resultWriteFailed{0};
// Devices.
std::atomic<uint8_t> devicesBusy{0};
double kernelTime{0.0};
uint64_t nFinishedOfDevice[kMaxDeviceSlots] = {};
uint64_t nStartedOfDevice[kMaxDeviceSlots] = {};
uint64_t nFinishedGpu{0};
std::atomic<uint8_t> bufferOverflow{0};
bool devicesStoppedBusy{false};
double cpuTime{0.0};
}  // namespace run

namespace {
std::vector<int32_t> workersLeftRunning;  // the CPU records left running, in the order they were left
}  // namespace

void ForgetWorkersLeftRunning() { workersLeftRunning.clear(); }

void LeaveWorkerRunning(int32_t r) {
  if (!WorkerLeftRunning(r)) workersLeftRunning.push_back(r);
}

bool WorkerLeftRunning(int32_t r) {
  return std::find(workersLeftRunning.begin(), workersLeftRunning.end(), r) != workersLeftRunning.end();
}

bool AnyWorkerLeftRunning() { return !workersLeftRunning.empty(); }
