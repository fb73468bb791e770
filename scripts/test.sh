#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test.
#   scripts/test.sh         normal build in build-test/
#   scripts/test.sh asan    address + undefined-behaviour sanitizers in build-asan/
#   scripts/test.sh tsan    thread sanitizer in build-tsan/
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/env.sh"
mode="${1:-normal}"
case "$mode" in
  normal) dir="$root/build-test"; flags=() ;;
  asan)   dir="$root/build-asan"; flags=(-DTQ_SANITIZE=ON) ;;
  tsan)   dir="$root/build-tsan"; flags=(-DTQ_TSAN=ON) ;;
  *) echo "usage: scripts/test.sh [normal|asan|tsan]" >&2; exit 2 ;;
esac
# Where nvcc is, the normal build must build the CUDA program: a configure that
# failed to find the toolkit stops rather than testing less without a word.
if [ "$mode" = normal ] && { [ -n "${CUDACXX:-}" ] || command -v nvcc >/dev/null 2>&1; }; then
  flags+=(-DTQ_REQUIRE_CUDA=ON)
fi
# CI also compiles the device code of every host/device function (CUDA builds).
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTQ_WERROR=ON -DTQ_BENCH=ON -DTQ_DEVICE_CHECK=ON \
  "${flags[@]}"
cmake --build "$dir"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
