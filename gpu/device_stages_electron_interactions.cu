// The electron and positron interactions and their end at the cutoff
// (device_stages.h).
// nvcc compiles this source for the CUDA devices of Trenqual_CUDA; the host
// compiler compiles it for the host-simulated device of the tests.
#include "gpu/device_stages.h"

#include "core/constants.h"
#include "core/task.h"
#include "gpu/device_stage_flow.h"
#include "transport/cutoffs.h"
#include "transport/electron_step.h"

using namespace stage_flow;

// ---------------------------------------------------------------------------
// Electron and positron interactions
// ---------------------------------------------------------------------------

int32_t ElasticScattering(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  if (GetConstants().trackSecondaryElectrons == 0) {
    t.E = -1.0;  // not followed: dropped without scoring
  } else {
    SampleElasticDeflection(t);
    ElasticDeflection(t);
  }
  return AfterInteraction(task, ctx);
}

int32_t Excitation(DEVICETASK& task, STAGECONTEXT& ctx) {
  ExcitationLoss(Enter(task));
  return AfterInteraction(task, ctx);
}

int32_t Bremsstrahlung(DEVICETASK& task, STAGECONTEXT& ctx) {
  if (BremsstrahlungEmission(Enter(task)) > 0) return Fatal(task, ctx);
  return AfterInteraction(task, ctx);
}

int32_t Electroionization(DEVICETASK& task, STAGECONTEXT& ctx) {
  const int32_t banked = ctx.bankTheHigherEnergyElectron != 0 ? kBankHigherElectron : kBankLowerElectron;
  return AfterProducts(task, ctx, ElectroionizationProducts(Enter(task), banked));
}

int32_t Check_nBanked(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  if (ChargedParticleAtCutoff(t, t.kind == kPositron) == kBankFull) return Fatal(task, ctx);
  return EndParticle(task, ctx);
}
