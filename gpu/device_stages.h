// The stage methods of a device task: the photon and electron transport, the
// source, the relaxation cascade, the cutoffs and escapes and the tallies, cut
// into the 25 states of the device scheduler. Each stage is a thin wrapper of
// the host/device step functions of transport/ and geometry/ that the CPU
// workers run (photon_step.h, electron_step.h, cutoffs.h, history_start.h, the
// tracker of cell_location.h), so that a device task follows exactly the
// particles a CPU worker would follow with the same random-number stream.
//
// Contract of every stage: it runs on one task (DEVICETASK) with the record of
// the running thread in task.control.thread (set by the scheduler), writes the
// task's next state into task.control.nextState and returns kStageGoesOn (0),
// or kStageLeaves (-1) when the task takes no further step in this launch. A
// stage that meets a fatal error sets the block's stop flag, exchanges the
// status record's error with its task number, prints its message when it was
// the first, and leaves.
//
// A stage that ends the current particle (escape, absorption, cutoff) has
// ReadBankedParticle follow it in the same step (kStageThen), so that the
// task goes on with its next banked particle, a new history, or waits in the
// read state.
//
// Banked particles: the transport functions push secondaries onto the task's
// staging stack (TASKSTATE::bank, kDeviceStagingCapacity entries); when a
// stage or part that goes on has returned, RunStage moves them, in order,
// into the device's pool (per-task stacks of slots, banking modes 0 and 1) or
// its ring (mode 2). ReadBankedParticle takes them back in the reverse order
// of banking in modes 0 and 1, as the CPU worker's bank does.
#pragma once

#include <cstdint>

#include "core/hostdevice.h"
#include "core/task.h"
#include "core/vector.h"
#include "gpu/device_atomics.h"
#include "gpu/device_globals.h"
#include "gpu/device_records.h"
#include "gpu/device_stage_table.h"

// Results of a stage.
constexpr int32_t kStageGoesOn = 0;
constexpr int32_t kStageLeaves = -1;
// The stage's next part (task.control.nextState) follows in the same step:
// RunStage runs it after the stage has returned, so that the frames of the
// parts never pile up on the thread's stack. Only RunStage sees it.
constexpr int32_t kStageThen = 1;

// Entries of a task's staging stack: the particles one stage may bank before
// they are moved into the pool (a relaxation cascade, the copies of forced
// interactions).
constexpr int32_t kDeviceStagingCapacity = 64;

// What a stage knows of the block that runs it.
struct STAGECONTEXT {
  int32_t* blockStop;                   // the block's stop flag (shared memory); a fatal error sets it
  uint8_t bankTheHigherEnergyElectron;  // Electroionization banks the higher-energy electron of the two
};

// ---------------------------------------------------------------------------
// The stages (their states, kinds and counters: device_stage_table.h). "->"
// lists the next states a stage may write, without their k; "Read" always
// means that ReadBankedParticle has run already within the stage (its own
// next states apply).
// ---------------------------------------------------------------------------

// The photon's flight, one stage: its cross sections of the current material
// at E (cached), then in the same step, as each part leads to the next,
// CheckTotalSigma_phot (without positions when secondary photons are
// followed), Distance_phot (the flight) and SampleCollisionType_phot (a
// photon without position collides where it is).
//   -> CoherentScattering0, IncoherentScattering0, PhotoelectricAbsorption,
//      PairProduction, Sigma_phot entered a cell of another material, Read
TQ_CPU_GPU int32_t Sigma_phot(DEVICETASK& task, STAGECONTEXT& ctx);
// Parts of Sigma_phot (no states of their own).
// The zero test of the total cross section (fatal: "total photon collision
// cross section is zero") and the end of a position-less photon that cannot
// lose energy any more; then Distance_phot or SampleCollisionType_phot.
TQ_CPU_GPU int32_t CheckTotalSigma_phot(DEVICETASK& task, STAGECONTEXT& ctx);
// Flight to the collision (layer, or cell to cell; then
// SampleCollisionType_phot), or escape (scored; Read). -> Sigma_phot entered
// a cell of another material, TrackRay a boundary ahead in the cells
TQ_CPU_GPU int32_t Distance_phot(DEVICETASK& task, STAGECONTEXT& ctx);
// The flight through the cells from the tracker's answer, as Distance_phot
// goes on. -> TrackRay, Sigma_phot, Read, or SampleCollisionType_phot in
// the same step
TQ_CPU_GPU int32_t PhotonCellFlight(DEVICETASK& task, STAGECONTEXT& ctx);
// Element, interaction and subshell. -> CoherentScattering0,
// IncoherentScattering0, PhotoelectricAbsorption, PairProduction
TQ_CPU_GPU int32_t SampleCollisionType_phot(DEVICETASK& task, STAGECONTEXT& ctx);
// Coherent scattering: the form-factor set-up. -> CohRejectionLoop
TQ_CPU_GPU int32_t CoherentScattering0(DEVICETASK& task, STAGECONTEXT& ctx);
// Its rejection loop and the deflection. -> Sigma_phot (the photon goes on)
TQ_CPU_GPU int32_t CohRejectionLoop(DEVICETASK& task, STAGECONTEXT& ctx);
// Incoherent scattering: the scattering-function set-up. -> IncohRejectionLoop
TQ_CPU_GPU int32_t IncoherentScattering0(DEVICETASK& task, STAGECONTEXT& ctx);
// Its rejection loop (Klein-Nishina with S(x)). -> DopplerRejectionLoop
// Doppler broadening, PostDoppler_NoDoppler free electron at rest
TQ_CPU_GPU int32_t IncohRejectionLoop(DEVICETASK& task, STAGECONTEXT& ctx);
// The struck electron's subshell and momentum from the Compton profiles.
//   -> PostDoppler_NoDoppler
TQ_CPU_GPU int32_t DopplerRejectionLoop(DEVICETASK& task, STAGECONTEXT& ctx);
// The recoil electron (banked or taking the record), the scattered photon and
// the vacancy. -> AtomicTransition relaxation, Sigma_phot photon goes on,
// Sigma_el the electron took the record, Read both ended
TQ_CPU_GPU int32_t PostDoppler_NoDoppler(DEVICETASK& task, STAGECONTEXT& ctx);
// Photoabsorption: the photoelectron takes the record. -> AtomicTransition
TQ_CPU_GPU int32_t PhotoelectricAbsorption(DEVICETASK& task, STAGECONTEXT& ctx);
// Pair production (positron banked or annihilated at once).
//   -> Sigma_el a charged particle took the record, Read none did
TQ_CPU_GPU int32_t PairProduction(DEVICETASK& task, STAGECONTEXT& ctx);
// The relaxation cascade of the vacancy left by a photoabsorption, an
// incoherent scattering or an ionization (fluorescence and Auger particles
// banked). -> Sigma_phot photon goes on, Sigma_el charged particle goes on,
// Check_nBanked charged particle at or below its cutoff, Read
TQ_CPU_GPU int32_t AtomicTransition(DEVICETASK& task, STAGECONTEXT& ctx);

// The electron's or positron's flight, one stage: its cross sections of the
// current material at E (cached; forcing set up; fatal without positions:
// "total inelastic electron collision cross section is zero"), then in the
// same step Distance_el (the flight) or, without positions,
// SampleCollisionType_el (the collision in place).
//   -> an interaction (Excitation, Electroionization, Bremsstrahlung,
//      ElasticScattering; also that of a forced copy where it was made),
//      Sigma_el a new cell entered or no column left, Read nothing to collide
//      with (escape), escaped or cut off
TQ_CPU_GPU int32_t Sigma_el(DEVICETASK& task, STAGECONTEXT& ctx);
// Parts of Sigma_el (no states of their own).
// Free flight to the next collision (then SampleCollisionType_el), or out of
// the layer (scored; Read); where elastic scattering dominates, the Gaussian
// diffusion (DistanceToInelasticCollision); in the complex geometry the whole
// flight through the cells with the collision sampled.
TQ_CPU_GPU int32_t Distance_el(DEVICETASK& task, STAGECONTEXT& ctx);
// The flight through the cells from the tracker's answer, with its
// collision's column, as Distance_el goes on. -> TrackRay, Distance_el's
// next states
TQ_CPU_GPU int32_t ElectronCellFlight(DEVICETASK& task, STAGECONTEXT& ctx);
// The colliding column (and the banked copies of forced interactions).
//   -> ElasticScattering, Bremsstrahlung, Excitation, Electroionization,
//      Sigma_el no analogue column was left
TQ_CPU_GPU int32_t SampleCollisionType_el(DEVICETASK& task, STAGECONTEXT& ctx);
// The Gaussian walk of one inelastic path (diffusion) and its end (a new
// isotropic direction); then Diffusion, or Read escaped.
TQ_CPU_GPU int32_t DistanceToInelasticCollision(DEVICETASK& task, STAGECONTEXT& ctx);
// The inelastic collision at the end of the walk. -> Bremsstrahlung,
// Excitation, Electroionization, Sigma_el (no column left)
TQ_CPU_GPU int32_t Diffusion(DEVICETASK& task, STAGECONTEXT& ctx);
// Elastic deflection (energy kept). -> Sigma_el
TQ_CPU_GPU int32_t ElasticScattering(DEVICETASK& task, STAGECONTEXT& ctx);
// Mean excitation loss. -> Sigma_el, Check_nBanked at or below the cutoff,
// Read dropped
TQ_CPU_GPU int32_t Excitation(DEVICETASK& task, STAGECONTEXT& ctx);
// Bremsstrahlung photon (banked when followed). -> Sigma_el, Check_nBanked,
// Read
TQ_CPU_GPU int32_t Bremsstrahlung(DEVICETASK& task, STAGECONTEXT& ctx);
// Electroionization: knock-on electron and vacancy. -> AtomicTransition,
// Sigma_el, Check_nBanked, Read
TQ_CPU_GPU int32_t Electroionization(DEVICETASK& task, STAGECONTEXT& ctx);
// The end of an electron or positron at or below its cell's cutoff (a
// positron's annihilation photons banked). -> Read
TQ_CPU_GPU int32_t Check_nBanked(DEVICETASK& task, STAGECONTEXT& ctx);

// The source particle's position (beam, point or volume). -> SourceDirection,
// SourcePosition a volume point outside the source cell (drawn again)
TQ_CPU_GPU int32_t SourcePosition(DEVICETASK& task, STAGECONTEXT& ctx);
// Its direction and where it enters the geometry.
//   -> HistoryStart fixed energy, SourceEnergy energy spectrum, Read missed
//      the geometry (a history that scores nothing: the next one is drawn;
//      fatal after too many misses in a row), TrackRay its entry into the
//      cells
TQ_CPU_GPU int32_t SourceDirection(DEVICETASK& task, STAGECONTEXT& ctx);
// The entry into the cells from the tracker's answer, as SourceDirection
// goes on.
TQ_CPU_GPU int32_t SourceEntry(DEVICETASK& task, STAGECONTEXT& ctx);
// The energy from the spectrum. -> HistoryStart
TQ_CPU_GPU int32_t SourceEnergy(DEVICETASK& task, STAGECONTEXT& ctx);
// The rest of the history's start: momentum, cell and material, source counts
// and tallies. -> Sigma_phot photon, Sigma_el electron or positron
TQ_CPU_GPU int32_t HistoryStart(DEVICETASK& task, STAGECONTEXT& ctx);

// The ray tracker's call of a flight through the cells (its request and
// answer in the task's flight record), alone in its kernel; a search that
// reached a boundary runs it again in the same step, for the cell beyond.
// -> the flight's continuation (task.control.afterTracking):
// PhotonCellFlight, ElectronCellFlight or SourceEntry
TQ_CPU_GPU int32_t TrackRay(DEVICETASK& task, STAGECONTEXT& ctx);
// The read state: the task's next banked particle (-> Sigma_phot photon,
// Sigma_el electron or positron), or, with none left, the end of the history
// (pulse-height tallies, stream advance) and the start of the next one
// (-> SourcePosition, counted in the thread's record) or, with no history
// left, kStageLeaves (modes 0 and 1) or ReadBankedParticle with kStageGoesOn
// (mode 2: polls the ring).
TQ_CPU_GPU int32_t ReadBankedParticle(DEVICETASK& task, STAGECONTEXT& ctx);

// ---------------------------------------------------------------------------
// The bank protocol and the fatal-error path
// ---------------------------------------------------------------------------

// Moves the task's staged particles into the pool (modes 0 and 1: slots
// claimed with compare-and-swap, pushed on the task's stack) or the ring
// (mode 2). Returns kStageGoesOn, or kStageLeaves after a fatal error
// (bank overflow, no free slot, ring overflow or overwrite).
TQ_CPU_GPU int32_t BankStagedParticles(DEVICETASK& task, STAGECONTEXT& ctx);

// The fatal-error path of a stage: block stop, the task number into the
// status record's error; true when this was the device's first fatal error
// (the caller prints its message then). Inline: a call would cost each stage
// that can fail the registers it saves around it.
TQ_CPU_GPU inline bool RaiseStageFatal(DEVICETASK& task, STAGECONTEXT& ctx) {
  task.control.fatalError = 1;
  if (ctx.blockStop != nullptr) AtomicExchange(ctx.blockStop, 1);
  int32_t* error = TaskGlobals().status.error;
  // The status record holds the task number plus one: 0 means no error.
  const int32_t previous = error != nullptr ? AtomicExchange(error, task.control.taskNo + 1) : 0;
  return previous <= 0;
}

// Runs the stage or stage part of `state` on the task (the dispatch of
// TQ_DEVICE_STAGES and TQ_DEVICE_STAGE_PARTS). Inline, so that the kernel
// calls the stages itself: a dispatch function of its own would keep its
// values across the calls in saved registers, a spill on every stage.
TQ_CPU_GPU inline int32_t RunStagePart(int32_t state, DEVICETASK& task, STAGECONTEXT& ctx) {
  switch (state) {
#define TQ_RUN_STAGE(stage, access, family, counters, priority, threadRecord) \
  case k##stage:                                                              \
    return stage(task, ctx);
    TQ_DEVICE_STAGES(TQ_RUN_STAGE)
#undef TQ_RUN_STAGE
#define TQ_RUN_PART(part, family) \
  case k##part:                   \
    return part(task, ctx);
    TQ_DEVICE_STAGE_PARTS(TQ_RUN_PART)
#undef TQ_RUN_PART
    default:
      return ReadBankedParticle(task, ctx);
  }
}

// Runs the stage of `state` on the task, then the parts that follow it in the
// same step (kStageThen), each after the one before has returned. The
// particles a part staged are banked when it has returned (a stage that goes
// on never keeps any): the stages then call no bank of their own, whose
// registers they would have to save. A bank that fails leaves the task's next
// state as it was before the part. Inline, so that the scheduler's kernel
// holds the loop and no frame of its own.
//
// A kernel of one family of stages (States, device_stage_table.h) runs only
// its family's states: a state of another family that would follow in the
// same step ends the step instead, the task waiting in that state. A part
// always follows its own stage.
//
// Stages gives the stages and parts (RunPart) and the bank protocol (Bank): by
// default the device functions of the device_stages_*.cu sources, called out
// of line; a family kernel's source has them inline (scheduler_family.h).
struct OUTOFLINESTAGES {
  TQ_CPU_GPU TQ_ALWAYS_INLINE static int32_t RunPart(int32_t state, DEVICETASK& task, STAGECONTEXT& ctx) {
    return RunStagePart(state, task, ctx);
  }
  TQ_CPU_GPU TQ_ALWAYS_INLINE static int32_t Bank(DEVICETASK& task, STAGECONTEXT& ctx) {
    return BankStagedParticles(task, ctx);
  }
};

template <StateMask States = kAllStates, typename Stages = OUTOFLINESTAGES>
TQ_CPU_GPU TQ_ALWAYS_INLINE inline int32_t RunStageOf(int32_t state, DEVICETASK& task, STAGECONTEXT& ctx) {
  for (;;) {
    const int32_t before = task.control.nextState;
    const int32_t result = Stages::RunPart(state, task, ctx);
    if (result == kStageLeaves) return result;
    if (task.t.nBanked > 0 && Stages::Bank(task, ctx) != kStageGoesOn) {
      task.control.nextState = before;
      return kStageLeaves;
    }
    if (result != kStageThen) return result;
    state = task.control.nextState;
    if constexpr (States != kAllStates) {
      if (state >= 0 && state < kTaskStates && ((States >> state) & 1u) == 0) return kStageGoesOn;
    }
  }
}

TQ_CPU_GPU inline int32_t RunStage(int32_t state, DEVICETASK& task, STAGECONTEXT& ctx) {
  return RunStageOf<kAllStates>(state, task, ctx);
}
