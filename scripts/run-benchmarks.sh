#!/usr/bin/env bash
# The benchmark of `make bench`: one run that measures the bridge beside its
# anchors (raw TCP ping-pong, xmlrpc-c, Python's xmlrpc) and prints one
# table, then the stand-in IDE's figures on large trees read in place
# (scripts/bench/ide_bench.py: ready, a save, a jump). With --micro, the
# Google Benchmark executables of the build (<build>/bin/bench_*) run
# afterwards as well.
# Usage: scripts/run-benchmarks.sh <build-folder> [--micro] [table options...]
#   table options: see scripts/bench/bench.py --help (--quick, --reps N, ...)
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 <build-folder> [--micro] [table options...]" >&2
  exit 2
fi
build=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

micro=0
table_args=()
for arg in "$@"; do
  if [ "$arg" = "--micro" ]; then micro=1; else table_args+=("$arg"); fi
done

status=0
if [ -x "$build/bin/quarnemacs" ] && [ -x "$build/bin/perf_rpc_client" ]; then
  python3 "$here/bench/bench.py" "$build" "${table_args[@]}" || status=1
else
  echo "the bridge or the benchmark drivers are not built in $build" >&2
  status=1
fi

# The stand-in IDE on large trees read in place: ready, save and jump times.
ide_args=()
for arg in "${table_args[@]}"; do
  if [ "$arg" = "--quick" ]; then ide_args+=(--quick); fi
done
echo
python3 "$here/bench/ide_bench.py" "${ide_args[@]}" || status=1

if [ "$micro" = 1 ]; then
  shopt -s nullglob
  for bench in "$build"/bin/bench_*; do
    [ -f "$bench" ] && [ -x "$bench" ] || continue
    echo "== $(basename "$bench")"
    "$bench" || status=1
  done
fi
exit $status
