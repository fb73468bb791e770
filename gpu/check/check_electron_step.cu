// Compile check of the electron and positron step over the worker's plain
// record as a whole step, with its end at the cutoff (see check_photon_step.cu).
#include <cstdint>

#include "core/hostdevice.h"
#include "core/task.h"
#include "gpu/check/check_work.h"
#include "transport/cutoffs.h"
#include "transport/electron_step.h"

// The electron step, the collision it ends in and the end at the cutoff.
__global__ void ElectronStepKernel(CHECKWORK w, bool stop) {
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
