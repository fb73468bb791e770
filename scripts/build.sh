#!/usr/bin/env bash
# Configures build/ and builds the programs: Trenqual, Trenqual_CUDA (when
# nvcc is present), Sarvetto, AuxDataBuilder and the data folder beside them
# (build/bin/, build/bin/Data/). scripts/test.sh builds the tests in the same
# folder with the same flags, on top of these.
#   scripts/build.sh [cmake arguments]        e.g. -DTQ_SHARED_DATA=/data/trenqual
#   scripts/build.sh -h | --help              prints this text and builds nothing
# TQ_JOBS=n limits the compiles that run side by side (default: one per core).
set -euo pipefail
source "$(dirname "$0")/env.sh"
tq_usage_on_help "$0" "$@"
tq_configure "$tq_root/build" "$@"
cmake --build "$tq_root/build" --target programs -j "$tq_jobs"
