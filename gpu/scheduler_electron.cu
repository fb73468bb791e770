// The scheduler's kernel of the electron's flight, its interactions and its end
// at the cutoff (scheduler_family.h): the family's stage sources and the bank
// protocol's (device_stages_read.cu) compiled here once more, inline. nvcc
// compiles this source for the CUDA devices of Trenqual_CUDA; the host compiler
// compiles it for the host-simulated device of the tests.
#include "gpu/device_electron_flow.h"
#include "gpu/scheduler_family.h"
#include "transport/cutoffs.h"
#include "transport/electron_step.h"

namespace electron_family {
TQ_INLINED_STAGE_DECLARATIONS
#define BankStagedParticles InlinedBankStagedParticles
#include "gpu/device_stages_electron_flight.cu"
#include "gpu/device_stages_electron_interactions.cu"
#include "gpu/device_stages_electron_steps.cu"
#include "gpu/device_stages_read.cu"
#undef BankStagedParticles
}  // namespace electron_family

TQ_FAMILY_KERNEL(electron_family, kElectronFamily)
