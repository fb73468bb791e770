#!/usr/bin/env bash
# The CUDA compiler launcher of the kernel library (gpu/CMakeLists.txt):
#   ptxas_report.sh COMPILER ARGUMENTS... -o OBJECT ...
# Runs the compile and keeps the assembler's resource report (-Xptxas -v:
# stack frame, spill stores and loads of every device function, registers of
# every kernel, one block per architecture in the order of the
# --generate-code options) in OBJECT.ptxas, which scripts/device_resources.sh
# reads; every other line of the compiler's output passes through.
set -uo pipefail
object=""
previous=""
for argument in "$@"; do
  [ "$previous" = "-o" ] && object="$argument"
  previous="$argument"
done
if [ -z "$object" ]; then
  exec "$@"
fi
errors="$(mktemp)"
trap 'rm -f "$errors"' EXIT
"$@" 2>"$errors"
result=$?
rm -f "$object.ptxas"
# A report is a "ptxas info" line and the indented lines that follow it.
awk -v report="$object.ptxas" '
  /^ptxas info/ { print > report; inReport = 1; next }
  inReport && /^    / { print > report; next }
  { inReport = 0; print > "/dev/stderr" }' "$errors"
exit "$result"
