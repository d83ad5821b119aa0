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
import subprocess
import sys
import time
import urllib.request

PROGRAM, SERVER = sys.argv[1], sys.argv[2]
DATA_DIR = os.path.join(os.environ["XDG_DATA_HOME"], "de.qelvani.tessaloop")
LOG = os.path.join(os.environ["XDG_STATE_HOME"], "de.qelvani.tessaloop", "tessaloop.log")
INSTRUCTION = "Beschreibe den Bildschirm in einem Satz."
# The stand-in's answer of the fixture "plain" (named by the model under /by-model/).
PLAIN_TEXT = "Grüße aus dem Test: \"zitiert\"\nZeile 2 – äöü"

SETTINGS = {
    "version": 3,
    "ai": {"model": "plain", "reasoningEffort": "low", "webSearch": False},
    "templates": [
        {"id": "kurz", "name": "Kurz", "instruction": "Antworte kurz."},
        {"id": "bild", "name": "Bild", "instruction": INSTRUCTION},
    ],
    "activeTemplateId": "bild",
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
    "overlay": {"readOpacity": 80, "writeOpacity": 95},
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


def wait_for(check, what, seconds=30):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if program.poll() is not None:
            fail("the program ended early (%s) while waiting for %s" % (program.returncode, what))
        result = check()
        if result:
            return result
        time.sleep(0.1)
    fail("not seen within %d s: %s" % (seconds, what))


def posts():
    with urllib.request.urlopen("http://127.0.0.1:%d/__log" % port, timeout=10) as answer:
        return [r for r in json.load(answer) if r["method"] == "POST"]


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def texts(content, kind):
    return [part for part in content if part.get("type") == kind]


def png_size(data_url):
    """Width and height of a PNG data URL, from its IHDR chunk."""
    head = base64.b64decode(data_url.split(",", 1)[1][:64])
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        fail("not a PNG: %r" % head[:8])
    return struct.unpack(">II", head[16:24])


server = subprocess.Popen([sys.executable, SERVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
port = int(server.stdout.readline())
os.makedirs(DATA_DIR, exist_ok=True)
with open(os.path.join(DATA_DIR, "settings.json"), "w", encoding="utf-8") as f:
    json.dump({"settings": SETTINGS}, f, ensure_ascii=False, indent=2)

env = dict(os.environ)
env["OPENAI_BASE_URL"] = "http://127.0.0.1:%d/by-model/v1" % port
env["OPENAI_API_KEY"] = "sk-overlay-test"
program_out = open(os.path.join(os.environ["TL_TEST_TMP"], "program.out"), "w")
program = subprocess.Popen([PROGRAM], env=env, stdout=program_out, stderr=subprocess.STDOUT)
try:
    wait_for(lambda: "screen capture checked at start" in read_log(), "the start", 60)
    xdotool("mousemove", "300", "300")

    # Right after start the overlay page may not listen yet: the press is held for it,
    # so one press is enough (a second one would be a second capture).
    xdotool("key", "ctrl+shift+1")
    wait_for(lambda: posts(), "the overlay asking the AI after the full-screen shortcut", 90)
    wait_for(lambda: "ai request 1 done" in read_log(), "the streamed first answer")

    first = json.loads(posts()[0]["body"])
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
    checks = read_log().count("capture affinity of 'overlay'")
    xdotool("key", "ctrl+shift+Return")
    wait_for(lambda: read_log().count("capture affinity of 'overlay'") > checks, "the switch to the writing mode")
    time.sleep(0.5)
    xdotool("type", "--delay", "40", "Und links?")
    xdotool("key", "Return")
    wait_for(lambda: len(posts()) >= 2, "the follow-up request")

    second = json.loads(posts()[1]["body"])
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
    wait_for(lambda: "ai request 2 done" in read_log(), "the streamed follow-up answer")

    # A region: the selection window opens over the frozen display, a drag picks 300 × 200.
    shown = read_log().count(" shown on ")
    xdotool("mousemove", "100", "100")
    xdotool("key", "ctrl+shift+2")
    wait_for(lambda: read_log().count(" shown on ") > shown, "the selection window")
    time.sleep(0.5)
    xdotool("mousemove", "200", "150", "mousedown", "1")
    xdotool("mousemove", "260", "200")
    xdotool("mousemove", "500", "350")
    xdotool("mouseup", "1")
    wait_for(lambda: len(posts()) >= 3, "the region request")
    third = json.loads(posts()[2]["body"])
    if [item["role"] for item in third["input"]] != ["user"]:
        fail("a new capture starts without history: %r" % [item["role"] for item in third["input"]])
    images = texts(third["input"][0]["content"], "input_image")
    if len(images) != 1 or png_size(images[0]["image_url"]) != (300, 200):
        fail("the region request does not carry the 300 × 200 region")
    wait_for(lambda: "ai request 3 done" in read_log(), "the streamed region answer")
    print("full-screen capture, answer, follow-up and region capture passed")
finally:
    program.terminate()
    try:
        program.wait(10)
    except subprocess.TimeoutExpired:
        program.kill()
    server.stdin.close()
    server.wait(10)
