// The photon stages around the flight (device_stages.h): cross sections, the
// choice of the interaction, the interactions and the relaxation cascade.
// nvcc compiles this source for the CUDA devices of Trenqual_CUDA; the host
// compiler compiles it for the host-simulated device of the tests.
#include "gpu/device_stages.h"

#include <cstdint>
#include <cstdio>

#include "core/constants.h"
#include "core/task.h"
#include "gpu/device_stage_flow.h"
#include "transport/photon_step.h"

using namespace stage_flow;

// ---------------------------------------------------------------------------
// Photons
// ---------------------------------------------------------------------------

int32_t Sigma_phot(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  const Constants& k = GetConstants();
  t.stepKind = kPhoton;
  t.subStep = 0;
  t.phot.electronFlag = 0;
  PhotonCrossSections(t);
  if (k.complexGeometry != 0) return Then(task, ctx, kDistance_phot);
  if (k.trackPos == 0 && k.trackSecondaryPhotons != 0) return Then(task, ctx, kCheckTotalSigma_phot);
  if (t.kind == kPhotonNoPosition) return Then(task, ctx, kSampleCollisionType_phot);
  return Then(task, ctx, kDistance_phot);
}

int32_t CheckTotalSigma_phot(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  const Constants& k = GetConstants();
  if (!(t.phot.sigma_tot > 0.0)) {
    if (RaiseStageFatal(task, ctx)) {
      printf("\nFatal error in task No. %d: total photon collision cross section is zero.\n", task.control.taskNo + 1);
    }
    return kStageLeaves;
  }
  if (t.phot.sigma_tot == t.phot.sigma_scat && MaxComptonTransfer(t.E, k.restEn) <= k.minBindingEnergy) {
    EndPhotonThatCannotLoseEnergy(t);
    return EndParticle(task, ctx);
  }
  if (t.kind == kPhotonNoPosition) return Then(task, ctx, kSampleCollisionType_phot);
  return Then(task, ctx, kDistance_phot);
}

int32_t SampleCollisionType_phot(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  SamplePhotonCollision(t);
  t.phot.E0 = t.E;
  switch (t.phot.interaction) {
    case kPhotonCoherent:
      return Next(task, ctx, kCoherentScattering0);
    case kPhotonIncoherent:
      return Next(task, ctx, kIncoherentScattering0);
    case kPhotonPhotoelectric:
      return Next(task, ctx, kPhotoelectricAbsorption);
    default:
      return Next(task, ctx, kPairProduction);
  }
}

// ---------------------------------------------------------------------------
// Photon interactions
// ---------------------------------------------------------------------------

int32_t CoherentScattering0(DEVICETASK& task, STAGECONTEXT& ctx) {
  BeginCoherentScattering(Enter(task));
  return Next(task, ctx, kCohRejectionLoop);
}

int32_t CohRejectionLoop(DEVICETASK& task, STAGECONTEXT& ctx) {
  return AfterProducts(task, ctx, CoherentLoop(Enter(task), false));
}

int32_t IncoherentScattering0(DEVICETASK& task, STAGECONTEXT& ctx) {
  BeginIncoherentScattering(Enter(task));
  return Next(task, ctx, kIncohRejectionLoop);
}

int32_t IncohRejectionLoop(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  (void)IncoherentTries(t, false);  // without a stop request the tries end in kStepGoesOn
  return Next(task, ctx, IncoherentDopplerFollows(t) ? kDopplerRejectionLoop : kPostDoppler_NoDoppler);
}

int32_t DopplerRejectionLoop(DEVICETASK& task, STAGECONTEXT& ctx) {
  (void)DopplerTries(Enter(task), false);  // without a stop request: kStepGoesOn
  return Next(task, ctx, kPostDoppler_NoDoppler);
}

int32_t PostDoppler_NoDoppler(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  return AfterProducts(task, ctx, IncoherentProducts(t, t.phot.shell));
}

int32_t PhotoelectricAbsorption(DEVICETASK& task, STAGECONTEXT& ctx) {
  return AfterProducts(task, ctx, PhotoelectricProducts(Enter(task)));
}

int32_t PairProduction(DEVICETASK& task, STAGECONTEXT& ctx) {
  return AfterProducts(task, ctx, PairCreation(Enter(task)));
}

int32_t AtomicTransition(DEVICETASK& task, STAGECONTEXT& ctx) {
  return AfterProducts(task, ctx, RelaxationCascade(Enter(task), false));
}
