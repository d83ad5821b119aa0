#!/usr/bin/env bash
# Start-up time and memory of the shipped program against a bare WebKitGTK window.
# The program runs as shipped: the compositing setting of the test helper is taken away.
set -euo pipefail
build="$1"
here=$(cd "$(dirname "$0")" && pwd)
root="$here/../.."
"$root/scripts/with-x.sh" --wm -- env -u WEBKIT_DISABLE_COMPOSITING_MODE python3 "$here/start_bench.py" \
  "${TL_BENCH_PROGRAM:-$build/tessaloop}" "$build/bench/start/window_probe" "$build/bench/start/bare_webkit" \
  "$root/tests/ai/ai_server.py" "${TL_START_RUNS:-5}"
