// The electron and positron stages around the flight (device_stages.h):
// cross sections, the choice of the interaction and the Gaussian diffusion.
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
// Electrons and positrons
// ---------------------------------------------------------------------------

int32_t Sigma_el(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  t.stepKind = t.kind;
  t.subStep = 0;
  switch (ElectronStepRoute(t)) {
    case kStepFatal:
      return Fatal(task, ctx);
    case kElectronRouteForced:
      return Next(task, ctx, CollisionState(t));
    case kElectronRouteInPlace:
      return Then(task, ctx, kSampleCollisionType_el);
    case kElectronRouteNoSigma:
      ScoreChargedEscape(t);
      return EndParticle(task, ctx);
    default:  // void cell, cells, layer
      return Then(task, ctx, kDistance_el);
  }
}

int32_t SampleCollisionType_el(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  const int32_t n = GetConstants().trackPos == 0 ? InelasticColumns(t) : ElectronColumns(t);
  return AfterElectronFlight(task, ctx, SampledElectronCollision(t, t.elec.sigma_tot, n));
}

int32_t DistanceToInelasticCollision(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  const Constants& k = GetConstants();
  const ELECTRONLAYERFLIGHT f = PlanLayerFlight(t, k);
  DiffuseInLayer(t, k, electron_step::LayerOf(k), f.concentration, f.d);
  if (EndOfWalkInLayer(t) == kElectronEscapes) return EndParticle(task, ctx);
  return Then(task, ctx, kDiffusion);
}

int32_t Diffusion(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  return AfterElectronFlight(task, ctx, SampledElectronCollision(t, t.elec.sigma_inel, InelasticColumns(t)));
}
