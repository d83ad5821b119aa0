#!/usr/bin/env bash
# Whether the overlay's answer view keeps still what the user reads while what lies above it
# changes height (a status line going or coming, an earlier answer drawn in parts), keeps the
# user's own wheel, Page Up and Page Down scrolling, and shows a long answer's copy button after
# it; measured on the real program from outside against the Responses API stand-in, read from
# the overlay window's pixels. The first notch from a landed question ("first", and the first
# of "wheel") is judged by which paragraph of the earlier answer stands at the top of each
# picture, read by tesseract once the program has ended. The program runs as shipped: the
# compositing setting of the test helper is taken away.
# TL_SCROLL_HOLD_BASELINE names another build (folder or program) to measure beside it,
# interleaved; TL_SCROLL_HOLD_CASES, _RUNS, _PICTURES, _COMPOSITOR, _WATCH, _TRACE and _LOAD: see
# scroll_hold_bench.py.
set -euo pipefail
build="$1"
here=$(cd "$(dirname "$0")" && pwd)
root="$here/../.."

# tesseract reads the pictures (for this bench only: not a dependency of the program or its tests).
if ! command -v tesseract >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends tesseract-ocr >/dev/null 2>&1 || {
    DEBIAN_FRONTEND=noninteractive $sudo apt-get update -qq >/dev/null 2>&1 &&
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends tesseract-ocr >/dev/null 2>&1
  } || echo "tesseract-ocr could not be installed: the first notch's pictures go unread" >&2
fi

"$root/scripts/with-x.sh" --wm -- env -u WEBKIT_DISABLE_COMPOSITING_MODE python3 "$here/scroll_hold_bench.py" \
  "${TL_BENCH_PROGRAM:-$build/tessaloop}" "$build/bench/scroll_hold/scroll_frames" "$build/bench/follow_up/overlay_frames" \
  "$root/tests/ai/ai_server.py" "$root/ui/shared/styles/index.css" 2>/dev/null
