// Device code of the electron and positron step over the worker's plain
// record as a whole step, with its end at the cutoff (see device_steps.cu).
#include <cstdint>

#include "core/hostdevice.h"
#include "core/task.h"
#include "gpu/device_work.h"
#include "transport/cutoffs.h"
#include "transport/electron_step.h"

// The electron step, the collision it ends in and the end at the cutoff.
__global__ void ElectronStepKernel(DEVICEWORK w, bool stop) {
  const int i = ThreadIndex();
  TASKSTATE& t = w.tasks[i];
  int32_t result = kStepGoesOn;
  const int32_t flight = ElectronFlightStage(t);
  if (flight == kElectronCollides) result = ElectronCollision(t, stop);
  if (result == kStepInteraction && t.E >= 0.0 && t.E <= ElectronCutoff(t)) {
    result = ChargedParticleAtCutoff(t, t.kind == kPositron);
  }
  w.values[i] = result;
}
