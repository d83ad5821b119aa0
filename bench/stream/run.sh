#!/usr/bin/env bash
# Streamed answers from a fast model, ordinary and hostile (tests/ai/answer_shapes.py): the web
# process's CPU and memory, when the answer's end is drawn and the page is done, and how quickly
# the main page answers commands meanwhile, measured on the real program from outside against
# the Responses API stand-in. The program runs as shipped: the compositing setting of the test
# helper is taken away. TL_STREAM_BASELINE names another build to measure beside it,
# interleaved; TL_STREAM_ONLY, _RUNS, _SHAPE_RUNS, _WAIT and _MEMORY_CAP: see stream_bench.py.
set -euo pipefail
build="$1"
here=$(cd "$(dirname "$0")" && pwd)
root="$here/../.."
"$root/scripts/with-x.sh" --wm -- env -u WEBKIT_DISABLE_COMPOSITING_MODE python3 "$here/stream_bench.py" \
  "${TL_BENCH_PROGRAM:-$build/tessaloop}" "$root/tests/ai/ai_server.py" 2>/dev/null
