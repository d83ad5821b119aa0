#!/usr/bin/env bash
# Runs every benchmark: each bench/<area>/run.sh gets the build folder.
# Benchmarks print figures; they never fail on a number.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for script in "$here"/*/run.sh; do
  [ -f "$script" ] || continue
  echo "== $(basename "$(dirname "$script")")"
  bash "$script" "$build"
done
