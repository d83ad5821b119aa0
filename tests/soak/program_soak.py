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
from program_driver import SETTINGS, Failed, ProgramRun, xdotool  # noqa: E402

PROGRAM, SERVER, CYCLES = sys.argv[1], sys.argv[2], int(sys.argv[3])
CHECK = "--check" in sys.argv[4:]
WARM_UP = 10
# Goal: resident memory grows by less than this share between the warm-up and the end.
RSS_GROWTH_LIMIT = 0.05
# Resident memory moves by a few hundred KiB with no leak at all (glibc returning or keeping
# freed pages, GLib's slice caches, the log buffer): below this much in absolute terms a
# growth is noise, whatever the share. A leak of a captured frame (≥ 1 MB each) passes it
# within a few cycles.
RSS_NOISE_KB = 2048


def cycle(run, number):
    """One capture → ask → streamed answer; `number` counts the requests so far."""
    done_before, _ = run.ai_requests_ended()
    xdotool("key", "ctrl+shift+1")

    def ended():
        done, broken = run.ai_requests_ended()
        if broken:
            raise Failed("cycle %d: an AI request failed or was cancelled:\n%s" % (number, run.read_log()[-3000:]))
        return done > done_before

    run.wait_for(ended, "the answer of cycle %d" % number, 60)
    posts = run.posts()
    if len(posts) != 1:
        raise Failed("cycle %d: the stand-in saw %d requests instead of one" % (number, len(posts)))
    run.clear_posts()


def show(label, figures):
    print("%-6s rss %8d KiB   descriptors %4d   threads %3d" % (label, figures["rss_kb"], figures["fds"], figures["threads"]))


def main():
    with ProgramRun(PROGRAM, SERVER, SETTINGS, api_key="sk-soak-test", output_name="soak.out") as run:
        run.wait_started()
        xdotool("mousemove", "300", "300")
        run.first_capture("ctrl+shift+1")
        run.wait_for(lambda: run.ai_requests_ended()[0] >= 1, "the first answer", 60)
        run.clear_posts()
        for n in range(2, WARM_UP + 1):
            cycle(run, n)
        time.sleep(1)  # let the last answer's page work settle before reading
        start = run.figures()
        began = time.monotonic()
        for n in range(WARM_UP + 1, WARM_UP + CYCLES + 1):
            cycle(run, n)
        seconds = time.monotonic() - began
        time.sleep(1)
        end = run.figures()

        growth_kb = end["rss_kb"] - start["rss_kb"]
        share = growth_kb / start["rss_kb"] if start["rss_kb"] else 0.0
        print("soak: %d capture → ask cycles after %d warm-up cycles, %.0f ms per cycle" %
              (CYCLES, WARM_UP, seconds * 1000 / CYCLES))
        show("start", start)
        show("end", end)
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
                raise Failed("; ".join(problems))
            print("soak passed")


main()
