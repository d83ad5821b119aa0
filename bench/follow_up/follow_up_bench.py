#!/usr/bin/env python3
"""A follow-up question after a long answer, measured on the real program from outside.

    follow_up_bench.py PROGRAM OVERLAY_FRAMES SERVER STYLESHEET

Runs inside scripts/with-x.sh --wm. The Responses API stand-in (tests/ai/ai_server.py) on
127.0.0.1 answers; OVERLAY_FRAMES (bench/follow_up/overlay_frames.c) reads the overlay window's
own pixels back from the X server and presses keys by XTest. Each run has a freshly started
program, with the earlier answer of one size (1 KB, 16 KB, 64 KB, 1 MiB of Markdown paragraphs
of ordinary prose, the stand-in's "prose-<n>"; the 1 MiB one passes the 10,000-element bound of
the Markdown drawing, and its rest is drawn as plain text):
1. the full-screen capture shortcut asks; the stand-in sends the answer as fast as it can; the
   run waits for the page's mark "overlay: answer drawn (answered, N characters)" and for the
   web process to come to rest;
2. the writing-mode shortcut gives the overlay the keyboard, a short question is typed, the
   page comes to rest, and after TL_FOLLOW_UP_PAUSE (6) s more, as a user reads over his
   question, Return is pressed by XTest at T0. The pause is longer than the period of the web
   engine's memory check (5 s): what the engine frees there (depending on the web process's
   memory, printed as "web process memory at Return": its anonymous resident memory) is what
   the page's next change pays to make again;
3. "Enter to the bubble at its place": from T0 until the first picture of the overlay window
   from which on the question's bubble stands where it stays (the pictures then unchanged for
   1 s, after the presses of step 4), read from the pixels (the same for builds without the
   page's newer marks). That place ("place", printed) is 12 px below the top of the content
   area when the earlier answer fills the area; after a short one (1 KB) the panel is not yet
   as tall as it may grow, and the bubble stands below the answer. The window's
   pixels are read as fast as the X server gives them (MIT-SHM); each picture is searched for
   the content area (the first row under the header's line: the header's line, the footer's line
   and the panel's frame are rules, bands of one or two rows of one colour across the window
   that are lighter than what borders them; the header's line is the one 30 to 60 rows below the
   frame's top) and for the bubble (a box of the colour --secondary of the pages' stylesheet,
   read from STYLESHEET, against the area's right side: rows across its padding and rows with
   its colour on both sides of its text). Also what the first picture that shows the bubble
   at all shows: its top row against the area's top ("cut": cut off by the area's top); a
   build that draws the bubble at its place at once shows the place there already;
4. "longest key wait": from T0 for TL_FOLLOW_UP_PROBE_SECONDS (3) s, the corner shortcut of the
   corner the overlay stands in (Control+Shift+I, top right) is pressed by XTest, one press at a
   time, the next 20 ms after the previous one was answered; a press is answered when the page
   asks for its monitor's area (the program's mark "command overlay_window_area from overlay").
   Pressed for the corner it is in, the overlay neither moves nor draws anything new, so the
   probe adds no layout or drawing to what step 3 measures (another corner would re-render the
   page and move the window). The longest press-to-command time counts; a press still waiting
   when the run ends counts with the time it waited (at least);
5. then the follow-up's answer (a few paragraphs in 4-character deltas, 200 a second; the
   stand-in holds it back until the probe is done) streams to its end, and once the pictures
   have not changed for 1.5 s "at the end" is where the bubble stands then, against the area's
   top (a bubble cut off by the area's top is placed by its bottom row and its full height).
Also printed: when the page sent the follow-up (its command capture_follow_up), after T0.

Figures only: never fails on a number and always finishes. The machine is not assumed quiet.

Environment:
- TL_FOLLOW_UP_BASELINE=<another build folder or program>: measured too, interleaved run by run;
- TL_FOLLOW_UP_RUNS (3): runs per size and build; TL_FOLLOW_UP_SIZES (1k,16k,64k,1m): sizes
  of the earlier answer (k = 1024 characters, m = 1024 k);
- TL_FOLLOW_UP_PROBE_SECONDS (3); TL_FOLLOW_UP_PROBE=0 leaves out the key presses of step 4;
- TL_FOLLOW_UP_PAUSE (6): the seconds between the page at rest after the question and Return;
- TL_FOLLOW_UP_PICTURES=<folder>: instead of the figures, one run per build after a 16 KB
  answer (after each of TL_FOLLOW_UP_SIZES when that is set), with PNGs of the overlay window:
  the first picture that shows the bubble and the one at the end
  (follow-up-<size>-<build>[-composited]-first.png and -end.png), and the rows of the content
  area and the bubble printed;
- TL_FOLLOW_UP_COMPOSITOR=1: a compositing manager (xcompmgr) runs on the display first: the
  program draws the overlay see-through and composited;
- TL_FOLLOW_UP_TRACE=1: each run's pictures (what was found, as it changed) and presses.
"""
import os
import re
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
from program_driver import Driver, active_window_name, settings, write_settings  # noqa: E402
sys.path.insert(0, os.path.join(HERE, ".."))
from web_process import RunningProgram, Sampler, anonymous_mb, end_web_processes, xdotool  # noqa: E402
from overlay_run import ask, builds_of, overlay_window, page_drawn, raw_to_png, start_compositor, stop_compositor  # noqa: E402

PROGRAM, FRAMES, SERVER, STYLESHEET = sys.argv[1:5]
BASELINE = os.environ.get("TL_FOLLOW_UP_BASELINE")
RUNS = int(os.environ.get("TL_FOLLOW_UP_RUNS", "3"))
SIZES = [s.strip() for s in os.environ.get("TL_FOLLOW_UP_SIZES", "1k,16k,64k,1m").split(",") if s.strip()]
PROBE = os.environ.get("TL_FOLLOW_UP_PROBE", "1") != "0"
PROBE_SECONDS = float(os.environ.get("TL_FOLLOW_UP_PROBE_SECONDS", "3"))
PAUSE = float(os.environ.get("TL_FOLLOW_UP_PAUSE", "6"))
PICTURES = os.environ.get("TL_FOLLOW_UP_PICTURES")
COMPOSITOR = os.environ.get("TL_FOLLOW_UP_COMPOSITOR") == "1"
TRACE = os.environ.get("TL_FOLLOW_UP_TRACE") == "1"

QUESTION = "Und was folgt daraus?"
OFFSET = 12  # where a new exchange lands below the content area's top, in px
FOLLOW_UP_CHARACTERS = 1500  # the stand-in's follow-up-gated answer
PROBE_KEY = "Control_L+Shift_L+i"  # cornerTopRight: the overlay's default corner
PROBE_COMMAND = "command overlay_window_area from overlay"
SENT_COMMAND = "command capture_follow_up from overlay"


def size_of(name):
    unit = {"k": 1024, "m": 1024 * 1024}.get(name[-1].lower(), 1)
    return int(name.rstrip("kKmM")) * unit


def bubble_colour():
    """--secondary of the pages' stylesheet, as RRGGBB."""
    with open(STYLESHEET, encoding="utf-8") as f:
        m = re.search(r"--secondary:\s*#([0-9a-fA-F]{6})\s*;", f.read())
    return m.group(1).lower() if m else "1b1c1e"


BUBBLE = bubble_colour()


class Found:
    """What overlay_frames found in one picture ("f" line): rows of the window, None when not there."""

    def __init__(self, line):
        parts = line.split()
        self.at = float(parts[1]) / 1000.0
        values = [int(v) for v in parts[2:9]]
        (self.panel_top, self.area_top, self.area_bottom, self.top, self.bottom, self.left, self.right) = [
            None if v < 0 else v for v in values]

    @property
    def bubble(self):
        return self.top is not None and self.area_top is not None

    @property
    def height(self):
        return self.bottom - self.top + 1 if self.bubble else 0

    def offset(self, full_height=None):
        """The bubble's top against the area's top; a bubble cut off by it, placed by its bottom
        row and `full_height` (None without)."""
        if not self.bubble:
            return None
        if self.top == self.area_top and full_height and self.height < full_height - 1:
            return self.bottom - full_height + 1 - self.area_top
        return self.top - self.area_top

    def cut(self, full_height):
        return self.bubble and self.top == self.area_top and full_height and self.height < full_height - 1

    def __str__(self):
        return "area %s-%s, bubble %s" % (self.area_top, self.area_bottom,
                                         "rows %d-%d, columns %d-%d" % (self.top, self.bottom, self.left, self.right)
                                         if self.bubble else "none")


class Watcher:
    """overlay_frames watch: what each picture of the window showed, as it changed."""

    def __init__(self, window, first=None):
        self.proc = subprocess.Popen([FRAMES, "watch", str(window), "600", BUBBLE] + ([first] if first else []), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lock = threading.Lock()
        self.found = []
        self.frames = None  # (count, first, last) once it ended
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("f "):
                with self.lock:
                    self.found.append(Found(line))
            elif line.startswith("frames "):
                count, first, last = line.split()[1:4]
                self.frames = (int(count), float(first) / 1000.0, float(last) / 1000.0)

    def since(self, t):
        """What was found from t on, beginning with what the picture showed at t."""
        with self.lock:
            found = list(self.found)
        before = [f for f in found if f.at < t]
        return before[-1:] + [f for f in found if f.at >= t]

    def last_change(self):
        with self.lock:
            return self.found[-1].at if self.found else None

    def latest(self):
        with self.lock:
            return self.found[-1] if self.found else None

    def stop(self):
        try:
            self.proc.stdin.write("stop\n")
            self.proc.stdin.flush()
            self.proc.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()


class Keys:
    """overlay_frames keys: presses keys by XTest and tells when each press went out."""

    def __init__(self):
        self.proc = subprocess.Popen([FRAMES, "keys"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def press(self, keys):
        self.proc.stdin.write(keys + "\n")
        self.proc.stdin.flush()
        return float(self.proc.stdout.readline().split()[1]) / 1000.0

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(10)


class Prober(threading.Thread):
    """Presses the corner shortcut from `start` until `until`, one press at a time."""

    def __init__(self, program, until):
        super().__init__(daemon=True)
        self.program, self.until = program, until
        self.keys = Keys()
        self.running = True
        self.presses = []  # (pressed, answered or None)

    def run(self):
        try:
            while self.running and time.monotonic() < self.until:
                answered = len(self.program.mark_times(PROBE_COMMAND))
                pressed = self.keys.press(PROBE_KEY)
                self.presses.append([pressed, None])
                while self.running:
                    commands = self.program.mark_times(PROBE_COMMAND)[answered:]
                    if commands:
                        self.presses[-1][1] = commands[0]
                        break
                    time.sleep(0.002)
                time.sleep(0.02)
        finally:
            self.keys.close()

    def waits(self, now):
        """Each press's wait in s; one still waiting counts until `now`, and is marked open."""
        return [((answered if answered is not None else now) - pressed, answered is None) for pressed, answered in self.presses]


def at_rest(program, sampler, after, seconds=60):
    """Waits until the web process used under 5 % of a core for 0.5 s after `after`."""
    return program.wait(lambda: sampler.idle_after(after, window=0.5, share=0.05), seconds)


def save_picture(window, path):
    raw_to_png(subprocess.run([FRAMES, "raw", str(window)], capture_output=True).stdout, path)


def run_one(driver, path, size, pictures=None):
    """One run; with `pictures` (a path without ".png"), the first picture that shows the bubble
    and the one at the end are saved as <pictures>-first.png and <pictures>-end.png."""
    env = dict(os.environ)
    env.update({"OPENAI_BASE_URL": "http://127.0.0.1:%d/by-model/v1" % driver.port, "OPENAI_API_KEY": "sk-bench",
                "TL_TIMELINE": "1"})
    program = RunningProgram(path, env)
    keys = Keys()
    pids, sampler, watcher, prober = [], None, None, None
    result = {}
    try:
        if not program.wait(lambda: program.first_line(re.compile("page of overlay listens for events")), 60):
            return {"fault": "the overlay page never listened"}
        pids = program.wait(program.web_pids, 10) or []
        sampler = Sampler(pids)
        sampler.start()
        # 1. The long answer.
        driver.server_get("/__next/prose-%d" % size)
        xdotool("mousemove", "300", "300")
        asked = time.monotonic()
        if not ask(program, keys.press):
            return {"fault": "the capture shortcut did not ask"}
        drawn = program.wait(lambda: page_drawn(program, asked, size), 300)
        if not drawn or drawn[1] != "answered":
            return {"fault": "the earlier answer was not drawn within 300 s" if not drawn else "the earlier answer ended %s" % drawn[1]}
        window = overlay_window(program)
        if window is None:
            return {"fault": "the overlay window was not found"}
        if not at_rest(program, sampler, time.monotonic()):
            result["note"] = "the web process was not at rest before the follow-up"
        # 2. The writing mode and the question.
        before = time.monotonic()
        keys.press("Control_L+Shift_L+Return")
        if not program.wait(lambda: program.first_line(re.compile("capture affinity of 'overlay'"), before), 30):
            return {"fault": "the writing mode did not come"}
        if not program.wait(lambda: active_window_name() == "Quorvane Overlay", 30):
            return {"fault": "the overlay did not get the keyboard"}
        xdotool("type", "--delay", "40", QUESTION)
        at_rest(program, sampler, time.monotonic())
        driver.server_get("/__next/follow-up-gated")
        watcher = Watcher(window, pictures + "-first.raw" if pictures else None)
        if not program.wait(lambda: watcher.latest(), 20):
            return {"fault": "the overlay window's pixels could not be read"}
        time.sleep(0.2)
        start = watcher.latest()
        if start.area_top is None:
            return {"fault": "no content area found in the overlay window (%s)" % start}
        if start.bubble:
            return {"fault": "a bubble before the question was sent (%s)" % start}
        time.sleep(PAUSE)
        result["memory"] = anonymous_mb(pids)
        # 3. and 4. Return, the pictures and the presses.
        sent_before = len(program.mark_times(SENT_COMMAND))
        t0 = keys.press("Return")
        if PROBE:
            prober = Prober(program, t0 + PROBE_SECONDS)
            prober.start()
        shown = program.wait(lambda: next((f for f in watcher.since(t0) if f.at >= t0 and f.bubble), None), 60)
        if prober is not None:
            prober.join(60)
            prober.running = False
            waits = prober.waits(time.monotonic())
            result["key_wait"] = max(w for w, _ in waits) if waits else None
            result["key_open"] = any(o for w, o in waits if w == result["key_wait"])
            result["presses"] = len(waits)
            result["key_waits"] = waits
        sent = program.mark_times(SENT_COMMAND)[sent_before:]
        result["sent"] = sent[0] - t0 if sent else None
        if shown is None:
            result["fault"] = "no bubble within 60 s (last: %s)" % watcher.latest()
            return result
        # The bubble's place: where it stands once the pictures have not changed for 1 s.
        program.wait(lambda: time.monotonic() - (watcher.last_change() or 0) >= 1.0, 30)
        seen = [f for f in watcher.since(t0) if f.at >= t0]
        settled = seen[-1]
        if not settled.bubble:
            result["fault"] = "the bubble went away again (last: %s)" % settled
            return result
        stays = len(seen)
        while stays > 0 and seen[stays - 1].bubble and (seen[stays - 1].top, seen[stays - 1].area_top) == (settled.top, settled.area_top):
            stays -= 1
        full = max(f.height for f in seen[stays:])
        result["landed"] = seen[stays].at - t0
        result["place"] = settled.offset(full)
        result["first"] = "cut" if shown.cut(full) else "%+d" % shown.offset(full)
        result["first_at"] = shown.at - t0
        # 5. The follow-up's answer to its end.
        go = time.monotonic()
        driver.server_get("/__go")
        ended = program.wait(lambda: page_drawn(program, go, FOLLOW_UP_CHARACTERS), 120)
        if ended:
            program.wait(lambda: time.monotonic() - max(watcher.last_change() or 0, ended[0]) >= 1.5, 30)
            end = watcher.latest()
            result["end"] = None if not end.bubble else ("%+d" % end.offset(full)) + (" (cut)" if end.cut(full) else "")
            result["end_rows"] = end
            result["full_height"] = full
            if pictures:
                save_picture(window, pictures + "-end.png")
        else:
            result["end"] = "n/a: the follow-up's answer not drawn within 120 s"
        if TRACE:
            result["trace"] = ["%+.3f %s" % (f.at - t0, f) for f in watcher.since(t0)]
        if watcher.frames is None:
            watcher.stop()
        if pictures and os.path.exists(pictures + "-first.raw"):
            with open(pictures + "-first.raw", "rb") as f:
                raw_to_png(f.read(), pictures + "-first.png")
            os.remove(pictures + "-first.raw")
        if watcher.frames:
            count, first_at, last_at = watcher.frames
            result["rate"] = count / max(last_at - first_at, 1e-3)
        return result
    except RuntimeError as fault:  # the program ended
        result["fault"] = str(fault)
        return result
    finally:
        if prober is not None:
            prober.running = False
        if watcher is not None and watcher.frames is None:
            watcher.stop()
        if sampler is not None:
            sampler.running = False
        keys.close()
        program.stop()
        end_web_processes(pids)


def fmt_ms(value):
    return "n/a" if value is None else "%.0f ms" % (value * 1000)


def median(values):
    known = [v for v in values if v is not None]
    return statistics.median(known) if known else None


def report(size, name, rows):
    faults = [r["fault"] for r in rows if "fault" in r]
    landed = [r.get("landed") for r in rows]
    keys = [r.get("key_wait") for r in rows]
    sent = [r.get("sent") for r in rows]
    print("  %-9s Enter→bubble at its place %-8s [%s]   place [%s]   first picture with the bubble [%s]   longest key wait %-8s [%s]%s"
          % (name, fmt_ms(median(landed)), ", ".join(fmt_ms(v).replace(" ms", "") for v in landed),
             ", ".join("n/a" if r.get("place") is None else "%+d" % r["place"] for r in rows),
             ", ".join(r.get("first", "n/a") for r in rows),
             fmt_ms(median(keys)), ", ".join(fmt_ms(v).replace(" ms", "") + ("+" if r.get("key_open") else "") for v, r in zip(keys, rows)),
             "" if PROBE else " (no presses)"), flush=True)
    print("  %-9s Enter→follow-up sent      %-8s [%s]   at the end [%s]   presses %s   pictures/s %s"
          % ("", fmt_ms(median(sent)), ", ".join(fmt_ms(v).replace(" ms", "") for v in sent),
             ", ".join(str(r.get("end", "n/a")) for r in rows), ", ".join(str(r.get("presses", "-")) for r in rows),
             ", ".join("%.0f" % r["rate"] if r.get("rate") else "n/a" for r in rows)), flush=True)
    print("  %-9s web process memory at Return (MB) [%s]"
          % ("", ", ".join("n/a" if r.get("memory") is None else "%.0f" % r["memory"] for r in rows)), flush=True)
    for fault in faults:
        print("  %-9s run failed: %s" % ("", fault), flush=True)
    for r in rows:
        if r.get("note"):
            print("  %-9s note: %s" % ("", r["note"]), flush=True)
        if r.get("trace"):
            print("  %-9s pictures after T0 (s): %s" % ("", "; ".join(r["trace"])), flush=True)
            print("  %-9s key waits (ms): %s" % ("", ", ".join("%.0f%s" % (w * 1000, "+" if o else "") for w, o in r.get("key_waits", []))),
                  flush=True)
    return median(landed), median(keys)


def main():
    driver = Driver(SERVER)
    write_settings(settings())
    builds = builds_of(PROGRAM, BASELINE)
    manager = start_compositor(FRAMES) if COMPOSITOR else None
    print("follow-up after a long answer%s; bubble colour #%s (--secondary); builds: %s" % (
        " (compositing manager running)" if COMPOSITOR else "", BUBBLE, "; ".join("%s %s" % b for b in builds)), flush=True)
    try:
        if PICTURES:
            os.makedirs(PICTURES, exist_ok=True)
            for name, path in builds:
                for size_name in SIZES if "TL_FOLLOW_UP_SIZES" in os.environ else ["16k"]:
                    stem = os.path.join(PICTURES, "follow-up-%s-%s%s" % (size_name, name, "-composited" if COMPOSITOR else ""))
                    r = run_one(driver, path, size_of(size_name), stem)
                    print("%s (%s), earlier answer %s:" % (name, path, size_name), flush=True)
                    if "fault" in r:
                        print("  run failed: %s" % r["fault"], flush=True)
                    print("  Enter→bubble at its place (%s) %s; first picture with the bubble %s, %s after Enter: %s-first.png" % (
                        "n/a" if r.get("place") is None else "%+d" % r["place"], fmt_ms(r.get("landed")), r.get("first", "n/a"),
                        fmt_ms(r.get("first_at")), stem), flush=True)
                    e, full = r.get("end_rows"), r.get("full_height")
                    if e is None:
                        continue
                    print("  at the end (%s-end.png): panel's top row %s, content area rows %s-%s" % (
                        stem, e.panel_top, e.area_top, e.area_bottom), flush=True)
                    if e.bubble:
                        print("  bubble rows %d-%d, columns %d-%d of the window: %+d to %+d against the area's top "
                              "(%d rows shown, %s at its place); its top %s" % (
                                  e.top, e.bottom, e.left, e.right, e.top - e.area_top, e.bottom - e.area_top, e.height, full,
                                  ("cut off by the area's top: by its bottom row and full height at %+d" % e.offset(full))
                                  if e.cut(full) else "at %+d" % e.offset(full)), flush=True)
                    else:
                        print("  no bubble in the picture", flush=True)
            return
        table = []
        for size_name in SIZES:
            size = size_of(size_name)
            rows = {name: [] for name, _ in builds}
            for _ in range(RUNS):
                for name, path in builds:
                    try:
                        rows[name].append(run_one(driver, path, size))
                    except Exception as fault:  # noqa: BLE001 - one failed run must not end the bench
                        rows[name].append({"fault": "%s: %s" % (type(fault).__name__, fault)})
            print("earlier answer %s (%d characters), %d runs per build" % (size_name, size, RUNS), flush=True)
            for name, _ in builds:
                table.append((size_name, name) + report(size_name, name, rows[name]))
        print("summary (medians): size, build, Enter→bubble at its place, longest key wait", flush=True)
        for size_name, name, landed, key in table:
            print("  %-5s %-9s %-8s %-8s" % (size_name, name, fmt_ms(landed), fmt_ms(key)), flush=True)
        for name, _ in builds:
            small = next((l for s, n, l, _ in table if n == name and s == "1k"), None)
            large = next((l for s, n, l, _ in table if n == name and s == "64k"), None)
            if small is not None and large is not None:
                print("  %s: 64k − 1k = %+.0f ms (goal: at most +100 ms)" % (name, (large - small) * 1000), flush=True)
        print("  goals: after 1 MiB the bubble within 1000 ms and no key waiting over 500 ms", flush=True)
    finally:
        driver.close()
        stop_compositor(manager)


main()
