#!/usr/bin/env python3
"""Streamed answers from a fast model, measured on the real program from outside.

    stream_bench.py PROGRAM SERVER

Runs inside scripts/with-x.sh --wm. The Responses API stand-in (tests/ai/ai_server.py) on
127.0.0.1 streams one answer per run; a full-screen capture shortcut pressed with XTest asks
for it. Each run has a freshly started program. Three ordinary streams:
- 8 KB of Markdown in 4-character deltas, 100 a second (about 20 s);
- 64 KB in 4-character deltas as fast as the stand-in can send;
- a flood of 4-character deltas past the answer limit of 1 MiB, which the program ends with
  an error (the cut: the program's log line "ai request N failed");
then the hostile answers of tests/ai/answer_shapes.py (runs of unmatched delimiters, deep
nesting, unclosed links and HTML, many references, very many blocks of one kind, one code block
of very many lines, ...), each as large as fits into the answer
limit, in 64-character deltas as fast as the stand-in can send.
Measured:
- the CPU time of the web process (the three pages share one WebKitWebProcess), from
  /proc/<pid>/stat, over the stream and after it: "idle" (the page done) is the start of the
  first 300 ms after the stream's last piece in which the web process used under 5 % of a core.
  The engine's overlay scrollbars fade out after every answer, from about 2 s to 5 s after the
  last piece, repainting the scrolled area at each step (a third of a core for the 64 KB
  answer; none with GTK_OVERLAY_SCROLLING=0): an answer whose end is drawn late finds no quiet
  300 ms before the fade and reads about 5 s;
- the web process's memory, RSS (/proc/<pid>/statm, every 20 ms) and PSS
  (/proc/<pid>/smaps_rollup, every 200 ms), just before the ask and its peak from the ask
  until the run ends (idle, or the cap); MB are 2^20 bytes;
- when the overlay has drawn the answer's end: the page's time mark (TL_TIMELINE); for the
  flood, when it has drawn the error, from the cut;
- how long the main page takes to answer a command: a probe clicks the main page's update
  button ("Erneut prüfen": the check fails at once without an update endpoint) with XTest,
  again and again, one click at a time, and times the program's mark of the click's release
  to its mark of the page's command `plugin:updater|check`.
Only the known pids' /proc files are read while measuring: walking /proc is charged to the web
process.
TL_STREAM_BASELINE=<another build of the program> measures that build too, interleaved in the
same run (it may lack the page's time mark). TL_STREAM_RUNS (3) runs per ordinary stream and
build, TL_STREAM_SHAPE_RUNS (1) per hostile answer and build; TL_STREAM_WAIT (30) seconds at
most for a page to become idle after a stream's last event (the cap: then the program is
ended and the figures read "n/a: not within 30 s"); TL_STREAM_MEMORY_CAP (4096) MB the web
process may grow by before the run is ended; TL_STREAM_TRACE=1 prints each run's page marks (the paced draws, the
parts of a long text, the end), when the program sent the overlay page a script of the stream's
messages and the probe's clicks and commands, in seconds after the last event, and the web process's
busiest threads by half seconds after it (with the last event on the monotonic clock, to match a
`perf record -k CLOCK_MONOTONIC` of the web process). TL_STREAM_PROBE=0 leaves out the clicks on
the main page (to tell their work from the answer's); TL_STREAM_LINGER keeps the program that many
seconds longer after its page is idle (for a recording of what the web process does later).
TL_STREAM_ONLY names the fixtures to measure,
separated by commas ("streams" for the three ordinary streams, "shapes" for all hostile
answers). Figures only: never fails on a number and always finishes.
"""
import os
import re
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from program_driver import Driver, settings, write_settings  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from web_process import RunningProgram, Sampler, end_web_processes, proportional_mb, resident_mb, xdotool  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(sys.argv[2])))  # the stand-in's answers
import answer_shapes  # noqa: E402

PROGRAM, SERVER = sys.argv[1], sys.argv[2]
BASELINE = os.environ.get("TL_STREAM_BASELINE")
RUNS = int(os.environ.get("TL_STREAM_RUNS", "3"))
SHAPE_RUNS = int(os.environ.get("TL_STREAM_SHAPE_RUNS", "1"))
WAIT = float(os.environ.get("TL_STREAM_WAIT", "30"))
MEMORY_CAP = float(os.environ.get("TL_STREAM_MEMORY_CAP", "4096"))
TRACE = os.environ.get("TL_STREAM_TRACE") == "1"
PROBE = os.environ.get("TL_STREAM_PROBE", "1") != "0"
LINGER = float(os.environ.get("TL_STREAM_LINGER", "0"))
ONLY = [name.strip() for name in os.environ.get("TL_STREAM_ONLY", "").split(",") if name.strip()]
# The wall clock of the page's marks against the monotonic clock of everything else.
WALL_OFFSET = time.time() - time.monotonic()

RELEASE = "button release read by the main window"
COMMAND = "command plugin:updater|check from main"
SCRIPT = "events to the overlay page"
DRAWN = re.compile(r"overlay: answer drawn \((\w+), (\d+) characters\) at ([\d.]+)")
TEXT_DRAWN = re.compile(r"answer text drawn \((\d+) characters\) at ([\d.]+)")
FAILED = re.compile(r"ai request \d+ failed")
MARK_AT = re.compile(r"timeline (.*) at ([\d.]+)$")


class Program(RunningProgram):
    """The program whose overlay draws the streamed answers."""

    def drawn(self, after):
        """When the overlay had drawn the answer's end with its whole text (monotonic), its
        status and length, from the page's marks after `after`; None without the end's mark."""
        ended, texts = None, []
        with self.lock:
            lines = [line for _, line in self.lines]
        for line in lines:
            m = DRAWN.search(line)
            if m and float(m.group(3)) / 1000.0 - WALL_OFFSET >= after:
                ended = (float(m.group(3)) / 1000.0 - WALL_OFFSET, m.group(1), int(m.group(2)))
            m = TEXT_DRAWN.search(line)
            if m and float(m.group(2)) / 1000.0 - WALL_OFFSET >= after:
                texts.append((float(m.group(2)) / 1000.0 - WALL_OFFSET, int(m.group(1))))
        if ended is None:
            return None
        whole = [t for t, n in texts if n == ended[2]]
        if not whole:
            return None, ended[1], ended[2]
        return max(ended[0], min(whole)), ended[1], ended[2]

    def error_drawn(self, after):
        """When the overlay had drawn an answer's end as an error (monotonic), from the page's
        marks after `after`; None without such a mark."""
        with self.lock:
            lines = [line for _, line in self.lines]
        for line in lines:
            m = DRAWN.search(line)
            if m and m.group(1) == "error" and float(m.group(3)) / 1000.0 - WALL_OFFSET >= after:
                return float(m.group(3)) / 1000.0 - WALL_OFFSET
        return None

    def trace(self, first, last):
        """The page's marks with a time ("... at <ms>") from `first` on, each as seconds after `last`."""
        with self.lock:
            lines = [line for _, line in self.lines]
        marks = []
        for line in lines:
            m = MARK_AT.search(line)
            if m and float(m.group(2)) / 1000.0 - WALL_OFFSET >= first:
                marks.append((float(m.group(2)) / 1000.0 - WALL_OFFSET - last, m.group(1)))
        # The program's own: when it sent the overlay page a script of stream messages, and the
        # probe's clicks on the main page and their commands.
        for what, name in ((SCRIPT, SCRIPT), (RELEASE, "probe click"), (COMMAND, "probe command")):
            marks += [(t - last, name) for t in self.mark_times(what) if t >= first]
        return ["%+.3f %s" % mark for mark in sorted(marks)]


def main_window():
    """Left, top, width and height of the main window's client area."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quorvane$"], capture_output=True, text=True).stdout.split()
    if not ids:
        return None
    info = subprocess.run(["xwininfo", "-id", ids[0]], capture_output=True, text=True).stdout
    g = {line.split(":")[0].strip(): line.split(":", 1)[1].strip() for line in info.splitlines() if ":" in line}
    return int(g["Absolute upper-left X"]), int(g["Absolute upper-left Y"]), int(g["Width"]), int(g["Height"])


class Prober(threading.Thread):
    """Clicks the main page's update button, one click at a time, and keeps each click's times.

    A click that lands while the page still shows the check running (the button is away)
    gets no command: one without a command after 2 s while the web process is at rest is
    counted as lost, and the next click follows."""

    def __init__(self, program, point, sampler):
        super().__init__(daemon=True)
        self.program, self.point, self.sampler = program, point, sampler
        self.running = True
        self.probes = []  # (release mark, command mark or None)
        self.pending = None  # the release mark of a click still waiting for its command

    def busy(self):
        now = time.monotonic()
        return (self.sampler.at(now) - self.sampler.at(now - 0.5)) / 0.5 > 0.2

    def run(self):
        while self.running:
            releases = len(self.program.mark_times(RELEASE))
            commands = len(self.program.mark_times(COMMAND))
            xdotool("mousemove", str(self.point[0]), str(self.point[1]), "click", "1")
            release = self.program.wait(lambda: self.program.mark_times(RELEASE)[releases:], 5)
            if not release:
                continue
            answered = None
            self.pending = release[0]
            while answered is None and self.running:
                answered = self.program.wait(lambda: self.program.mark_times(COMMAND)[commands:], 2)
                if answered is None and not self.busy():
                    break
            if answered is None and not self.running:
                return  # still waiting when the run ended: `pending` tells since when
            self.pending = None
            self.probes.append((release[0], answered[0] if answered else None))
            # The page shows the button again once the check's failure is back: a busy page
            # takes a while.
            time.sleep(0.3)


def calibrate(program):
    """Where a click reaches the update button: found by clicking up from the window's bottom."""
    window = program.wait(main_window, 30)
    if not window:
        return None
    x, y, w, h = window
    for dy in range(20, 140, 6):
        commands = len(program.mark_times(COMMAND))
        xdotool("mousemove", str(x + w - 50), str(y + h - dy), "click", "1")
        if program.wait(lambda: len(program.mark_times(COMMAND)) > commands, 1.5):
            # The middle of the button: the next few points up hit it too.
            return x + w - 50, y + h - dy - 6
    return None


STREAMS = [
    ("stream-8k", "8 KB Markdown, 4-char deltas at 100/s"),
    ("stream-64k", "64 KB Markdown, 4-char deltas as fast as possible"),
    ("stream-flood", "flood of 4-char deltas up to the 1 MiB answer limit"),
]
# The hostile answers, titled with their count of repetitions and size.
SHAPES = [
    (fixture, "%s (N = %d, %d bytes), 64-char deltas as fast as possible"
     % (title, answer_shapes.count_of(fixture), len(answer_shapes.text_of(fixture).encode("utf-8"))))
    for fixture, title, _, _ in answer_shapes.SHAPES
]


def run_stream(driver, path, fixture):
    env = dict(os.environ)
    env.update({"OPENAI_BASE_URL": "http://127.0.0.1:%d/by-model/v1" % driver.port, "OPENAI_API_KEY": "sk-bench",
                "TL_TIMELINE": "1"})
    program = Program(path, env)
    result = {}
    pids, sampler = [], None
    try:
        if not program.wait(lambda: program.first_line(re.compile("page of overlay listens for events")), 60):
            return {"fault": "the overlay page never listened"}
        point = calibrate(program)
        if point is None:
            return {"fault": "the update button of the main page was not found"}
        pids = program.wait(program.web_pids, 10)
        if not pids:
            return {"fault": "no web process found"}
        sampler = Sampler(pids, threads=TRACE)
        sampler.start()
        time.sleep(1.0)  # the page at rest after the calibration clicks
        streams_before = len(driver.server_get("/__streams"))
        driver.server_get("/__next/" + fixture)
        xdotool("mousemove", "300", "300")
        rss_before, pss_before = resident_mb(pids), proportional_mb(pids)
        asked = time.monotonic()
        xdotool("key", "ctrl+shift+1")
        record = program.wait(lambda: (driver.server_get("/__streams")[streams_before:] or [None])[0], 20)
        if not record:
            return {"fault": "no stream was asked for"}
        prober = Prober(program, point, sampler)
        if PROBE:
            prober.start()
        try:
            record = program.wait(lambda: (lambda r: r if r["ended"] is not None else None)(driver.server_get("/__streams")[streams_before]),
                                  120 + WAIT)
            if not record:
                return {"fault": "the stream did not end within %d s" % (120 + WAIT)}
            first, last = record["first"], record["last"]
            failed = None
            if fixture == "stream-flood":
                seen = program.wait(lambda: program.first_line(FAILED, first), WAIT)
                failed = seen[0] if seen else None
                # What the program read last: its error ends the stream.
                last = min(last, failed) if failed else last
            end = time.monotonic() + WAIT
            idle, stopped_by = None, None
            while time.monotonic() < end:
                idle = sampler.idle_after(last)
                drawn = program.drawn(first)
                if sampler.gone:
                    stopped_by, idle = "the web process ended", None
                    break
                peak = sampler.memory_peak(asked)[0]
                if peak is not None and rss_before is not None and peak - rss_before > MEMORY_CAP:
                    stopped_by, idle = "the web process grew past %d MB" % MEMORY_CAP, None
                    break
                # A build without the page's marks is done once idle.
                if idle is not None and (drawn is None and not program.first_line(TEXT_DRAWN) or drawn and drawn[0]):
                    break
                time.sleep(0.2)
            if not stopped_by:
                time.sleep(0.5 + LINGER)
        finally:
            stopped = time.monotonic()
            prober.running = False
            sampler.running = False
        if prober.is_alive():
            prober.join(10)
        drawn = program.drawn(first)
        result["stopped_by"] = stopped_by
        result["cpu"] = 100.0 * (sampler.at(last) - sampler.at(first)) / max(last - first, 1e-3)
        result["idle"] = None if idle is None else idle - last
        result["drawn"] = None if drawn is None or drawn[0] is None else drawn[0] - last
        result["drawn_what"] = None if drawn is None else "%s, %d characters" % (drawn[1], drawn[2])
        # Whether this build marks its drawing at all (a page that is not done may not have yet).
        result["marked"] = program.first_line(DRAWN) is not None or program.first_line(TEXT_DRAWN) is not None
        rss_peak, pss_peak = sampler.memory_peak(asked)
        result["rss_before"], result["pss_before"] = rss_before, pss_before
        result["rss_above"] = None if rss_peak is None or rss_before is None else rss_peak - rss_before
        result["pss_above"] = None if pss_peak is None or pss_before is None else pss_peak - pss_before
        until = idle if idle is not None else time.monotonic()
        during = [(c - r) * 1000 for r, c in prober.probes if c is not None and first <= r <= until]
        # A click still unanswered at the end counts with the time it had waited (at least).
        waited = None if prober.pending is None else (stopped - prober.pending) * 1000
        result["probe_max"] = max(during + ([waited] if waited is not None else [])) if during or waited else None
        result["probe_open"] = waited is not None and (not during or waited >= max(during))
        result["probe_median"] = statistics.median(during) if during else None
        result["probes"] = len(during)
        result["lost"] = sum(1 for r, c in prober.probes if c is None)
        if fixture == "stream-flood":
            result["cut_seen"] = failed is not None
            error = program.error_drawn(first)
            result["error_drawn"] = None if error is None or failed is None else error - failed
            after = [c for r, c in prober.probes if c is not None and failed is not None and c >= failed]
            result["answers_again"] = (min(after) - failed) if after else None
            result["again_open"] = not after
        result["stream_s"] = last - first
        if TRACE:
            result["trace"] = program.trace(first, last)
            # Which threads of the web process were busy after the last event, by half seconds.
            result["threads"] = ["(the last event at %.3f s of the monotonic clock)" % last]
            at = last
            while at < stopped:
                busiest = sampler.busiest_threads(at, at + 0.5)
                if busiest:
                    result["threads"].append("%+.1f %s" % (at - last, ", ".join("%s %d ms" % (n, c * 1000) for n, c in busiest)))
                at += 0.5
        return result
    except RuntimeError as fault:  # the program ended
        return {"fault": str(fault)}
    finally:
        if sampler is not None:
            sampler.running = False
        program.stop()
        end_web_processes(pids or [])


def fmt(value, unit, digits=1):
    return "n/a" if value is None else ("%.*f %s" % (digits, value, unit))


LINES = [
    # (label, key, unit, goal key)
    ("stream length", "stream_s", "s", None),
    ("web process CPU over the stream", "cpu", "% of a core", "cpu"),
    ("answer's end drawn, after the last event", "drawn", "s", "drawn"),
    ("web process idle (done), after the last event", "idle", "s", "idle"),
    ("error drawn, after the cut", "error_drawn", "s", "error"),
    ("web process RSS above before, peak", "rss_above", "MB", "memory"),
    ("web process PSS above before, peak", "pss_above", "MB", "memory"),
    ("main page command, median during the stream", "probe_median", "ms", None),
    ("main page command, slowest during the stream", "probe_max", "ms", "probe"),
    ("pages answer commands again, after the error", "answers_again", "s", "again"),
]


def report(title, rows, goals):
    print("  %s (%d runs)" % (title, len(rows)), flush=True)
    faults = [r["fault"] for r in rows if "fault" in r]
    rows = [r for r in rows if "fault" not in r]
    for fault in faults:
        print("    run failed: %s" % fault, flush=True)
    if not rows:
        return
    stops = sorted({r["stopped_by"] for r in rows if r.get("stopped_by")})
    for label, key, unit, goal in LINES:
        if all(key not in r for r in rows):
            continue
        values = [r.get(key) for r in rows]
        known = [v for v in values if v is not None]
        digits = 2 if unit == "s" else 0
        shown = ", ".join(fmt(v, "", digits).strip() for v in values)
        if key in ("rss_above", "pss_above") and any(r["idle"] is None for r in rows):
            shown += " (the page was not done when the run ended: at least this)"
        if key == "probe_max" and any(r.get("probe_open") for r in rows):
            shown += " (a click still unanswered when the run ended: at least this)"
        if key == "answers_again" and any(r.get("again_open") for r in rows):
            shown += " (n/a: no command answered within %d s of the error)" % WAIT
            values = known
        median = statistics.median(known) if known else None
        if key in ("stream_s", "cpu") and all(r.get("stream_s", 0) < 1 for r in rows):
            continue  # a stream sent at once has no length to share the CPU time over
        missing = [r for r in rows if r.get(key) is None]
        if key == "error_drawn" and not all(r.get("cut_seen") for r in rows):
            shown += " (n/a: no cut in the program's log within %d s)" % WAIT
        elif key in ("drawn", "error_drawn") and missing and all(r["idle"] is not None and not r["marked"] for r in missing):
            shown += " (n/a: this build marks no drawing)"
        elif key in ("idle", "drawn", "error_drawn") and missing:
            shown += " (n/a: %s)" % ("; ".join(stops) if stops else "not within %d s" % WAIT)
        top = max(known) if known else None
        print("    %-48s median %-12s max %-12s [%s]  goal %s" % (label, fmt(median, unit, digits), fmt(top, unit, digits),
                                                                  shown, goals.get(goal, "none")), flush=True)
    before = [r["pss_before"] for r in rows if r.get("pss_before") is not None]
    if before:
        print("    %-48s %s" % ("web process PSS before the ask:", ", ".join("%.0f MB" % b for b in before)), flush=True)
    what = [r.get("drawn_what") for r in rows if r.get("drawn_what")]
    if what:
        print("    %-48s %s" % ("drawn:", what[-1]), flush=True)
    if stops:
        print("    %-48s %s: the program was ended" % ("stopped:", "; ".join(stops)), flush=True)
    for i, r in enumerate(rows):
        if r.get("trace"):
            print("    run %d, the page's marks after the last event (s): %s" % (i + 1, "; ".join(r["trace"])), flush=True)
        if r.get("threads"):
            print("    run %d, the web process's busiest threads after the last event (s): %s" % (i + 1, "; ".join(r["threads"])), flush=True)
    probes = sum(r.get("probes", 0) for r in rows)
    lost = sum(r.get("lost", 0) for r in rows)
    print("    %-48s %d clicks answered, %d lost (no command while the page was at rest)" % ("probe clicks:", probes, lost),
          flush=True)


SHAPE_GOALS = {"idle": "<= 2 s", "memory": "<= 300 MB", "probe": "<= 250 ms throughout"}
GOALS = {
    "stream-8k": {"cpu": "<= 30 % of a core", "idle": "<= 0.5 s", "drawn": "<= 0.5 s"},
    "stream-64k": {"idle": "<= 1 s", "drawn": "<= 1 s", "probe": "<= 100 ms throughout"},
    "stream-flood": {"error": "<= 1 s", "again": "<= 2 s"},
}


def chosen(fixture):
    if not ONLY:
        return True
    group = "shapes" if answer_shapes.is_shape(fixture) else "streams"
    return fixture in ONLY or group in ONLY


def main():
    driver = Driver(SERVER)
    write_settings(settings())
    builds = ([("baseline " + BASELINE, BASELINE)] if BASELINE else []) + [("program", PROGRAM)]
    try:
        for fixture, title in STREAMS + SHAPES:
            if not chosen(fixture):
                continue
            rows = {name: [] for name, _ in builds}
            for _ in range(SHAPE_RUNS if answer_shapes.is_shape(fixture) else RUNS):
                for name, path in builds:
                    try:
                        rows[name].append(run_stream(driver, path, fixture))
                    except Exception as fault:  # noqa: BLE001 - one failed run must not end the bench
                        rows[name].append({"fault": "%s: %s" % (type(fault).__name__, fault)})
            print("%s" % title, flush=True)
            for name, _ in builds:
                report(name, rows[name], GOALS.get(fixture, SHAPE_GOALS))
    finally:
        driver.close()


main()
