#!/usr/bin/env python3
"""A capture press before the overlay page has loaded still ends in an answer.

The full-screen shortcut is pressed as soon as the program has registered its shortcuts,
which is before the overlay page (still loading in its web process) subscribes to the
capture events. The events sent meanwhile are held for the page and handed over when it
subscribes: the page asks the AI stand-in and the answer streams in.

Usage: early_press_test.py <program> <ai_server.py>  (run under scripts/with-x.sh --wm)
"""
import json
import os
import subprocess
import sys
import time
import urllib.request

PROGRAM, SERVER = sys.argv[1], sys.argv[2]
DATA_DIR = os.path.join(os.environ["XDG_DATA_HOME"], "de.qelvani.tessaloop")
LOG = os.path.join(os.environ["XDG_STATE_HOME"], "de.qelvani.tessaloop", "tessaloop.log")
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
    "overlay": {"readOpacity": 80, "writeOpacity": 95},
}


def read_log():
    try:
        with open(LOG, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def fail(message):
    print("FAILED:", message)
    print(read_log())
    sys.exit(1)


def wait_for(check, what, seconds=60, step=0.1):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if program.poll() is not None:
            fail("the program ended early (%s) while waiting for %s" % (program.returncode, what))
        result = check()
        if result:
            return result
        time.sleep(step)
    fail("not seen within %d s: %s" % (seconds, what))


def posts():
    with urllib.request.urlopen("http://127.0.0.1:%d/__log" % port, timeout=10) as answer:
        return [r for r in json.load(answer) if r["method"] == "POST"]


server = subprocess.Popen([sys.executable, SERVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
port = int(server.stdout.readline())
os.makedirs(DATA_DIR, exist_ok=True)
with open(os.path.join(DATA_DIR, "settings.json"), "w", encoding="utf-8") as f:
    json.dump({"settings": SETTINGS}, f)
env = dict(os.environ)
env["OPENAI_BASE_URL"] = "http://127.0.0.1:%d/by-model/v1" % port
env["OPENAI_API_KEY"] = "sk-early-press"
subprocess.run(["xdotool", "mousemove", "300", "300"], check=True)
program = subprocess.Popen([PROGRAM], env=env, stdout=open(os.path.join(os.environ["TL_TEST_TMP"], "program.out"), "w"),
                           stderr=subprocess.STDOUT)
try:
    wait_for(lambda: "shortcuts applied" in read_log(), "the shortcuts registered", step=0.01)
    subprocess.run(["xdotool", "key", "ctrl+shift+1"], check=True)
    wait_for(lambda: "-> capture" in read_log(), "the press reaching the program", 30)
    log = read_log()
    pressed = log.find("shortcut CommandOrControl+Shift+1")
    listening = log.find("page of overlay listens for events")
    if 0 <= listening < pressed:
        fail("the overlay page was ready before the press: the test did not press early")
    wait_for(lambda: posts(), "the AI request of the early press", 90)
    wait_for(lambda: "ai request 1 done" in read_log(), "the streamed answer", 60)
    print("a press before the overlay page loaded was answered")
finally:
    program.terminate()
    try:
        program.wait(10)
    except subprocess.TimeoutExpired:
        program.kill()
    server.stdin.close()
    server.wait(10)
