#!/usr/bin/env python3
"""Whether the overlay's answer view keeps still what the user reads while what lies above it
changes height, and keeps the user's own scrolling; measured on the real program from outside.

    scroll_hold_bench.py PROGRAM SCROLL_FRAMES OVERLAY_FRAMES SERVER STYLESHEET

Runs inside scripts/with-x.sh --wm with the settings of the follow-up bench. The Responses API
stand-in (tests/ai/ai_server.py) on 127.0.0.1 answers; SCROLL_FRAMES (scroll_frames.c) reads the
overlay window's own pixels and finds in them how far what the content area shows moved from one
picture to another (by the rows of text of the one found unchanged in the other), a line of text,
the status line's dot (the colour --info of STYLESHEET, at any step of its pulse) and the writing
mode (its hint and frame in the colour --warning), and the bands of rows with text; it presses
the wheel notches, the clicks, Page Up, Page Down and End by XTest, the rest goes by xdotool. A mode switch counts once the overlay shows it. Each
case runs in a freshly started program:

- "code", "paragraph", "paragraphs": an earlier answer that ends in a fenced code block of 80
  lines (3.7 KB, drawn as one element), in one paragraph of 3 KB, or in the same prose as short
  paragraphs (the stand-in's ends-in-code, ends-in-paragraph, ends-in-paragraphs); a follow-up
  (writing mode, a question, Return) whose answer sends its start and then holds (the stand-in's
  follow-up-paused). While it streams (the status line "KI antwortet …" at the top of the
  content), the writing mode again and NOTCHES wheel notches up over the content area: the top of
  the view lies inside the block. "before": the picture once it has not changed for 0.5 s. Then
  the answer goes on to its end; "after": the picture once it has not changed for 1.5 s. Printed:
  the rows of the first whole line of text that starts 40 rows or more below the area's top in
  "before", the rows where that line is found in "after", and the shift (0: kept in place);
- "top": after a follow-up whose answer has ended, the writing mode, wheel notches up until one
  changes nothing (the area stands at its very top), Escape (the reading mode), then the region
  shortcut. Once the selection window shows, pictures of the overlay window for 1.5 s (its
  contents kept off screen while the selection window covers it: see scroll_frames.c): whether
  the status line's dot is in the area's first 40 rows in one of them, and its rows. Then Escape
  ends the selection;
- "copy": an earlier answer of 8 KB of prose (prose-8192), then a follow-up whose answer is
  taller than the area (the stand-in's follow-up-long: 30 paragraphs of one short line, each
  ending in the area's left two thirds). "before": the picture once that answer has ended and the
  picture has not changed for 1 s. Then the writing mode, wheel notches down over the area until
  one changes nothing, a click on a line of the answer's text left of the copy button and End;
  "after": the picture once it has not changed for 1 s. In each, the bands of rows with text of
  the area left of its right third and in it (see where_button): a line of the answer's text
  starts at the text's left edge, the copy button ("Kopieren", a ghost button with a copy icon,
  right-aligned) is a band in the right third on the area's own background (the question's
  bubble has one of its own) beside no line that runs on into the right third. Printed for
  both: "button after the last line" (no line of text reaches below the button's row), "button
  inside the answer" (lines of text below it: how many) or "no button seen", the rows of the
  button's band and of the last line of text; the verdict is that of "after";
- "wheel": an earlier answer of 1 MiB of prose whose words never recur in a row, sent as fast as
  the stand-in can (unique-prose-1048576: the shape of prose-<n>, so as many Markdown elements,
  but no row of pixels of it recurs, and a few words tell where they stand); as soon as the page
  marks it drawn, a follow-up (its answer held back), and at once the writing mode again, while
  the page still draws the earlier answer in its parts: WHEEL_NOTCHES wheel notches up, then a
  click on a line of the answer's text in the area and PAGE_UPS presses of Page Up. Then the
  same again in a second freshly started program (so that its first steps too
  fall in the time the page draws): the follow-up, the writing mode, a click in the area (the
  question's field gives up the keyboard) and PAGE_DOWNS presses of Page Down at the end of the
  content, each after End until a press of it changes nothing (at most ENDS; how many printed).
  Each step once the one before was measured: every picture that changed in the STEP_TIMES[-1] s
  after the step, and how far it moved from the picture right before the step (a picture that
  moved farther than the area shows: from the one before it, added up, "chained"); printed at
  STEP_TIMES (a notch is animated over a few frames) and the largest. A notch's own move is 74 px
  down, Page Up's 4/5 of the area down, Page Down's at the end none. A step has "jumped" when the
  view moved farther than the step's own move ("farther": by more than 4 px, JUMP) or the other
  way ("the other way"), when a picture matches neither the one before the step nor, chained, the
  one before it, and matches the picture before it neither or, added up from picture to picture,
  moved farther than the step's own move ("out of reach": it moved farther than the area shows;
  pictures that stay near the one before each only show new content in place), or when, once the view
  had rested for 0.15 s (REST) where the step's own move ends, it moved again by more than 4 px to
  a place not between there and where it was before the step ("after rest"); printed after
  "jumped". Else it is "kept" when the last shift equals the largest one (±2 px)
  and that one is not 0 (for Page Down at the end: when it never moved), "snapped back" when it
  moved and is back at 0 (±2 px) at the end, "part back" when it ended between (these two:
  "taken back"), "lost" when it never moved, "unknown" when no picture after it matched. In the
  first step from a landed question (notch 1, Page Down 1) the picture before it shows little but
  the question, which the parts the page adds above it push out of view as the step moves the
  view: the picture where that left the area is the step's own; a jump that comes with it cannot
  be told from it, so such a step counts as "unknown" unless a later picture jumped. "while
  drawn": the step came before the page's mark of the earlier answer's last part drawn. Also
  printed: when the stand-in sent that answer's end, the page's marks of the answer drawn and of
  its last part drawn, the follow-up sent and the steps, in s after the stand-in's end; and, for
  each build over all its runs, the steps of each kind (notches, Page Up, Page Down) counted as
  kept / taken back / jumped / lost / unknown, of all of them and of those while drawn, and
  "jumped: N", every step that jumped. The first notch is also read and judged as in "first";
- "first": the first notch up from a landed question alone, in a freshly started program each
  run (about 10 s a run): the earlier answer of "wheel" asked by the capture shortcut, as soon as
  the page marks it drawn the follow-up (its answer held back), the writing mode, one notch up
  over the area, then every picture that changed for WATCH s, kept in memory and written once
  the time is up. Once the program has ended, each of them (and the one before the notch) is
  read (view_text.py): tesseract reads the content area, each line of text is placed in the
  answer by its letters (a paragraph, "P<n>", counted as its label "Point n:" counts, and which
  of its lines, "l<n>", or the letter it starts at, "@<n>", where no picture showed that
  paragraph's first line with it) or found to be the question ("Und weiter?"), and its row is
  the top of its band of ink, against the area's top. Before the notch the view shows the landed
  question near the area's top, the earlier answer's end just above the view. K: the paragraph
  that holds the last character drawn by the last part drawn before the notch went out (the
  page's timeline marks "answer part drawn (N characters) at <wall ms>", TL_TIMELINE=1). How far
  each picture moved from the one before the notch (d): by the question's pixels while it is in
  view (scroll_frames' shift, else its line's row); once it left the view, or a part drawn came
  between it and the earlier answer's end, by the row of that end (the last line of K, or of a
  part drawn after the press but before the first picture that moved: the page may take the
  notch after it) and the rows from there down to where the question stood (measured once per
  build, "layout": an answer of 8 KB (unique-prose-8192, one part) fully drawn, the follow-up,
  one notch up); else by a line above that end that a picture with a known d showed too. The
  step's end is the first picture at d = 74 px (±2, SAME); from then on each picture is compared
  with that one by the lines both show: "held" (the same lines at the same rows ±2 px), "back"
  (at most 74 px up), "moved again", "landed again" (the question back where the step put it,
  the end of a part drawn meanwhile above it), or "elsewhere" (no line in common: another part
  of the answer in view). The verdict: "kept" when the view reached the
  step's end and every picture after it held; "lost" when no picture moved and the view still
  showed what it did before the notch once it came to rest after the watch (0.5 s still, at most
  LATE s), "late" when no picture moved but the view had changed by then; "snapped back" when
  it moved and came back to where it was, "part back" when it went back part of the way or never
  moved the whole 74 px (these two: "taken back"); "jumped" when a picture moved farther than 74
  px ("farther") or the other way, showed a part of the answer that is not the step's own
  ("elsewhere", e.g. about 100 paragraphs on: the end of a part of 16 KB drawn meanwhile), or
  moved again or landed again after the step's end; "unread" when pictures that count could not be read. Printed
  per run: K and its N, the parts drawn after the notch, and for each picture its time after the
  notch, the top line read (paragraph, line, row), the question's row, the pixel shifts and d or
  the state; the verdict, the end in view at the step's end (K's, or a part's drawn after the
  press) and how well the pictures were read (whole lines, those not placed, those placed out of
  order, and the share of the letters of those placed read as the answer has them); also the
  pixel figures as for "wheel". Per build: the verdicts counted.

Figures only: never fails on a number and always finishes (every wait is bounded).

Environment:
- TL_SCROLL_HOLD_BASELINE=<another build folder or program>: the same cases on it too,
  interleaved run by run, printed beside the program's;
- TL_SCROLL_HOLD_CASES (code,paragraph,paragraphs,top,copy,wheel,first); TL_SCROLL_HOLD_RUNS
  (2): runs per case and build;
- TL_SCROLL_HOLD_PICTURES=<folder>: PNGs of the overlay window: scroll-hold-<case>-<build>-before.png
  and -after.png for code, paragraph, paragraphs and copy, scroll-hold-top-<build>.png (the picture with
  the dot, else the last one), scroll-hold-wheel-<build>-<step>-before.png and -after.png (the
  last picture read after the step), and for "first" and "wheel" a folder
  scroll-hold-<case>-<build> with the first notch's pictures as read (before.png, then <i>.png in
  the order seen) and scroll-hold-first-<build>-notch-1-before.png and -after.png;
  "-composited" after the build's name with a compositing manager, "-run<n>" at the end of the
  name from the second run on;
- TL_SCROLL_HOLD_COMPOSITOR=1: a compositing manager (xcompmgr) runs on the display first: the
  program draws the overlay see-through and composited;
- TL_SCROLL_HOLD_TRACE=1: every picture after each step of "wheel";
- TL_SCROLL_HOLD_WATCH (2.0): how long each step of "wheel" and "first" is watched, in s (a snap
  back came within 0.45 s, a jump within 0.5 s): shorter puts more of the steps into the time the
  page still draws, but may miss a late jump;
- TL_SCROLL_HOLD_LOAD=<n> (0): n busy loops (sh, one core each while it gets one) run from before
  the first case to the end (they end with the bench however it ends), as on a machine busy with
  other work: the headline names the load. They are stopped while the pictures are read (no
  program runs then). The headline and the summary print the machine's load average, where other
  work on the machine shows.

tesseract (Debian's tesseract-ocr; run.sh installs it) reads the pictures; without it the first
notch is not judged.
"""
import contextlib
import ctypes
import difflib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
from program_driver import NOT_SHOWN, Driver, active_window_name, settings, write_settings  # noqa: E402
sys.path.insert(0, os.path.join(HERE, ".."))
from web_process import RunningProgram, end_web_processes, xdotool  # noqa: E402
from overlay_run import WALL_OFFSET, ask, builds_of, overlay_window, page_drawn, raw_to_png, start_compositor, stop_compositor  # noqa: E402

PROGRAM, SCROLL_FRAMES, OVERLAY_FRAMES, SERVER, STYLESHEET = sys.argv[1:6]
sys.path.insert(0, os.path.dirname(os.path.abspath(SERVER)))
from ai_server import FOLLOW_UP_ANSWER, FOLLOW_UP_LONG, SCROLL_ANSWERS, unique_prose_answer  # noqa: E402
import view_text  # noqa: E402
BASELINE = os.environ.get("TL_SCROLL_HOLD_BASELINE")
CASES = [c.strip() for c in os.environ.get("TL_SCROLL_HOLD_CASES", "code,paragraph,paragraphs,top,copy,wheel,first").split(",")
         if c.strip()]
RUNS = int(os.environ.get("TL_SCROLL_HOLD_RUNS", "2"))
PICTURES = os.environ.get("TL_SCROLL_HOLD_PICTURES")
COMPOSITOR = os.environ.get("TL_SCROLL_HOLD_COMPOSITOR") == "1"
WATCH = float(os.environ.get("TL_SCROLL_HOLD_WATCH", "2.0"))
TRACE = os.environ.get("TL_SCROLL_HOLD_TRACE") == "1"
LOAD = int(os.environ.get("TL_SCROLL_HOLD_LOAD", "0"))

QUESTION = "Und weiter?"
FOLLOW_UP_CHARACTERS = len(FOLLOW_UP_ANSWER)
SENT_COMMAND = "command capture_follow_up from overlay"
# The earlier answers of the cases that hold a line in view: the stand-in's fixture, what it ends in.
HOLD = {
    "code": ("ends-in-code", "a fenced code block of 80 lines (3.7 KB, one element)"),
    "paragraph": ("ends-in-paragraph", "one paragraph of 3 KB"),
    "paragraphs": ("ends-in-paragraphs", "the same 3 KB of prose in 11 short paragraphs"),
}
NOTCHES = 3  # a notch moves the content 74 px: the top of the view then lies inside the block
LINE_BELOW = 40  # the line followed starts this many rows below the area's top or more
TOP_ANSWER = ("prose-3072", 3072)
DOT_ROWS = 40
COPY_ANSWER = ("prose-8192", 8192)
COPY_CLICK_X = 120  # where the copy case clicks on a line of text: left of the right-aligned copy button
BAND_MARGIN = 14  # columns left out at each side of the window by Frames.bands: the panel's frame and the scrollbar
LEFT_SLACK = 6  # a line of text starts at most this many columns right of the text's left edge
BUTTON_ROWS = 30  # the copy button's row band is no taller (the button is 24 px high)
RUNS_ON = 24  # a line of text whose ink reaches this close to the right third runs on into it
WHEEL_ANSWER = ("unique-prose-1048576", 1048576)
WHEEL_NOTCHES = 8
PAGE_UPS = 4
PAGE_DOWNS = 4
# When each step's shift is read, in s after it; the last is how long a step is watched.
STEP_TIMES = tuple(t for t in (0.1, 0.25, 0.5, 1.0, 2.0) if t < WATCH) + (WATCH,)
SAME = 2  # px: two shifts this close are the same place
JUMP = 4  # px: a move farther than this, once the step's own move has come to rest, is a jump
REST = 0.15  # s: a shift held this long (within SAME) is where the step's own move came to rest
NOTCH = 74  # px: how far a notch up moves the content down
ENDS = 4  # End presses at most before a Page Down, until one changes nothing


def page_step(area):
    """How far Page Up moves the content of an area `area` rows high: the engine pages by 4/5 of it."""
    return area * 4 // 5
PARTS_DRAWN = re.compile(r"answer text drawn \((\d+) characters\) at ([\d.]+)")
PART_DRAWN = re.compile(r"answer (part|text) drawn \((\d+) characters\) at ([\d.]+)")
SHOWN = re.compile(r"selection \d+ shown on ")


def colour_of(name, default):
    """A colour of the pages' stylesheet, as RRGGBB."""
    with open(STYLESHEET, encoding="utf-8") as f:
        m = re.search(r"--%s:\s*#([0-9a-fA-F]{6})\s*;" % name, f.read())
    return m.group(1).lower() if m else default


INFO = colour_of("info", "57c1ff")  # the status line's dot
WARNING = colour_of("warning", "ffc533")  # the writing mode's hint and frame
SCRATCH = 63  # the picture that tells the mode
AREA_SLOT = 62  # a picture read for the area's rows only


class Frames:
    """scroll_frames on the overlay window: numbered pictures and what is found in them."""

    def __init__(self, window, kept=False):
        self.proc = subprocess.Popen([SCROLL_FRAMES, str(window)] + (["kept"] if kept else []), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)

    def _ask(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().split()

    def grab(self, n):
        """Reads picture n: (monotonic s of the read, window width, area top, area bottom)."""
        g = self._ask("grab %d" % n)
        if len(g) < 6:
            raise Fault("the overlay window's pixels could not be read")
        return float(g[1]) / 1000.0, int(g[2]), int(g[3]), int(g[4])

    def area(self, n):
        """Reads picture n: (window width, area top, area bottom) once the area was found."""
        _, width, top, bottom = self.grab(n)
        if top < 0:
            raise Fault("no content area found in the overlay window")
        return width, top, bottom

    def settle(self, n, quiet, most):
        """Reads picture n until it has not changed for `quiet` s (at most `most` s): True once it rested."""
        return self._ask("settle %d %g %g" % (n, quiet, most))[2] == "1"

    def shift(self, a, b, rows=None):
        """How far what picture a shows moved down in picture b (rows: a band of a only), None without a match."""
        s = self._ask("shift %d %d" % (a, b) + (" %d %d" % rows if rows else ""))
        return None if s[1] == "none" else int(s[1])

    def track(self, a, n, seconds, folder=None):
        """Pictures n for `seconds`: [(monotonic s, shift from picture a or None, chained)] for the
        first one and each change, and beside it how far each moved from the picture before it
        (None: no match; 0 for the first) (see scroll_frames.c). With `folder`, those pictures are
        written there once the time is up, as <i>.raw."""
        self.proc.stdin.write("track %d %d %g%s\n" % (a, n, seconds, " " + folder if folder else ""))
        self.proc.stdin.flush()
        seen, steps = [], []
        for line in self.proc.stdout:
            t = line.split()
            if len(t) < 3 or t[1] == "end":
                break
            step = t[t.index("p") + 1]
            seen.append((float(t[1]) / 1000.0, None if t[2] == "none" else int(t[2]), "chained" in t))
            steps.append(0 if step == "-" else None if step == "none" else int(step))
        return seen, steps

    def line(self, n, below):
        s = self._ask("line %d %d" % (n, below))
        return None if s[1] == "none" else (int(s[1]), int(s[2]))

    def bands(self, n, first, last):
        """The bands of rows of picture n's area with ink between the columns first and last:
        [(top row, bottom row, first column, last column, 1 on a background of its own)] from the top."""
        b = self._ask("bands %d %d %d" % (n, first, last))
        values = [int(v) for v in b[2:]]
        return [tuple(values[i:i + 5]) for i in range(0, 5 * int(b[1]), 5)]

    def dot(self, n):
        s = self._ask("dot %d %s %d" % (n, INFO, DOT_ROWS))
        return None if s[1] == "none" else tuple(int(v) for v in s[1:5])

    def press(self, what):
        """"click <button>" or "key <keysym>" by XTest: when (monotonic) the press went out."""
        at = float(self._ask(what)[1])
        if at < 0:
            raise Fault("could not press %s" % what)
        return at / 1000.0

    def writing(self):
        """Whether the window shows the writing mode now."""
        self.grab(SCRATCH)
        return int(self._ask("footer %d %s" % (SCRATCH, WARNING))[1]) >= 10

    def changed(self, a, b):
        return int(self._ask("changed %d %d" % (a, b))[1])

    def save_raw(self, n, path):
        """Writes picture n to `path` in the raw form (see scroll_frames.c): True once written."""
        return self._ask("save %d %s" % (n, path))[1] == "1"

    def save(self, n, path):
        raw = path + ".raw"
        if self.save_raw(n, raw):
            with open(raw, "rb") as f:
                raw_to_png(f.read(), path)
            os.remove(raw)

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Fault(Exception):
    pass


class Session:
    """One freshly started program, the stand-in of `driver`, and the overlay window's pictures."""

    def __init__(self, driver, path):
        self.driver = driver
        env = dict(os.environ)
        env.update({"OPENAI_BASE_URL": "http://127.0.0.1:%d/by-model/v1" % driver.port, "OPENAI_API_KEY": "sk-bench",
                    "TL_TIMELINE": "1"})
        self.program = RunningProgram(path, env)
        self.frames = None
        self.window = None
        self.pids = []

    def start(self):
        self.wait(lambda: self.program.first_line(re.compile("page of overlay listens for events")), 60, "the overlay page listening")
        self.pids = self.program.wait(self.program.web_pids, 10) or []

    def close(self):
        if self.frames is not None:
            self.frames.close()
        self.driver.server_get("/__go")  # a held answer goes on to its end
        self.program.stop()
        end_web_processes(self.pids)

    def wait(self, check, seconds, what):
        result = self.program.wait(check, seconds)
        if not result:
            raise Fault("not within %d s: %s" % (seconds, what))
        return result

    def answer(self, fixture, characters, kept=False):
        """The full-screen capture asks and the stand-in answers with `fixture`; its pictures from then
        on. When (monotonic) the page marked it drawn."""
        self.driver.server_get("/__next/" + fixture)
        xdotool("mousemove", "300", "300")
        asked = time.monotonic()
        if not ask(self.program, lambda keys: xdotool("key", keys)):
            raise Fault("the capture shortcut did not ask")
        drawn = self.wait(lambda: page_drawn(self.program, asked, characters), 300, "the earlier answer drawn")
        if drawn[1] != "answered":
            raise Fault("the earlier answer ended %s" % drawn[1])
        self.window = overlay_window(self.program)
        if self.window is None:
            raise Fault("the overlay window was not found")
        self.frames = Frames(self.window, kept)
        return drawn[0]

    def writing_mode(self):
        """The writing-mode shortcut; on once the overlay shows it and has the keyboard."""
        xdotool("key", "ctrl+shift+Return")
        self.wait(self.frames.writing, 30, "the writing mode shown")
        self.wait(lambda: active_window_name() == "Quorvane Overlay", 30, "the overlay to have the keyboard")

    def reading_mode(self):
        """Waits until the overlay shows the reading mode."""
        self.wait(lambda: not self.frames.writing(), 30, "the reading mode shown")

    def follow_up(self, fixture):
        """Writing mode, the question, Return: sent with `fixture` as its answer, and the overlay back
        in the reading mode."""
        self.writing_mode()
        xdotool("type", "--delay", "40", QUESTION)
        self.driver.server_get("/__next/" + fixture)
        sent = len(self.program.mark_times(SENT_COMMAND))
        xdotool("key", "Return")
        self.wait(lambda: len(self.program.mark_times(SENT_COMMAND)) > sent, 30, "the follow-up sent")
        self.reading_mode()

    def follow_up_ended(self, after, characters=FOLLOW_UP_CHARACTERS):
        self.wait(lambda: page_drawn(self.program, after, characters), 60, "the follow-up's answer drawn")

    def point_at(self, x, y):
        xdotool("mousemove", "--window", str(self.window), str(x), str(y))

    def point_at_area(self, n):
        """The pointer over the middle of the content area of picture n."""
        width, top, bottom = self.frames.area(n)
        self.point_at(width // 2, (top + bottom) // 2)


def picture(case, name, suffix="", run=0):
    if not PICTURES:
        return None
    return os.path.join(PICTURES, "scroll-hold-%s-%s%s%s%s.png" % (
        case, name, "-composited" if COMPOSITOR else "", suffix, "-run%d" % (run + 1) if run else ""))


def hold_case(session, case, name, run):
    """The earlier answer's end in view above a streaming follow-up answer, then that answer's end."""
    fixture = HOLD[case][0]
    session.answer(fixture, len(SCROLL_ANSWERS[fixture]))
    frames = session.frames
    session.follow_up("follow-up-paused")
    frames.settle(1, 0.5, 10)
    session.writing_mode()
    session.point_at_area(1)
    for _ in range(NOTCHES):
        frames.press("click 4")
        time.sleep(0.1)
    if not frames.settle(2, 0.5, 10):
        raise Fault("the view did not come to rest after the notches")
    _, top, _ = frames.area(2)
    line = frames.line(2, LINE_BELOW)
    go = time.monotonic()
    session.driver.server_get("/__go")
    session.follow_up_ended(go)
    frames.settle(3, 1.5, 20)
    for n, suffix in ((2, "-before"), (3, "-after")):
        path = picture(case, name, suffix, run)
        if path:
            frames.save(n, path)
    if line is None:
        return {"top": top, "line": None}
    return {"top": top, "line": line, "shift": frames.shift(2, 3, (line[0] - 3, line[1] + 3))}


def selection(session):
    """The region shortcut until the selection window shows (as the program tests press it)."""
    for _ in range(3):
        before = time.monotonic()
        xdotool("key", "ctrl+shift+2")
        outcome = session.wait(lambda: "shown" if session.program.first_line(SHOWN, before) else
                               "late" if session.program.first_line(re.compile(re.escape(NOT_SHOWN)), before) else None,
                               60, "the selection window")
        if outcome == "shown":
            return
    raise Fault("the selection window did not show")


def top_case(session, case, name, run):
    """The area at its very top in the reading mode, then the region shortcut."""
    session.answer(*TOP_ANSWER, kept=True)
    frames = session.frames
    session.follow_up("follow-up-gated")
    go = time.monotonic()
    session.driver.server_get("/__go")
    session.follow_up_ended(go)
    frames.settle(1, 1.0, 20)
    session.writing_mode()
    session.point_at_area(1)
    notches = press_until_still(frames, "click 4", 60, 5)
    xdotool("key", "Escape")
    session.reading_mode()
    frames.settle(1, 0.5, 5)
    selection(session)
    shown = time.monotonic()
    dot, best = None, 2
    for n in range(2, 8):
        time.sleep(max(0.0, shown + 0.25 * (n - 1) - time.monotonic()))
        frames.grab(n)
        found = frames.dot(n)
        if found and dot is None:
            dot, best = found, n
        if dot is None:
            best = n
    _, top, _ = frames.area(best)
    path = picture(case, name, "", run)
    if path:
        frames.save(best, path)
    xdotool("key", "Escape")
    return {"notches": notches, "top": top, "dot": dot}


def copy_case(session, case, name, run):
    """A follow-up answer taller than the area after a long answer: where its copy button is."""
    session.answer(*COPY_ANSWER)
    frames = session.frames
    asked = time.monotonic()
    session.follow_up("follow-up-long")
    session.follow_up_ended(asked, len(FOLLOW_UP_LONG))
    frames.settle(4, 1.0, 20)
    before = where_button(frames, 4)
    session.writing_mode()
    session.point_at_area(1)
    notches = 0
    frames.grab(2)
    while notches < 60:
        frames.press("click 5")
        notches += 1
        frames.settle(3, 0.3, 5)
        if frames.changed(2, 3) == 0:
            break
        frames.grab(2)
    # Then the End key, once a click on a line of the answer's text (left of the copy button, which
    # stands at the right) has taken the keyboard from the question's field.
    line = frames.line(3, LINE_BELOW)
    if line is not None:
        session.point_at(COPY_CLICK_X, (line[0] + line[1]) // 2)
        frames.press("click 1")
        frames.settle(2, 0.3, 3)
        frames.press("key End")
    frames.settle(2, 1.0, 10)
    after = where_button(frames, 2)
    for n, suffix in ((4, "-before"), (2, "-after")):
        path = picture(case, name, suffix, run)
        if path:
            frames.save(n, path)
    return {"notches": notches, "end_key": line is not None, "before": before, "after": after}


def where_button(frames, n):
    """Where picture n shows the copy button against the answer's text, from the bands of rows of
    the area (see Frames.bands) left of its right third and in it. A line of text: a band on the
    left whose ink starts at the text's left edge. The button's row: a band in the right third no
    taller than the button, on the area's background (not a question's bubble), beside no line
    that runs on into the right third. "after" (no line of text reaches below the button's row),
    "inside" (one does) or "none" (no such row), with the rows of the button's band and of the
    last line of text."""
    width, top, _ = frames.area(n)
    split = BAND_MARGIN + (width - 2 * BAND_MARGIN) * 2 // 3
    left = [b for b in frames.bands(n, BAND_MARGIN, split - 1) if b[1] - b[0] + 1 >= 6]
    right = [b for b in frames.bands(n, split, width - 1 - BAND_MARGIN) if 6 <= b[1] - b[0] + 1 <= BUTTON_ROWS]
    edge = min((b[2] for b in left), default=None)  # the text's left edge: the paragraphs start there
    lines = [b for b in left if b[2] <= edge + LEFT_SLACK]
    buttons = [b for b in right if not b[4] and not any(
        a[0] <= b[1] and b[0] <= a[1] and a[3] >= split - RUNS_ON for a in left)]
    found = {"kind": "none", "button": None, "last_line": lines[-1] if lines else None, "lines": len(lines), "below": 0,
             "top": top}
    if buttons:
        button = buttons[-1]
        below = [b for b in lines if b[1] > button[1]]
        found.update({"kind": "inside" if below else "after", "button": button, "below": len(below)})
    return found


def left_at(track, steps, landed):
    """For the first step from a landed question (`landed`), whose picture before it shows little
    but the question, which what the page adds above it pushes out of view as the step moves the
    view: the index of the picture where what it showed left the area, the first that matches
    neither it nor the picture before it (the step's own; its move there cannot be seen). None
    for other steps, or when no picture did."""
    if not landed:
        return None
    return next((i for i, (_, v, _) in enumerate(track) if i > 0 and v is None and steps[i] is None), None)


def unseen(track, steps, landed):
    """True when from the picture where what the one before the step showed left the area (see
    left_at) on, no picture matched it: the step's own move cannot be seen."""
    at = left_at(track, steps, landed)
    return at is not None and all(v is None for _, v, _ in track[at:])


def press_until_still(frames, what, most, settle):
    """Presses `what` (see Frames.press) until a press changes nothing the area shows, at most
    `most` times, each once the area has not changed for 0.3 s (at most `settle` s); how many
    presses. Pictures 1 and 2 are used; the last one is left in 2."""
    presses = 0
    while presses < most:
        frames.grab(1)
        frames.press(what)
        presses += 1
        frames.settle(2, 0.3, settle)
        if frames.changed(1, 2) == 0:
            break
    return presses


def classify(track, own, steps, landed):
    """kept, snapped back, part back, jumped, lost or unknown (see the description above) from the
    shifts seen after a step; `own`: the step's own move (px, + the content moves down; 0: it must
    not move). A picture that matches neither the one before the step nor, chained, the one before
    it, after one that matched: the view moved farther than the area shows, farther than any
    step's own move."""
    end = track[-1][1] if track else None
    known = [(t, v) for t, v, _ in track if v is not None]
    if not known:
        return "unknown"
    if jump_of(track, own, steps, landed):
        return "jumped"
    if unseen(track, steps, landed):
        return "unknown"
    peak = max((v for _, v in known), key=abs)
    if abs(peak) <= SAME:
        return "kept" if own == 0 else "lost"
    if abs(end - peak) <= SAME:
        return "kept"
    return "snapped back" if abs(end) <= SAME else "part back"


def jump_of(track, own, steps, landed):
    """How the view moved by more than the step's own move `own`, if it did: "farther" than that
    move or "the other way" (by more than JUMP) at any time; "out of reach" when a picture matches
    neither the one before the step nor, chained, the one before it, after one that matched, and
    matches the picture before it neither or, added up from picture to picture, moved farther
    than `own` (the view moved farther than the area shows); "after rest" when, once the view had come to rest (a
    shift held for REST s) where the step's own move ends, it moved again by more than JUMP. A step
    that must not move is at rest from the start. A move back towards where the view was before
    the step is the step taken back, not a jump; a move that rests short of its end (a slow frame)
    and then goes on is the step's own. None when it did not."""
    sign = 1 if own >= 0 else -1
    known = [(t, v) for t, v, _ in track if v is not None]
    for _, v in known:
        if v * sign > abs(own) + JUMP:
            return "farther"
        if v * sign < -JUMP:
            return "the other way"
    # Pictures that match neither: the view moved farther than the area shows, unless each stayed
    # near where the picture before it was (what it shows changed in place: parts added in view)
    # and all of them together moved no farther than the step's own move. Where what the picture
    # before the step showed left the area in the first step from a landed question, the step's own.
    first = left_at(track, steps, landed) or 0
    drift = 0
    for i, (t, v, _) in enumerate(track):
        if v is not None or i <= first or not known or t <= known[0][0]:
            drift = 0
            continue
        if steps[i] is None:
            return "out of reach"
        drift += steps[i]
        if drift * sign > abs(own) + JUMP or drift * sign < -JUMP:
            return "out of reach"
    rest = 0 if own == 0 else None
    held, since = None, None
    for t, v in known:
        if held is None or abs(v - held) > SAME:
            if held is not None and t - since >= REST and abs(held - own) <= JUMP:
                rest = held
            held, since = v, t
            if rest is not None and abs(v - rest) > JUMP and not min(0, rest) - JUMP <= v <= max(0, rest) + JUMP:
                return "after rest"
    return None


def step(session, label, press, own, name, run, landed=False, case="wheel", keep=None):
    """One step (`press`: see Frames.press; `own`: its own move, see classify): the picture right
    before it, then every picture that changed until the last of STEP_TIMES, and how far each moved
    from the one before the step. With `keep` (a folder), those pictures are written there once
    the time is up (<i>.raw), and the one before the step as before.raw, to be read later (see
    read_first)."""
    frames = session.frames
    frames.grab(0)
    at = frames.press(press)
    track, steps = frames.track(0, 1, at + STEP_TIMES[-1] - time.monotonic(), keep)
    for n, suffix in ((0, "-before"), (1, "-after")):
        path = picture(case, name, "-" + label.replace(" ", "-").lower() + suffix, run)
        if path:
            frames.save(n, path)
    sampled = [next((s for t, s, _ in reversed(track) if t - at <= after), None) for after in STEP_TIMES]
    known = [(t, s) for t, s, _ in track if s is not None]
    peak = max(known, key=lambda k: abs(k[1])) if known else None
    result = {"label": label, "at": at, "shifts": sampled, "kind": classify(track, own, steps, landed),
              "jump": jump_of(track, own, steps, landed), "pictures": len(track),
              "chained": any(c for _, _, c in track), "peak": None if peak is None else (peak[0] - at, peak[1]),
              "track": ["%+.3f %s%s (from the one before %s)" % (t - at, signed(s), " (chained)" if c else "", signed(p))
                        for (t, s, c), p in zip(track, steps)]}
    if keep:
        width, top, bottom = frames.area(AREA_SLOT)
        result["kept"] = {"folder": keep, "before": frames.save_raw(0, os.path.join(keep, "before.raw")),
                          "area": (top, bottom), "columns": (BAND_MARGIN, width - 1 - BAND_MARGIN),
                          "pictures": [(t - at, v, c, p) for (t, v, c), p in zip(track, steps)]}
    return result


def wheel_case(session, case, name, run, keep=None):
    """Wheel notches and Page Up while the page still draws a long earlier answer in its parts;
    the first notch's pictures kept in `keep` to be read (see read_first)."""
    drawing = Drawing(session)
    session.writing_mode()
    session.point_at_area(0)
    frames = session.frames
    steps = [step(session, "notch %d" % (i + 1), "click 4", NOTCH, name, run, landed=i == 0, keep=keep if i == 0 else None)
             for i in range(WHEEL_NOTCHES)]
    frames.grab(0)
    line = frames.line(0, LINE_BELOW)
    if line is None:
        raise Fault("no line of text in the area to click on")
    session.point_at(120, (line[0] + line[1]) // 2)
    frames.press("click 1")
    frames.settle(0, 0.3, 3)
    _, top, bottom = frames.area(0)
    page = page_step(bottom - top + 1)
    steps += [step(session, "Page Up %d" % (i + 1), "key Prior", page, name, run) for i in range(PAGE_UPS)]
    return drawing.ended(steps)


def first_case(session, case, name, run, keep=None):
    """The first notch from a landed question while the page still draws a long earlier answer in
    its parts, its pictures kept in `keep` to be read (see read_first)."""
    drawing = Drawing(session)
    session.writing_mode()
    session.point_at_area(0)
    notch = step(session, "notch 1", "click 4", NOTCH, name, run, landed=True, case=case, keep=keep)
    # After the watch: whether the view moved from the picture before the notch at last (a notch
    # taken late on a busy machine is not lost).
    frames = session.frames
    frames.settle(2, 0.5, LATE)
    notch["later"] = (frames.changed(0, 2), frames.shift(0, 2))
    return drawing.ended([notch])


def layout_case(session, case, name, run, keep):
    """Where the question stands under the earlier answer's end, with nothing drawing: an answer
    of 8 KB (one part), the follow-up (its answer held back), the writing mode, one notch up once
    all is still; the pictures before and after it kept in `keep` (before.raw, 0.raw) to be read
    (see read_layout), and how far the notch moved the view by the pixels."""
    session.answer(*LAYOUT_ANSWER)
    frames = session.frames
    session.follow_up("follow-up-gated")
    session.writing_mode()
    session.point_at_area(1)
    frames.settle(0, 0.5, 10)
    frames.press("click 4")
    frames.settle(1, 0.5, 10)
    width, top, bottom = frames.area(AREA_SLOT)
    written = frames.save_raw(0, os.path.join(keep, "before.raw")) and frames.save_raw(1, os.path.join(keep, "0.raw"))
    if not written:
        raise Fault("the pictures could not be written")
    return {"shift": frames.shift(0, 1), "area": (top, bottom), "columns": (BAND_MARGIN, width - 1 - BAND_MARGIN)}


def read_layout(r, folder):
    """The rows from the top of the earlier answer's last line to the top of the question's in the
    picture after the notch of layout_case (its line above the question's must be the answer's
    end), and how far the question moved: (rows or None, question's move by the pixels, read)."""
    if not view_text.tesseract():
        return None, r["shift"], None
    answer = answer_read()
    with load_paused():
        lines = view_text.read_pictures([os.path.join(folder, "before.raw"), os.path.join(folder, "0.raw")], r["area"], r["columns"])
    before, after = (View(view_text.place_lines(answer, ls, QUESTION)) for ls in lines)
    end = len(view_text.squash(unique_prose_answer(LAYOUT_ANSWER[1])))
    above = after.above_question()
    gap = after.question - above.top if above is not None and abs(above.end - end) <= view_text.SLACK else None
    moved = after.question - before.question if after.question is not None and before.question is not None else None
    return gap, r["shift"], moved


def measure_layout(driver, name, path):
    """layout_case in a freshly started program, read: LAYOUT[name] = the rows (None when not seen); a line to print."""
    keep = tempfile.mkdtemp(prefix="scroll-hold-")
    try:
        r = run_part(driver, layout_case, "layout", name, path, 0, keep)
        if "fault" in r:
            LAYOUT[name] = None
            return "failed: " + r["fault"]
        gap, shift, moved = read_layout(r, keep)
        LAYOUT[name] = gap
        return "the answer's end %s rows above the question (tops of their ink); the notch moved the question %s px " \
            "(pixels), %s (rows read)" % ("n/a" if gap is None else gap, signed(shift), signed(moved))
    finally:
        shutil.rmtree(keep, ignore_errors=True)


LATE = 5  # s: how long the view is watched after the watch until it rests, for a notch taken late
LAYOUT_ANSWER = ("unique-prose-8192", 8192)
LAYOUT = {}  # build -> rows from the top of the earlier answer's last line to the top of the question's


def page_down_case(session, case, name, run, keep=None):
    """Page Down at the end of the content while the page still draws a long earlier answer in its
    parts: each after End until a press of it changes nothing."""
    drawing = Drawing(session)
    session.writing_mode()
    frames = session.frames
    _, top, bottom = frames.area(0)
    session.point_at(120, (top + bottom) // 2)
    frames.press("click 1")
    steps = []
    for i in range(PAGE_DOWNS):
        ends = press_until_still(frames, "key End", ENDS, 3)
        steps.append(step(session, "Page Down %d" % (i + 1), "key Next", 0, name, run, landed=i == 0))
        steps[-1]["ends"] = ends
    return drawing.ended(steps)


class Drawing:
    """The 1 MiB earlier answer asked for and marked drawn, a follow-up sent (its answer held
    back): when the stand-in sent that answer's end, the page marked it drawn and its last part
    drawn, and the follow-up went out."""

    def __init__(self, session):
        self.session = session
        self.streams_before = len(session.driver.server_get("/__streams"))
        self.drawn = session.answer(*WHEEL_ANSWER)
        session.follow_up("follow-up-gated")
        self.sent = session.program.mark_times(SENT_COMMAND)[-1]

    def ended(self, steps):
        """The steps with "while drawn" set, and the times (see report_wheel)."""
        session = self.session
        streams = session.driver.server_get("/__streams")[self.streams_before:]
        server_end = next((s["ended"] for s in streams if s["fixture"] == WHEEL_ANSWER[0]), None)
        with session.program.lock:
            lines = [text for _, text in session.program.lines]
        parts = [float(m.group(2)) / 1000.0 - WALL_OFFSET for m in (PARTS_DRAWN.search(text) for text in lines)
                 if m and int(m.group(1)) == WHEEL_ANSWER[1]]
        parts_drawn = parts[-1] if parts else None
        for s in steps:
            s["while_drawn"] = parts_drawn is None or s["at"] < parts_drawn
        # Each part of the earlier answer drawn: (monotonic s, characters drawn); the follow-up's
        # answer, held back, draws no more than its own few.
        marks = [(float(m.group(3)) / 1000.0 - WALL_OFFSET, int(m.group(2))) for m in (PART_DRAWN.search(text) for text in lines)
                 if m and int(m.group(2)) > FOLLOW_UP_CHARACTERS]
        return {"steps": steps, "server_end": server_end, "drawn": self.drawn, "sent": self.sent, "parts_drawn": parts_drawn,
                "marks": marks}


ANSWERS = {}


def answer_read():
    """The earlier answer of "wheel" and "first" (the stand-in's unique-prose-<n>), to place lines in."""
    if "wheel" not in ANSWERS:
        ANSWERS["wheel"] = view_text.Answer(unique_prose_answer(WHEEL_ANSWER[1]))
    return ANSWERS["wheel"]


class View:
    """What one picture of the first notch shows: its lines of text placed in the earlier answer
    (see view_text), the question's row, the top line (the first whole line placed: it starts
    TOP_EDGE rows or more below the area's top; rows against the area's top)."""

    def __init__(self, lines):
        self.lines = lines
        self.answer = [line for line in lines if line.at is not None]
        q = next((line for line in lines if line.question), None)
        self.question = q.top if q else None
        self.top = next((line for line in lines if line.top >= TOP_EDGE and (line.at is not None or line.question)), None)
        self.read = bool(self.answer) or q is not None

    def above_question(self):
        """The answer's line right above the question's, when both are read."""
        q = next((i for i, line in enumerate(self.lines) if line.question), None)
        if q is None or q == 0 or self.lines[q - 1].at is None:
            return None
        return self.lines[q - 1]


TOP_EDGE = 2  # rows: a line that starts closer to the area's top may be cut by it


def common_shift(a, b):
    """How far the lines of the answer that views a and b both show moved from a to b (the median,
    in rows), or None when they show none in common."""
    moves = sorted(lb.top - la.top for la in a.answer for lb in b.answer if abs(la.at - lb.at) <= view_text.SLACK)
    return moves[len(moves) // 2] if moves else None


class Lines:
    """Which line of its paragraph each place is, where a view showed that paragraph's first line
    with it (see label)."""

    def __init__(self, answer, views):
        self.answer = answer
        self.known = {}
        for view in views:
            first = None  # (paragraph, index in view.lines) of the last paragraph's first line seen
            for i, line in enumerate(view.lines):
                if line.at is None:
                    continue  # counted as a line all the same: the index tells
                paragraph, letter = answer.where(line.at)
                if letter <= view_text.SLACK:
                    first = (paragraph, i)
                if first is not None and first[0] == paragraph:
                    self.known.setdefault(paragraph, []).append((letter, i - first[1] + 1))

    def label(self, line):
        """"P<paragraph> l<line>" (its line counted from 1), "P<paragraph> @<letter>" where no view
        showed that paragraph's first line with it, "question" for the question's."""
        if line.question:
            return "question"
        paragraph, letter = self.answer.where(line.at)
        number = next((n for at, n in self.known.get(paragraph, []) if abs(at - letter) <= view_text.SLACK), None)
        return "P%d %s" % (paragraph, "l%d" % number if number else "@%d" % letter)


def read_first(part, folder, gap):
    """Reads the first notch's pictures kept in `folder` (see step) and judges it (see judge_first;
    `gap`: see LAYOUT)."""
    kept = part["steps"][0].get("kept")
    if not kept or not kept["before"]:
        return {"fault": "the pictures of the first notch were not written"}
    if not view_text.tesseract():
        return {"fault": "tesseract is not installed: the pictures were not read"}
    answer = answer_read()
    paths = [os.path.join(folder, "before.raw")] + [os.path.join(folder, "%d.raw" % i) for i in range(len(kept["pictures"]))]
    paths = [p for p in paths if os.path.exists(p)]
    with load_paused():
        lines = view_text.read_pictures(paths, kept["area"], kept["columns"])
    views = [View(view_text.place_lines(answer, ls, QUESTION)) for ls in lines]
    at = part["steps"][0]["at"]
    before = [n for t, n in part["marks"] if t <= at]
    k_characters = before[-1] if before else None
    # The parts drawn until the last picture: the step's own end may be one drawn right after the
    # press, before the page took the notch.
    drawn_after = [(t - at, n) for t, n in part["marks"] if t > at]
    judged = judge_first(answer, views[0], views[1:], kept, k_characters, drawn_after, gap)
    later = part["steps"][0].get("later")
    if judged["verdict"] == "lost" and later is not None and later[0] != 0:
        judged["verdict"] = "late"
        judged["reason"] = "the view moved after the watch (%s rows changed, shift %s px)" % (later[0], signed(later[1]))
    return judged


def judge_first(answer, before, views, kept, k_characters, drawn_after, layout_gap):
    """The verdict of the first notch from a landed question (see the description above) and what
    each picture showed. How far each picture moved from the one before the notch (d): by the
    pixels of the question (scroll_frames' shift from that picture), else by the row of the
    question's line read; once the question left the view (or a part drawn came between it and
    that end), by the row of the earlier answer's
    end (the last line of the last part drawn before the first picture that moved: K's, or one
    drawn right after the press, before the page took the notch) and the rows below it where
    the question stood (`layout_gap`, see LAYOUT; where it was not measured, as a picture of the
    run showed them); else by a line above that end that a picture with a known d showed too.
    From the first picture at the step's end (d = NOTCH) on: by the lines it shares with that one."""
    pictures = kept["pictures"][:len(views)]
    names = Lines(answer, [before] + views)
    k = answer.paragraph_of(k_characters) if k_characters else None
    moved_at = next((t for t, shift, _, _ in pictures if shift != 0), None)
    own = [n for t, n in drawn_after if moved_at is not None and t <= moved_at]
    end_of = {}  # squashed end -> (paragraph, when drawn against the press: None for K)
    for characters, when in ([(k_characters, None)] if k_characters else []) + [(n, t) for t, n in drawn_after if n in own]:
        p = answer.paragraph_of(characters)
        end_of[answer.starts[p] + answer.lengths[p]] = (p, when)
    ends = sorted(end_of)

    def end_line(view):
        """The line of the view that ends where the answer ended when the page took the notch, with that end."""
        for line in reversed(view.answer):
            e = next((e for e in ends if abs(line.end - e) <= view_text.SLACK), None)
            if e is not None:
                return line, e
        return None, None

    gaps = []
    for view in [before] + views:
        above, (e, _) = view.above_question(), end_line(view)
        if above is not None and above is e:
            gaps.append(view.question - e.top)
    gap = layout_gap if layout_gap is not None else sorted(gaps)[len(gaps) // 2] if gaps else None
    rq = before.question
    states, ds, rest, reason, landed = [], [], None, None, None
    for i, (view, (t, shift, chained, step_px)) in enumerate(zip(views, pictures)):
        if rest is not None:
            break
        e, e_at = end_line(view)
        d = None
        inserted = e is not None and view.question is not None and view.above_question() is not e
        if inserted and rq is not None and gap is not None:
            d = e.top + gap - rq  # a part drawn between that end and the question pushed the question on
        elif shift is not None and not chained:
            d = shift
        elif view.question is not None and rq is not None:
            d = view.question - rq
        elif e is not None and rq is not None and gap is not None:
            d = e.top + gap - rq
        elif ends:
            for j in range(i - 1, -1, -1):  # a line above the end, seen in a picture whose d is known
                if ds[j] is None:
                    continue
                moves = [line.top - other.top for line in view.answer if line.end <= ends[-1] + view_text.SLACK
                         for other in views[j].answer if abs(line.at - other.at) <= view_text.SLACK]
                if moves:
                    d = ds[j] + sorted(moves)[len(moves) // 2]
                    break
        ds.append(d)
        if d is None and not view.read:
            state = "as before" if step_px == 0 and (not states or states[-1].startswith("as before")) else "unread"
        elif d is None and view.answer and ends and all(line.end <= ends[0] + view_text.SLACK for line in view.answer):
            state, reason = "farther", reason or "farther: %s at %+.2f s, above K's end" % (names.label(view.top or view.answer[0]), t)
        elif d is None and view.answer:
            state = "elsewhere"
            reason = reason or "elsewhere: %s at %+.2f s" % (names.label(view.top or view.answer[0]), t)
        elif d is None:
            state = "unread"
        elif abs(d) <= SAME:
            state = "as before"
        elif abs(d - NOTCH) <= SAME:
            state, rest = "step", i
            landed = end_of.get(e_at) if e is not None else None
        elif d > NOTCH + SAME:
            state, reason = "farther", reason or "farther: %+d px at %+.2f s" % (d, t)
        elif d < -SAME:
            state, reason = "the other way", reason or "the other way: %+d px at %+.2f s" % (d, t)
        else:
            state = "moving"
        states.append(state + ("" if d is None else " %+d" % d))
    for i in range(len(states), len(views)):
        view, (t, shift, chained, step_px) = views[i], pictures[i]
        move = common_shift(views[rest], view)
        if move is None and not view.answer and view.question is not None and rq is not None:
            move = view.question - rq - NOTCH  # only the question read: where it stands against the step's end
        if move is None and not view.read:
            state = "held" if step_px == 0 and states[-1] == "held" else "unread"
        elif move is None:
            state = "elsewhere"
            reason = reason or "elsewhere: %s at %+.2f s" % (names.label(view.top or view.answer[0]), t)
        elif abs(move) <= SAME:
            state = "held"
        elif view.question is not None and rq is not None and abs(view.question - rq - NOTCH) <= SAME and \
                view.above_question() is not None and end_line(view)[0] is not view.above_question():
            state = "landed again %+d" % move  # the question where the step put it, another part's end above it
            reason = reason or "landed again on the question, a part drawn above it: %+d px at %+.2f s" % (move, t)
        elif -NOTCH - SAME <= move < 0:
            state = "back %+d" % move
        else:
            state = "moved again %+d" % move
            reason = reason or "moved again after the step: %+d px at %+.2f s" % (move, t)
        states.append(state)
    if reason:
        verdict = "jumped"
    elif rest is None:
        moved = [x for x in states if not x.startswith("as before") and x != "unread"]
        if not moved:
            verdict = "unread" if "unread" in states else "lost"
        else:
            verdict = "snapped back" if states[-1].startswith("as before") else "part back"
            reason = "never moved the whole %d px" % NOTCH
    elif any(x.startswith("back") for x in states[rest:]):
        last = states[-1]
        verdict = "snapped back" if last.startswith("back") and abs(int(last.split()[-1]) + NOTCH) <= SAME else "part back"
    elif "unread" in states[rest:]:
        verdict, reason = "unread", "%d pictures after the step not read" % states[rest:].count("unread")
    else:
        verdict = "kept"
    rows = []
    for view, (t, shift, chained, step_px), state in zip(views, pictures, states):
        top = "top %s @%+d" % (names.label(view.top), view.top.top) if view.top else "top not read"
        q = ", question @%+d" % view.question if view.question is not None and (view.top is None or not view.top.question) else ""
        rows.append("%+.3f %s%s (px %s%s, from the one before %s): %s" % (
            t, top, q, signed(shift), " chained" if chained else "", signed(step_px), state))
    return {"verdict": verdict, "reason": reason, "k": k, "k_characters": k_characters, "drawn_after": drawn_after,
            "before": ("top %s @%+d" % (names.label(before.top), before.top.top)) if before.top else "top not read",
            "rows": rows, "rest": None if rest is None else pictures[rest][0], "landed": landed, "gap": gap, "gaps": gaps,
            "reading": reading_of(answer, [before] + views, kept["area"][1] - kept["area"][0])}


def reading_of(answer, views, height):
    """How well the pictures were read: (whole lines, those not placed, those placed out of
    order, letters of the lines placed, those of them read as the answer has them). A whole line
    starts TOP_EDGE rows or more below the area's top and ends as far above its bottom (`height`
    rows below its top); one out of order does not start where the placed line before it ends
    (within OUT_OF_ORDER letters: a letter misread as two or left out moves the end), nor, where
    that one ends a paragraph, at the next paragraph's start."""
    whole = unplaced = disorder = letters = right = 0
    for view in views:
        for line in view.lines:
            if line.top >= TOP_EDGE and line.bottom <= height - TOP_EDGE:
                whole += 1
                unplaced += line.at is None and not line.question
            if line.at is not None:
                read = view_text.squash(line.text)
                letters += len(read)
                right += sum(b.size for b in difflib.SequenceMatcher(
                    None, read, answer.squashed[line.at:line.at + len(read)], autojunk=False).get_matching_blocks())
        for a, b in zip(view.answer, view.answer[1:]):
            p, _ = answer.where(a.at)
            paragraph_end = answer.starts[p] + answer.lengths[p]
            follows = abs(b.at - a.end) <= OUT_OF_ORDER or (
                abs(a.end - paragraph_end) <= OUT_OF_ORDER and p + 1 < len(answer.starts) and abs(b.at - answer.starts[p + 1]) <= view_text.SLACK)
            disorder += not follows
    return whole, unplaced, disorder, letters, right


OUT_OF_ORDER = 6


@contextlib.contextmanager
def load_paused():
    """The busy loops stopped (SIGSTOP) while the pictures are read: tesseract then takes seconds,
    not minutes, and no program is measured meanwhile."""
    for loop in LOOPS:
        loop.send_signal(signal.SIGSTOP)
    try:
        yield
    finally:
        for loop in LOOPS:
            loop.send_signal(signal.SIGCONT)


LOOPS = []


CASES_RUN = {"code": hold_case, "paragraph": hold_case, "paragraphs": hold_case, "top": top_case, "copy": copy_case,
             "wheel": wheel_case, "first": first_case}


def run_case(driver, case, name, path, run):
    """One run of `case`; "wheel" in two programs, one after the other: its notches and Page Up,
    then its Page Down (each in the time the page draws the earlier answer). For "first" and
    "wheel", the first notch's pictures are read once the program has ended (see read_first)."""
    keep = tempfile.mkdtemp(prefix="scroll-hold-") if case in ("first", "wheel") else None
    try:
        if case not in ("first", "wheel"):
            return run_part(driver, CASES_RUN[case], case, name, path, run)
        parts = []
        for part in (first_case,) if case == "first" else (wheel_case, page_down_case):
            r = run_part(driver, part, case, name, path, run, keep if part is not page_down_case else None)
            if "fault" in r:
                return r
            parts.append(r)
        return {"parts": parts, "first": read_first(parts[0], keep, LAYOUT.get(name))}
    finally:
        if keep:
            if PICTURES:
                keep_pictures(keep, case, name, run)
            shutil.rmtree(keep, ignore_errors=True)


def keep_pictures(folder, case, name, run):
    """The first notch's pictures as PNGs in PICTURES/scroll-hold-<case>-<build>[-run<n>]/:
    before.png and <i>.png in the order seen."""
    into = picture(case, name, "", run)[:-len(".png")]
    os.makedirs(into, exist_ok=True)
    for entry in sorted(os.listdir(folder)):
        if entry.endswith(".raw"):
            with open(os.path.join(folder, entry), "rb") as f:
                raw_to_png(f.read(), os.path.join(into, entry[:-len(".raw")] + ".png"))


def run_part(driver, part, case, name, path, run, keep=None):
    session = Session(driver, path)
    try:
        session.start()
        return part(session, case, name, run, keep) if keep else part(session, case, name, run)
    except (Fault, RuntimeError) as fault:  # RuntimeError: the program ended
        return {"fault": str(fault)}
    except (subprocess.SubprocessError, OSError, ValueError, IndexError) as fault:  # a helper or the stand-in failed
        return {"fault": "%s: %s" % (type(fault).__name__, fault)}
    finally:
        session.close()


def signed(v):
    return "n/a" if v is None else "%+d" % v


def report_hold(r):
    if r.get("line") is None:
        return "no whole line of text in the view before (area's top row %s)" % r.get("top")
    top, (first, last), shift = r["top"], r["line"], r.get("shift")
    text = "line rows %d-%d (%+d..%+d against the area's top row %d) before" % (first, last, first - top, last - top, top)
    if shift is None:
        return text + ", not found after"
    return text + ", %d-%d (%+d..%+d) after: shift %+d px" % (first + shift, last + shift, first + shift - top, last + shift - top, shift)


def report_top(r):
    dot = r["dot"]
    where = ("in view: dot rows %d-%d (%+d..%+d against the area's top row %d), columns %d-%d" % (
        dot[0], dot[1], dot[0] - r["top"], dot[1] - r["top"], r["top"], dot[2], dot[3])) if dot else \
        "not in view (no dot in the area's first %d rows)" % DOT_ROWS
    return "%d notches to the top; status line %s" % (r["notches"], where)


BUTTON_SEEN = {"after": "button after the last line", "inside": "button inside the answer", "none": "no button seen"}


def button_text(b):
    text = BUTTON_SEEN[b["kind"]]
    if b["button"] is not None:
        bt = b["button"]
        text += " (button rows %+d..%+d, columns %d-%d" % (bt[0] - b["top"], bt[1] - b["top"], bt[2], bt[3])
        text += ", %d lines of text below it)" % b["below"] if b["kind"] == "inside" else ")"
    if b["last_line"] is not None:
        text += "; last line of text rows %+d..%+d" % (b["last_line"][0] - b["top"], b["last_line"][1] - b["top"])
    return text + " against the area's top row %d" % b["top"]


def report_copy(r):
    return ["before: %s" % button_text(r["before"]),
            "after %d notches down%s: %s" % (r["notches"], " and End" if r["end_key"] else "", button_text(r["after"])),
            "copy button: %s" % BUTTON_SEEN[r["after"]["kind"]]]


def report_wheel(r):
    lines = []
    for part in r["parts"]:
        base = part["server_end"]
        if base is not None:
            lines.append("s after the stand-in sent the 1 MiB answer's end: answer drawn mark %s, follow-up sent %s, steps %s to %s, "
                         "last part drawn %s" % tuple("%+.2f" % (t - base) if t is not None else "n/a" for t in (
                             part["drawn"], part["sent"], part["steps"][0]["at"], part["steps"][-1]["at"], part["parts_drawn"])))
        for s in part["steps"]:
            peak = "largest %s at %.2f s" % (signed(s["peak"][1]), s["peak"][0]) if s["peak"] else "no match"
            lines.append("%-11s %s shifts at %s s: %s (%2d pictures, %s%s%s) -> %s" % (
                s["label"], "while drawn" if s["while_drawn"] else "after      ", "/".join("%g" % t for t in STEP_TIMES),
                " ".join("%5s" % signed(v) for v in s["shifts"]), s["pictures"], peak, ", chained" if s["chained"] else "",
                ", after End %d times" % s["ends"] if "ends" in s else "", s["kind"] + (" (%s)" % s["jump"] if s["jump"] else "")))
            if TRACE:
                lines.append("            pictures (s after the step, shift): %s" % "; ".join(s["track"]))
        if part is r["parts"][0]:
            lines += ["            " + line for line in report_first_notch(r)]
    return lines + wheel_counts([r]).split("; ")


KINDS = (("kept", ("kept",)), ("taken back", ("snapped back", "part back")), ("jumped", ("jumped",)), ("lost", ("lost",)),
         ("unknown", ("unknown",)))
STEP_KINDS = (("notches", "notch"), ("Page Up", "Page Up"), ("Page Down", "Page Down"))


def steps_of(rows):
    return [s for r in rows if "fault" not in r for part in r["parts"] for s in part["steps"]]


def counted(steps):
    return " / ".join("%s %d" % (name, sum(s["kind"] in kinds for s in steps)) for name, kinds in KINDS)


def wheel_counts(rows):
    """Each kind of step counted over the runs `rows`: all of them, and those while drawn."""
    steps = steps_of(rows)
    cells = []
    for name, label in STEP_KINDS:
        these = [s for s in steps if s["label"].startswith(label)]
        drawn = [s for s in these if s["while_drawn"]]
        cells.append("%s: %s of %d (while drawn: %s of %d)" % (name, counted(these), len(these), counted(drawn), len(drawn)))
    return "; ".join(cells)


FIRST_KINDS = (("kept", ("kept",)), ("taken back", ("snapped back", "part back")), ("jumped", ("jumped",)), ("lost", ("lost",)),
               ("late", ("late",)), ("unread", ("unread",)))


def report_first_notch(r):
    """What the first notch's pictures showed (see judge_first): lines."""
    f = r["first"]
    if "fault" in f:
        return ["first notch read: " + f["fault"]]
    after = f["drawn_after"]
    lines = ["first notch: K = P%s (the last part drawn before it: %s characters); %s; before it: %s" % (
        f["k"], f["k_characters"], ("%d parts drawn after it, from %+.2f s to %+.2f s" % (len(after), after[0][0], after[-1][0]))
        if after else "no part drawn after it", f["before"])]
    lines += ["  %s" % row for row in f["rows"]]
    landed = f["landed"]
    lines.append("  -> %s%s%s%s; whole lines read: %d, not placed %d, out of order %d; letters as in the answer %s%s" % (
        f["verdict"], " (%s)" % f["reason"] if f["reason"] else "", "; the step's end from %+.3f s" % f["rest"] if f["rest"] is not None else "",
        "" if landed is None else "; the end of P%d in view there (%s)" % (
            landed[0], "K's" if landed[1] is None else "of a part drawn %+.2f s after the press" % landed[1]),
        f["reading"][0], f["reading"][1], f["reading"][2], share(f["reading"][4], f["reading"][3]),
        "; the answer's end %s rows above the question in this run" % "/".join("%d" % g for g in f["gaps"]) if f["gaps"] else ""))
    return lines


def report_first(r):
    part = r["parts"][0]
    s = part["steps"][0]
    base = part["server_end"]
    times = "s after the stand-in sent the 1 MiB answer's end: answer drawn mark %s, follow-up sent %s, notch %s, last part drawn %s" % \
        tuple("%+.2f" % (t - base) if t is not None and base is not None else "n/a"
              for t in (part["drawn"], part["sent"], s["at"], part["parts_drawn"]))
    pixels = "pixels: shifts at %s s: %s (%d pictures) -> %s" % ("/".join("%g" % t for t in STEP_TIMES),
                                                               " ".join("%5s" % signed(v) for v in s["shifts"]), s["pictures"],
                                                               s["kind"] + (" (%s)" % s["jump"] if s["jump"] else ""))
    return [times, pixels] + report_first_notch(r)


def first_counts(rows):
    """The first notches' verdicts counted over the runs `rows`."""
    read = [r["first"] for r in rows if "fault" not in r and "fault" not in r["first"]]
    failed = len(rows) - len(read)
    totals = [sum(f["reading"][i] for f in read) for i in range(5)]
    later = sum(f["verdict"] == "kept" and f["landed"] is not None and f["landed"][1] is not None for f in read)
    return "first notch: %s of %d%s (kept at the end of a part drawn after the press: %d); whole lines read %d, not placed %d, " \
        "out of order %d; letters as in the answer %s" % (
            " / ".join("%s %d" % (name, sum(f["verdict"] in kinds for f in read)) for name, kinds in FIRST_KINDS),
            len(read), " (%d runs failed or not read)" % failed if failed else "", later, totals[0], totals[1], totals[2],
            share(totals[4], totals[3]))


def share(part, whole):
    return "%.2f %%" % (100.0 * part / whole) if whole else "n/a"


REPORTS = {"code": report_hold, "paragraph": report_hold, "paragraphs": report_hold, "top": report_top, "copy": report_copy,
           "wheel": report_wheel, "first": report_first}


def headline(case):
    if case in HOLD:
        return "%s: the earlier answer ends in %s; %d notches up while the follow-up's answer streams, then its end" % (
            case, HOLD[case][1], NOTCHES)
    if case == "top":
        return "top: the area at its very top after a follow-up, reading mode, then the region shortcut"
    if case == "copy":
        return "copy: a follow-up answer of %d short paragraphs after an answer of %d characters; its copy button, " \
            "scrolled to the end" % (FOLLOW_UP_LONG.count("\n\n") + 1, COPY_ANSWER[1])
    if case == "first":
        return "first: the first notch up from a landed question while the page draws an earlier answer of 1 MiB; " \
            "pictures for %g s, read" % WATCH
    return "wheel: %d notches up, then Page Up %d times; in another program Page Down %d times at the end; each while the " \
        "page draws an earlier answer of 1 MiB" % (WHEEL_NOTCHES, PAGE_UPS, PAGE_DOWNS)


def summary_cell(case, rows):
    if case in HOLD:
        return ", ".join(signed(r.get("shift")) if "fault" not in r else "fault" for r in rows) + " px"
    if case == "top":
        seen = [r for r in rows if "fault" not in r]
        return "in view %d/%d" % (sum(r["dot"] is not None for r in seen), len(seen))
    if case == "copy":
        return ", ".join(BUTTON_SEEN[r["after"]["kind"]] if "fault" not in r else "fault" for r in rows)
    if case == "first":
        return [first_counts(rows), "pixels: " + counted(steps_of(rows))]
    steps = steps_of(rows)
    failed = sum("fault" in r for r in rows)
    return wheel_counts(rows).split("; ") + ["jumped: %d%s" % (sum(s["kind"] == "jumped" for s in steps),
                                                               " (%d runs failed)" % failed if failed else ""), first_counts(rows)]


PR_SET_PDEATHSIG = 1


def start_load(count):
    """`count` busy loops, each a process of its own; the kernel ends each when the bench's process
    ends, however it ends."""
    libc = ctypes.CDLL(None, use_errno=True)
    return [subprocess.Popen(["sh", "-c", "while :; do :; done"], stdin=subprocess.DEVNULL,
                             preexec_fn=lambda: libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)) for _ in range(count)]


def stop_load(loops):
    for loop in loops:
        loop.kill()
    for loop in loops:
        loop.wait(10)


def stopped(signum, frame):
    raise SystemExit(128 + signum)


def main():
    signal.signal(signal.SIGTERM, stopped)  # the clean-up below runs on a kill too
    loops = start_load(LOAD)
    LOOPS.extend(loops)
    try:
        measure()
    finally:
        stop_load(loops)


def load_average():
    """The machine's load averages over 1, 5 and 15 minutes: other work than the bench's own shows there."""
    return "/".join("%.1f" % v for v in os.getloadavg())


def measure():
    driver = Driver(SERVER)
    write_settings(settings())
    builds = builds_of(PROGRAM, BASELINE)
    manager = start_compositor(OVERLAY_FRAMES) if COMPOSITOR else None
    if PICTURES:
        os.makedirs(PICTURES, exist_ok=True)
    print("scroll hold%s; status dot #%s (--info); load: %s (load average %s); builds: %s" % (
        " (compositing manager running)" if COMPOSITOR else "", INFO,
        "%d busy loops on %d cores" % (LOAD, os.cpu_count() or 0) if LOAD else "none", load_average(),
        "; ".join("%s %s" % b for b in builds)), flush=True)
    table = []
    try:
        if "first" in CASES or "wheel" in CASES:
            for name, path in builds:
                print("  %-8s layout: %s" % (name, measure_layout(driver, name, path)), flush=True)
        for case in CASES:
            if case not in CASES_RUN:
                print("unknown case %s" % case, flush=True)
                continue
            print(headline(case), flush=True)
            rows = {name: [] for name, _ in builds}
            for run in range(RUNS):
                for name, path in builds:
                    r = run_case(driver, case, name, path, run)
                    rows[name].append(r)
                    head = "  %-8s run %d: " % (name, run + 1)
                    if "fault" in r:
                        print(head + "failed: " + r["fault"], flush=True)
                        continue
                    text = REPORTS[case](r)
                    for i, part in enumerate([text] if isinstance(text, str) else text):
                        print((head if i == 0 else " " * len(head)) + part, flush=True)
            table.append((case, [summary_cell(case, rows[name]) for name, _ in builds]))
        print("summary (each build's runs; load average at the end %s)" % load_average(), flush=True)
        for case, cells in table:
            for (name, _), cell in zip(builds, cells):
                for i, text in enumerate([cell] if isinstance(cell, str) else cell):
                    print("  %-11s %-9s %s" % (case if name == builds[0][0] and i == 0 else "", name if i == 0 else "", text),
                          flush=True)
    finally:
        driver.close()
        stop_compositor(manager)


main()
