#!/usr/bin/env python3
"""A capture press before the overlay page has loaded still ends in an answer.

The full-screen shortcut is pressed as soon as the program has registered its shortcuts,
which is before the overlay page (still loading in its web process) subscribes to the
capture events. The events sent meanwhile are held for the page and handed over when it
subscribes: the page asks the AI stand-in and the answer streams in.

Usage: early_press_test.py <program> <ai_server.py>  (run under scripts/with-x.sh --wm)
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_driver import Driver, fail, read_log, settings, xdotool  # noqa: E402

PROGRAM, SERVER = sys.argv[1], sys.argv[2]

driver = Driver(SERVER)
try:
    xdotool("mousemove", "300", "300")
    driver.launch(PROGRAM, settings(), {"OPENAI_API_KEY": "sk-early-press"})
    driver.wait_for(lambda: "shortcuts applied" in read_log(), "the shortcuts registered", 60, step=0.01)
    xdotool("key", "ctrl+shift+1")
    driver.wait_for(lambda: "-> capture" in read_log(), "the press reaching the program", 30)
    log = read_log()
    pressed = log.find("shortcut CommandOrControl+Shift+1")
    listening = log.find("page of overlay listens for events")
    if 0 <= listening < pressed:
        fail("the overlay page was ready before the press: the test did not press early")
    driver.wait_for(lambda: driver.posts(), "the AI request of the early press", 90)
    driver.wait_for(lambda: "ai request 1 done" in read_log(), "the streamed answer", 60)
    print("a press before the overlay page loaded was answered")
finally:
    driver.close()
