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

namespace {

// Where a photon goes after its flight: its collision, the next step in the
// cell of another material it entered, or its end.
TQ_CPU_GPU inline int32_t AfterPhotonFlight(DEVICETASK& task, STAGECONTEXT& ctx, int32_t flight) {
  switch (flight) {
    case kStepFatal:
      return Fatal(task, ctx);
    case kPhotonEscapes:
      return EndParticle(task, ctx);
    case kPhotonLost:
      return EndLostParticle(task, ctx);
    case kPhotonMoved:
      return Next(task, ctx, kSigma_phot);
    case kNeedsTracking:
      return TrackThen(task, ctx, kPhotonCellFlight);
    default:
      return Then(task, ctx, kSampleCollisionType_phot);
  }
}

}  // namespace

int32_t Distance_phot(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  const int32_t flight = GetConstants().complexGeometry != 0 ? StartPhotonFlightInCells(t) : PhotonFlight(t);
  return AfterPhotonFlight(task, ctx, flight);
}

int32_t PhotonCellFlight(DEVICETASK& task, STAGECONTEXT& ctx) {
  return AfterPhotonFlight(task, ctx, ContinuePhotonFlightInCells(Enter(task)));
}
