#!/usr/bin/env python3
"""Another X client destroys one of the program's windows a few milliseconds after it maps,
while GTK and the web view paint it for the first time: requests on the window, and on the
pixmaps and pictures made for drawing into it, fail. The program lives on and builds the
window again, as it does for a destroy at any other moment.

A mapped window is not a painted one: the windows built again are read back from the screen
(window_colours). A painted page has hundreds of colours; a window whose drawing fails shows
one, its black background.

- Fresh starts, `main` destroyed while it paints for the first time (0-40 ms after its
  first map): the main window built again paints its page once a second launch shows it,
  an ask of the stand-in is answered in a painted overlay, and no request on a window that is
  gone fails any more while they paint.
- Each window in turn, at many short delays after its map: `main` at second launches, the
  overlay when the toggle shortcut shows it, the selection window when the region shortcut
  opens it. After each destroy the new window and its page are waited for, so the next show
  maps the new window. Then `main` is destroyed a few times while it is resized. At the end
  the last main window and the last overlay paint.

A small X client (destroy_after_map) waits for the MapNotify and destroys the window the given
time later. GTK's teardown of the destroyed windows reports nothing: neither about the frame
clock that went with them nor about handlers it no longer finds.

Usage: destroyed_at_map_test.py <program> <ai_server.py> <destroy_after_map> <window_colours>
(run under scripts/with-x.sh --wm)
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_driver import DATA_DIR, Driver, fail, settings, window_ids, xdotool  # noqa: E402

PROGRAM, SERVER, DESTROYER, COLOURS = sys.argv[1:5]
TITLES = {"main": "Quorvane", "overlay": "Quorvane Overlay", "selection": "Quorvane Auswahl"}
# Milliseconds after the MapNotify: the first paints of a shown window fall in these.
DELAYS_MS = [0, 1, 2, 3, 5, 8, 12, 16, 20, 25, 30, 40]
# The same for the first map of a fresh start, one start each.
FRESH_DELAYS_MS = [0, 2, 4, 6, 8, 10, 12, 16, 20, 30, 40]
# A painted page shows hundreds of colours (its text is smoothed); a window that never
# painted shows one.
PAINTED = 100
GONE = "failed: the window is gone; ignored"


def output_count(driver, text):
    """How often `text` stands in the program's output (every log record; the log file
    itself starts afresh when it grows too large)."""
    return driver.output().count(text)


class Destroyer:
    """destroy_after_map, watching for the next map of `label`'s window."""

    def __init__(self, label, delay_ms):
        self.label = label
        self.process = subprocess.Popen([DESTROYER, TITLES[label], str(int(delay_ms * 1000)), "60"],
                                        stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "listening":
            fail("destroy_after_map did not start")

    def wait(self, driver):
        driver.wait_for(lambda: self.process.poll() is not None, "the destroy of the %s window" % self.label, 60)
        if self.process.returncode != 0:
            fail("the %s window never mapped (destroy_after_map: %d)" % (self.label, self.process.returncode))


def built_again(driver, label, destroys):
    """Waits for the rebuild after destroy number `destroys` of `label`, and for the page of
    the new window to listen."""
    line = "window %s was destroyed by another client; building it again" % label

    def new_page():
        out, at = driver.output(), -1
        for _ in range(destroys):
            at = out.find(line, at + 1)
            if at < 0:
                return False
        return out.find("page of %s listens for events" % label, at) >= 0

    driver.wait_for(new_page, "the %s window built again, with its page" % label, 60)


def end_selection(driver, ended, shown):
    """Waits for the end of the selection the region shortcut began. A selection that was
    open when its window went ends with it; one whose capture was still being made then opens
    in the new window, and Esc ends it."""
    def ended_now():
        if output_count(driver, " ended: ") > ended:
            return True
        if output_count(driver, " shown on ") > shown:
            xdotool("key", "Escape")
        return False

    driver.wait_for(ended_now, "the end of the selection", 30, step=0.5)


def second_launch():
    done = subprocess.run([PROGRAM], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    if done.returncode != 0:
        fail("a second launch ended with %d" % done.returncode)


def colours(label):
    """How many colours the shown window of `label` has on the screen (0: none shown)."""
    ids = window_ids(TITLES[label], visible=True)
    if len(ids) != 1:
        return 0
    read = subprocess.run([COLOURS, str(ids[0])], capture_output=True, text=True)
    return int(read.stdout.split()[0]) if read.returncode == 0 and read.stdout else 0


def painted(driver, label, when):
    """Waits until the shown window of `label` shows a painted page. A window that stays one
    colour fails, however long it is given."""
    seen = [0]

    def many_colours():
        seen[0] = colours(label)
        return seen[0] >= PAINTED

    end = time.monotonic() + 60
    while not many_colours():
        if time.monotonic() > end or driver.program.poll() is not None:
            fail("the %s window %s shows %d colours, not a painted page" % (label, when, seen[0]))
        time.sleep(0.2)


def answered_in_painted_overlay(driver, when):
    """A full-screen ask of the stand-in: its answer is drawn in the overlay."""
    driver.wait_answered(driver.ask_by_shortcut("ctrl+shift+1"), "the answer " + when, 60)
    painted(driver, "overlay", "with the answer " + when)


def show(driver, label):
    if label == "main":
        second_launch()
    elif label == "overlay":
        xdotool("key", "ctrl+shift+space")
    else:
        xdotool("mousemove", "100", "100")
        xdotool("key", "ctrl+shift+2")


def start_with_main_destroyed(driver, delay):
    """A fresh start whose main window another client destroys `delay` ms after its first map;
    waits for the main window built again and for the pages of all three windows. The window
    state an earlier start saved is dropped: the main window shows at the start, as at the first."""
    try:
        os.remove(os.path.join(DATA_DIR, ".window-state.json"))
    except FileNotFoundError:
        pass
    first = Destroyer("main", delay)
    driver.start(PROGRAM, settings(), {"OPENAI_API_KEY": "sk-destroyed-at-map"})
    first.wait(driver)
    built_again(driver, "main", 1)
    for label in ("overlay", "selection"):
        driver.wait_for(lambda: output_count(driver, "page of %s listens for events" % label) >= 1,
                        "the page of the %s window" % label, 60)


driver = Driver(SERVER)
try:
    # Fresh starts: the main window, destroyed while it paints for the first time, is built
    # again; shown, it paints, and so does the overlay.
    for delay in FRESH_DELAYS_MS:
        start_with_main_destroyed(driver, delay)
        when = "after main was destroyed %d ms after its first map" % delay
        shown_at = len(driver.output())
        second_launch()
        painted(driver, "main", when)
        answered_in_painted_overlay(driver, when)
        if GONE in driver.output()[shown_at:]:
            fail("requests on a window that is gone still fail while the live windows paint (%s):\n%s"
                 % (when, "\n".join(line for line in driver.output()[shown_at:].splitlines() if GONE in line)[:2000]))
        driver.stop()

    # The main window, destroyed while it maps at the start.
    start_with_main_destroyed(driver, 8)
    destroys = {"main": 1, "overlay": 0, "selection": 0}

    for label in ("main", "overlay", "selection"):
        for delay in DELAYS_MS:
            ended, shown = output_count(driver, " ended: "), output_count(driver, " shown on ")
            destroyer = Destroyer(label, delay)
            show(driver, label)
            destroyer.wait(driver)
            destroys[label] += 1
            built_again(driver, label, destroys[label])
            if label == "selection":
                end_selection(driver, ended, shown)
            if driver.program.poll() is not None:
                fail("the program ended after the %s window was destroyed %d ms after its map" % (label, delay))

    # The main window, destroyed while it is resized.
    for steps in (1, 3, 6, 9):
        second_launch()
        shown = driver.wait_for(lambda: window_ids(TITLES["main"], visible=True), "the main window shown")[0]
        for i in range(steps):
            subprocess.run(["xdotool", "windowsize", str(shown), str(420 + 31 * i), str(300 + 17 * i)], check=False)
        subprocess.run(["xdotool", "windowclose", str(shown)], check=False)
        destroys["main"] += 1
        built_again(driver, "main", destroys["main"])

    # Each window is there and works: a second launch shows the last main window, painted,
    # and the last overlay draws an answer.
    second_launch()
    painted(driver, "main", "after all the destroys")
    answered_in_painted_overlay(driver, "after all the destroys")
    out = driver.output()
    if "X Window System error" in out:
        fail("GDK saw an X error it would end the program for:\n" + out[-3000:])
    for critical in ("invalid (NULL) pointer instance", "g_signal_handler_disconnect: assertion",
                     "gdk_frame_clock_end_updating: assertion", "has no handler with id"):
        if critical in out:
            fail("the teardown of a destroyed window reported: " + critical)
    gone = out.count("failed: the window is gone; ignored")
    print("%d fresh starts with main destroyed at %s ms after its first map, then %d destroys at %s ms after "
          "a map; %d requests met a window that was gone; the windows built again paint"
          % (len(FRESH_DELAYS_MS), FRESH_DELAYS_MS, sum(destroys.values()), DELAYS_MS, gone))
except SystemExit:
    print("----- the program's output -----")
    print(driver.output()[-8000:])
    raise
finally:
    driver.close()
