#!/usr/bin/env bash
# A long model list: the native side's cost of reading it and writing the page's answer, and,
# on the real program from outside against the stand-in of tests/ai/ai_server.py, when the
# settings dialog is ready after a list of 10,000 and of 100,000 models, how much the web
# process grows, and how long an ask waits meanwhile. The program runs as shipped: the
# compositing setting of the test helper is taken away. TL_MODELS_BASELINE names another build
# to measure beside it, interleaved; TL_MODELS_SIZES, _RUNS, _WAIT, _MEMORY_CAP and _SHOTS: see
# models_bench.py.
set -euo pipefail
build="$1"
here=$(cd "$(dirname "$0")" && pwd)
root="$here/../.."
if [ -x "$build/bench/models/models_native_bench" ]; then
  "$build/bench/models/models_native_bench" 2>/dev/null
fi
"$root/scripts/with-x.sh" --wm -- env -u WEBKIT_DISABLE_COMPOSITING_MODE python3 "$here/models_bench.py" \
  "${TL_BENCH_PROGRAM:-$build/tessaloop}" "$root/tests/ai/ai_server.py" 2>/dev/null
