#!/usr/bin/env python3
"""Another X client destroys one of the program's windows a few milliseconds after it maps,
while GTK and the web view paint it for the first time: requests on the window, and on the
pixmaps and pictures made for drawing into it, fail. The program lives on and builds the
window again, as it does for a destroy at any other moment.

Each window in turn, at many short delays after its map: `main` at the start and at second
launches, the overlay when the toggle shortcut shows it, the selection window when the
region shortcut opens it. A small X client (destroy_after_map) waits for the MapNotify and
destroys the window the given time later. After each destroy the new window and its page
are waited for, so the next show maps the new window. Then `main` is destroyed a few times
while it is resized. GTK's teardown of the destroyed windows reports nothing about the
frame clock that went with them.

Usage: destroyed_at_map_test.py <program> <ai_server.py> <destroy_after_map>
(run under scripts/with-x.sh --wm)
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_driver import Driver, fail, settings, window_ids, xdotool  # noqa: E402

PROGRAM, SERVER, DESTROYER = sys.argv[1], sys.argv[2], sys.argv[3]
TITLES = {"main": "Quorvane", "overlay": "Quorvane Overlay", "selection": "Quorvane Auswahl"}
# Milliseconds after the MapNotify: the first paints of a shown window fall in these.
DELAYS_MS = [0, 1, 2, 3, 5, 8, 12, 16, 20, 25, 30, 40]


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


def show(driver, label):
    if label == "main":
        second_launch()
    elif label == "overlay":
        xdotool("key", "ctrl+shift+space")
    else:
        xdotool("mousemove", "100", "100")
        xdotool("key", "ctrl+shift+2")


driver = Driver(SERVER)
try:
    # The main window, destroyed while it maps at the start.
    first = Destroyer("main", 8)
    driver.start(PROGRAM, settings(), {"OPENAI_API_KEY": "sk-destroyed-at-map"})
    first.wait(driver)
    destroys = {"main": 1, "overlay": 0, "selection": 0}
    built_again(driver, "main", 1)
    for label in ("overlay", "selection"):
        driver.wait_for(lambda: output_count(driver, "page of %s listens for events" % label) >= 1,
                        "the page of the %s window" % label, 60)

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

    # Each window is there and works: a second launch shows the last main window.
    second_launch()
    driver.wait_for(lambda: window_ids(TITLES["main"], visible=True), "the last main window shown")
    out = driver.output()
    if "X Window System error" in out:
        fail("GDK saw an X error it would end the program for:\n" + out[-3000:])
    for critical in ("invalid (NULL) pointer instance", "g_signal_handler_disconnect: assertion",
                     "gdk_frame_clock_end_updating: assertion"):
        if critical in out:
            fail("the teardown of a destroyed window reported: " + critical)
    gone = out.count("failed: the window is gone; ignored")
    print("%d destroys at %s ms after a map; %d requests met a window that was gone; the program lives"
          % (sum(destroys.values()), DELAYS_MS, gone))
except SystemExit:
    print("----- the program's output -----")
    print(driver.output()[-8000:])
    raise
finally:
    driver.close()
