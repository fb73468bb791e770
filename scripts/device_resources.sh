#!/usr/bin/env bash
# Registers, stack, spills and memory of every kernel of Trenqual_CUDA, per
# device architecture of a build:
#   scripts/device_resources.sh [BUILD folder]      (default build/)
# Nothing is compiled again. The device link of the kernel library is run
# again with nvlink's report (nothing in the build changes) for the figures
# of each kernel: registers per thread, stack per thread (the frame of the
# kernel and of the deepest chain of device functions it calls), shared
# memory per block and local memory. The assembler's reports that the build
# keeps beside each object (scripts/ptxas_report.sh) give the spill stores
# and loads of each kernel and the frame and spills of every device function
# that is not inlined; the functions with a frame are listed, the largest
# first. Prints a note and succeeds when the build has no CUDA.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/env.sh"
build="$(cd "${1:-$root/build}" && pwd)"
nvcc="${CUDACXX:-$(command -v nvcc || true)}"
ninja_file="$build/build.ninja"
if [ -z "$nvcc" ] || [ ! -f "$ninja_file" ] || ! grep -q 'tq_gpu.dir/cmake_device_link.o:' "$ninja_file"; then
  echo "device_resources: no CUDA build in $build (nothing to report)"
  exit 0
fi

# The device objects of the kernel library, as its device link lists them.
mapfile -t objects < <(grep 'tq_gpu.dir/cmake_device_link.o:' "$ninja_file" | tr ' ' '\n' | grep 'tq_gpu\.dir/.*\.cu\.o$')
architectures="$(sed -n 's/^TQ_CUDA_ARCHITECTURES:STRING=//p' "$build/CMakeCache.txt")"
architectures="${architectures//;/ }"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Readable names: a kernel by its record's name with its template arguments
# (the scheduler of each stage table, a kernel per family of states, is told
# apart), a function by its qualified name without template arguments,
# parameters or result type.
short_names() {
  sed -E 's/^__nv_static_[^Z]*_(_Z)/\1/' | c++filt |
    sed -E -e 's/\(anonymous namespace\):://g' -e 't named' -e ':named' -e 's/^void PhasedKernel<(.*)>\(.*$/\1/' -e 't kernel' \
      -e ':strip' -e 's/<[^<>]*>//' -e 't strip' -e 's/\(.*$//' -e 's/^.* //' -e 'b' -e ':kernel' -e 's/ //g'
}

# The assembler's reports, one line per architecture and function:
# "arch name frame spill-stores spill-loads". Each object's report has one
# block per architecture (it begins with the "bytes gmem" line), in the order
# of the build's architectures.
for object in "${objects[@]}"; do
  report="$build/$object.ptxas"
  [ -f "$report" ] || continue
  awk -v archs="$architectures" '
    BEGIN { split(archs, arch, " ") }
    /bytes gmem/ { ++block; next }
    /Compiling entry function/ && $NF != "\047sm_" arch[block] "\047" {
      print "device_resources: " FILENAME ": architecture " $NF " out of order" > "/dev/stderr"
    }
    /Function properties for/ { name = $NF; next }
    /bytes stack frame/ { print "sm_" arch[block], name, $1, $5, $9 }' "$report"
done >"$scratch/functions.raw"
if [ -s "$scratch/functions.raw" ]; then
  cut -d' ' -f2 "$scratch/functions.raw" | short_names >"$scratch/names.txt"
  # A function compiled in several sources is listed once.
  paste -d' ' <(cut -d' ' -f1 "$scratch/functions.raw") "$scratch/names.txt" <(cut -d' ' -f3- "$scratch/functions.raw") |
    sort -u >"$scratch/functions.txt"
else
  : >"$scratch/functions.txt"
fi

printf '%-6s %-46s %9s %11s %10s %10s %12s %12s\n' arch kernel registers "stack (B)" "smem (B)" "lmem (B)" \
  "spill st (B)" "spill ld (B)"
for arch in $architectures; do
  arch="${arch%%-*}"
  (cd "$build" && "$nvcc" -dlink -arch="sm_$arch" -Xnvlink --verbose "${objects[@]}" -o "$scratch/link.o") \
    >"$scratch/report.txt" 2>&1
  # "Function properties for 'NAME':" then "used R registers, ..., S stack, M bytes smem, ..., L bytes lmem".
  sed -n "s/^nvlink info *: Function properties for '\(.*\)':$/\1/p" "$scratch/report.txt" | short_names \
    >"$scratch/kernels.txt"
  grep -A1 'Function properties for' "$scratch/report.txt" | grep 'used .* registers' |
    sed -E 's/.*used ([0-9]+) registers.* ([0-9]+) stack, ([0-9]+) bytes smem.* ([0-9]+) bytes lmem.*/\1 \2 \3 \4/' \
      >"$scratch/figures.txt"
  paste -d' ' "$scratch/kernels.txt" "$scratch/figures.txt" | while read -r name registers stack smem lmem; do
    spills="$(awk -v a="sm_$arch" -v n="$name" '$1 == a && $2 == n { print $4, $5; exit }' "$scratch/functions.txt")"
    read -r stores loads <<<"${spills:-? ?}"
    printf '%-6s %-46s %9s %11s %10s %10s %12s %12s\n' "sm_$arch" "$name" "$registers" "$stack" "$smem" "$lmem" \
      "$stores" "$loads"
  done
done

# The device functions the kernels call, with a frame of their own.
if [ -s "$scratch/functions.txt" ]; then
  echo
  printf '%-6s %-46s %11s %12s %12s\n' arch "device function (not inlined)" "frame (B)" "spill st (B)" "spill ld (B)"
  awk '$3 > 0 || $4 > 0' "$scratch/functions.txt" | sort -k1,1 -k3,3nr -k2,2 |
    while read -r arch name frame stores loads; do
      printf '%-6s %-46s %11s %12s %12s\n' "$arch" "$name" "$frame" "$stores" "$loads"
    done
  awk '{ stores[$1] += $4; loads[$1] += $5 }
       END { for (a in stores) printf "%-6s %-46s %11s %12s %12s\n", a, "all device functions", "", stores[a], loads[a] }' \
    "$scratch/functions.txt" | sort
fi
