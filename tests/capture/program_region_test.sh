#!/usr/bin/env bash
# The real program under Xvfb + openbox: a region capture opens the selection
# page over the frozen picture, a dragged rectangle ends it with exactly that
# rectangle, and a second capture ends with Esc as cancelled.
set -euo pipefail
program=$1
log="$TL_TEST_TMP/program.log"

"$program" >"$log" 2>&1 &
pid=$!
stop() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
trap stop EXIT

wait_for() {  # wait_for <fixed text> <seconds>
  for _ in $(seq 1 $(( $2 * 10 ))); do
    grep -qF -- "$1" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || { echo "program ended early"; cat "$log"; exit 1; }
    sleep 0.1
  done
  echo "not seen within $2 s: $1"; cat "$log"; exit 1
}

shown_count() { grep -c " shown on MonitorBounds { x: 0, y: 0, width: 1920, height: 1080 }" "$log" || true; }

# Right after start the selection page may not listen yet; such a capture ends as failed after
# 5 s, so press again until the selection window shows.
press_until_shown() {
  local before
  before=$(shown_count)
  for _ in 1 2 3 4; do
    xdotool key ctrl+shift+2
    for _ in $(seq 1 70); do
      [ "$(shown_count)" -gt "$before" ] && return 0
      sleep 0.1
    done
  done
  echo "the selection window never showed"; cat "$log"; exit 1
}

wait_for "screen capture checked at start" 30

xdotool mousemove 100 100
press_until_shown
sleep 0.5
xdotool mousemove 200 150 mousedown 1
xdotool mousemove 260 200
xdotool mousemove 500 350
xdotool mouseup 1
wait_for "ended: Selected { rect: Rect { x: 200, y: 150, width: 300, height: 200 } }" 10

press_until_shown
sleep 0.5
xdotool key Escape
wait_for "ended: Cancelled" 10
echo "region capture, drag and Esc passed"
