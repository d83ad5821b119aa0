#!/usr/bin/env bash
# Capture benchmark at 1920x1080 and 3840x2160 on a private X server: the capture
# figures, then press to the selection window painted (real shell, under openbox).
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
for size in 1920x1080 3840x2160; do
  bash "$root/scripts/with-x.sh" --size "$size" -- "$build/bench/capture/capture_bench" "$size"
  bash "$root/scripts/with-x.sh" --wm --size "$size" -- "$build/bench/capture/capture_own_windows_bench" "$size"
  for page in page standin; do
    bash "$root/scripts/with-x.sh" --wm --size "$size" -- "$build/bench/capture/capture_painted_bench" "$size" "$page"
  done
done
