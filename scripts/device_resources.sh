#!/usr/bin/env bash
# Registers, stack and memory of every kernel of Trenqual_CUDA, per device
# architecture of a build, as the device link gives them:
#   scripts/device_resources.sh [BUILD folder]      (default build-test/)
# Links the device objects of the kernel library again with nvlink's report
# (nothing in the build changes) and prints one line per architecture and
# kernel: registers per thread, stack per thread (the frame of the kernel and
# of the device functions it calls, spills included), shared memory per block
# and local memory. Prints a note and succeeds when the build has no CUDA.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/env.sh"
build="$(cd "${1:-$root/build-test}" && pwd)"
nvcc="${CUDACXX:-$(command -v nvcc || true)}"
ninja_file="$build/build.ninja"
if [ -z "$nvcc" ] || [ ! -f "$ninja_file" ] || ! grep -q 'tq_gpu.dir/cmake_device_link.o:' "$ninja_file"; then
  echo "device_resources: no CUDA build in $build (nothing to report)"
  exit 0
fi

# The device objects of the kernel library, as its device link lists them.
mapfile -t objects < <(grep 'tq_gpu.dir/cmake_device_link.o:' "$ninja_file" | tr ' ' '\n' | grep 'tq_gpu\.dir/.*\.cu\.o$')
architectures="$(sed -n 's/^TQ_CUDA_ARCHITECTURES:STRING=//p' "$build/CMakeCache.txt")"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

printf '%-6s %-24s %9s %11s %10s %10s\n' arch kernel registers "stack (B)" "smem (B)" "lmem (B)"
for arch in ${architectures//;/ }; do
  arch="${arch%%-*}"
  (cd "$build" && "$nvcc" -dlink -arch="sm_$arch" -Xnvlink --verbose "${objects[@]}" -o "$scratch/link.o") \
    >"$scratch/report.txt" 2>&1
  # "Function properties for 'NAME':" then "used R registers, ..., S stack, M bytes smem, ..., L bytes lmem".
  sed -n "s/^nvlink info *: Function properties for '\(.*\)':$/\1/p" "$scratch/report.txt" |
    sed -E 's/^__nv_static_[^Z]*_(_Z)/\1/' | c++filt |
    sed -E 's/^void PhasedKernel<([A-Za-z0-9_]+).*/\1/' >"$scratch/names.txt"
  grep -A1 'Function properties for' "$scratch/report.txt" | grep 'used .* registers' |
    sed -E 's/.*used ([0-9]+) registers.* ([0-9]+) stack, ([0-9]+) bytes smem.* ([0-9]+) bytes lmem.*/\1 \2 \3 \4/' \
      >"$scratch/figures.txt"
  paste -d' ' "$scratch/names.txt" "$scratch/figures.txt" | while read -r name registers stack smem lmem; do
    printf '%-6s %-24s %9s %11s %10s %10s\n' "sm_$arch" "$name" "$registers" "$stack" "$smem" "$lmem"
  done
done
