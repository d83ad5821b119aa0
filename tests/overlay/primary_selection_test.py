#!/usr/bin/env python3
"""What a select-all over a long answer in the overlay puts into the X selections.

The shipped program under Xvfb + openbox asks the Responses API stand-in about a full-screen
capture; the answer is long: one fenced code block of 2,000 numbered lines, then (a second
capture) 1,500 numbered paragraphs. The page lays out only the parts of such an answer near
the view. In the writing mode, with the keyboard on the page and not in the follow-up field,
Control+A selects all: the primary selection (what a middle click pastes), read by a small X
client, holds every line once and in order. Control+C then puts the same lines on the
clipboard.

Usage: primary_selection_test.py <program> <ai_server.py> <selection_text>
       (run under scripts/with-x.sh --wm)
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_driver import Driver, active_window_name, fail, settings, xdotool  # noqa: E402

PROGRAM, SERVER, SELECTION_TEXT = sys.argv[1], sys.argv[2], sys.argv[3]
sys.path.insert(0, os.path.dirname(os.path.abspath(SERVER)))
from ai_server import LONG_CODE, MANY_PARAGRAPHS  # noqa: E402

ANSWERS = [
    ("long-code", LONG_CODE, r"^Zeile (\d+)$", 2000),
    ("many-paragraphs", MANY_PARAGRAPHS, r"^Absatz (\d+)\.$", 1500),
]


def selection_text(name):
    """The text of the X selection `name` as a paste would get it ("" without an owner)."""
    found = subprocess.run([SELECTION_TEXT, name], capture_output=True, timeout=90)
    if found.returncode == 2:
        fail("no answer from the owner of %s" % name)
    return found.stdout.decode("utf-8", "replace") if found.returncode == 0 else ""


def numbers(text, pattern):
    return [int(found.group(1)) for found in re.finditer(pattern, text, re.MULTILINE)]


def wait_for_lines(driver, name, pattern, count, what):
    """Waits until the selection `name` holds the lines 1..count, each once and in order."""
    last = [[]]

    def whole():
        last[0] = numbers(selection_text(name), pattern)
        return last[0] == list(range(1, count + 1))

    end = time.monotonic() + 60
    while time.monotonic() < end:
        if driver.program.poll() is not None:
            fail("the program ended early while waiting for %s" % what)
        if whole():
            return
        time.sleep(0.2)
    got = last[0]
    fail("%s: %d of %d lines (first %r, last %r)" % (what, len(got), count, got[:3], got[-3:]))


driver = Driver(SERVER)
try:
    driver.start(PROGRAM, settings(model=ANSWERS[0][0]), {"OPENAI_API_KEY": "sk-primary-test", "TL_TIMELINE": "1"})
    xdotool("mousemove", "300", "300")
    for round_, (fixture, text, pattern, count) in enumerate(ANSWERS, start=1):
        if round_ > 1:
            driver.server_get("/__next/%s" % fixture)
        drawn = driver.output().count("answer text drawn (%d characters)" % len(text))
        driver.wait_answered(driver.ask_by_shortcut("ctrl+shift+1"), "answer %d" % round_, 90)
        driver.wait_for(lambda: driver.output().count("answer text drawn (%d characters)" % len(text)) > drawn,
                        "the overlay drawing answer %d whole" % round_, 60)

        # The writing mode: the page gets the keyboard and its follow-up field the focus (before
        # the page asks for the capture affinity of the new mode). Shift+Tab takes the focus
        # from the field to the copy button, so Control+A selects the whole page.
        checks = driver.output().count("capture affinity of 'overlay'")
        xdotool("key", "ctrl+shift+Return")
        driver.wait_for(lambda: driver.output().count("capture affinity of 'overlay'") > checks, "the writing mode")
        driver.wait_for(lambda: active_window_name() == "Quorvane Overlay", "the overlay to have the keyboard")
        xdotool("key", "shift+Tab")
        xdotool("key", "ctrl+a")
        wait_for_lines(driver, "PRIMARY", pattern, count, "the primary selection after a select-all over answer %d" % round_)
        xdotool("key", "ctrl+c")
        wait_for_lines(driver, "CLIPBOARD", pattern, count, "the clipboard after copying answer %d" % round_)
        # Back to the reading mode (the page asks for the capture affinity again) for the next capture.
        checks = driver.output().count("capture affinity of 'overlay'")
        xdotool("key", "Escape")
        driver.wait_for(lambda: driver.output().count("capture affinity of 'overlay'") > checks, "the reading mode")
    print("a select-all over 2,000 lines of code and over 1,500 paragraphs: every line in the primary selection and on the clipboard")
finally:
    driver.close()
