// Compile check of the flights through the cells of the complex geometry over
// the worker's plain record (see check_photon_step.cu).
#include <cstdint>

#include "core/constants.h"
#include "core/hostdevice.h"
#include "core/task.h"
#include "geometry/simple_layer.h"
#include "gpu/check/check_work.h"
#include "transport/bank.h"
#include "transport/cutoffs.h"
#include "transport/electron_step.h"
#include "transport/host_hooks.h"
#include "transport/photon_step.h"
#include "transport/relaxation.h"

// The flights through the cells of the complex geometry and the geometry
// services they use.
__global__ void CellStageKernel(CHECKWORK w) {
  const int i = ThreadIndex();
  TASKSTATE& t = w.tasks[i];
  int32_t result = 0;
  switch (i % 4) {
    case 0:
      result = PhotonFlightInCells(t) + CollisionAfterFlight(t, ElectronFlightToCollisionInCells(t)) +
               DiffuseInCells(t, GetConstants(), 0.1);
      break;
    case 1: {
      double flown = 0.0;
      result = FlyThroughCells(t, 1.0, (i & 4) != 0, &flown);
      CrossIntoSlotCell(t, true, 0, 1);
      ScoreDepartureToOutside(t, false);
      RefreshFreeMotionSphere(t, true, 0);
      result += FreeDistanceInCell(t) > 0.0 ? 1 : 0;
      break;
    }
    case 2: {
      VECTOR out;
      double distance = 0.0;
      int16_t surface = -1;
      result = TrackEntryExit(t, &out, &t.pc.pos, &t.dir, &distance, &surface, 0.0);
      EnterCellOfSlot(t, true);
      ComputeFreeMotionRadius(t);
      break;
    }
    default: {
      VECTOR point;
      bool accepted = false;
      SampleVolumePoint(t, &point, &accepted);
      result = accepted ? 1 : 0;
      break;
    }
  }
  w.values[i] = result;
}
