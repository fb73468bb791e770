#!/usr/bin/env bash
# The speed of one build against a reference build, measured in alternating
# runs on one machine so that both meet the same load:
#   bench/run/alternate_pairs.sh REFERENCE_BUILD_DIR HEAD_BUILD_DIR [pairs] [problem...]
# A build folder holds bin/Trenqual (and bin/Data); build both as Release,
# each in its own folder (a git worktree for the reference commit).
# Problems (all by default):
#   al           1 MeV e- on 1 cm of aluminium
#   pb           662 keV photons on 1 cm of lead, electrons followed to 10 keV
#   water        10 MeV e- depth dose in 10 cm of water
#   water-free   the same with DENSITY_EFFECT 0 (a build that does not know
#                the directive runs without it: free-atom losses are its only ones)
#   density      the head build alone: water with DENSITY_EFFECT 1 (as the
#                reference column) against 0 (as the head column)
# Each pair runs the reference, then the head (the order swapped in every
# other pair), one worker, through time_run.sh. It prints every run's
# histories/s and ns per event, the ratio head / reference of each pair, their
# median, and the load average before and after. Histories per run:
# AL_N, PB_N, WATER_N (environment) or the defaults below, about 2-4 s a run
# on a quiet machine. ENDF: the ENDF variable or ../shared/data/endf/.
# SIDE_BY_SIDE=1 runs the two builds of a pair at the same moment instead of
# in turn, and takes each run's CPU time (user + system) less that of its
# set-up (the least of three one-history runs): on a loaded machine both meet
# the same load, and a process's CPU time leaves out the time it waited for a
# core, so the ratio stays within a few per cent where the alternating wall
# times of one build against itself spread by 20 % or more.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
reference="$(cd "$1" && pwd)"
head_build="$(cd "$2" && pwd)"
pairs="${3:-5}"
shift $(($# < 3 ? $# : 3))
problems=("$@")
[ ${#problems[@]} -gt 0 ] || problems=(al pb water water-free density)
endf="${ENDF:-$(cd "$here/../../.." && pwd)/shared/data/endf/}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The input of a problem for one build: a build that does not know
# DENSITY_EFFECT gets the input without it.
input_for() {
  local input="$1" program="$2" out="$3"
  if grep -q '^DENSITY_EFFECT' "$input" && ! grep -q 'DENSITY_EFFECT' "$program"; then
    grep -v '^DENSITY_EFFECT' "$input" >"$out"
  else
    cp "$input" "$out"
  fi
}

# One run: prints "histories/s ns/event".
one_run() {
  local program="$1" input="$2" n="$3"
  "$here/time_run.sh" "$program" "$input" "$n" 1 "$endf" |
    awk '{ for (i = 1; i < NF; ++i) { if ($i == "histories/s") h = $(i + 1); if ($i == "ns/event/worker") e = $(i + 1) }
           print h, e }'
}

# CPU seconds (user + system) of one run in folder $1: prints "seconds".
cpu_seconds() {
  local folder="$1" n="$2" TIMEFORMAT='%U %S'
  { time (cd "$folder" && ./Trenqual in run.txt dir "$endf" tasks 1 nStreams 1 seed 11 N "$n" >console.txt 2>&1 </dev/null); } \
    2>"$folder/cpu.txt"
  grep -q '^Elapsed time' "$folder/run_out.txt" || { echo "Error: the run in $folder failed" >&2; exit 1; }
  awk '{ print $1 + $2 }' "$folder/cpu.txt"
}

# A run folder for one build and input (the program, its data, run.txt).
run_folder() {
  local folder="$1" program="$2" input="$3"
  mkdir -p "$folder"
  ln -sfn "$(cd "$(dirname "$program")" && pwd)/Data" "$folder/Data"
  cp "$program" "$folder/Trenqual"
  cp "$input" "$folder/run.txt"
}

# Both runs of a side-by-side pair: prints "histories/s ns/event" of each,
# the reference's first, from the CPU time less the set-up's.
side_by_side_pair() {
  local n="$1" setupRef="$2" setupHead="$3"
  cpu_seconds "$work/side-ref" "$n" >"$work/cpu-ref" &
  cpu_seconds "$work/side-head" "$n" >"$work/cpu-head"
  wait
  for side in ref head; do
    local setup="$setupRef"
    [ "$side" = head ] && setup="$setupHead"
    awk -v c="$(cat "$work/cpu-$side")" -v s="$setup" -v n="$n" -v out="$work/side-$side/run_out.txt" 'BEGIN {
      while ((getline line < out) > 0) if (line ~ /total collisions/) { split(line, f, " "); e += f[length(f) - 2] }
      printf "%s %s\n", n / (c - s), 1e9 * (c - s) / e }'
  done
}

least_setup() { for _ in 1 2 3; do cpu_seconds "$1" 1; done | sort -g | head -n1; }

median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f\n", NR % 2 ? v[(NR + 1) / 2] : 0.5 * (v[NR / 2] + v[NR / 2 + 1]) }'; }

run_problem() {
  local name="$1" refInput="$2" headInput="$3" n="$4" refProgram="$5" headProgram="$6"
  input_for "$refInput" "$refProgram" "$work/ref.txt"
  input_for "$headInput" "$headProgram" "$work/head.txt"
  echo "== $name: $n histories a run, $pairs pairs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  : >"$work/ratios"
  local setupRef setupHead
  if [ -n "${SIDE_BY_SIDE:-}" ]; then
    run_folder "$work/side-ref" "$refProgram" "$work/ref.txt"
    run_folder "$work/side-head" "$headProgram" "$work/head.txt"
    setupRef=$(least_setup "$work/side-ref")
    setupHead=$(least_setup "$work/side-head")
    echo "side by side, CPU time less the set-up's (reference ${setupRef} s, head ${setupHead} s)"
  fi
  for ((p = 1; p <= pairs; ++p)); do
    local r h
    if [ -n "${SIDE_BY_SIDE:-}" ]; then
      { read -r r; read -r h; } < <(side_by_side_pair "$n" "$setupRef" "$setupHead")
    elif ((p % 2)); then
      r=$(one_run "$refProgram" "$work/ref.txt" "$n")
      h=$(one_run "$headProgram" "$work/head.txt" "$n")
    else
      h=$(one_run "$headProgram" "$work/head.txt" "$n")
      r=$(one_run "$refProgram" "$work/ref.txt" "$n")
    fi
    awk -v p="$p" -v r="$r" -v h="$h" -v ratios="$work/ratios" 'BEGIN {
      split(r, a, " "); split(h, b, " ");
      printf "pair %d  reference %.1f histories/s %.1f ns/event  head %.1f histories/s %.1f ns/event  ratio %.3f\n",
             p, a[1], a[2], b[1], b[2], b[1] / a[1]
      print b[1] / a[1] >> ratios
    }'
  done
  echo "median ratio head / reference $(median <"$work/ratios")  load average $(cut -d' ' -f1-3 /proc/loadavg)"
}

ref="$reference/bin/Trenqual"
new="$head_build/bin/Trenqual"
for problem in "${problems[@]}"; do
  case "$problem" in
    al) run_problem al "$here/al_electrons_run.txt" "$here/al_electrons_run.txt" "${AL_N:-1000}" "$ref" "$new" ;;
    pb) run_problem pb "$here/lead_photons_run.txt" "$here/lead_photons_run.txt" "${PB_N:-3000}" "$ref" "$new" ;;
    water) run_problem water "$here/water_electrons_run.txt" "$here/water_electrons_run.txt" "${WATER_N:-100}" "$ref" "$new" ;;
    water-free)
      run_problem water-free "$here/water_electrons_free_atoms_run.txt" "$here/water_electrons_free_atoms_run.txt" \
        "${WATER_N:-100}" "$ref" "$new" ;;
    density)
      run_problem "density (reference column DENSITY_EFFECT 1, head column 0, both the head build)" \
        "$here/water_electrons_run.txt" "$here/water_electrons_free_atoms_run.txt" "${WATER_N:-100}" "$new" "$new" ;;
    *) echo "Error: unknown problem '$problem' (al, pb, water, water-free, density)" >&2; exit 2 ;;
  esac
done
