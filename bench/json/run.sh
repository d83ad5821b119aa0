#!/usr/bin/env bash
# Outside JSON: what the nesting limit costs on top of parsing, as a bracket pre-scan
# (what read_json does) and as the alternative, a depth check in the parser callback.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
"$build/bench/json/json_bench"
