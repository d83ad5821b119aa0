#!/usr/bin/env bash
# A follow-up question after earlier answers of 1 KB to 1 MiB: from Return to the question's
# bubble drawn at its place (read from the overlay window's pixels), how long the page leaves a
# shortcut unanswered meanwhile, and where the bubble stands once the follow-up's answer has
# ended; measured on the real program from outside against the Responses API stand-in. The
# program runs as shipped: the compositing setting of the test helper is taken away.
# TL_FOLLOW_UP_BASELINE names another build (folder or program) to measure beside it,
# interleaved; TL_FOLLOW_UP_RUNS, _SIZES, _PROBE, _PROBE_SECONDS, _PICTURES, _COMPOSITOR and
# _TRACE: see follow_up_bench.py.
set -euo pipefail
build="$1"
here=$(cd "$(dirname "$0")" && pwd)
root="$here/../.."
"$root/scripts/with-x.sh" --wm -- env -u WEBKIT_DISABLE_COMPOSITING_MODE python3 "$here/follow_up_bench.py" \
  "${TL_BENCH_PROGRAM:-$build/tessaloop}" "$build/bench/follow_up/overlay_frames" "$root/tests/ai/ai_server.py" \
  "$root/ui/shared/styles/index.css" 2>/dev/null
