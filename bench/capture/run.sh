#!/usr/bin/env bash
# Capture benchmark at 1920x1080 and 3840x2160 on a private X server.
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
for size in 1920x1080 3840x2160; do
  bash "$root/scripts/with-x.sh" --size "$size" -- "$build/bench/capture/capture_bench" "$size"
done
