# Sourced by the build scripts: finds nvcc where the CUDA toolkit installs it,
# and holds the one configuration of the build folder, the job count and the
# answer to -h/--help that scripts/build.sh, scripts/test.sh and
# scripts/validate.sh share.
if [ -z "${CUDACXX:-}" ] && ! command -v nvcc >/dev/null 2>&1 && [ -x /usr/local/cuda/bin/nvcc ]; then
  export CUDACXX=/usr/local/cuda/bin/nvcc
fi

tq_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# TQ_JOBS=n limits the compiles and the tests that run side by side (default:
# one per core).
tq_jobs="${TQ_JOBS:-$(nproc)}"

# tq_configure FOLDER [cmake arguments]: the programs and the tests are built
# in one folder with the same flags (warnings as errors, the benchmarks, the
# device-code check of CUDA builds), so that the tests build on the programs
# and compile nothing twice. TQ_SHARED_DATA, when set, names the data folder
# at every configure, as TQ_JOBS the jobs (a -DTQ_SHARED_DATA argument wins).
tq_configure() {
  local folder="$1" data=()
  shift
  if [ -n "${TQ_SHARED_DATA:-}" ]; then data=(-DTQ_SHARED_DATA="$TQ_SHARED_DATA"); fi
  cmake -S "$tq_root" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQ_WERROR=ON -DTQ_BENCH=ON \
    -DTQ_DEVICE_CHECK=ON "${data[@]}" "$@"
}

# tq_usage_on_help SCRIPT [arguments]: -h or --help among the arguments prints
# the script's opening comment (its usage) and exits 0 before anything is
# configured: passed on, CMake would print its own usage and the build would
# go on.
tq_usage_on_help() {
  local script="$1" argument
  shift
  for argument in "$@"; do
    case "$argument" in
      -h | --help)
        awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$script"
        exit 0 ;;
    esac
  done
}
