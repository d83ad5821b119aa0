#!/usr/bin/env bash
# Start-up time and memory of the shipped program against a bare WebKitGTK window, on a plain
# X desktop and then on one with a compositing manager (where the overlay is see-through and its
# page draws through the engine's compositing). The program runs as shipped: the compositing
# setting of the test helper is taken away.
set -euo pipefail
build="$1"
here=$(cd "$(dirname "$0")" && pwd)
root="$here/../.."
for compositor in 0 1; do
  "$root/scripts/with-x.sh" --wm -- env -u WEBKIT_DISABLE_COMPOSITING_MODE TL_START_COMPOSITOR=$compositor \
    python3 "$here/start_bench.py" \
    "${TL_BENCH_PROGRAM:-$build/tessaloop}" "$build/bench/start/window_probe" "$build/bench/start/bare_webkit" \
    "$root/tests/ai/ai_server.py" "${TL_START_RUNS:-5}"
done
