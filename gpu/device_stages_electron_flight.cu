// The flight of an electron or positron (device_stages.h): through the
// layers or, in the complex geometry, the cells.
// nvcc compiles this source for the CUDA devices of Trenqual_CUDA; the host
// compiler compiles it for the host-simulated device of the tests.
#include "gpu/device_stages.h"

#include <cstdint>

#include "core/constants.h"
#include "core/task.h"
#include "gpu/device_electron_flow.h"
#include "gpu/device_stage_flow.h"
#include "transport/electron_step.h"

using namespace stage_flow;

// ---------------------------------------------------------------------------
// Electron and positron flight
// ---------------------------------------------------------------------------

namespace {

// Where an electron's flight through the cells goes: on after the tracker's
// call, or to its collision, the next step or its end.
TQ_CPU_GPU inline int32_t AfterElectronFlightInCells(DEVICETASK& task, STAGECONTEXT& ctx, int32_t flight) {
  if (flight == kNeedsTracking) return TrackThen(task, ctx, kElectronCellFlight);
  return AfterElectronFlight(task, ctx, CollisionAfterFlight(task.t, flight));
}

}  // namespace

int32_t Distance_el(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  const Constants& k = GetConstants();
  if (k.complexGeometry != 0) return AfterElectronFlightInCells(task, ctx, StartElectronFlightInCells<false>(t));
  const ELECTRONLAYERFLIGHT f = PlanLayerFlight(t, k);
  if (f.diffusion) return Then(task, ctx, kDistanceToInelasticCollision);
  if (FreeFlightInLayer(t, k, f) == kElectronEscapes) return EndParticle(task, ctx);
  return Then(task, ctx, kSampleCollisionType_el);
}

int32_t ElectronCellFlight(DEVICETASK& task, STAGECONTEXT& ctx) {
  return AfterElectronFlightInCells(task, ctx, ContinueElectronFlightInCells(Enter(task)));
}
