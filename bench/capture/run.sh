#!/usr/bin/env bash
# Capture benchmark at 1920x1080 and 3840x2160: the AI picture of a real-looking screen,
# then on a private X server the capture figures, press to the selection window painted (real shell, under openbox), then
# the real program measured from outside (an XTest press, the screen read back)
# beside `flameshot gui` measured the same way, and press/release to the request
# complete at the local test server.
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${TL_BENCH_RUNS:-15}

# flameshot is only for this comparison (not a dependency of the program or its tests).
if ! command -v flameshot >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends flameshot >/dev/null 2>&1 || true
fi

for size in 1920x1080 3840x2160; do
  "$build/bench/capture/capture_picture_bench" "$size" "$runs"
  bash "$root/scripts/with-x.sh" --size "$size" -- "$build/bench/capture/capture_bench" "$size"
  bash "$root/scripts/with-x.sh" --wm --size "$size" -- "$build/bench/capture/capture_own_windows_bench" "$size"
  for page in page standin; do
    bash "$root/scripts/with-x.sh" --wm --size "$size" -- "$build/bench/capture/capture_painted_bench" "$size" "$page"
  done
  bash "$root/scripts/with-x.sh" --wm --size "$size" -- \
    "$build/bench/capture/capture_press_bench" "$size" program "$build/tessaloop" "$runs" 2>/dev/null
  bash "$root/scripts/with-x.sh" --wm --size "$size" -- \
    "$build/bench/capture/capture_press_bench" "$size" flameshot "$runs" 2>/dev/null
done

for size in 1920x1080 3840x2160; do
  bash "$root/scripts/with-x.sh" --wm --size "$size" -- \
    python3 "$root/bench/capture/request_bench.py" "$build/tessaloop" "$root/tests/ai/ai_server.py" "$runs" 2>/dev/null
done
