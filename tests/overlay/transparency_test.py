#!/usr/bin/env python3
"""The overlay's transparency under a compositing window manager, the program as shipped.

A compositing manager (xcompmgr) runs over openbox before the program starts; the desktop
is one light colour. No overlay opacity is stored, so the panel reads at the default 65 %
and writes at 85 %. The overlay window's own pixels are read back (XGetImage on its 32-bit
window: the alpha the compositing manager gets, with no compositing in the reading):

- after an answer of many lines, after a second, shorter answer (the panel shrinks) and in
  and out of the writing mode (the panel turns more opaque, then less again), every row of
  the panel reads the opacity of the moment, within a step or two: no frame is drawn over
  an earlier one, which would raise it a layer at a time (65 % reads 87 %, 96 % ... after a
  few frames) and let what an earlier frame drew show through;
- the panel is one rounded box and nothing outside it is drawn: what a larger panel drew
  before is gone;
- read back from the screen, the desktop shows around the panel and not through it;
- the pages' web process keeps running throughout.

Usage: transparency_test.py <program> <desktop_pixels> <ai_server.py>  (under scripts/with-x.sh --wm)
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_driver import Driver, end_process, fail, settings, wait_for, window_ids, xdotool  # noqa: E402

PROGRAM, DESKTOP_PIXELS, SERVER = sys.argv[1:4]
TMP = os.environ["TL_TEST_TMP"]
DESKTOP = "#e8e8e8"
READ_ALPHA, WRITE_ALPHA = round(0.65 * 255), round(0.85 * 255)  # the default opacities
STEP = 2  # rounding in the engine's colour mixing
# The red frame (3 px and a 4-px outer band) and the rounded corners (12 px) are left out
# of the rows that are judged; the 1-px lines under the header and above the footer differ
# a little from the panel's surface: by 12 where a line falls on one row, by 6 in each of two
# rows where it falls between them.
FRAME, CORNER, LINE_ROWS, LINE_STEP = 8, 12, 4, 12


def window_alpha(window):
    """The window's alpha channel as rows of numbers."""
    out = subprocess.run([DESKTOP_PIXELS, "alpha", str(window)], capture_output=True, text=True)
    if out.returncode != 0:
        return None
    lines = out.stdout.split("\n")
    width, height = (int(v) for v in lines[0].split())
    return [bytes.fromhex(line) for line in lines[1:1 + height]]


def settled_alpha(window, what, before=None):
    """The window's alpha once it differs from `before` (the change has been drawn) and two
    readings half a second apart agree (the page and the engine draw some frames after
    every change, later on a busy machine)."""
    wait_for(lambda: window_alpha(window) not in (None, before), "the overlay drawing a change: " + what, 60)
    readings = [None]

    def settled():
        time.sleep(0.5)
        readings.append(window_alpha(window))
        return readings[-1] is not None and readings[-1] == readings[-2]

    wait_for(settled, "the overlay's pixels to settle: " + what, 60)
    return readings[-1]


def panel_box(rows):
    """(left, top, right, bottom) of everything drawn (alpha > 0), inclusive; None if nothing."""
    drawn_rows = [y for y, row in enumerate(rows) if any(row)]
    if not drawn_rows:
        return None
    columns = [x for x in range(len(rows[0])) if any(rows[y][x] for y in drawn_rows)]
    return columns[0], drawn_rows[0], columns[-1], drawn_rows[-1]


def check_panel(rows, alpha, what):
    """Judges one settled reading; answers the panel's box."""
    box = panel_box(rows)
    if box is None:
        fail("%s: the overlay window is not drawn at all" % what)
    left, top, right, bottom = box
    # One rounded box: along its left edge it is drawn from the top corner to the bottom one
    # without a gap; a smaller panel drawn over a larger one would end and start again.
    edge = [rows[y][left + FRAME // 2] for y in range(top, bottom + 1)]
    inner = edge[CORNER:-CORNER]
    if not inner or min(inner) == 0:
        fail("%s: the drawing is not one panel: along x=%d, rows %d-%d, alpha %s" % (
            what, left + FRAME // 2, top, bottom, bands(edge, top)))
    # Every row of the panel shows its surface (the least alpha of the row: text, glow, key
    # caps and the frame only add to it) at the opacity of the moment.
    lows = [min(rows[y][left + FRAME:right - FRAME + 1]) for y in range(top + CORNER, bottom - CORNER + 1)]
    off = [i for i, low in enumerate(lows) if abs(low - alpha) > STEP]
    far = [i for i in off if abs(lows[i] - alpha) > LINE_STEP]
    if far or len(off) > LINE_ROWS:
        fail("%s: the panel's surface should read alpha %d (±%d) in every row; by rows from y=%d: %s" % (
            what, alpha, STEP, top + CORNER, bands(lows, top + CORNER)))
    print("%s: panel %dx%d at %d,%d, surface alpha %s (rows from y=%d)" % (
        what, right - left + 1, bottom - top + 1, left, top, bands(lows, top + CORNER), top + CORNER))
    return box


def bands(values, first):
    """Runs of equal values as "value@start-end"."""
    out = []
    for i, v in enumerate(values):
        if out and out[-1][0] == v:
            out[-1][2] = first + i
        else:
            out.append([v, first + i, first + i])
    return ", ".join("%d@%d-%d" % tuple(b) for b in out)


def screen(*points):
    args = [str(v) for point in points for v in point]
    return subprocess.run([DESKTOP_PIXELS, "read", *args], check=True, capture_output=True, text=True).stdout.split()


def window_origin(window):
    out = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
    values = dict(line.strip().partition(":")[::2] for line in out.splitlines() if ":" in line)
    return int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])


def ask(driver, fixture, what):
    driver.server_get("/__next/" + fixture)
    driver.wait_answered(driver.ask_by_shortcut("ctrl+shift+1"), what, 60)


# The desktop: one colour, as a root pixmap the compositing manager paints too.
subprocess.run([DESKTOP_PIXELS, "paint", DESKTOP[1:]], check=True)
manager = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=open(os.path.join(TMP, "xcompmgr.log"), "w"))
driver = Driver(SERVER)
try:
    wait_for(lambda: subprocess.run([DESKTOP_PIXELS, "composited"]).returncode == 0, "the compositing manager", 30)
    wait_for(lambda: screen((5, 1075)) == [DESKTOP], "the compositing manager painting the desktop", 60)

    stored = settings(model="markdown-more")
    del stored["overlay"]  # the default opacities
    # As shipped: the test helper's switch that keeps the engine's compositing off is taken away.
    driver.start(PROGRAM, stored, {"OPENAI_API_KEY": "sk-transparency-test", "WEBKIT_DISABLE_COMPOSITING_MODE": None})
    # The start says how the overlay draws.
    if "overlay drawn composited (see-through): a compositing manager runs" not in driver.output():
        fail("the start does not log that the overlay draws composited")

    ask(driver, "markdown-more", "the answer of many lines")
    overlay = wait_for(lambda: window_ids("^Quorvane Overlay$", visible=True), "the overlay shown", 60)[0]
    first = settled_alpha(overlay, "first answer")
    tall = check_panel(first, READ_ALPHA, "first answer")

    ask(driver, "markdown-few", "the shorter answer")
    rows = settled_alpha(overlay, "second answer", first)
    short = check_panel(rows, READ_ALPHA, "second answer")
    if short[3] - short[1] >= tall[3] - tall[1]:
        fail("the second, shorter answer should shrink the panel: %r after %r" % (short, tall))

    # The screen around the panel shows the desktop; the panel itself does not.
    x, y = window_origin(overlay)
    left, top, right, bottom = short
    below = [(x + (left + right) // 2, y + bottom + 20), (x + left + 10, y + len(rows) - 10)]
    inside = (x + (left + right) // 2, y + (top + bottom) // 2)
    panel_colour, *around = screen(inside, *below)
    if any(c != DESKTOP for c in around):
        fail("the desktop does not show around the panel: %r at %r (desktop %s)" % (around, below, DESKTOP))
    if panel_colour == DESKTOP:
        fail("the panel itself is not painted (%s at %r)" % (panel_colour, inside))

    # The writing mode makes the panel more opaque; back in the reading mode it is as before.
    before = len(driver.output())
    xdotool("key", "ctrl+shift+Return")
    driver.wait_for(lambda: "capture affinity of 'overlay'" in driver.since(before), "the switch to the writing mode")
    writing = settled_alpha(overlay, "writing mode", rows)
    check_panel(writing, WRITE_ALPHA, "writing mode")
    xdotool("key", "ctrl+shift+Return")
    check_panel(settled_alpha(overlay, "reading mode again", writing), READ_ALPHA, "reading mode again")

    # Drawn composited from the start, the pages' web process never went down on the way (a
    # page whose way of drawing changes after it was made can take its web process with it).
    if "web process of" in driver.output():
        fail("a web process ended: %s" % [l for l in driver.output().splitlines() if "web process of" in l])
finally:
    driver.close()
    end_process(manager)
