#!/usr/bin/env bash
# Soak: 1000 capture → ask cycles of the shipped program against the Responses API stand-in
# on 127.0.0.1; resident memory, open descriptors and threads after a warm-up and at the end.
# Goals: resident memory growth below 5 %, no descriptor or thread growth.
set -euo pipefail
build="$1"
here=$(cd "$(dirname "$0")" && pwd)
root="$here/../.."
cycles="${TL_SOAK_CYCLES:-1000}"
"$root/scripts/with-x.sh" --wm --keyring -- python3 "$root/tests/soak/program_soak.py" \
  "$build/tessaloop" "$root/tests/ai/ai_server.py" "$cycles" 2>/dev/null | grep -v '^SpiRegistry'
