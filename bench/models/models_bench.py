#!/usr/bin/env python3
"""A long model list in the settings dialog, measured on the real program from outside.

    models_bench.py PROGRAM SERVER

Runs inside scripts/with-x.sh --wm. The stand-in (tests/ai/ai_server.py) on 127.0.0.1 answers the
model list with N generated models (about 40 bytes each, every tenth a pinned version), 3 s
after it was asked for, so that the dialog is open and at rest when the list comes. Each run
has a freshly started program; the settings dialog is opened with the keys (Tab to the button
"Einstellungen", Return) and the program's mark of the page's command `ai_list_models` shows
that it opened. Two kinds of run per size and build:
- "open": the dialog opens and the list comes. Measured: when the page has drawn the list, by
  its time mark (TL_TIMELINE; a build may lack it), and when the page is ready: the start of
  the first 300 ms in which the web process (the three pages share one WebKitWebProcess) used
  under 5 % of a core, from /proc/<pid>/stat, after the page's mark, or, without it, after the
  first 100 ms after the list was sent in which it used over 30 % of a core (the page taking
  the list in; the native side reads the list first); the web process's memory,
  RSS (/proc/<pid>/statm, every 20 ms) and PSS (/proc/<pid>/smaps_rollup, every 200 ms), just
  before the dialog opens and its peak until the page is ready (or the cap). MB are 2^20 bytes.
- "ask": the dialog opens, and once the page takes the list in (its mark of the drawn list, or
  the first 100 ms after the list was sent in which the web process used over 30 % of a core;
  at most 10 s after the list was sent) the full-screen capture shortcut is pressed with XTest.
  Measured: from the press until the ask's request reaches the stand-in.
TL_MODELS_BASELINE=<another build of the program> measures that build too, interleaved.
TL_MODELS_SIZES (10000,100000) the list sizes, TL_MODELS_KINDS (open,ask) the kinds of run,
TL_MODELS_RUNS (2) runs per kind, size and build,
TL_MODELS_WAIT (120) seconds at most for the page to be ready or the ask to arrive,
TL_MODELS_MEMORY_CAP (6144) MB the web process may grow by before the run is ended,
TL_MODELS_SHOTS a folder for a screenshot of the screen when the first open run of each size and
build ends (the dialog's tab "KI" with its model choice). Figures only: never fails on a number and always finishes.
"""
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from program_driver import Driver, settings, write_settings  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from web_process import RunningProgram, Sampler, end_web_processes, proportional_mb, resident_mb, xdotool  # noqa: E402

PROGRAM, SERVER = sys.argv[1], sys.argv[2]
BASELINE = os.environ.get("TL_MODELS_BASELINE")
SIZES = [int(n) for n in os.environ.get("TL_MODELS_SIZES", "10000,100000").split(",") if n.strip()]
RUNS = int(os.environ.get("TL_MODELS_RUNS", "2"))
KINDS = [k.strip() for k in os.environ.get("TL_MODELS_KINDS", "open,ask").split(",") if k.strip()]
WAIT = float(os.environ.get("TL_MODELS_WAIT", "120"))
MEMORY_CAP = float(os.environ.get("TL_MODELS_MEMORY_CAP", "6144"))
SHOTS = os.environ.get("TL_MODELS_SHOTS")
DELAY_MS = 3000
# Saves the screen as a PNG (the system's Python has the GDK bindings).
SHOOT = ("import sys, gi; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk; "
         "w = Gdk.get_default_root_window(); "
         "Gdk.pixbuf_get_from_window(w, 0, 0, w.get_width(), w.get_height()).savev(sys.argv[1], 'png', [], [])")
LISTS = "command ai_list_models from main"
DRAWN = re.compile(r"main: model list drawn \((\d+) models\) at ([\d.]+)")
# The wall clock of the page's marks against the monotonic clock of everything else.
WALL_OFFSET = time.time() - time.monotonic()


class Program(RunningProgram):
    """The program whose settings page draws the model list."""

    def has_line(self, pattern):
        with self.lock:
            return any(pattern.search(line) for _, line in self.lines)

    def drawn(self, after):
        """When the page marked a model list of more than a few models drawn (monotonic), after `after`."""
        with self.lock:
            lines = [line for _, line in self.lines]
        for line in lines:
            m = DRAWN.search(line)
            if m and int(m.group(1)) > 10 and float(m.group(2)) / 1000.0 - WALL_OFFSET >= after:
                return float(m.group(2)) / 1000.0 - WALL_OFFSET
        return None


def main_window():
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quorvane$"], capture_output=True, text=True).stdout.split()
    return ids[0] if ids else None


def run(driver, path, n, kind, shot=None):
    driver.server_get("/__models/%d/%d" % (n, DELAY_MS))
    env = dict(os.environ)
    env.update({"OPENAI_BASE_URL": "http://127.0.0.1:%d/by-model/v1" % driver.port, "OPENAI_API_KEY": "sk-bench",
                "TL_TIMELINE": "1"})
    program = Program(path, env)
    pids, sampler = [], None
    try:
        if not program.wait(lambda: program.has_line(re.compile("page of overlay listens for events")), 60):
            return {"fault": "the overlay page never listened"}
        window = program.wait(main_window, 30)
        if not window:
            return {"fault": "the main window never showed"}
        pids = program.wait(program.web_pids, 10)
        if not pids:
            return {"fault": "no web process found"}
        sampler = Sampler(pids)
        sampler.start()
        time.sleep(1.0)
        lists_before = len(driver.server_get("/__model_times"))
        posts_before = len(driver.server_get("/__times"))
        rss_before, pss_before = resident_mb(pids), proportional_mb(pids)
        opened = time.monotonic()
        xdotool("windowactivate", "--sync", window)
        xdotool("key", "Tab", "Return")
        if not program.wait(lambda: program.mark_times(LISTS), 10):
            return {"fault": "the settings dialog did not ask for the model list"}
        sent = program.wait(lambda: driver.server_get("/__model_times")[lists_before:], DELAY_MS / 1000.0 + 20)
        if not sent:
            return {"fault": "the stand-in never sent the model list"}
        sent = sent[0]
        result = {"rss_before": rss_before, "pss_before": pss_before}
        if kind == "ask":
            # Pressed once the page takes the list in (the native side reads it first).
            program.wait(lambda: program.drawn(sent) or sampler.busy_after(sent), 10)
            pressed = time.monotonic()
            xdotool("key", "ctrl+shift+1")
            arrived = program.wait(lambda: driver.server_get("/__times")[posts_before:], WAIT)
            result["ask"] = None if not arrived else arrived[0] - pressed
            return result
        # Ready: the web process at rest after it took the list in. The native side reads the list
        # first, while the page waits, so rest counts only after the page's mark of the drawn list,
        # or, for a build without that mark, after the page's first busy moment (or 10 s).
        ready, stopped_by, drawn = None, None, None
        end = sent + WAIT
        while time.monotonic() < end:
            drawn = program.drawn(sent)
            began = drawn if drawn is not None else sampler.busy_after(sent)
            if began is None and time.monotonic() > sent + 10:
                began = sent
            ready = None if began is None else sampler.idle_after(began)
            if ready is not None:
                break
            if sampler.gone:
                stopped_by = "the web process ended"
                break
            peak = sampler.memory_peak(opened)[0]
            if peak is not None and rss_before is not None and peak - rss_before > MEMORY_CAP:
                stopped_by = "the web process grew past %d MB" % MEMORY_CAP
                break
            time.sleep(0.2)
        if ready is None and stopped_by is None:
            stopped_by = "not ready within %d s" % WAIT
        rss_peak, pss_peak = sampler.memory_peak(opened)
        result["ready"] = None if ready is None else ready - sent
        result["drawn"] = None if drawn is None else drawn - sent
        result["marked"] = drawn is not None
        result["stopped_by"] = stopped_by
        result["rss_above"] = None if rss_peak is None or rss_before is None else rss_peak - rss_before
        result["pss_above"] = None if pss_peak is None or pss_before is None else pss_peak - pss_before
        if shot:
            subprocess.run(["/usr/bin/python3", "-c", SHOOT, shot], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return result
    except RuntimeError as fault:
        return {"fault": str(fault)}
    finally:
        if sampler is not None:
            sampler.running = False
        program.stop()
        end_web_processes(pids or [])


def fmt(value, unit, digits):
    return "n/a" if value is None else "%.*f %s" % (digits, value, unit)


LINES = {
    "open": [("list drawn (the page's mark), after it was sent", "drawn", "s", 2),
             ("settings ready (web process at rest), after", "ready", "s", 2),
             ("web process RSS above before, peak", "rss_above", "MB", 0),
             ("web process PSS above before, peak", "pss_above", "MB", 0)],
    "ask": [("ask's request at the stand-in, after the press", "ask", "s", 2)],
}


def report(name, kind, rows):
    print("  %s (%d runs)" % (name, len(rows)), flush=True)
    for fault in [r["fault"] for r in rows if "fault" in r]:
        print("    run failed: %s" % fault, flush=True)
    rows = [r for r in rows if "fault" not in r]
    if not rows:
        return
    stops = sorted({r["stopped_by"] for r in rows if r.get("stopped_by")})
    for label, key, unit, digits in LINES[kind]:
        values = [r.get(key) for r in rows]
        known = [v for v in values if v is not None]
        shown = ", ".join(fmt(v, "", digits).strip() for v in values)
        if key in ("rss_above", "pss_above") and stops:
            shown += " (the page was not ready when the run ended: at least this)"
        if key == "drawn" and not any(r.get("marked") for r in rows):
            if all(r.get("ready") is not None for r in rows):
                shown += " (n/a: this build marks no drawing)"
            else:
                shown += " (n/a)"
        if key == "ask" and len(known) < len(values):
            shown += " (n/a: no request within %d s)" % WAIT
        median = statistics.median(known) if known else None
        print("    %-48s median %-12s [%s]" % (label, fmt(median, unit, digits), shown), flush=True)
    if stops:
        print("    %-48s %s" % ("stopped:", "; ".join(stops)), flush=True)
    before = [r["pss_before"] for r in rows if r.get("pss_before") is not None]
    if before:
        print("    %-48s %s" % ("web process PSS before the dialog:", ", ".join("%.0f MB" % b for b in before)), flush=True)


def main():
    driver = Driver(SERVER)
    write_settings(settings())
    builds = ([("baseline " + BASELINE, BASELINE)] if BASELINE else []) + [("program", PROGRAM)]
    try:
        for n in SIZES:
            for kind in KINDS:
                rows = {name: [] for name, _ in builds}
                for index in range(RUNS):
                    for number, (name, path) in enumerate(builds):
                        shot = None
                        if SHOTS and kind == "open" and index == 0:
                            shot = os.path.join(SHOTS, "models-%d-%s.png" % (n, "baseline" if number == 0 and BASELINE else "program"))
                        try:
                            rows[name].append(run(driver, path, n, kind, shot))
                        except Exception as fault:  # noqa: BLE001 - one failed run must not end the bench
                            rows[name].append({"fault": "%s: %s" % (type(fault).__name__, fault)})
                print("%d models (%s)" % (n, "settings opened" if kind == "open" else "ask while the list loads"), flush=True)
                for name, _ in builds:
                    report(name, kind, rows[name])
    finally:
        driver.server_get("/__models/0")
        driver.close()


main()
