#!/usr/bin/env python3
"""The overlay's transparency under a compositing window manager, with the web views'
accelerated compositing off (the program's default).

A compositing manager (xcompmgr) runs over openbox before the program starts; the desktop
is one known colour. The toggle shortcut shows the overlay panel; read back from the
screen, the overlay window's area around the panel shows the desktop colour and the panel
itself does not.

Usage: transparency_test.py <program> <desktop_pixels>  (run under scripts/with-x.sh --wm)
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_driver import end_process, fail, read_log, settings, wait_for, write_settings, xdotool  # noqa: E402

PROGRAM, DESKTOP_PIXELS = sys.argv[1], sys.argv[2]
TMP = os.environ["TL_TEST_TMP"]
DESKTOP = "#3366cc"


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
    wait_for(lambda: pixels((5, 1075)) == [DESKTOP], "the compositing manager painting the desktop", 60)

    write_settings(settings(read_opacity=100, write_opacity=100))
    out = open(os.path.join(TMP, "program.out"), "w")
    program = subprocess.Popen([PROGRAM], stdout=out, stderr=subprocess.STDOUT)
    wait_for(lambda: "page of overlay listens for events" in read_log(), "the overlay page", 60, program=program)
    xdotool("key", "ctrl+shift+space")
    geometry = wait_for(overlay_geometry, "the overlay window shown", 60, program=program)
    x, y, w, h = geometry

    # The panel sits at the top (its header holds the title); below it the window is empty.
    inside_panel = (x + w // 2, y + 20)
    below_panel = [(x + w // 2, y + h - 10), (x + 10, y + h - 40), (x + w - 10, y + h // 2 + 100)]
    # The page and the compositing manager paint some frames after the map, later on a busy
    # machine: read until two readings half a second apart agree on a painted panel (at most
    # a minute), then judge the last one.
    readings = [None]
    end = time.monotonic() + 60
    while time.monotonic() < end:
        time.sleep(0.5)
        readings.append(pixels(inside_panel, *below_panel))
        if readings[-1] == readings[-2] and readings[-1][0] != DESKTOP:
            break
    panel, *around = readings[-1]
    if any(p != DESKTOP for p in around):
        fail("the desktop does not show through around the panel: %r at %r (desktop %s)" % (around, below_panel, DESKTOP))
    if panel == DESKTOP:
        fail("the panel itself is not painted (%s at %r)" % (panel, inside_panel))
    print("overlay at %r: panel %s, around it the desktop %s" % (geometry, panel, DESKTOP))
finally:
    if program:
        end_process(program)
    end_process(manager)
