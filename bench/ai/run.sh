#!/usr/bin/env bash
# AI figures: request-body build for a 1568 x 1018 region, event-stream parser
# throughput, and deltas per second from the loopback server to a channel.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
"$build/bench/ai/ai_bench"
