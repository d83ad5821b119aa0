#!/usr/bin/env bash
# Whether the overlay's answer view keeps still what the user reads while what lies above it
# changes height (a status line going or coming, an earlier answer drawn in parts), keeps the
# user's own wheel, Page Up and Page Down scrolling, and shows a long answer's copy button after
# it; measured on the real program from outside against the Responses API stand-in, read from
# the overlay window's pixels. The program runs as shipped: the compositing setting of the test
# helper is taken away.
# TL_SCROLL_HOLD_BASELINE names another build (folder or program) to measure beside it,
# interleaved; TL_SCROLL_HOLD_CASES, _RUNS, _PICTURES, _COMPOSITOR, _WATCH and _LOAD: see
# scroll_hold_bench.py.
set -euo pipefail
build="$1"
here=$(cd "$(dirname "$0")" && pwd)
root="$here/../.."
"$root/scripts/with-x.sh" --wm -- env -u WEBKIT_DISABLE_COMPOSITING_MODE python3 "$here/scroll_hold_bench.py" \
  "${TL_BENCH_PROGRAM:-$build/tessaloop}" "$build/bench/scroll_hold/scroll_frames" "$build/bench/follow_up/overlay_frames" \
  "$root/tests/ai/ai_server.py" "$root/ui/shared/styles/index.css" 2>/dev/null
