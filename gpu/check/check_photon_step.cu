// Compile check of the photon and electron steps over the worker's plain
// record as whole steps (see check_functions.cu): the photon step and the
// resumption of an interrupted step here, the electron step in
// check_electron_step.cu, the stages one at a time in check_stages.cu and
// the flights through cells in check_cell_flights.cu, so that nvcc compiles
// them side by side.
#include <cstdint>

#include "core/constants.h"
#include "core/hostdevice.h"
#include "core/task.h"
#include "geometry/simple_layer.h"
#include "gpu/check/check_work.h"
#include "transport/bank.h"
#include "transport/host_hooks.h"
#include "transport/photon_step.h"
#include "transport/relaxation.h"

// The photon step and the resumption of an interrupted step.
__global__ void PhotonStepKernel(CHECKWORK w, bool stop) {
  const int i = ThreadIndex();
  TASKSTATE& t = w.tasks[i];
  int32_t result = kStepGoesOn;
  if (t.state > kStateFollow) {
    result = ResumeStep(t, stop);
  } else {
    const int32_t flight = PhotonFlightStage(t);
    if (flight == kPhotonCollides) result = PhotonCollision(t, stop);
  }
  w.values[i] = result + InnermostVacancy(t.phot);
}
