// The scheduler's kernel of the ray tracker's calls (scheduler_family.h):
// the tracking stage and the bank protocol's source (device_stages_read.cu)
// compiled here once more, inline. Alone in its kernel the tracker has the
// registers to itself. nvcc compiles this source for the CUDA devices of
// Trenqual_CUDA; the host compiler compiles it for the host-simulated device
// of the tests.
#include "gpu/scheduler_family.h"
#include "transport/cell_flight.h"

namespace track_family {
TQ_INLINED_STAGE_DECLARATIONS
#define BankStagedParticles InlinedBankStagedParticles
#include "gpu/device_stages_read.cu"
#include "gpu/device_stages_tracking.cu"
#undef BankStagedParticles
}  // namespace track_family

TQ_FAMILY_KERNEL(track_family, kTrackFamily)
