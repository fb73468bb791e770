// The flight of a photon (device_stages.h): through the layers or, in the
// complex geometry, the cells.
// nvcc compiles this source for the CUDA devices of Trenqual_CUDA; the host
// compiler compiles it for the host-simulated device of the tests.
#include "gpu/device_stages.h"

#include <cstdint>

#include "core/constants.h"
#include "core/task.h"
#include "gpu/device_stage_flow.h"
#include "transport/photon_step.h"

using namespace stage_flow;

// ---------------------------------------------------------------------------
// Photon flight
// ---------------------------------------------------------------------------

int32_t Distance_phot(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  const int32_t flight = GetConstants().complexGeometry != 0 ? PhotonFlightInCells(t) : PhotonFlight(t);
  switch (flight) {
    case kStepFatal:
      return Fatal(task, ctx);
    case kPhotonEscapes:
      return EndParticle(task, ctx);
    case kPhotonMoved:
      return Next(task, ctx, kSigma_phot);
    default:
      return Then(task, ctx, kSampleCollisionType_phot);
  }
}
