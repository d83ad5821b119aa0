#!/usr/bin/env bash
# `make fuzz`: every fuzz target of the sanitizer build for SECONDS each, JOBS at a
# time, then one line per target (runs, coverage, corpus size).
#   run_all.sh BUILD_SAN SECONDS JOBS
# Exits non-zero when any target failed; its work folder keeps the failing input.
set -uo pipefail
build=$1 seconds=$2 jobs=$3
here=$(cd "$(dirname "$0")" && pwd)
targets=()
for f in "$build"/tests/fuzz/*_fuzz; do
  [ -x "$f" ] && targets+=("$f")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/tests/fuzz (configure with -DTL_SANITIZE=ON)" >&2
  exit 1
fi
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} sh -c '
  name=$(basename "$1" _fuzz)
  bash "$2/run_fuzz.sh" "$1" "$2/corpus/$name" "$3/fuzz-long/$name" "$4" >/dev/null 2>&1 \
    || echo "FAILED: $name (see $3/fuzz-long/$name/log.txt)"
' sh {} "$here" "$build" "$seconds"
status=0
for f in "${targets[@]}"; do
  name=$(basename "$f" _fuzz)
  cat "$build/fuzz-long/$name/summary.txt" 2>/dev/null || { echo "$name: no summary"; status=1; }
  ls "$build/fuzz-long/$name/artifacts/"* >/dev/null 2>&1 && status=1
done
exit $status
