#!/usr/bin/env python3
"""The shipped program under Xvfb + openbox with the Responses API stand-in on 127.0.0.1.

The full-screen shortcut captures the display; the overlay page asks with the stored
settings and a PNG, the answer streams back; then the writing-mode shortcut gives the
overlay the keyboard, a typed follow-up goes out with the first answer as history. Last, a
region dragged in the selection window is asked about afresh, as a PNG of that size. The start
logs why the overlay is opaque here: no compositing manager runs.

Usage: program_overlay_test.py <program> <ai_server.py>  (run under scripts/with-x.sh --wm)
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_driver import PLAIN_TEXT, Driver, fail, png_size, settings, texts, xdotool  # noqa: E402

PROGRAM, SERVER = sys.argv[1], sys.argv[2]
INSTRUCTION = "Beschreibe den Bildschirm in einem Satz."

driver = Driver(SERVER)
try:
    # Without the test helper's compositing switch, as shipped: no compositing manager runs here,
    # and the start says so as the reason the overlay is opaque.
    driver.start(PROGRAM, settings(INSTRUCTION), {"OPENAI_API_KEY": "sk-overlay-test", "WEBKIT_DISABLE_COMPOSITING_MODE": None})
    if ("overlay drawn without compositing (opaque): no compositing manager was running at start"
            not in driver.output()):
        fail("the start does not log why the overlay is opaque")
    xdotool("mousemove", "300", "300")
    # Right after start the overlay page may not listen yet: the press is held for it.
    asked = driver.ask_by_shortcut("ctrl+shift+1")
    driver.wait_answered(asked, "the streamed first answer")

    first = json.loads(driver.posts()[0]["body"])
    if first["model"] != "plain" or first["instructions"] != INSTRUCTION:
        fail("first request without the stored settings: %r" % {k: first[k] for k in ("model", "instructions")})
    if first["reasoning"] != {"effort": "low"} or "tools" in first:
        fail("first request with the wrong effort or web search: %r" % first)
    if len(first["input"]) != 1 or first["input"][0]["role"] != "user":
        fail("first request input: %r" % first["input"])
    images = texts(first["input"][0]["content"], "input_image")
    if len(images) != 1 or not images[0]["image_url"].startswith("data:image/png;base64,iVBORw0KGgo"):
        fail("first request carries no PNG")

    # Writing mode: the overlay takes the keyboard, its follow-up field the focus.
    driver.type_follow_up("Und links?")
    driver.wait_for(lambda: len(driver.posts()) >= 2, "the follow-up request")

    second = json.loads(driver.posts()[1]["body"])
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
    driver.wait_answered(asked + 1, "the streamed follow-up answer")

    # A region: the selection window opens over the frozen display, a drag picks 300 × 200.
    driver.drag_region((200, 150), (500, 350))
    driver.wait_for(lambda: len(driver.posts()) >= 3, "the region request")
    third = json.loads(driver.posts()[2]["body"])
    if [item["role"] for item in third["input"]] != ["user"]:
        fail("a new capture starts without history: %r" % [item["role"] for item in third["input"]])
    images = texts(third["input"][0]["content"], "input_image")
    if len(images) != 1 or png_size(images[0]["image_url"]) != (300, 200):
        fail("the region request does not carry the 300 × 200 region")
    driver.wait_answered(asked + 2, "the streamed region answer")
    print("full-screen capture, answer, follow-up and region capture passed")
finally:
    driver.close()
