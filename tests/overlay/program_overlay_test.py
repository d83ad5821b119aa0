#!/usr/bin/env python3
"""The shipped program under Xvfb + openbox with the Responses API stand-in on 127.0.0.1.

The full-screen shortcut captures the display; the overlay page asks with the stored
settings and a PNG, the answer streams back; then the writing-mode shortcut gives the
overlay the keyboard, a typed follow-up goes out with the first answer as history. Last, a
region dragged in the selection window is asked about afresh, as a PNG of that size.

Usage: program_overlay_test.py <program> <ai_server.py>  (run under scripts/with-x.sh --wm)
"""
import base64
import json
import os
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_driver import INSTRUCTION, SETTINGS, Failed, ProgramRun, xdotool  # noqa: E402

PROGRAM, SERVER = sys.argv[1], sys.argv[2]
# The stand-in's answer of the fixture "plain" (named by the model under /by-model/).
PLAIN_TEXT = "Grüße aus dem Test: \"zitiert\"\nZeile 2 – äöü"


def fail(message):
    raise Failed(message)


def texts(content, kind):
    return [part for part in content if part.get("type") == kind]


def png_size(data_url):
    """Width and height of a PNG data URL, from its IHDR chunk."""
    head = base64.b64decode(data_url.split(",", 1)[1][:64])
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        fail("not a PNG: %r" % head[:8])
    return struct.unpack(">II", head[16:24])


with ProgramRun(PROGRAM, SERVER, SETTINGS, api_key="sk-overlay-test") as run:
    run.wait_started()
    xdotool("mousemove", "300", "300")

    run.first_capture("ctrl+shift+1")

    first = json.loads(run.posts()[0]["body"])
    if first["model"] != "plain" or first["instructions"] != INSTRUCTION:
        fail("first request without the stored settings: %r" % {k: first[k] for k in ("model", "instructions")})
    if first["reasoning"] != {"effort": "low"} or "tools" in first:
        fail("first request with the wrong effort or web search: %r" % first)
    if len(first["input"]) != 1 or first["input"][0]["role"] != "user":
        fail("first request input: %r" % first["input"])
    images = texts(first["input"][0]["content"], "input_image")
    if len(images) != 1 or not images[0]["image_url"].startswith("data:image/png;base64,iVBORw0KGgo"):
        fail("first request carries no PNG")
    run.wait_for(lambda: "ai request 1 done" in run.read_log(), "the streamed first answer")

    # Writing mode: the overlay takes the keyboard, its follow-up field the focus.
    checks = run.read_log().count("capture affinity of 'overlay'")
    xdotool("key", "ctrl+shift+Return")
    run.wait_for(lambda: run.read_log().count("capture affinity of 'overlay'") > checks, "the switch to the writing mode")
    time.sleep(0.5)
    xdotool("type", "--delay", "40", "Und links?")
    xdotool("key", "Return")
    run.wait_for(lambda: len(run.posts()) >= 2, "the follow-up request")

    second = json.loads(run.posts()[1]["body"])
    history = second["input"]
    roles = [item["role"] for item in history]
    if roles != ["user", "assistant", "user"]:
        fail("follow-up input roles: %r" % roles)
    if not texts(history[0]["content"], "input_image"):
        fail("the follow-up does not send the region again with the first turn")
    if history[1]["content"] != [{"text": PLAIN_TEXT, "type": "output_text"}]:
        fail("the first answer is not the history: %r" % history[1]["content"])
    if history[2]["content"] != [{"text": "Und links?", "type": "input_text"}]:
        fail("the follow-up question: %r" % history[2]["content"])
    if second["model"] != "plain" or second["instructions"] != INSTRUCTION:
        fail("follow-up without the stored settings")
    run.wait_for(lambda: "ai request 2 done" in run.read_log(), "the streamed follow-up answer")

    # A region: the selection window opens over the frozen display, a drag picks 300 × 200.
    shown = run.read_log().count(" shown on ")
    xdotool("mousemove", "100", "100")
    xdotool("key", "ctrl+shift+2")
    run.wait_for(lambda: run.read_log().count(" shown on ") > shown, "the selection window")
    time.sleep(0.5)
    xdotool("mousemove", "200", "150", "mousedown", "1")
    xdotool("mousemove", "260", "200")
    xdotool("mousemove", "500", "350")
    xdotool("mouseup", "1")
    run.wait_for(lambda: len(run.posts()) >= 3, "the region request")
    third = json.loads(run.posts()[2]["body"])
    if [item["role"] for item in third["input"]] != ["user"]:
        fail("a new capture starts without history: %r" % [item["role"] for item in third["input"]])
    images = texts(third["input"][0]["content"], "input_image")
    if len(images) != 1 or png_size(images[0]["image_url"]) != (300, 200):
        fail("the region request does not carry the 300 × 200 region")
    run.wait_for(lambda: "ai request 3 done" in run.read_log(), "the streamed region answer")
    print("full-screen capture, answer, follow-up and region capture passed")
