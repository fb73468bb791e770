// The ray tracker's call of a flight through the cells (device_stages.h),
// in a kernel of its own: the tracker needs more registers than any stage
// around it, and alone in its kernel it runs inline, without the saves that
// a call out of line costs.
// nvcc compiles this source for the CUDA devices of Trenqual_CUDA; the host
// compiler compiles it for the host-simulated device of the tests.
#include "gpu/device_stages.h"

#include <cstdint>

#include "core/task.h"
#include "gpu/device_stage_flow.h"
#include "transport/cell_flight.h"

using namespace stage_flow;

// A search that reaches a boundary runs the stage again in the same step,
// for the location beyond it: one call a run, so that no value of the first
// call lives on across the second (in a loop of the two the tracking kernel
// spilled 16 B on sm_75).
int32_t TrackRay(DEVICETASK& task, STAGECONTEXT& ctx) {
  TASKSTATE& t = Enter(task);
  RunTrackerCallInline(t);
  if (cell_flight::LocationFollows(t)) return Then(task, ctx, kTrackRay);
  return Next(task, ctx, task.control.afterTracking);
}
