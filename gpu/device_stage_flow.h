// The transitions the device stages share (device_stages.h): the next state
// with the staged particles banked, the end of a particle and of an
// interaction, and the entry of every stage. The sources of the stage
// families (device_stages_*.cu, compiled side by side) include it; nothing
// else does. It includes no family's step header (the end of an electron
// flight is device_electron_flow.h's), so that an edit of one rebuilds that
// family's kernel alone.
#pragma once

#include <cstdint>

#include "core/cell.h"
#include "core/constants.h"
#include "core/task.h"
#include "gpu/device_records.h"
#include "gpu/device_stages.h"
#include "transport/cell_flight.h"
#include "transport/relaxation.h"

namespace stage_flow {

// The task goes on in `state`, once RunStage has banked the particles the
// stage staged.
TQ_CPU_GPU inline int32_t Next(DEVICETASK& task, STAGECONTEXT&, int32_t state) {
  task.control.nextState = state;
  return kStageGoesOn;
}

// The stage goes on with its next part, the stage of `part`, in the same step
// (a part that always follows): RunStage banks the particles staged so far
// and runs it when this stage has returned.
TQ_CPU_GPU inline int32_t Then(DEVICETASK& task, STAGECONTEXT&, int32_t part) {
  task.control.nextState = part;
  return kStageThen;
}

// The flight stops at a call of the ray tracker (its request in the task's
// flight record): the task waits for the tracker's kernel (kTrackRay) and
// goes on in `after` from the answer.
TQ_CPU_GPU inline int32_t TrackThen(DEVICETASK& task, STAGECONTEXT& ctx, int32_t after) {
  task.control.afterTracking = after;
  return Next(task, ctx, kTrackRay);
}

// A fatal error whose message the shared step function has printed already.
TQ_CPU_GPU inline int32_t Fatal(DEVICETASK& task, STAGECONTEXT& ctx) {
  RaiseStageFatal(task, ctx);
  return kStageLeaves;
}

// The current particle has ended: its banked secondaries go to the pool, the
// task reads its next particle at once, in the same step.
TQ_CPU_GPU inline int32_t EndParticle(DEVICETASK& task, STAGECONTEXT& ctx) {
  return Then(task, ctx, kReadBankedParticle);
}

// A particle that the tracking could not move on, ended and named in the
// task's record (t.lost, t.nLost): kept among the task's first ones, and
// counted in the status record, where the host finds that the device lost
// one; the task reads its next particle.
TQ_CPU_GPU inline int32_t EndLostParticle(DEVICETASK& task, STAGECONTEXT& ctx) {
  const uint32_t kept = task.t.nLost - 1;  // nLost counts this one
  if (kept < kNamedLostParticles) task.control.lostNamed[kept] = task.t.lost;
  uint32_t* lost = TaskGlobals().status.nLostParticles;
  if (lost != nullptr) AtomicAdd(lost, 1u);
  return EndParticle(task, ctx);
}

// The first state of a particle's next step.
TQ_CPU_GPU inline int32_t StepState(const TASKSTATE& t) { return IsPhoton(t.kind) ? kSigma_phot : kSigma_el; }

// Whether the particle goes on after its interaction: a photon that
// survived it, an electron or positron above its cell's cutoff.
TQ_CPU_GPU inline bool GoesOnAfterInteraction(const TASKSTATE& t) {
  return IsPhoton(t.kind) ? t.photonSurvival > 0 : t.E > t.cell->CUT_E;
}

// The look at the task's particle every kInteractionsPerProgressCheck
// interactions (the CPU worker's CheckHistoryProgress): true when its history
// has lost no energy in more than interactionsWithoutLossLimit interactions
// (after the end of the run was asked for by Esc and Q or met targets, at
// most kMaxInteractionsWithoutLossWhenInterrupted) and data out of all range
// hold it in place; the task then keeps the particle for the host's message
// (which ends the run as a request does) and ends it as a lost particle. A
// particle that ends here anyway is no stall. After a signal such a history
// is one still running, which the host stops with the others.
TQ_CPU_GPU inline bool StopsStalledHistory(DEVICETASK& task) {
  DEVICETASKCONTROL& c = task.control;
  TASKSTATE& t = task.t;
  c.interactionsUntilProgressCheck = kInteractionsPerProgressCheck;
  if (MadeProgress(t.E, c.progressEnergy)) {
    c.progressEnergy = t.E;  // lost energy, or a new particle
    c.interactionsWithoutLoss = 0;
    return false;
  }
  if (!GoesOnAfterInteraction(t)) return false;
  c.interactionsWithoutLoss += kInteractionsPerProgressCheck;
  unsigned long long limit = c.interactionsWithoutLossLimit;
  if (TaskGlobals().endSimulation == kEndAsked && limit > kMaxInteractionsWithoutLossWhenInterrupted)
    limit = kMaxInteractionsWithoutLossWhenInterrupted;
  if (c.interactionsWithoutLoss <= limit) return false;
  const MATERIAL* materials = GetConstants().material;
  c.stalledEnergy = t.E;
  c.stalledKind = t.kind;
  c.stalledMaterial = t.material != nullptr && materials != nullptr ? static_cast<int32_t>(t.material - materials) : -1;
  c.stalled = 1;
  c.stalledInteractions = c.interactionsWithoutLoss;
  c.progressEnergy = 0.0;  // the count starts afresh with the next particle
  c.interactionsWithoutLoss = 0;
  cell_flight::EndParticleWithoutEnergyLoss(t);
  return true;
}

// The common end of an interaction (the CPU worker's history loop does the
// same): the count of interactions towards the look at the particle's
// progress; a photon that did not survive gives way to the next banked
// particle; an electron or positron at or below its cell's cutoff ends there
// (one dropped with E = -1 without scoring); otherwise the next step follows.
TQ_CPU_GPU inline int32_t AfterInteraction(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = task.t;
  if (--task.control.interactionsUntilProgressCheck == 0 && StopsStalledHistory(task))
    return EndLostParticle(task, ctx);
  if (IsPhoton(t.kind) && t.photonSurvival <= 0) return EndParticle(task, ctx);
  if (!IsPhoton(t.stepKind) && !IsPhoton(t.kind) && !(t.E > t.cell->CUT_E)) {
    if (t.E >= 0.0) return Next(task, ctx, kCheck_nBanked);
    return EndParticle(task, ctx);
  }
  return Next(task, ctx, StepState(t));
}

// The result of an interaction's function: its relaxation cascade, its end or
// a fatal error.
TQ_CPU_GPU inline int32_t AfterProducts(DEVICETASK& task, STAGECONTEXT& ctx, StepResult result) {
  if (result == kStepFatal) return Fatal(task, ctx);
  if (result == kRelaxationFollows) return Next(task, ctx, kAtomicTransition);
  return AfterInteraction(task, ctx);
}

// Every stage starts here: the record is a device task's, and the ray
// tracker works in the running thread's arrays.
TQ_CPU_GPU inline TASKSTATE& Enter(DEVICETASK& task) {
  TASKSTATE& t = task.t;
  t.onDevice = 1;
  if (task.control.thread != nullptr && GetConstants().complexGeometry != 0) t.tracker = task.control.thread->work;
  return t;
}

}  // namespace stage_flow
