#!/bin/sh
# Runs every libFuzzer target of a fuzz build for a given time, each on a
# scratch copy of its checked-in seed corpus (fuzz/corpus/<target>/), and
# fails on the first finding. The artifact that reproduces a finding is
# kept in <build>/fuzz-artifacts/.
#
# Usage: scripts/run-fuzzers.sh <build folder> <seconds per target>
# FUZZ_SEED, when set, fixes the fuzzers' random seed: the smoke run of
# `make test` uses it so that CI explores the same inputs every time.
set -eu

if [ $# -ne 2 ]; then
  echo "usage: $0 <build folder> <seconds per target>" >&2
  exit 2
fi
build=$1
seconds=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

targets=$(find "$build/fuzz" -maxdepth 1 -type f -perm -u+x -name '*_fuzzer' 2>/dev/null | sort)
if [ -z "$targets" ]; then
  echo "run-fuzzers: no fuzz targets in $build/fuzz" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM

status=0
for target in $targets; do
  name=$(basename "$target")
  corpus="$scratch/$name"
  mkdir -p "$corpus"
  if [ -d "$source_dir/fuzz/corpus/$name" ]; then
    cp -R "$source_dir/fuzz/corpus/$name/." "$corpus/"
  fi
  log="$artifacts/$name.log"
  echo "run-fuzzers: $name for ${seconds}s (log: $log)"
  # The interpreter keeps objects for the whole process: leak reports would
  # be about it, not about the readers. -timeout turns a hang into a finding.
  if ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -detect_leaks=0 ${FUZZ_SEED:+-seed="$FUZZ_SEED"} -artifact_prefix="$artifacts/$name-" "$corpus" >"$log" 2>&1; then
    grep -E '^(#[0-9]+ +DONE|Done [0-9]+ runs)' "$log" | tail -n 2 || true
  else
    echo "run-fuzzers: $name found a problem:" >&2
    grep -E 'ERROR|round trip broken|SUMMARY|Test unit written' "$log" | head -n 20 >&2 || true
    status=1
  fi
done
exit $status
