#!/usr/bin/env python3
"""Start-up and memory of the shipped program (run under scripts/with-x.sh --wm).

Start-up (median of N cold starts, warm disk cache): program start → main window mapped →
first paint → main page visually complete (the shortcut list painted), read from outside by
`window_probe` (pixels read back from the X server: first paint is the first frame that is
not one flat colour, complete the first frame within 0.5 % of what the window finally
shows); overlay ready = the line "page of overlay listens for events" on the program's
standard output (the overlay page has subscribed; events sent before are held for it); the
breakdown times the arrival of log lines and of the time marks the program and the main page
write with TL_TIMELINE set. The same probe times a bare WebKitGTK window with a trivial page
(`bare_webkit`) in the same run, interleaved with the program's starts, both shown at once and
shown only once its page has loaded (as the main window waits for its page).

Memory: PSS summed over the program and every descendant (/proc/<pid>/smaps_rollup), 5 s
after start, after 20 region selections + 20 full-screen asks against the Responses API
stand-in on 127.0.0.1, and after 10 s idle more; with the breakdown per process. Beside it
the bare window's processes 5 s after its start, with the engine settings the program runs
with: what the engine alone takes on this machine.

Usage: start_bench.py <program> <window_probe> <bare_webkit> <ai_server.py> [runs]
(TL_START_COMPOSITOR=1 runs a compositing manager, xcompmgr, for the whole bench, as on a
desktop with see-through windows: the overlay then draws through the engine's compositing.
TL_START_MEMORY=0 leaves out the memory part. TL_START_BASELINE=<another build of the program>
times that build too, interleaved in the same run, and measures its memory beside: before and
after figures of a change from one run on a noisy machine.)
Figures only: never fails on a number.
"""
import contextlib
import ctypes
import ctypes.util
import re
import os
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from program_driver import Driver, end_process, settings, write_settings, xdotool  # noqa: E402
from own_pss import own_pss, top_mappings  # noqa: E402

PROGRAM, PROBE, BARE, SERVER = sys.argv[1:5]
RUNS = int(sys.argv[5]) if len(sys.argv) > 5 else 5
DONE = re.compile(r"ai request \d+ done")
SERVED = re.compile(r"page file (\S+) served")
# Program log lines and time marks (TL_TIMELINE: the program's and its pages') whose arrival
# is timed for the start-up breakdown.
MARKS = [
    ("starting Quorvane", "process up, logging"),
    ("event loop starting", "GTK, context, main window built"),
    ("screen capture checked at start", "start-up capture done"),
    ("page of main load started", "main page load started (web process up)"),
    ("page of main load finished", "main page files served"),
    ("main page: scripts run", "main page scripts parsed and run"),
    ("page of main listens for events", "main page subscribed"),
    ("main page: first render done", "main page first render done"),
    ("command plugin:window|show from main", "main page asks to be shown (earlier builds)"),
    ("page of main has text in view", "main page has its list in view"),
    ("window main shown", "main window shown by the shell"),
    ("loading the pages held back at start", "overlay and selection pages start loading"),
    ("page of overlay listens for events", "overlay page subscribed"),
    ("page of selection listens for events", "selection page subscribed"),
]


def ms(t, t0):
    return None if t is None else round((t - t0) * 1000)


class Program:
    """The program with its standard output read line by line and each line's arrival timed."""

    def __init__(self, env, program=None):
        self.lines = []
        self.lock = threading.Lock()
        self.t0 = time.monotonic()
        self.proc = subprocess.Popen([program or PROGRAM], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            t = time.monotonic()
            with self.lock:
                self.lines.append((t, raw.decode("utf-8", "replace")))

    def seen(self, text):
        with self.lock:
            for t, line in self.lines:
                if text in line:
                    return t
        return None

    def count(self, text):
        with self.lock:
            return sum(1 for _, line in self.lines if text in line)

    def served(self):
        """Page files the program served (time marks "page file <path> served"), in order."""
        with self.lock:
            return [m.group(1) for _, line in self.lines for m in [SERVED.search(line)] if m]

    def answers(self):
        with self.lock:
            return sum(1 for _, line in self.lines if DONE.search(line))

    def wait(self, check, seconds=30):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                raise RuntimeError("the program ended (%s)" % self.proc.returncode)
            if check():
                return True
            time.sleep(0.005)
        return False

    def stop(self):
        end_process(self.proc)


def probe(title, watch):
    t0 = time.monotonic_ns()
    p = subprocess.Popen([PROBE, title, str(t0), str(watch)], stdout=subprocess.PIPE, text=True)
    return p, t0


def probe_result(p):
    out, _ = p.communicate(timeout=90)
    return {k: (None if int(v) < 0 else int(v)) for k, v in (line.split() for line in out.split("\n") if line)}


def program_env(port):
    env = dict(os.environ)
    env["OPENAI_BASE_URL"] = "http://127.0.0.1:%d/by-model/v1" % port
    env["OPENAI_API_KEY"] = "sk-bench"
    return env


def start_run(env, program=None):
    p, t0 = probe("Quorvane", 8)
    time.sleep(0.05)  # the probe is watching before the program starts
    start_ns = time.monotonic_ns()
    prog = Program(dict(env, TL_TIMELINE="1"), program)
    prog.wait(lambda: prog.seen("page of overlay listens for events"), 10)
    result = probe_result(p)
    offset = (start_ns - t0) / 1e6  # the probe counts from its own start instant
    row = {k: (None if result.get(k) is None else round(result[k] - offset)) for k in ("mapped", "first_paint", "complete")}
    for mark, _ in MARKS:
        row[mark] = ms(prog.seen(mark), prog.t0)
    served = prog.served()
    row["served"] = len(served)
    row["served again"] = len(served) - len(set(served))
    prog.stop()
    return row


def bare_run(show_when_loaded=False):
    p, t0 = probe("bare-webkit", 3)
    time.sleep(0.05)
    start_ns = time.monotonic_ns()
    env = dict(os.environ, WEBKIT_DISABLE_COMPOSITING_MODE="1")
    if show_when_loaded:
        env["TL_BARE_SHOW_WHEN_LOADED"] = "1"
    bare = subprocess.Popen([BARE], env=env)
    result = probe_result(p)
    bare.terminate()
    bare.wait(10)
    offset = (start_ns - t0) / 1e6
    return {k: (None if result.get(k) is None else round(result[k] - offset)) for k in ("mapped", "first_paint", "complete")}


def median(rows, key):
    values = [r[key] for r in rows if r.get(key) is not None]
    return round(statistics.median(values)) if values else None


def fmt(v, unit="ms"):
    return "n/a" if v is None else "%d %s" % (v, unit)


# ---- memory -----------------------------------------------------------------------

def tree(root):
    parent = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                line = f.read()
        except OSError:
            continue
        rest = line[line.rfind(")") + 2:].split()
        parent[int(entry)] = int(rest[1])
    pids = {root}
    grew = True
    while grew:
        grew = False
        for pid, pp in parent.items():
            if pp in pids and pid not in pids:
                pids.add(pid)
                grew = True
    return sorted(pids)


def rollup(pid):
    fields = {}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                    fields[parts[0][:-1]] = int(parts[1])
        with open("/proc/%d/comm" % pid) as f:
            fields["name"] = f.read().strip()
    except OSError:
        return None
    return fields


def print_pss(title, root, goal):
    pids = tree(root)
    rows = []
    for pid in pids:
        r = rollup(pid)
        if r and r.get("Pss", 0) > 0:
            r["pid"] = pid
            rows.append(r)
    total = sum(r["Pss"] for r in rows) // 1024
    own = own_pss([r["pid"] for r in rows])
    print("  %-44s %5d MB   %s" % (title, total, "(goal ≤ %d MB)" % goal if goal else "(no goal: the engine alone)"))
    if own:
        # The kernel's PSS shares a library page with every other process on the machine that
        # maps it, so it falls while other WebKit programs run; this one does not.
        print("  %-44s %5d MB   (pages divided among the program's own processes only)" % (
            "  the same, counted among its own processes", sum(o["Pss"] for o in own.values()) // 1024))
    for r in sorted(rows, key=lambda r: -r["Pss"]):
        if r["Pss"] < 1024:
            continue
        print("      %-22s PSS %4d MB  (anon %4d, file %3d, shmem %3d)" % (
            r["name"], r["Pss"] // 1024, r.get("Pss_Anon", 0) // 1024, r.get("Pss_File", 0) // 1024,
            r.get("Pss_Shmem", 0) // 1024))
        if own and r["pid"] in own:
            o = own[r["pid"]]
            print("      %-22s own %4d MB  (private %4d, shared among its own %3d)" % (
                "", o["Pss"] // 1024, o["private"] // 1024, o["shared"] // 1024))
        try:
            print("      %-22s most: %s" % ("", ", ".join("%s %d" % (n, kb // 1024) for n, kb in top_mappings(r["pid"], 5))))
        except OSError:
            pass
    web = sum(1 for r in rows if r["name"].startswith("WebKitWebProces"))
    print("      web processes: %d" % web)
    return total


def bare_memory():
    """The bare window's processes, 5 s after its start, with the engine settings the program
    runs with: what the engine takes before any page of the program is loaded."""
    env = dict(os.environ, WEBKIT_DISABLE_COMPOSITING_MODE="1", GDK_GL="disable", JSC_useDFGJIT="0",
               JSC_useFTLJIT="0", JSC_useConcurrentJIT="0", JSC_numberOfGCMarkers="1")
    bare = subprocess.Popen([BARE], env=env)
    try:
        time.sleep(5)
        print_pss("bare WebKitGTK window, 5 s after start", bare.pid, None)
    finally:
        bare.terminate()
        bare.wait(10)


def memory(env, driver, program=None):
    prog = Program(env, program)
    try:
        if not prog.wait(lambda: prog.seen("page of overlay listens for events"), 30):
            time.sleep(3)  # an older program does not say when its overlay page listens
        time.sleep(max(0.0, 5 - (time.monotonic() - prog.t0)))
        print_pss("idle, 5 s after start", prog.proc.pid, 200)
        xdotool("mousemove", "300", "300")
        done = 0
        for i in range(20):
            shown = prog.count(" shown on ")
            xdotool("key", "ctrl+shift+2")
            if not prog.wait(lambda: prog.count(" shown on ") > shown, 20):
                print("  region selection %d: the selection window did not show" % (i + 1))
                break
            time.sleep(0.2)
            xdotool("mousemove", "200", "150", "mousedown", "1")
            xdotool("mousemove", "300", "250")
            xdotool("mousemove", "500", "350", "mouseup", "1")
            done += 1
            prog.wait(lambda: prog.answers() >= done, 20)
            xdotool("mousemove", "300", "300")
            time.sleep(0.1)
        for i in range(20):
            xdotool("key", "ctrl+shift+1")
            done += 1
            prog.wait(lambda: prog.answers() >= done, 20)
            time.sleep(0.1)
        print("  (%d answered requests at the stand-in)" % len(driver.posts()))
        print_pss("after 20 region + 20 full-screen asks", prog.proc.pid, 250)
        time.sleep(10)
        print_pss("the same, 10 s idle later", prog.proc.pid, 250)
    finally:
        prog.stop()


def report_startup(title, rows, floor):
    usable = median(rows, "complete")
    ready = median(rows, "page of overlay listens for events")
    print("  %s: main window mapped %s, first paint %s" % (
        title, fmt(median(rows, "mapped")), fmt(median(rows, "first_paint"))))
    goal = None if floor is None else round(floor * 1.1)
    ratio = "" if not (usable and floor) else " = %.2f × bare" % (usable / floor)
    print("  main page usable (shortcut list painted)  %s%s   (goal ≤ 1.1 × bare = %s)" % (fmt(usable), ratio, fmt(goal)))
    print("  overlay ready to take a press             %s   (goal ≤ 1500 ms)" % fmt(ready))
    print("  breakdown (program log lines and time marks, median):")
    for mark, what in MARKS:
        print("      %-42s %s" % (what, fmt(median(rows, mark))))
    # Each serving is one decompression on the main thread and one copy to the web process.
    print("  page files served by the time the window was probed: %s, of them served again: %s" % (
        fmt(median(rows, "served"), "files"), fmt(median(rows, "served again"), "files")))
    print("  runs (mapped/first paint/complete/overlay ready):", "; ".join(
        "%s/%s/%s/%s" % (r["mapped"], r["first_paint"], r["complete"], r["page of overlay listens for events"])
        for r in rows))


def page_sizes():
    """Bytes each page's shell makes the engine load before its script runs (from ui/dist)."""
    dist = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui", "dist")
    if not os.path.isdir(dist):
        return
    print("pages (built files each page loads at start, ui/dist)")
    for shell in ("index.html", "overlay.html", "selection.html"):
        try:
            with open(os.path.join(dist, shell)) as f:
                html = f.read()
        except OSError:
            continue
        files = []
        pending = re.findall(r'(?:src|href)="/(assets/[^"]+)"', html)
        while pending:  # the shell's files, then the modules they import statically, in load order
            name = pending.pop(0)
            if name in files:
                continue
            files.append(name)
            if name.endswith(".js"):
                with open(os.path.join(dist, name)) as f:
                    code = f.read()
                # Static imports ("import{..}from"./x.js"" or "import"./x.js"").
                pending += ["assets/" + m for m in re.findall(r'import(?:[^("\']*?from)?\s*["\']\./([^"\']+\.js)["\']', code)]
        parts = []
        total = 0
        for name in files:
            size = os.path.getsize(os.path.join(dist, name))
            total += size
            parts.append("%s %d kB" % (os.path.basename(name), size // 1024))
        print("  %-15s %5d kB: %s" % (shell, total // 1024, ", ".join(parts)))


def composited():
    """Whether a compositing manager owns the screen's _NET_WM_CM_S0 selection."""
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XGetSelectionOwner.restype = ctypes.c_ulong
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    try:
        return x.XGetSelectionOwner(display, x.XInternAtom(display, b"_NET_WM_CM_S0", 0)) != 0
    finally:
        x.XCloseDisplay(display)


@contextlib.contextmanager
def compositing_manager(wanted):
    """A compositing manager, xcompmgr, while the block runs when `wanted`; it ends with the
    block, also when it did not come up."""
    manager = None
    try:
        if wanted:
            manager = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            end = time.monotonic() + 30
            while not composited():
                if time.monotonic() > end or manager.poll() is not None:
                    raise RuntimeError("xcompmgr did not start")
                time.sleep(0.05)
        yield manager is not None
    finally:
        if manager is not None:
            end_process(manager)


def main():
    page_sizes()
    with compositing_manager(os.environ.get("TL_START_COMPOSITOR") == "1") as composited_desktop:
        print("== with a compositing manager (xcompmgr): the overlay is see-through" if composited_desktop
              else "== a plain X desktop (no compositing manager): the overlay is opaque")
        bench()


def bench():
    driver = Driver(SERVER)
    write_settings(settings())
    env = program_env(driver.port)
    baseline = os.environ.get("TL_START_BASELINE")
    try:
        start_run(env)  # warms the disk cache
        bare_run()
        program_rows, bare_rows, late_rows, baseline_rows = [], [], [], []
        for _ in range(RUNS):
            bare_rows.append(bare_run())
            late_rows.append(bare_run(show_when_loaded=True))
            if baseline:
                baseline_rows.append(start_run(env, baseline))
            program_rows.append(start_run(env))
        floor = median(bare_rows, "complete")
        print("start-up, median of %d cold starts (ms after the process was started)" % RUNS)
        print("  bare WebKitGTK window: mapped %s, painted %s" % (fmt(median(bare_rows, "mapped")), fmt(floor)))
        print("  the same, shown only once its page has loaded: mapped %s, painted %s" % (
            fmt(median(late_rows, "mapped")), fmt(median(late_rows, "complete"))))
        if baseline:
            report_startup("baseline %s" % baseline, baseline_rows, floor)
        report_startup("program", program_rows, floor)
        if os.environ.get("TL_START_MEMORY", "1") != "0":
            if baseline:
                print("memory of the baseline %s" % baseline)
                memory(env, driver, baseline)
            print("memory (PSS of the program and all its descendants)")
            memory(env, driver)
            bare_memory()
    finally:
        driver.close()


main()
