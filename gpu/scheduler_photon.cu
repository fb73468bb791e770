// The scheduler's kernel of the photon's flight, its interactions and the
// relaxation cascade (scheduler_family.h): the family's stage sources and the
// bank protocol's (device_stages_read.cu) compiled here once more, inline. nvcc
// compiles this source for the CUDA devices of Trenqual_CUDA; the host compiler
// compiles it for the host-simulated device of the tests.
#include "gpu/scheduler_family.h"
#include "transport/photon_step.h"

namespace photon_family {
TQ_INLINED_STAGE_DECLARATIONS
#define BankStagedParticles InlinedBankStagedParticles
#include "gpu/device_stages_photon_flight.cu"
#include "gpu/device_stages_photon_interactions.cu"
#include "gpu/device_stages_read.cu"
#undef BankStagedParticles
}  // namespace photon_family

TQ_FAMILY_KERNEL(photon_family, kPhotonFamily)
