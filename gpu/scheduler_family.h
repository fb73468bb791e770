// What a family source of the history scheduler needs to compile its
// kernel, one per family of states (StageFamily, device_stage_table.h;
// scheduler_source.cu, scheduler_photon.cu, scheduler_electron.cu,
// scheduler_track.cu): the headers every stage uses, the inline declarations
// of the stages (TQ_INLINED_STAGE_DECLARATIONS), the dispatch of a state to
// its stage, and the kernel's stage table, launch and block limit
// (TQ_FAMILY_KERNEL). Out of line, a stage with more than a few dozen
// registers would save the callee-saved registers it uses at each call;
// inlined into its family's kernel it saves none, and the kernel pays only
// the calls of the functions kept out of line on a device
// (TQ_DEVICE_NOINLINE). The ray tracker's calls run in a kernel of their own
// (scheduler_track.cu), where the tracker has the registers to itself.
//
// A family source includes this header, then, inside a namespace of its own,
// declares the stages inline (TQ_INLINED_STAGE_DECLARATIONS), includes the
// stage sources that define its family's stages and the bank protocol
// (device_stages_read.cu) with BankStagedParticles renamed, and defines its
// kernel (TQ_FAMILY_KERNEL). The stages of other families stay declared and
// undefined: the dispatch names them only in discarded branches.
//
// The stage sources include their headers first: every header they include
// stands before the namespace opens (here, or in the family source for the
// headers of its family alone), so that their own includes inside it find
// the headers included already (scripts/family_includes.py checks it). A
// header of one family's physics is included by that family's source only,
// so that an edit of it rebuilds that family's kernel alone.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "core/constants.h"
#include "core/hostdevice.h"
#include "core/stream_control.h"
#include "core/task.h"
#include "core/vector.h"
#include "geometry/cell_location.h"
#include "gpu/device_atomics.h"
#include "gpu/device_globals.h"
#include "gpu/device_stage_flow.h"
#include "gpu/device_stage_table.h"
#include "gpu/device_stages.h"
#include "gpu/scheduler.h"
#include "transport/cell_tally_scoring.h"
#include "transport/history_start.h"
#include "transport/tally_scoring.h"

// The stages of the other families stay declared and undefined: the CUDA
// front end counts the discarded calls of the dispatch as references.
#if defined(__CUDACC__)
#pragma nv_diag_suppress 821
#endif

// The stages, their parts and the bank protocol declared inline (always
// inlined) in the family's namespace. The bank protocol has a name of its
// own: called with a task, the global one of device_stages.h would be found
// as well.
#define TQ_INLINED_STAGE_DECLARATION(stage, ...) \
  TQ_CPU_GPU TQ_ALWAYS_INLINE inline int32_t stage(DEVICETASK& task, STAGECONTEXT& ctx);
#define TQ_INLINED_STAGE_DECLARATIONS                 \
  TQ_DEVICE_STAGES(TQ_INLINED_STAGE_DECLARATION)      \
  TQ_DEVICE_STAGE_PARTS(TQ_INLINED_STAGE_DECLARATION) \
  TQ_INLINED_STAGE_DECLARATION(InlinedBankStagedParticles)

// A stage or part that a measurement of the kernel's registers leaves out
// (bench/gpu/stage_spills.sh defines TQ_LEFT_OUT_STAGE): the kernel compiled
// without it shows what the stage's peak costs. Never defined in a build.
#ifndef TQ_LEFT_OUT_STAGE
#define TQ_LEFT_OUT_STAGE(step) false
#endif

// One case of the family's dispatch: a stage or part of another family is
// never run by the family's kernel (its steps end before one): the
// dispatch, a template of the family, discards their calls.
#define TQ_INLINED_STAGE_CASE(stage, ...)                                                    \
  case k##stage:                                                                             \
    if constexpr (FamilyOfStateOrPart(k##stage) == Family && !TQ_LEFT_OUT_STAGE(k##stage)) { \
      return family_stages::stage(task, ctx);                                                \
    } else {                                                                                 \
      return kStageGoesOn;                                                                   \
    }

// The family's kernel in namespace `space`, where its stages are defined:
// the stage table of its states with the stages inline, and its launch and
// block limit (LaunchFamilyKernel, FamilyKernelBlockLimit; scheduler.h).
#define TQ_FAMILY_KERNEL(space, family)                                                                      \
  namespace space {                                                                                          \
  template <int32_t Family>                                                                                  \
  struct INLINEDSTAGES {                                                                                     \
    template <typename Task>                                                                                 \
    TQ_CPU_GPU TQ_ALWAYS_INLINE static int32_t RunPart(int32_t state, Task& task, STAGECONTEXT& ctx) {       \
      namespace family_stages = space;                                                                       \
      switch (state) {                                                                                       \
        TQ_DEVICE_STAGES(TQ_INLINED_STAGE_CASE)                                                              \
        TQ_DEVICE_STAGE_PARTS(TQ_INLINED_STAGE_CASE)                                                         \
        default:                                                                                             \
          return kStageGoesOn;                                                                               \
      }                                                                                                      \
    }                                                                                                        \
    TQ_CPU_GPU TQ_ALWAYS_INLINE static int32_t Bank(DEVICETASK& task, STAGECONTEXT& ctx) {                   \
      return space::InlinedBankStagedParticles(task, ctx);                                                   \
    }                                                                                                        \
  };                                                                                                         \
  struct STAGETABLE {                                                                                        \
    static constexpr StateMask kStates = FamilyStates(family);                                               \
    TQ_CPU_GPU TQ_ALWAYS_INLINE inline int32_t Run(int32_t state, DEVICETASK& task, STAGECONTEXT& c) const { \
      return RunStageOf<kStates, INLINEDSTAGES<family>>(state, task, c);                                     \
    }                                                                                                        \
  };                                                                                                         \
  }                                                                                                          \
  template <>                                                                                                \
  int LaunchFamilyKernel<family>(const FAMILYLAUNCH& launch) {                                               \
    return LaunchScheduler(space::STAGETABLE{}, launch);                                                     \
  }                                                                                                          \
  template <>                                                                                                \
  int FamilyKernelBlockLimit<family>(int32_t * threads) {                                                    \
    int limit = 0;                                                                                           \
    const int result = KernelBlockLimit<SCHEDULERKERNEL<space::STAGETABLE>>(&limit);                         \
    *threads = limit;                                                                                        \
    return result;                                                                                           \
  }
