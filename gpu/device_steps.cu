// Device code of the photon and electron steps over the worker's plain
// record as whole steps (see device_functions.cu; the stages one at a time in
// device_steps_stages.cu, the flights through cells in device_steps_cells.cu,
// compiled side by side).
#include <cstdint>

#include "core/constants.h"
#include "core/hostdevice.h"
#include "core/task.h"
#include "geometry/simple_layer.h"
#include "gpu/device_work.h"
#include "transport/bank.h"
#include "transport/cutoffs.h"
#include "transport/electron_step.h"
#include "transport/host_hooks.h"
#include "transport/photon_step.h"
#include "transport/relaxation.h"

// The photon and electron steps, their stages and the bank.
__global__ void StepKernel(DEVICEWORK w, bool stop) {
  const int i = ThreadIndex();
  TASKSTATE& t = w.tasks[i];
  int32_t result = kStepGoesOn;
  if (t.state > kStateFollow) {
    result = ResumeStep(t, stop);
  } else if (IsPhoton(t.kind)) {
    const int32_t flight = PhotonFlightStage(t);
    if (flight == kPhotonCollides) result = PhotonCollision(t, stop);
  } else {
    const int32_t flight = ElectronFlightStage(t);
    if (flight == kElectronCollides) result = ElectronCollision(t, stop);
  }
  if (result == kStepInteraction && !IsPhoton(t.kind) && t.E >= 0.0 && t.E <= ElectronCutoff(t)) {
    result = ChargedParticleAtCutoff(t, t.kind == kPositron);
  }
  w.values[i] = result + InnermostVacancy(t.phot);
}
