// The flight of an electron or positron (device_stages.h): through the
// layers or, in the complex geometry, the cells.
// nvcc compiles this source for the CUDA devices of Trenqual_CUDA; the host
// compiler compiles it for the host-simulated device of the tests.
#include "gpu/device_stages.h"

#include <cstdint>

#include "core/constants.h"
#include "core/task.h"
#include "gpu/device_stage_flow.h"
#include "transport/electron_step.h"

using namespace stage_flow;

// ---------------------------------------------------------------------------
// Electron and positron flight
// ---------------------------------------------------------------------------

int32_t Distance_el(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  const Constants& k = GetConstants();
  // One call of the flight through the cells, so that its code is made once.
  if (k.complexGeometry != 0) return AfterElectronFlight(task, ctx, ElectronFlightInCells(t));
  const ELECTRONLAYERFLIGHT f = PlanLayerFlight(t, k);
  if (f.diffusion) return Then(task, ctx, kDistanceToInelasticCollision);
  if (FreeFlightInLayer(t, k, f) == kElectronEscapes) return EndParticle(task, ctx);
  return Then(task, ctx, kSampleCollisionType_el);
}
