// The end of an electron or positron flight on the device (device_stages.h):
// the state of the chosen collision, or the particle's end. The electron
// family's stage sources include it, and its kernel's source before them
// (scheduler_electron.cu), so that an edit of the electron step rebuilds
// that kernel alone.
#pragma once

#include <cstdint>

#include "core/task.h"
#include "gpu/device_stage_flow.h"
#include "gpu/device_stages.h"
#include "transport/electron_step.h"

namespace stage_flow {

// The state of the collision chosen for an electron or positron.
TQ_CPU_GPU inline int32_t CollisionState(const TASKSTATE& t) {
  switch (t.elec.collisionType) {
    case 0:
      return kElasticScattering;
    case 1:
      return kBremsstrahlung;
    case 2:
      return kExcitation;
    default:
      return kElectroionization;
  }
}

// The outcome of an electron flight: the collision, the next step, the end of
// the particle or a fatal error.
TQ_CPU_GPU inline int32_t AfterElectronFlight(DEVICETASK& task, STAGECONTEXT& ctx, int32_t flight) {
  switch (flight) {
    case kStepFatal:
      return Fatal(task, ctx);
    case kElectronEscapes:
      return EndParticle(task, ctx);
    case kElectronLost:
      return EndLostParticle(task, ctx);
    case kElectronNoCollision:
      return Next(task, ctx, kSigma_el);
    default:
      return Next(task, ctx, CollisionState(task.t));
  }
}

}  // namespace stage_flow
