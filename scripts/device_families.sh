#!/usr/bin/env bash
# The history scheduler compiled as one kernel per family of device stages,
# each with its stages inlined, for the assembler's figures:
#   scripts/device_families.sh [-r REGISTERS] [-a "ARCHITECTURES"] [-i] [FAMILY...]
# An experiment beside the build (nothing of the build is touched), for
# other cuts of the families and other register bounds: out of line, every
# stage with more than a few dozen registers would save the callee-saved
# registers it uses on its stack. Here each family's stage sources are
# included into one translation unit, the scheduler instantiated with a
# stage table that runs only that family's states and parts (as the build's
# family kernels, scheduler_family.h, but with every stage source
# included), and compiled with a register bound
# (-maxrregcount, default 128 per thread; it holds for every function of the
# unit: a kernel with a bound may not call a function compiled without it)
# for each architecture (default 75 and 90). The kernel's steps run the
# family's states; a state of another family that would follow in the same
# step ends the step instead (the task waits in that state). The read belongs
# to the source family: a particle's end in the photon or electron kernel
# leaves the task waiting in the read state.
#
# With -i the functions that stay out of line on a device (TQ_NOINLINE,
# TQ_DEVICE_NOINLINE: the ray tracker's entry and exit, the forced copies)
# are inlined as well.
#
# Prints per family and architecture: registers, the kernel's stack frame,
# its spill stores and loads, the device functions left out of line with
# their frame and spills, and the time of the assembler and of the whole
# compile. Families (all by default):
#   source     the source stages and the read state
#   photon     the photon's flight, its interactions, the relaxation cascade
#   eflight    the electron's flight with its parts
#   einteract  the electron's interactions and its end at the cutoff
#   electron   eflight and einteract as one kernel
#   track      the ray tracker's calls of the flights through the cells
# or STAGE:NAME for a kernel of the single stage or part NAME (the parts
# that follow it end the step).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/env.sh"
nvcc="${CUDACXX:-$(command -v nvcc || true)}"
registers=128
architectures="75 90"
inline_all=""
while getopts "r:a:i" option; do
  case "$option" in
    r) registers="$OPTARG" ;;
    a) architectures="$OPTARG" ;;
    i) inline_all="-DTQ_FAMILY_INLINE_ALL" ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
families=("$@")
[ ${#families[@]} -gt 0 ] || families=(source photon eflight einteract electron track)
if [ -z "$nvcc" ]; then
  echo "device_families: no CUDA compiler (nothing to report)"
  exit 0
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

electron_flight="Sigma_el Distance_el ElectronCellFlight SampleCollisionType_el DistanceToInelasticCollision Diffusion"
electron_interactions="ElasticScattering Excitation Electroionization Bremsstrahlung Check_nBanked"

# The states and parts of a family, and the stage sources that define them.
family_states() {
  case "$1" in
    source) echo "SourcePosition SourceDirection SourceEntry SourceEnergy HistoryStart ReadBankedParticle" ;;
    photon)
      echo "Sigma_phot CheckTotalSigma_phot Distance_phot PhotonCellFlight SampleCollisionType_phot CoherentScattering0" \
        "CohRejectionLoop IncoherentScattering0 IncohRejectionLoop DopplerRejectionLoop PostDoppler_NoDoppler" \
        "PhotoelectricAbsorption PairProduction AtomicTransition"
      ;;
    eflight) echo "$electron_flight" ;;
    einteract) echo "$electron_interactions" ;;
    electron) echo "$electron_flight $electron_interactions" ;;
    track) echo "TrackRay" ;;
    STAGE:*) echo "${1#STAGE:}" ;;
    *)
      echo "device_families: unknown family $1" >&2
      exit 2
      ;;
  esac
}

# Every family includes all stage sources: the compiler drops the stages its
# table never runs, and the bank protocol of the read source is the one
# every family's steps end with.
stage_sources() {
  local source
  for source in "$root"/gpu/device_stages_*.cu; do echo "#include \"$source\""; done
}

# One translation unit: the stage sources inside a namespace of their own,
# where every stage is declared inline (always inlined), then the family's
# table and its kernel.
write_family_source() {
  local states="$1" out="$2" state
  local chain="$states"
  {
    cat <<'EOF'
#include "core/hostdevice.h"
#if defined(TQ_FAMILY_INLINE_ALL) && defined(__CUDA_ARCH__)
#undef TQ_NOINLINE
#define TQ_NOINLINE TQ_ALWAYS_INLINE
#undef TQ_DEVICE_NOINLINE
#define TQ_DEVICE_NOINLINE TQ_ALWAYS_INLINE
#endif

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "core/constants.h"
#include "core/stream_control.h"
#include "core/task.h"
#include "core/vector.h"
#include "geometry/cell_location.h"
#include "gpu/device_stage_flow.h"
#include "gpu/scheduler.h"
#include "transport/cell_tally_scoring.h"
#include "transport/cutoffs.h"
#include "transport/electron_step.h"
#include "transport/history_start.h"
#include "transport/photon_step.h"
#include "transport/tally_scoring.h"

// The bank protocol under a name of its own: the stages' task argument would
// otherwise find the out-of-line one of device_stages.h as well.
#define BankStagedParticles FamilyBankStagedParticles
namespace family {
#define TQ_FAMILY_DECLARE(stage, ...) TQ_CPU_GPU TQ_ALWAYS_INLINE inline int32_t stage(DEVICETASK&, STAGECONTEXT&);
TQ_DEVICE_STAGES(TQ_FAMILY_DECLARE)
TQ_DEVICE_STAGE_PARTS(TQ_FAMILY_DECLARE)
TQ_FAMILY_DECLARE(BankStagedParticles)
EOF
    stage_sources
    cat <<'EOF'
}  // namespace family

namespace {

TQ_CPU_GPU TQ_ALWAYS_INLINE inline int32_t RunFamilyPart(int32_t state, DEVICETASK& task, STAGECONTEXT& ctx) {
  switch (state) {
EOF
    for state in $chain; do echo "    case k$state: return family::$state(task, ctx);"; done
    cat <<'EOF'
    default: return kStageGoesOn;
  }
}

TQ_CPU_GPU TQ_ALWAYS_INLINE inline bool InFamily(int32_t state) {
  switch (state) {
EOF
    for state in $chain; do echo "    case k$state:"; done
    cat <<'EOF'
      return true;
    default:
      return false;
  }
}

// The states whose lists the family's kernel runs (bit s for state s).
TQ_CPU_GPU constexpr StateMask ChosenStates() {
  StateMask mask = 0;
EOF
    for state in $states; do echo "  mask |= k$state < kTaskStates ? StateMask{1} << k$state : 0;"; done
    cat <<'EOF'
  return mask;
}

// RunStageOf of device_stages.h on the family's stages and parts.
struct FAMILYTABLE {
  static constexpr StateMask kStates = ChosenStates();
  TQ_CPU_GPU TQ_ALWAYS_INLINE inline int32_t Run(int32_t state, DEVICETASK& task, STAGECONTEXT& ctx) const {
    for (;;) {
      const int32_t before = task.control.nextState;
      const int32_t result = RunFamilyPart(state, task, ctx);
      if (result == kStageLeaves) return result;
      if (task.t.nBanked > 0 && family::BankStagedParticles(task, ctx) != kStageGoesOn) {
        task.control.nextState = before;
        return kStageLeaves;
      }
      if (result != kStageThen) return result;
      state = task.control.nextState;
      if (!InFamily(state)) return kStageGoesOn;
    }
  }
};

}  // namespace

#if defined(__CUDACC__)
template __global__ void PhasedKernel<SCHEDULERKERNEL<FAMILYTABLE>>(const SCHEDULERKERNEL<FAMILYTABLE>);
#endif
EOF
  } >"$out"
}

# "frame stores loads" of a function's assembler report lines.
frame_of() { sed -E -n 's/^ *([0-9]+) bytes stack frame, ([0-9]+) bytes spill stores, ([0-9]+) bytes spill loads/\1 \2 \3/p'; }

printf '%-28s %-6s %9s %10s %12s %12s %10s %10s\n' family arch registers "frame (B)" "spill st (B)" "spill ld (B)" \
  "ptxas (s)" "total (s)"
details=""
for family in "${families[@]}"; do
  states="$(family_states "$family")"
  name="${family#STAGE:}"
  unit="$scratch/family_$name.cu"
  write_family_source "$states" "$unit"
  for arch in $architectures; do
    report="$scratch/$name.$arch.txt"
    start=$(date +%s.%N)
    if ! "$nvcc" -I"$root" -std=c++20 -O2 -DNDEBUG -rdc=true --generate-code="arch=compute_$arch,code=[sm_$arch]" \
      -maxrregcount="$registers" ${inline_all:+"$inline_all"} -Xptxas=-v -time "$scratch/$name.$arch.csv" \
      -c "$unit" -o "$scratch/$name.$arch.o" >"$report" 2>&1; then
      cat "$report" >&2
      exit 1
    fi
    total=$(echo "$(date +%s.%N) - $start" | bc)
    ptxas=$(awk -F' *, *' '$2 == "ptxas" { printf "%.1f", $7 / 1000 }' "$scratch/$name.$arch.csv")
    used=$(sed -n -E 's/.*Used ([0-9]+) registers.*/\1/p' "$report" | tail -1)
    kernel=$(grep -A1 'Function properties for .*PhasedKernel' "$report" | tail -1 | frame_of)
    read -r frame stores loads <<<"${kernel:-? ? ?}"
    printf '%-28s %-6s %9s %10s %12s %12s %10s %10.1f\n' "$name" "sm_$arch" "$used" "$frame" "$stores" "$loads" \
      "$ptxas" "$total"
    # The functions left out of line with a frame, other than the kernel.
    out_of_line=$(awk '/Function properties for/ { name = $NF; next }
      /bytes stack frame/ && name !~ /PhasedKernel/ && $1 > 0 { print $1, $5, $9, name }' "$report" |
      c++filt | sed -E 's/\(.*$//' | while read -r frame stores loads function; do
        printf '  %-28s %-6s %-40s %6s %6s %6s\n' "$name" "sm_$arch" "$function" "$frame" "$stores" "$loads"
      done)
    [ -z "$out_of_line" ] || details+="$out_of_line"$'\n'
  done
done
if [ -n "$details" ]; then
  echo
  printf '  %-28s %-6s %-40s %6s %6s %6s\n' family arch "device function (not inlined)" frame "st" "ld"
  printf '%s' "$details"
fi
