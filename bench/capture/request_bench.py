#!/usr/bin/env python3
"""Press (or mouse release) to request complete at the local test server.

    request_bench.py PROGRAM SERVER [runs]

Runs inside scripts/with-x.sh --wm. Starts the test server (tests/ai/ai_server.py)
and the real program pointed at it, then:
- full screen: presses Control+Shift+1 with XTest; end mark: the server has read the
  whole request body (its /__times, on the same monotonic clock);
- region: presses Control+Shift+2, waits until the selection is shown, drags a
  600 x 400 rectangle with XTest; the clock starts at the button release;
- region dragged at once: presses Control+Shift+2 and drags the same rectangle as
  soon as the frozen picture is on screen (the button goes down 100 ms after the
  press and up 60 ms later), as a quick hand does; the clock starts at the shortcut.
  A drag the program loses ends in no request (the selection is then cancelled),
  and the count of those is printed.
Prints the medians with their goals beside them, then where the time goes: the
program runs with TL_TIMELINE set and marks each step on the same clock; the
breakdown lists the median time of each step's first mark after the press or
release (marks that came in fewer than half the runs are left out). Never fails
on a number.
"""
import ctypes
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from program_driver import Driver, read_log  # noqa: E402

PROGRAM, SERVER = sys.argv[1], sys.argv[2]
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 15

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
dpy = x11.XOpenDisplay(None)
WIDTH = x11.XDisplayWidth(dpy, x11.XDefaultScreen(dpy))
HEIGHT = x11.XDisplayHeight(dpy, x11.XDefaultScreen(dpy))
XK = {"ctrl": 0xFFE3, "shift": 0xFFE1, "1": 0x31, "2": 0x32, "esc": 0xFF1B}


def keys(names, down):
    for name in names if down else reversed(names):
        xtst.XTestFakeKeyEvent(dpy, x11.XKeysymToKeycode(dpy, XK[name]), 1 if down else 0, 0)
    x11.XFlush(dpy)


def move(x, y):
    xtst.XTestFakeMotionEvent(dpy, -1, x, y, 0)
    x11.XFlush(dpy)


def button(down):
    xtst.XTestFakeButtonEvent(dpy, 1, 1 if down else 0, 0)
    x11.XFlush(dpy)


driver = Driver(SERVER)


def post_times():
    return driver.server_get("/__times")


def wait_request(count, seconds=10):
    """The arrival time of POST number `count` (1-based), or None."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        times = post_times()
        if len(times) >= count:
            return times[count - 1]
        time.sleep(0.01)
    return None


# The stored settings stay as they are; the stand-in answers every request with its fixture "plain".
driver.launch(PROGRAM, None, {"OPENAI_BASE_URL": "http://127.0.0.1:%d/plain/v1" % driver.port, "OPENAI_API_KEY": "sk-bench",
                                 "TL_TIMELINE": "1"},
              name="request-bench")


def marks_between(start, end):
    """The first time of each timeline mark in [start, end] (monotonic seconds), in ms after start."""
    first = {}
    for line in driver.output().splitlines():
        if not line.startswith("timeline "):
            continue
        parts = line.split(" ", 2)
        try:
            at = float(parts[1]) / 1000.0
        except (IndexError, ValueError):
            continue
        if start <= at <= end and parts[2] not in first:
            first[parts[2]] = (at - start) * 1000
    return first


def breakdown(runs):
    if not runs:
        return
    names = {}
    for run in runs:
        for name, ms in run.items():
            names.setdefault(name, []).append(ms)
    rows = sorted(((statistics.median(v), n) for n, v in names.items() if len(v) * 2 >= len(runs)))
    for ms, name in rows:
        print("    %7.1f ms  %s" % (ms, name), flush=True)


def report(what, samples, goal):
    if samples:
        print("%dx%d %-44s median %7.1f ms  min %7.1f  max %7.1f  (%d runs)  goal %s" % (
            WIDTH, HEIGHT, what, statistics.median(samples), min(samples), max(samples), len(samples), goal), flush=True)
    else:
        print("%dx%d %-44s no request arrived  goal %s" % (WIDTH, HEIGHT, what, goal), flush=True)


try:
    end = time.monotonic() + 60
    while "screen capture checked at start" not in read_log() and time.monotonic() < end:
        time.sleep(0.1)
    move(WIDTH // 2, HEIGHT // 2)

    # Full screen: the first press may come before the overlay page listens.
    seen = 0
    for _ in range(6):
        keys(["ctrl", "shift", "1"], True)
        keys(["ctrl", "shift", "1"], False)
        if wait_request(seen + 1, 8) is not None:
            seen += 1
            break

    def record(t0, at, figures, marks):
        """One run's figure, and the program's marks between the press and the request."""
        figures.append((at - t0) * 1000)
        time.sleep(0.2)
        run = marks_between(t0, at)
        run["request complete at the server"] = (at - t0) * 1000
        marks.append(run)

    def selection_run(t0, figures, marks, seconds=10):
        """Records a selection's run once its request arrives; without one, cancels the selection."""
        global seen
        at = wait_request(seen + 1, seconds)
        if at is None:
            keys(["esc"], True)
            keys(["esc"], False)
            return False
        seen += 1
        record(t0, at, figures, marks)
        return True

    full = []
    full_marks = []
    for _ in range(RUNS if seen else 0):
        time.sleep(1.0)
        t0 = time.monotonic()
        keys(["ctrl", "shift", "1"], True)
        keys(["ctrl", "shift", "1"], False)
        at = wait_request(seen + 1)
        if at is None:
            continue
        seen += 1
        record(t0, at, full, full_marks)
    report("full-screen press -> request complete", full, "<= 100 ms")
    breakdown(full_marks)

    region = []
    region_marks = []
    x0, y0 = WIDTH // 4, HEIGHT // 4
    for _ in range(RUNS if seen else 0):
        time.sleep(1.0)
        shown = read_log().count(" shown on ")
        move(WIDTH // 2, HEIGHT // 2)
        keys(["ctrl", "shift", "2"], True)
        keys(["ctrl", "shift", "2"], False)
        end = time.monotonic() + 8
        while read_log().count(" shown on ") == shown and time.monotonic() < end:
            time.sleep(0.02)
        if read_log().count(" shown on ") == shown:
            continue
        time.sleep(0.3)
        move(x0, y0)
        button(True)
        move(x0 + 300, y0 + 200)
        move(x0 + 600, y0 + 400)
        time.sleep(0.05)
        t0 = time.monotonic()
        button(False)
        selection_run(t0, region, region_marks)
    report("region release -> request complete (600x400)", region, "<= 40 ms")
    breakdown(region_marks)

    quick = []
    quick_marks = []
    lost = 0
    for _ in range(RUNS if seen else 0):
        time.sleep(1.0)
        move(WIDTH // 2, HEIGHT // 2)
        t0 = time.monotonic()
        keys(["ctrl", "shift", "2"], True)
        keys(["ctrl", "shift", "2"], False)
        time.sleep(0.1)
        move(x0, y0)
        button(True)
        move(x0 + 300, y0 + 200)
        time.sleep(0.06)
        move(x0 + 600, y0 + 400)
        button(False)
        if not selection_run(t0, quick, quick_marks, 3):
            lost += 1
    report("region press, drag at once -> request complete", quick, "none (every drag counts)")
    print("    drags lost: %d of %d" % (lost, RUNS if seen else 0), flush=True)
    breakdown(quick_marks)
finally:
    driver.close()
