#!/usr/bin/env bash
# Shortcut presses in the first seconds of the overlay page beside busy loops: whether every
# press is answered or its failure shown. TL_PRESS_STARTS starts of each kind (20);
# TL_PRESS_BASELINE=<another build> runs that build's starts interleaved, for before and after.
set -euo pipefail
build="$1"
here=$(cd "$(dirname "$0")" && pwd)
root="$here/../.."
"$root/scripts/with-x.sh" --wm -- python3 "$here/press_at_start_bench.py" \
  "${TL_BENCH_PROGRAM:-$build/tessaloop}" "$root/tests/ai/ai_server.py" "${TL_PRESS_STARTS:-20}"
