#!/usr/bin/env bash
# How full the device history scheduler runs its block steps, measured on the
# host-simulated device: Trenqual_CUDA_hostdevice alone (no CPU worker, one
# simulated device, stats_CUDA 1) on 1 MeV electrons in 1 cm of aluminium
# and on 662 keV photons in 1 cm of lead (electrons followed to 10 keV), and
# on the electrons' aluminium as three cells (flights that wait for the ray
# tracker's kernel at each boundary), for several launch shapes. Per run it prints, from the device's statistics
# block and the output file's electron events:
#   busy%     mean step width / blockSize_CUDA, in percent
#   steps/ev  electron stage runs / electron collisions: the block steps an
#             electron's task takes per collision ("total collisions" of the
#             electron events table)
#   ev/bstep  electron collisions per block step that ran an electron state
#   read%     tasks in the read state at the start of a kernel call
#   rec arr best  memory sectors (32 bytes) a warp's load of one double of
#             the hot state touches (the simulated device's model): kept in
#             each task's record, as an array across the block's tasks, at
#             best (the lanes' values side by side)
#   s         the run's wall time
#
# usage: bench/gpu/device_lanes.sh [build folder] [shape ...]
#   a shape is threads:blockSize:tasksPerThread:heap, e.g. 256:64:4:0; without
#   shapes the standard sweep runs. TQ_SHARED_DATA (default /work/shared/data)
#   holds the ENDF files; JOBS (default 3) runs at the same time; each run
#   has HISTORIES_PER_TASK (default 2) histories per device task: few enough
#   for a quick sweep, but the run's tail, when tasks run out of histories,
#   weighs on the figures (take 8 or more for those of a long run).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build-h}" && pwd)
shift || true
data=${TQ_SHARED_DATA:-/work/shared/data}
jobs=${JOBS:-3}
perTask=${HISTORIES_PER_TASK:-2}
program="$build/tests/Trenqual_CUDA_hostdevice"
[[ -x "$program" ]] || { echo "no $program: build Trenqual_CUDA_hostdevice and aux_data" >&2; exit 1; }
[[ -d "$build/bin/Data" ]] || { echo "no $build/bin/Data: build aux_data" >&2; exit 1; }

shapes=("$@")
if [[ ${#shapes[@]} -eq 0 ]]; then
  shapes=(960:8:1:0 256:32:4:0 256:64:4:0 256:128:4:0 256:256:4:0
          256:64:1:0 256:64:2:0 256:64:8:0 256:64:4:1 256:32:4:2 256:64:4:2 256:128:4:2 256:64:8:2)
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/device_lanes.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# One run in a folder of its own: the program beside its Data folder.
run_one() {
  local problem=$1 shape=$2
  local threads block perThread heap
  IFS=: read -r threads block perThread heap <<<"$shape"
  local tasks=$((threads * perThread))
  local n=$((perTask * tasks))
  local folder="$scratch/${problem%.txt}-${shape//:/-}"
  mkdir -p "$folder"
  ln -s "$build/bin/Data" "$folder/Data"
  cp "$program" "$folder/Trenqual_CUDA"
  cp "$here/inputs/$problem" "$folder/"
  local start=$SECONDS
  (cd "$folder" && TQ_SIMULATED_DEVICES=1 ./Trenqual_CUDA in "$problem" dir "$data/endf/" tasks 0 seed 5 \
    nStreams "$tasks" tasks_CUDA "$tasks" threads_CUDA "$threads" blockSize_CUDA "$block" heap_CUDA "$heap" \
    first_CUDA 1 last_CUDA 1 stats_CUDA 1 N "$n" >console.txt 2>&1) || true
  local seconds=$((SECONDS - start))
  awk -v problem="${problem%.txt}" -v shape="$shape" -v seconds="$seconds" '
    /Block steps:/ { gsub(/[(),%]/, " "); steps = $3; electronSteps = $4; busy = $(NF - 3) }
    /Electron stage runs:/ { gsub(/[,%]/, " "); runs = $4; read = $(NF - 1) }
    /Memory sectors per warp load/ {
      gsub(/[,:]/, " "); k = 0
      for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+[.][0-9]+$/) sectors[++k] = $i
    }
    /electron events/ { inElectrons = 1 }
    inElectrons && /total collisions/ { events = $(NF - 2); inElectrons = 0 }
    END {
      if (events == 0 || electronSteps == 0) { printf "%-30s %-12s run failed (see console.txt)\n", problem, shape; exit }
      printf "%-30s %-12s %7.2f %9.3f %9.2f %7.2f %6.2f %6.2f %6.2f %5d\n", problem, shape, busy, runs / events,
             events / electronSteps, read, sectors[1], sectors[2], sectors[3], seconds
    }' "$folder/console.txt" "$folder/${problem%.txt}_out.txt" >"$folder/row.txt"
}

printf "%-30s %-12s %7s %9s %9s %7s %6s %6s %6s %5s\n" problem shape busy% steps/ev ev/bstep read% rec arr best s
problems=(aluminium_electrons_1cm lead_photons_1cm aluminium_cells_electrons_1cm)
for problem in "${problems[@]/%/.txt}"; do
  for shape in "${shapes[@]}"; do
    while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do wait -n; done
    run_one "$problem" "$shape" &
  done
done
wait
for problem in "${problems[@]}"; do
  for shape in "${shapes[@]}"; do cat "$scratch/$problem-${shape//:/-}/row.txt"; done
done
