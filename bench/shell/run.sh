#!/usr/bin/env bash
# Window shell figures: cold start, IPC and channel throughput, memory at idle.
set -euo pipefail
build="$1"
here=$(cd "$(dirname "$0")" && pwd)
with_x="$here/../../scripts/with-x.sh"
bench="$build/bench/shell/shell_bench"
"$with_x" -- "$bench" start
"$with_x" -- env TL_SEPARATE_WEB_PROCESSES=1 "$bench" start | grep PSS
"$with_x" -- "$bench" ipc
