#!/usr/bin/env python3
"""Capture → ask, over and over, against the Responses API stand-in on 127.0.0.1.

The shipped program runs under Xvfb + openbox with a keyring; each cycle presses the
full-screen shortcut (XTest), waits until the program logged the AI request as done (the
answer streamed to the overlay) and checks that the stand-in saw exactly one more request.
After a warm-up the program's resident memory, open descriptors and threads are read from
/proc, and again after the last cycle.

Usage (under scripts/with-x.sh --wm --keyring):
  program_soak.py <program> <ai_server.py> <cycles> [--check]

--check (the test): fails on descriptor or thread growth, or on resident memory growing by
5 % or more. Without it (the benchmark) the figures are printed with their goals only.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_driver import Driver, fail, process_figures, settings, xdotool  # noqa: E402

PROGRAM, SERVER, CYCLES = sys.argv[1], sys.argv[2], int(sys.argv[3])
CHECK = "--check" in sys.argv[4:]
WARM_UP = 10
# The engine's memory monitor in the program opens /proc/meminfo, /proc/zoneinfo and its cgroup
# files on its first poll, about 5 s after the web process started, and keeps them open for
# good: the warm-up goes on until well past that, or those seven would count as growth.
WARM_UP_SECONDS = 10
# Goal: resident memory grows by less than this share between the warm-up and the end.
RSS_GROWTH_LIMIT = 0.05
# Resident memory moves by a few hundred KiB with no leak at all (glibc returning or keeping
# freed pages, GLib's slice caches, the log buffer): below this much in absolute terms a
# growth is noise, whatever the share. A leak of a captured frame (≥ 1 MB each) passes it
# within a few cycles.
RSS_NOISE_KB = 2048


def cycle(driver, number):
    """One capture → ask → streamed answer; `number` counts the requests so far."""
    done_before, _ = driver.ai_requests_ended()
    xdotool("key", "ctrl+shift+1")

    def ended():
        done, broken = driver.ai_requests_ended()
        if broken:
            fail("cycle %d: an AI request failed or was cancelled:\n%s" % (number, driver.output()[-3000:]))
        return done > done_before

    # Longer than the program's own 60 s limit without data: a stalled answer shows as its failure.
    driver.wait_for(ended, "the answer of cycle %d" % number, 90)
    posts = driver.posts()
    if len(posts) != 1:
        fail("cycle %d: the stand-in saw %d requests instead of one" % (number, len(posts)))
    driver.clear_posts()


def settled(figures, start):
    """The end figures, once the program is idle again.

    The blocking pool starts threads on demand and lets an idle one end after 30 s; a cycle
    that overlapped with the next on a busy machine leaves such a thread for a while. That
    is no leak: wait (up to 35 s) for threads and descriptors to come back to the start's
    counts before reading; whatever is still above them then stays.
    """
    time.sleep(1)
    end = figures()
    deadline = time.monotonic() + 35
    while (end["threads"] > start["threads"] or end["fds"] > start["fds"]) and time.monotonic() < deadline:
        time.sleep(1)
        end = figures()
    return end


def show(label, figures):
    print("%-6s rss %8d KiB   descriptors %4d   threads %3d" % (label, figures["rss_kb"], figures["fds"], figures["threads"]), flush=True)


def main():
    driver = Driver(SERVER)
    try:
        started = time.monotonic()
        driver.start(PROGRAM, settings("Beschreibe den Bildschirm in einem Satz."), {"OPENAI_API_KEY": "sk-soak-test"}, name="soak")
        figures = lambda: process_figures(driver.program.pid)  # noqa: E731
        xdotool("mousemove", "300", "300")
        # A press before the overlay page listens is held for it: one press is enough.
        xdotool("key", "ctrl+shift+1")
        driver.wait_for(lambda: driver.ai_requests_ended()[0] >= 1, "the first answer", 90)
        driver.clear_posts()
        warm_up = 1
        while warm_up < WARM_UP or time.monotonic() - started < WARM_UP_SECONDS:
            warm_up += 1
            cycle(driver, warm_up)
        time.sleep(1)  # let the last answer's page work settle before reading
        start = figures()
        print("soak: %d capture → ask cycles after %d warm-up cycles" % (CYCLES, warm_up), flush=True)
        show("start", start)
        began = time.monotonic()
        for n in range(warm_up + 1, warm_up + CYCLES + 1):
            cycle(driver, n)
            if (n - warm_up) % 100 == 0 and n - warm_up < CYCLES:
                show("%d" % (n - warm_up), figures())
        seconds = time.monotonic() - began
        end = settled(figures, start)

        growth_kb = end["rss_kb"] - start["rss_kb"]
        share = growth_kb / start["rss_kb"] if start["rss_kb"] else 0.0
        show("end", end)
        print("%.0f ms per cycle" % (seconds * 1000 / CYCLES))
        print("rss growth     %+.2f %% (%+d KiB)   goal: below %.0f %%" % (share * 100, growth_kb, RSS_GROWTH_LIMIT * 100))
        print("descriptors    %+d   goal: 0" % (end["fds"] - start["fds"]))
        print("threads        %+d   goal: 0" % (end["threads"] - start["threads"]))
        if CHECK:
            problems = []
            if end["fds"] > start["fds"]:
                problems.append("open descriptors grew from %d to %d" % (start["fds"], end["fds"]))
            if end["threads"] > start["threads"]:
                problems.append("threads grew from %d to %d" % (start["threads"], end["threads"]))
            if share >= RSS_GROWTH_LIMIT and growth_kb > RSS_NOISE_KB:
                problems.append("resident memory grew by %.1f %%" % (share * 100))
            if problems:
                fail("; ".join(problems))
            print("soak passed")
    finally:
        driver.close()


main()
