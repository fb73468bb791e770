#!/usr/bin/env bash
# Builds what the tests need on top of the programs, with warnings as errors,
# and runs every test.
#   scripts/test.sh [normal|asan|tsan] [cmake arguments]
#     normal (the default)  in build/, configured as scripts/build.sh configures
#                           it: what that built is not compiled again
#     asan                  address + undefined-behaviour sanitizers in build-asan/
#     tsan                  thread sanitizer in build-tsan/
#   scripts/test.sh -h | --help    prints this text and builds nothing
# The arguments after the mode go to CMake's configure (e.g. -DTQ_CUDA=OFF).
# TQ_JOBS=n limits the compiles and the tests that run side by side (default:
# one per core), and the workers of the check of the examples' figures
# (TQ_WORKERS, when it is not set).
set -euo pipefail
source "$(dirname "$0")/env.sh"
tq_usage_on_help "$0" "$@"
mode=normal
case "${1:-}" in
  normal | asan | tsan) mode="$1"; shift ;;
  "" | -*) ;;
  *) echo "usage: scripts/test.sh [normal|asan|tsan] [cmake arguments]" >&2; exit 2 ;;
esac
case "$mode" in
  normal) dir="$tq_root/build"; flags=() ;;
  asan)   dir="$tq_root/build-asan"; flags=(-DTQ_SANITIZE=ON) ;;
  tsan)   dir="$tq_root/build-tsan"; flags=(-DTQ_TSAN=ON) ;;
esac
# Where nvcc is, the normal build must build the CUDA program: a configure that
# failed to find the toolkit stops rather than testing less without a word.
if [ "$mode" = normal ] && { [ -n "${CUDACXX:-}" ] || command -v nvcc >/dev/null 2>&1; }; then
  flags+=(-DTQ_REQUIRE_CUDA=ON)
fi
export TQ_WORKERS="${TQ_WORKERS:-$tq_jobs}"
tq_configure "$dir" "${flags[@]}" "$@"
cmake --build "$dir" -j "$tq_jobs"
ctest --test-dir "$dir" --output-on-failure -j "$tq_jobs"
