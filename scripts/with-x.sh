#!/usr/bin/env bash
# Runs a command against a private X server, in its own D-Bus session, with
# private XDG folders and HOME, so tests never touch the user's files or each other.
#
#   scripts/with-x.sh [--wm] [--keyring] [--size WxH] -- command [args...]
#
# --wm       starts openbox (focus, stacking and sizes need a window manager)
# --keyring  starts gnome-keyring-daemon unlocked (Secret Service)
# Inside the command: DISPLAY, HOME, XDG_* and TL_TEST_TMP are set.
set -euo pipefail

wm=0; keyring=0; size=1920x1080
while [ $# -gt 0 ]; do
  case "$1" in
    --wm) wm=1; shift ;;
    --keyring) keyring=1; shift ;;
    --size) size="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done

tmp=$(mktemp -d /tmp/tl-test.XXXXXX)
cleanup() {
  local code=$?
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "${x_pid:-}" ] && kill "$x_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
  exit $code
}
trap cleanup EXIT INT TERM

# Let the X server pick a free display and tell us its number. A busy machine may take
# many seconds to start it and the window manager: wait up to a minute for each.
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset +extension XTEST +extension RANDR -ac >"$tmp/xvfb.log" 2>&1 &
x_pid=$!
for _ in $(seq 1 1200); do
  [ -s "$tmp/display" ] && break
  sleep 0.05
done
exec 3>&-
num=$(tr -d '[:space:]' <"$tmp/display")
if [ -z "$num" ]; then echo "Xvfb did not start:" >&2; cat "$tmp/xvfb.log" >&2; exit 1; fi
export DISPLAY=":$num"
export GDK_BACKEND=x11

mkdir -p "$tmp/home" "$tmp/data" "$tmp/config" "$tmp/state" "$tmp/cache" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" \
  XDG_STATE_HOME="$tmp/state" XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime" TL_TEST_TMP="$tmp"
export NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1

if [ $wm -eq 1 ]; then
  openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
  wm_pid=$!
  wm_up=0
  for _ in $(seq 1 1200); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then wm_up=1; break; fi
    sleep 0.05
  done
  if [ $wm_up -eq 0 ]; then echo "openbox did not start:" >&2; cat "$tmp/openbox.log" >&2; exit 1; fi
fi

inner='set -e
if [ "$TL_KEYRING" = 1 ]; then
  eval "$(printf "test\n" | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
  export GNOME_KEYRING_CONTROL
fi
exec "$@"'
TL_KEYRING=$keyring dbus-run-session -- bash -c "$inner" bash "$@"
