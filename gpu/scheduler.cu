// The tests' oracle: the history scheduler with the device stages as one
// kernel of every state (ThreadFunc2, scheduler.h). Only the host compiler
// compiles this source, for the host-simulated device of the tests;
// Trenqual_CUDA runs the family kernels (scheduler_<family>.cu).
#include "gpu/scheduler.h"

#include "gpu/device_stages.h"

namespace {

// The stage of every state is the device stage of device_stages.h.
struct DEVICESTAGETABLE {
  TQ_CPU_GPU int32_t Run(int32_t state, DEVICETASK& task, STAGECONTEXT& c) const { return RunStage(state, task, c); }
};

}  // namespace

int ThreadFunc2(int32_t endSimulation, int32_t blocks, int32_t blockSize) {
  return LaunchScheduler(DEVICESTAGETABLE{}, endSimulation, blocks, blockSize);
}
