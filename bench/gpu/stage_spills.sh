#!/usr/bin/env bash
# Which stage of a family kernel sets its register peak: the kernel of one
# family (scheduler_<family>.cu) compiled by nvcc for one architecture as the
# build compiles it (at most 128 registers a thread), once whole and once
# with each stage, or group of stages, left out (TQ_LEFT_OUT_STAGE,
# gpu/scheduler_family.h). A stage whose absence takes the spills away is the
# one to slim; the kernel's figures change a little with any stage left out,
# as the register allocator places the rest anew.
#
# usage: bench/gpu/stage_spills.sh [family [architecture [group ...]]]
#   family: electron (default), photon or source; architecture: 75 (default),
#   90, ...; a group is a stage name or names joined by +, e.g.
#   Sigma_el+Distance_el (a flight stage with the parts that follow it in
#   the same step). Without groups each stage of the family is left out in
#   turn. JOBS (default 3) compiles at the same time; each compile of the
#   electron kernel takes about three minutes.
# Prints per run: the stages left out, registers, stack frame and spill
# stores and loads of the kernel (bytes), from ptxas.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/env.sh"
family=${1:-electron}
arch=${2:-75}
shift 2 2>/dev/null || shift $#
jobs=${JOBS:-3}
nvcc=${CUDACXX:-$(command -v nvcc || true)}
if [ -z "$nvcc" ]; then
  echo "stage_spills: no nvcc found" >&2
  exit 1
fi

groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
  case $family in
    electron)
      groups=(Sigma_el+Distance_el+SampleCollisionType_el+DistanceToInelasticCollision+Diffusion
        ElasticScattering Bremsstrahlung Excitation Electroionization Check_nBanked) ;;
    photon)
      groups=(Sigma_phot+CheckTotalSigma_phot+Distance_phot+SampleCollisionType_phot CoherentScattering0
        CohRejectionLoop IncoherentScattering0 IncohRejectionLoop DopplerRejectionLoop PostDoppler_NoDoppler
        PairProduction PhotoelectricAbsorption AtomicTransition) ;;
    source)
      groups=(HistoryStart SourceEnergy SourcePosition SourceDirection ReadBankedParticle) ;;
    *)
      echo "stage_spills: unknown family '$family' (electron, photon or source)" >&2
      exit 1 ;;
  esac
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Compiles the kernel with the stages of group $2 left out ("none": whole)
# and writes ptxas's report to $scratch/$1.log.
compile() {
  local name=$1 group=$2 test="false"
  if [ "$group" != none ]; then
    test=""
    for stage in ${group//+/ }; do test+="${test:+||}(step)==k$stage"; done
  fi
  "$nvcc" -I"$root" -std=c++20 -O2 -DNDEBUG "-DTQ_LEFT_OUT_STAGE(step)=($test)" \
    --generate-code=arch=compute_$arch,code=sm_$arch -Xptxas=-v -maxrregcount=128 -x cu -rdc=true \
    -c "$root/gpu/scheduler_$family.cu" -o "$scratch/$name.o" >"$scratch/$name.log" 2>&1 ||
    echo "compile failed" >>"$scratch/$name.log"
}

# The kernel's line of a report: registers, stack frame, spill stores, loads.
figures() {
  awk '/Function properties for .*PhasedKernel/ { kernel = 1; next }
       kernel && /bytes stack frame/ { frame = $1; stores = $5; loads = $9; kernel = 0 }
       /Compiling entry function .*PhasedKernel/ { entry = 1 }
       entry && /Used [0-9]+ registers/ { for (i = 1; i <= NF; ++i) if ($i == "Used") regs = $(i + 1); entry = 0 }
       /compile failed|error:/ { failed = 1 }
       END { if (failed || regs == "") print "failed"; else printf "%9s %10s %12s %12s\n", regs, frame, stores, loads }' "$1"
}

all=(none)
for group in "${groups[@]}"; do
  [ "$group" = none ] || all+=("$group")
done
running=0
for i in "${!all[@]}"; do
  compile "run$i" "${all[$i]}" &
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

echo "family $family, sm_$arch"
printf "%-40s %9s %10s %12s %12s\n" "left out" registers "stack (B)" "spill st (B)" "spill ld (B)"
for i in "${!all[@]}"; do
  printf "%-40s %s\n" "${all[$i]}" "$(figures "$scratch/run$i.log")"
done
