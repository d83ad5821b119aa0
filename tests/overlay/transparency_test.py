#!/usr/bin/env python3
"""The overlay's transparency under a compositing window manager, with the web views'
accelerated compositing off (the program's default).

A compositing manager (xcompmgr) runs over openbox before the program starts; the desktop
is one known colour. The toggle shortcut shows the overlay panel; read back from the
screen, the overlay window's area around the panel shows the desktop colour and the panel
itself does not.

Usage: transparency_test.py <program> <desktop_pixels>  (run under scripts/with-x.sh --wm)
"""
import json
import os
import subprocess
import sys
import time

PROGRAM, DESKTOP_PIXELS = sys.argv[1], sys.argv[2]
TMP = os.environ["TL_TEST_TMP"]
DATA_DIR = os.path.join(os.environ["XDG_DATA_HOME"], "de.qelvani.tessaloop")
LOG = os.path.join(os.environ["XDG_STATE_HOME"], "de.qelvani.tessaloop", "tessaloop.log")
DESKTOP = "#3366cc"
SETTINGS = {
    "version": 3,
    "ai": {"model": "plain", "reasoningEffort": "low", "webSearch": False},
    "templates": [{"id": "kurz", "name": "Kurz", "instruction": "Antworte kurz."}],
    "activeTemplateId": "kurz",
    "shortcuts": {
        "fullscreen": "CommandOrControl+Shift+1",
        "region": "CommandOrControl+Shift+2",
        "toggleOverlay": "CommandOrControl+Shift+Space",
        "interact": "CommandOrControl+Shift+Enter",
        "cornerTopLeft": "Control+Shift+U",
        "cornerTopRight": "Control+Shift+I",
        "cornerBottomLeft": "Control+Shift+J",
        "cornerBottomRight": "Control+Shift+K",
    },
    "overlay": {"readOpacity": 100, "writeOpacity": 100},
}


def fail(message):
    print("FAILED:", message)
    try:
        with open(LOG, encoding="utf-8", errors="replace") as f:
            print(f.read())
    except OSError:
        pass
    sys.exit(1)


def read_log():
    try:
        with open(LOG, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def wait_for(check, what, seconds=60):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        result = check()
        if result:
            return result
        time.sleep(0.1)
    fail("not seen within %d s: %s" % (seconds, what))


def pixels(*points):
    args = [str(v) for point in points for v in point]
    return subprocess.run([DESKTOP_PIXELS, "read", *args], check=True, capture_output=True, text=True).stdout.split()


def overlay_geometry():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quorvane Overlay$"],
                           capture_output=True, text=True).stdout.split()
    if not found:
        return None
    out = subprocess.run(["xwininfo", "-id", found[0]], capture_output=True, text=True).stdout
    values = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    try:
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
                int(values["Height"]))
    except (KeyError, ValueError):
        return None


# The desktop: one colour, as a root pixmap the compositing manager paints too.
subprocess.run([DESKTOP_PIXELS, "paint", DESKTOP[1:]], check=True)
manager = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=open(os.path.join(TMP, "xcompmgr.log"), "w"))
program = None
try:
    wait_for(lambda: subprocess.run([DESKTOP_PIXELS, "composited"]).returncode == 0, "the compositing manager", 30)
    time.sleep(0.5)
    if pixels((5, 1075)) != [DESKTOP]:
        fail("the compositing manager does not paint the desktop: %r" % pixels((5, 1075)))

    os.makedirs(DATA_DIR, exist_ok=True)
    with open(os.path.join(DATA_DIR, "settings.json"), "w", encoding="utf-8") as f:
        json.dump({"settings": SETTINGS}, f)
    out = open(os.path.join(TMP, "program.out"), "w")
    program = subprocess.Popen([PROGRAM], stdout=out, stderr=subprocess.STDOUT)
    wait_for(lambda: "page of overlay listens for events" in read_log(), "the overlay page")
    subprocess.run(["xdotool", "key", "ctrl+shift+space"], check=True)
    geometry = wait_for(overlay_geometry, "the overlay window shown")
    x, y, w, h = geometry
    time.sleep(1.0)  # a few frames for the page and the compositing manager

    # The panel sits at the top (its header holds the title); below it the window is empty.
    inside_panel = (x + w // 2, y + 20)
    below_panel = [(x + w // 2, y + h - 10), (x + 10, y + h - 40), (x + w - 10, y + h // 2 + 100)]
    panel, *around = pixels(inside_panel, *below_panel)
    if any(p != DESKTOP for p in around):
        fail("the desktop does not show through around the panel: %r at %r (desktop %s)" % (around, below_panel, DESKTOP))
    if panel == DESKTOP:
        fail("the panel itself is not painted (%s at %r)" % (panel, inside_panel))
    print("overlay at %r: panel %s, around it the desktop %s" % (geometry, panel, DESKTOP))
finally:
    if program:
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
    manager.terminate()
    manager.wait(10)
