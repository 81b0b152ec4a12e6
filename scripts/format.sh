#!/bin/sh
# Lays out the C++ sources by the project's .clang-format (clang-format 14,
# Debian 12's). With --check, changes nothing and names every file whose
# layout differs, exiting 1. The sample projects under examples/ keep
# their own layout.
set -eu
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
files=$(find src tests fuzz bench tools -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)
if [ "${1:-}" = --check ]; then
  # shellcheck disable=SC2086  # the names hold no spaces
  exec "$clang_format" --dry-run --Werror $files
fi
# shellcheck disable=SC2086
exec "$clang_format" -i $files
