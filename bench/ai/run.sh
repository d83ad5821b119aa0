#!/usr/bin/env bash
# AI figures: request-body build for a 1568 x 1018 region, event-stream parser
# throughput, deltas per second from the loopback server to a channel (native
# side), and through the real bridge into a page (under a private X server).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
"$build/bench/ai/ai_bench" 2>/dev/null
if [ -x "$build/tests/ai/ai_bridge_x_tests" ]; then
  "$root/scripts/with-x.sh" -- "$build/tests/ai/ai_bridge_x_tests" --gtest_filter='*DeltasPerSecond*' 2>/dev/null |
    grep '^deltas through' || echo "deltas through the real bridge: not measured"
fi
