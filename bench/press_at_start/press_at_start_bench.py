#!/usr/bin/env python3
"""Shortcut presses in the first seconds of the overlay page, on a busy machine (run under
scripts/with-x.sh --wm).

Busy loops (`sh -c 'while :; do :; done'`, TL_PRESS_LOOPS, 40 by default) keep the machine's
load up; the starts begin once the one-minute load average has reached TL_PRESS_LOAD (30), and
the load is printed with each start. Each start launches the program (with TL_TIMELINE) against
the Responses API stand-in, waits for "page of overlay listens for events" and, 0-3 s later
(spread evenly over the starts), presses either the overlay toggle, the full-screen capture and
the toggle again, 150 ms apart (one xdotool call), or the full-screen capture once. A start then
ends in one of:

- answered: the page asked the AI and drew the answer (or the answer's failure);
- failure shown: the capture failed and its "capture://failed" was not dropped, so the overlay
  shows the failure;
- flow error shown: the page got capture events that did not fit its flow (one of them was
  lost) and shows "Interner Ablauffehler" in place of the capture;
- nothing shown: none of these (the press's events were given up or lost, no ask, no failure).

Beside it, for the toggle runs: how many of the overlay page's show and hide requests followed
the presses, and whether the overlay was on screen at the end (toggle, capture, toggle leaves it
hidden, the answer drawn in it, or shown when the capture's picture came after the second
toggle). And how far apart the overlay page's start subscriptions were handled (its first to
its last `plugin:event|listen` within 30 s, from the time marks): an earlier build gave up a
press's events when they came more than 3 s apart. With TL_PRESS_BASELINE=<another build or program> the same starts run interleaved for
that build too, for before and after figures from one run. TL_PRESS_KEEP=<folder> keeps each
start's output there.

Usage: press_at_start_bench.py <program> <ai_server.py> [starts per kind]
Figures only: never fails on a number.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from overlay_run import builds_of  # noqa: E402
from program_driver import Driver, settings, window_ids  # noqa: E402

PROGRAM, SERVER = sys.argv[1:3]
STARTS = int(sys.argv[3]) if len(sys.argv) > 3 else 20
LOOPS = int(os.environ.get("TL_PRESS_LOOPS", "40"))
LOAD = float(os.environ.get("TL_PRESS_LOAD", "30"))
LISTENS = "page of overlay listens for events"
ASKED = re.compile(r"ai request (\d+): model ")
DRAWN = re.compile(r"overlay: answer drawn \((\w+),")
FAILED = re.compile(r"capture \d+ failed")
FAILED_DROPPED = "event capture://failed to overlay dropped"
FLOW_ERROR = "Ablauffehler"
DROPPED = re.compile(r"event (\S+) to overlay dropped")
LISTEN_MARK = re.compile(r"timeline ([\d.]+) command plugin:event\|listen from overlay")
SHOW = "command plugin:window|show from overlay"
HIDE = "command plugin:window|hide from overlay"
KINDS = {
    "toggle, capture, toggle": ["key", "ctrl+shift+space", "sleep", "0.15", "key", "ctrl+shift+1", "sleep", "0.15",
                                "key", "ctrl+shift+space"],
    "one capture": ["key", "ctrl+shift+1"],
}


def start_loops():
    """The busy loops, each its own process; answered with their process ids."""
    return [subprocess.Popen(["sh", "-c", "while :; do :; done"]).pid for _ in range(LOOPS)]


def stop_loops(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
            os.waitpid(pid, 0)
        except OSError:
            pass


def wait_for_load():
    end = time.monotonic() + 600
    while os.getloadavg()[0] < LOAD and time.monotonic() < end:
        time.sleep(2)
    return os.getloadavg()[0]


def one_start(driver, program, kind, delay, keep_as):
    """Runs one start; answers its row."""
    row = {"delay": delay, "load": os.getloadavg()[0]}
    driver.launch(program, settings(), {"TL_TIMELINE": "1", "OPENAI_API_KEY": "sk-press-at-start"})
    try:
        driver.wait_for(lambda: LISTENS in driver.output(), "the overlay page's first subscription", 300, step=0.01)
        listening = time.monotonic()
        time.sleep(max(0.0, listening + delay - time.monotonic()))
        before = len(driver.output())
        subprocess.run(["xdotool", *KINDS[kind]], check=True)
        pressed = time.monotonic()

        def settled():
            out = driver.since(before)
            if DRAWN.search(out) or FAILED_DROPPED in out:
                return True
            return FAILED.search(out) and time.monotonic() - pressed > 10

        end = pressed + 120
        while time.monotonic() < end and not settled():
            if driver.program.poll() is not None:
                break
            time.sleep(0.05)
        # The second toggle's request may come after the answer, late on a busy machine.
        end = time.monotonic() + (20 if "toggle" in kind else 1)
        while time.monotonic() < end and HIDE not in driver.since(before):
            time.sleep(0.05)
        time.sleep(0.5)
        out = driver.since(before)
        drawn = DRAWN.search(out)
        if ASKED.search(out) and drawn:
            row["outcome"] = "answered" if drawn.group(1) == "answered" else "answer failure shown"
        elif FAILED.search(out) and FAILED_DROPPED not in out:
            row["outcome"] = "failure shown"
        elif FLOW_ERROR in out:
            row["outcome"] = "flow error shown"
        else:
            row["outcome"] = "nothing shown"
        row["dropped"] = sorted(set(DROPPED.findall(out)))
        row["shows"], row["hides"] = out.count(SHOW), out.count(HIDE)
        row["visible"] = bool(window_ids("Quorvane Overlay", visible=True))
        row["seconds"] = time.monotonic() - pressed
        marks = [float(m) / 1000.0 for m in LISTEN_MARK.findall(driver.output())]
        row["spread"] = max([t for t in marks if t - marks[0] <= 30.0]) - marks[0] if marks else 0.0
    finally:
        driver.stop()
        keep = os.environ.get("TL_PRESS_KEEP")
        if keep:
            os.makedirs(keep, exist_ok=True)
            shutil.copyfile(driver.out_path, os.path.join(keep, keep_as + ".out"))
    return row


def main():
    builds = builds_of(PROGRAM, os.environ.get("TL_PRESS_BASELINE"))
    loops = start_loops()
    driver = Driver(SERVER)
    results = {(name, kind): [] for name, _ in builds for kind in KINDS}
    try:
        print("busy loops: %d, one-minute load %.1f (waiting for %.0f) on %d cores"
              % (LOOPS, os.getloadavg()[0], LOAD, os.cpu_count()), flush=True)
        print("load reached: %.1f" % wait_for_load(), flush=True)
        for kind in KINDS:
            for i in range(STARTS):
                delay = 3.0 * i / max(1, STARTS - 1)
                for name, program in builds:
                    keep_as = "%s-%s-%02d" % (name, "tct" if "toggle" in kind else "capture", i + 1)
                    row = one_start(driver, program, kind, delay, keep_as)
                    results[(name, kind)].append(row)
                    print("%-8s %-24s start %2d  press %.2f s after listening  load %5.1f  subscriptions %.2f s  "
                          "%-16s shows %d hides %d visible %-5s dropped %s"
                          % (name, kind, i + 1, delay, row["load"], row["spread"], row["outcome"], row["shows"],
                             row["hides"], row["visible"], ",".join(row["dropped"]) or "-"), flush=True)
    finally:
        driver.close()
        stop_loops(loops)
    print()
    print("%-8s %-24s %6s %9s %14s %17s %14s %13s %15s %22s" % (
        "build", "presses", "starts", "answered", "failure shown", "flow error shown", "nothing shown",
        "both toggles", "overlay at end", "subscriptions >3 s/max"))
    for (name, kind), rows in results.items():
        outcomes = [r["outcome"] for r in rows]
        answered = sum(o in ("answered", "answer failure shown") for o in outcomes)
        toggles = "-" if kind == "one capture" else "%d/%d" % (sum(r["shows"] >= 1 and r["hides"] >= 1 for r in rows),
                                                               len(rows))
        at_end = "%d visible" % sum(r["visible"] for r in rows)
        spreads = [r["spread"] for r in rows]
        print("%-8s %-24s %6d %9d %14d %17d %14d %13s %15s %22s" % (
            name, kind, len(rows), answered, outcomes.count("failure shown"), outcomes.count("flow error shown"),
            outcomes.count("nothing shown"), toggles, at_end,
            "%d / %.1f s" % (sum(s > 3.0 for s in spreads), max(spreads))))


main()
