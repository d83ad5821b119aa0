#!/usr/bin/env bash
# Starts the program. Without an X display it offers a virtual one (Xvfb with openbox).
set -euo pipefail
bin=${1:-build/tessaloop}
export GDK_BACKEND=x11
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  echo "No X display is available (DISPLAY is '${DISPLAY:-}')."
  if [ -t 0 ]; then
    read -r -p "Start the program on a virtual display (Xvfb + openbox)? [y/N] " answer
  else
    answer=${TL_VIRTUAL_DISPLAY:-n}
    echo "Set TL_VIRTUAL_DISPLAY=y to start it on a virtual display without asking."
  fi
  case "$answer" in
    y|Y|yes)
      Xvfb :77 -screen 0 1920x1080x24 -nolisten tcp >/tmp/tessaloop-xvfb.log 2>&1 &
      sleep 1
      export DISPLAY=:77
      openbox --sm-disable >/dev/null 2>&1 &
      echo "Virtual display :77 (look at it with: xwd -root -display :77 | convert xwd:- shot.png)"
      ;;
    *) exit 1 ;;
  esac
fi
exec "$bin"
