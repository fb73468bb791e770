// The stages of the source particle (device_stages.h): its position,
// direction and energy and the start of its history.
// nvcc compiles this source for the CUDA devices of Trenqual_CUDA; the host
// compiler compiles it for the host-simulated device of the tests.
#include "gpu/device_stages.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "core/constants.h"
#include "core/task.h"
#include "core/vector.h"
#include "gpu/device_stage_flow.h"
#include "transport/history_start.h"

using namespace stage_flow;

// ---------------------------------------------------------------------------
// Source
// ---------------------------------------------------------------------------

int32_t SourcePosition(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  BeginSourceParticle(t);
  bool volumePoint = false;
  const int32_t placed = SampleSourcePosition(t, &volumePoint);
  if (volumePoint) WidenBox(task.control.sourceMin, task.control.sourceMax, t.pc.pos);
  if (placed == kSourceRejected) return Next(task, ctx, kSourcePosition);
  return Next(task, ctx, kSourceDirection);
}

namespace {

// Where the source particle goes once located: the rest of its start, the
// next history after a miss (fatal after too many in a row), or the
// tracker's call of its entry.
TQ_CPU_GPU inline int32_t AfterSourceLocation(DEVICETASK& task, STAGECONTEXT& ctx, int32_t placed) {
  if (placed == kNeedsTracking) return TrackThen(task, ctx, kSourceEntry);
  if (placed == kSourceFatal) return Fatal(task, ctx);
  if (placed == kSourceMissed) {
    // A history that scores nothing; a source that never enters ends the run
    // instead of spinning.
    if (++task.control.sourceRejections > kMaxConsecutiveSourceRejections) {
      if (RaiseStageFatal(task, ctx)) {
        const Constants& k = GetConstants();
        printf("\nFatal error in task No. %d: %" PRId64
               " consecutive particles of the %s source with %s missed the geometry or the source cell.\n",
               task.control.taskNo + 1, static_cast<int64_t>(task.control.sourceRejections),
               SourcePositionName(k.sourcePositionType), SourceDirectionName(k.sourceDirectionType));
      }
      return kStageLeaves;
    }
    return EndParticle(task, ctx);
  }
  task.control.sourceRejections = 0;
  return Next(task, ctx, SourceSpectrum(GetConstants()) ? kSourceEnergy : kHistoryStart);
}

}  // namespace

int32_t SourceDirection(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  SampleSourceDirection(t);
  return AfterSourceLocation(task, ctx, StartSourceLocation(t));
}

int32_t SourceEntry(DEVICETASK& task, STAGECONTEXT& ctx) {
  return AfterSourceLocation(task, ctx, SourceLocated(Enter(task)));
}

int32_t SourceEnergy(DEVICETASK& task, STAGECONTEXT& ctx) {
  SampleSourceEnergy(Enter(task));
  return Next(task, ctx, kHistoryStart);
}

int32_t HistoryStart(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  if (!SourceSpectrum(GetConstants())) SampleSourceEnergy(t);
  FinishSourceParticle(t);
  return Next(task, ctx, StepState(t));
}
