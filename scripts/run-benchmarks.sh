#!/usr/bin/env bash
# Runs every benchmark executable of a build: <build>/bin/bench_*.
# Usage: scripts/run-benchmarks.sh <build-folder> [extra benchmark flags...]
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 <build-folder> [benchmark flags...]" >&2
  exit 2
fi
build=$1
shift

shopt -s nullglob
found=0
status=0
for bench in "$build"/bin/bench_*; do
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  found=1
  echo "== $(basename "$bench")"
  "$bench" "$@" || status=1
done
if [ "$found" = 0 ]; then
  echo "no benchmark executables in $build/bin" >&2
fi
exit $status
