#!/usr/bin/env python3
"""Another X client destroys the program's windows (as window tools and scripts do, with
XDestroyWindow); the program builds each again, hidden, with its page loaded afresh, and its
own way brings it back working.

- The overlay, destroyed while it shows an answer: the new one stays hidden until the toggle
  shortcut shows it; a full-screen capture is then asked about and answered in it.
- The selection window, destroyed while a selection is open: that selection ends cancelled,
  and the next region shortcut opens the new window over the frozen display, where a dragged
  region is asked about.
- The overlay, destroyed while an answer streams into it: the ask ends as cancelled (nobody
  can read its answer any more) with one line for the page it could not reach, not one per
  delta; the next ask is answered in the new overlay.

Usage: destroyed_windows_test.py <program> <ai_server.py>  (run under scripts/with-x.sh --wm)
"""
import json
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_driver import (Driver, destroy_window, fail, png_size, settings, texts,  # noqa: E402
                            window_ids, xdotool)

PROGRAM, SERVER = sys.argv[1], sys.argv[2]
TITLES = {"overlay": "Quorvane Overlay", "selection": "Quorvane Auswahl"}


def the_window(label, visible=False):
    """The X window of `label` (mapped only, with `visible`), or 0; fails on two."""
    ids = window_ids(TITLES[label], visible)
    if len(ids) > 1:
        fail("%d windows of %s: %r" % (len(ids), label, ids))
    return ids[0] if ids else 0


# Spans of the program's output from the moment a window built again had its page until the
# next destroy: in them no window may be missing. Between a destroy and the new page, calls of
# the page that went with the old window may still meet it gone, as they should.
built_spans = []


def destroy_and_wait_for_new(driver, label):
    """Destroys the window of `label` from this client; waits for its new window and page."""
    old = the_window(label)
    if not old:
        fail("no window of %s to destroy" % label)
    before = len(driver.output())
    if built_spans:
        built_spans[-1][1] = before
    destroy_window(old)
    new = driver.wait_for(lambda: (lambda w: w if w and w != old else 0)(the_window(label)),
                          "a new window of %s after the old one was destroyed" % label)
    listening = "page of %s listens for events" % label
    driver.wait_for(lambda: listening in driver.since(before), "the page of the new %s window" % label)
    if "window %s was destroyed by another client" % label not in driver.since(before):
        fail("the destroy of %s was not logged" % label)
    built_spans.append([before + driver.since(before).find(listening), None])
    return new


def stays_hidden(label, seconds=2):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if the_window(label, visible=True):
            fail("the new %s window showed by itself" % label)
        time.sleep(0.1)


driver = Driver(SERVER)
try:
    driver.start(PROGRAM, settings(), {"OPENAI_API_KEY": "sk-destroy-test"})
    xdotool("mousemove", "300", "300")

    # ---- the overlay, destroyed while it shows an answer ----
    driver.wait_answered(driver.ask_by_shortcut("ctrl+shift+1"), "the first answer", 90)
    driver.wait_for(lambda: the_window("overlay", visible=True), "the overlay with the first answer")
    destroy_and_wait_for_new(driver, "overlay")
    stays_hidden("overlay")
    xdotool("key", "ctrl+shift+space")
    driver.wait_for(lambda: the_window("overlay", visible=True), "the new overlay after the toggle shortcut")
    # Its page works: a capture is asked about and the answer streams into it.
    driver.wait_answered(driver.ask_by_shortcut("ctrl+shift+1"), "the answer in the new overlay")
    if not the_window("overlay", visible=True):
        fail("the new overlay hid with its answer")

    # ---- the selection window, destroyed while a selection is open ----
    xdotool("mousemove", "100", "100")
    driver.open_selection()
    destroy_and_wait_for_new(driver, "selection")
    driver.wait_for(lambda: "ended: Cancelled" in driver.output(), "the open selection ending with its window")
    stays_hidden("selection")
    # The region shortcut opens the new window; a drag there picks 300 × 200.
    driver.drag_region((200, 150), (500, 350))
    driver.wait_for(lambda: len(driver.posts()) >= 3, "the region request from the new selection window")
    third = driver.posts()[2]["body"]
    images = texts(json.loads(third)["input"][0]["content"], "input_image")
    if len(images) != 1 or png_size(images[0]["image_url"]) != (300, 200):
        fail("the region request does not carry the 300 × 200 region")
    driver.wait_answered(3, "the region answer")
    driver.wait_for(lambda: not the_window("selection", visible=True), "the new selection window hiding at its end")

    # ---- the overlay, destroyed while an answer streams into it ----
    driver.server_get("/__next/drip")  # a delta every 50 ms, for 20 s
    streamed = driver.ask_by_shortcut("ctrl+shift+1")
    driver.wait_for(lambda: the_window("overlay", visible=True), "the overlay with the streaming answer")
    time.sleep(0.5)  # some deltas reached the page
    before = len(driver.output())
    destroy_and_wait_for_new(driver, "overlay")
    driver.wait_for(lambda: "ai request %d cancelled" % streamed in driver.since(before), "the ask ending with its page", 60)
    time.sleep(1)  # the deltas that would have come meanwhile
    refused = driver.output()[before:].count("ai event could not reach the webview")
    if refused != 1:
        fail("%d lines for the page the streaming answer could not reach, not 1" % refused)
    driver.wait_answered(driver.ask_by_shortcut("ctrl+shift+1"), "the next answer in the new overlay")
    driver.wait_for(lambda: the_window("overlay", visible=True), "the new overlay with the next answer")

    out = driver.output()
    for start, end in built_spans:
        missing = re.search(r"window \w+ (is gone|not found)", out[start:end])
        if missing:
            fail("a window was missing after it was built again: %s" % missing.group(0))
    print("the overlay and the selection window came back after another client destroyed them")
finally:
    driver.close()
