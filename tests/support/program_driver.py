"""Drives the shipped program in the program tests (run under scripts/with-x.sh).

One Driver owns the Responses API stand-in of tests/ai/ai_server.py on 127.0.0.1 and at
most one running program at a time, started with the stored settings written first and
its output in $TL_TEST_TMP/<name>.out. Its waits end the test with the log on failure.
"""
import base64
import json
import os
import re
import struct
import subprocess
import sys
import time
import urllib.request

DATA_DIR = os.path.join(os.environ["XDG_DATA_HOME"], "de.qelvani.tessaloop")
LOG = os.path.join(os.environ["XDG_STATE_HOME"], "de.qelvani.tessaloop", "tessaloop.log")
# How often a press is made again when the program gave up the one before for a page that
# was too slow (see ask_by_shortcut and open_selection).
ROUNDS = 6
# How the program ends a selection whose page did not show it in time.
NOT_SHOWN = 'ended: Failed { message: "Auswahlfenster hat sich nach 5 s nicht gezeigt" }'
# The stand-in's answer of the fixture "plain" (named by the model under /by-model/).
PLAIN_TEXT = "Grüße aus dem Test: \"zitiert\"\nZeile 2 – äöü"

SHORTCUTS = {
    "fullscreen": "CommandOrControl+Shift+1",
    "region": "CommandOrControl+Shift+2",
    "toggleOverlay": "CommandOrControl+Shift+Space",
    "interact": "CommandOrControl+Shift+Enter",
    "cornerTopLeft": "Control+Shift+U",
    "cornerTopRight": "Control+Shift+I",
    "cornerBottomLeft": "Control+Shift+J",
    "cornerBottomRight": "Control+Shift+K",
}


def settings(instruction=None, model="plain", read_opacity=80, write_opacity=95):
    """A settings document: with `instruction`, a second template "Bild" carries it and is the
    active one; without, the one template "Kurz" is."""
    templates = [{"id": "kurz", "name": "Kurz", "instruction": "Antworte kurz."}]
    if instruction is not None:
        templates.append({"id": "bild", "name": "Bild", "instruction": instruction})
    return {
        "version": 3,
        "ai": {"model": model, "reasoningEffort": "low", "webSearch": False},
        "templates": templates,
        "activeTemplateId": templates[-1]["id"],
        "shortcuts": dict(SHORTCUTS),
        "overlay": {"readOpacity": read_opacity, "writeOpacity": write_opacity},
    }


def write_settings(settings_doc):
    """Stores `settings_doc` as the program's settings, read at its next start."""
    os.makedirs(DATA_DIR, exist_ok=True)
    with open(os.path.join(DATA_DIR, "settings.json"), "w", encoding="utf-8") as f:
        json.dump({"settings": settings_doc}, f, ensure_ascii=False, indent=2)


def read_log():
    try:
        with open(LOG, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def active_window_name():
    """The title of the window the window manager has made active ("" when there is none)."""
    found = subprocess.run(["xdotool", "getactivewindow", "getwindowname"], capture_output=True, text=True)
    return found.stdout.strip() if found.returncode == 0 else ""


def window_ids(title, visible=False):
    """X ids of the windows whose title is exactly `title` (mapped ones only, with `visible`)."""
    args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", "^%s$" % title]
    found = subprocess.run(args, capture_output=True, text=True)
    return [int(line) for line in found.stdout.split()]


def destroy_window(window_id):
    """Destroys the X window from this client (XDestroyWindow), as window tools do."""
    xdotool("windowclose", str(window_id))


def texts(content, kind):
    return [part for part in content if part.get("type") == kind]


def png_size(data_url):
    """Width and height of a PNG data URL, from its IHDR chunk."""
    head = base64.b64decode(data_url.split(",", 1)[1][:64])
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        fail("not a PNG: %r" % head[:8])
    return struct.unpack(">II", head[16:24])


def process_figures(pid):
    """Resident memory (KiB), open descriptors and threads of a process, from /proc."""
    rss_kb = 0
    with open("/proc/%d/status" % pid, encoding="ascii", errors="replace") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss_kb = int(line.split()[1])
    return {
        "rss_kb": rss_kb,
        "fds": len(os.listdir("/proc/%d/fd" % pid)),
        "threads": len(os.listdir("/proc/%d/task" % pid)),
    }


def descendants(root):
    """(pid, name) of every process below `root`, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                line = f.read()
        except OSError:
            continue
        name = line[line.index("(") + 1:line.rfind(")")]
        parent = int(line[line.rfind(")") + 2:].split()[1])
        children.setdefault(parent, []).append((int(entry), name))
    found, todo = [], [root]
    while todo:
        for pid, name in children.get(todo.pop(), []):
            todo.append(pid)
            found.append((pid, name))
    return found


def fail(message):
    print("FAILED:", message)
    print(read_log())
    sys.exit(1)


def wait_for(check, what, seconds=30, step=0.1, program=None):
    """The first true result of `check`; ends the test if `program` ends or time runs out."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if program is not None and program.poll() is not None:
            fail("the program ended early (%s) while waiting for %s" % (program.returncode, what))
        result = check()
        if result:
            return result
        time.sleep(step)
    fail("not seen within %d s: %s" % (seconds, what))


def end_process(process):
    """Asks `process` to end; kills it if it has not within 10 s."""
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Driver:
    def __init__(self, server_script):
        self.server = subprocess.Popen([sys.executable, server_script], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = int(self.server.stdout.readline())
        self.program = None

    # ---- the stand-in ----
    def server_get(self, path):
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (self.port, path), timeout=10) as answer:
            return json.load(answer)

    def posts(self):
        """The POST requests the stand-in has seen since the last clear."""
        return [r for r in self.server_get("/__log") if r["method"] == "POST"]

    def clear_posts(self):
        self.server_get("/__clear")

    # ---- the program ----
    def launch(self, program, settings_doc, env=None, name="program"):
        """Writes the settings (None keeps the stored ones) and starts the program, not waiting.

        The program asks the stand-in, by the model named in the settings, unless `env` names
        another OPENAI_BASE_URL; a None in `env` removes that variable.
        """
        if settings_doc is not None:
            write_settings(settings_doc)
        full = dict(os.environ)
        full["OPENAI_BASE_URL"] = "http://127.0.0.1:%d/by-model/v1" % self.port
        full.update(env or {})
        full = {k: v for k, v in full.items() if v is not None}
        self.out_path = os.path.join(os.environ["TL_TEST_TMP"], name + ".out")
        self.out = open(self.out_path, "w")
        self._out_offset, self._out_text = 0, ""
        self.program = subprocess.Popen([program], env=full, stdout=self.out, stderr=subprocess.STDOUT)
        return self.program

    def start(self, program, settings_doc, env=None, name="program"):
        """Writes the settings, starts the program and waits until it has started."""
        starts = read_log().count("screen capture checked at start")
        self.launch(program, settings_doc, env, name)
        self.wait_for(lambda: read_log().count("screen capture checked at start") > starts, "the start", 60)
        return self.program

    def output(self):
        """Everything the program wrote so far, whole lines only.

        Its standard output carries every log record; the log file starts afresh each time
        it would pass 40000 bytes, so a long run cannot follow the file.
        """
        with open(self.out_path, "rb") as f:
            f.seek(self._out_offset)
            more = f.read()
        complete = more.rfind(b"\n") + 1  # a record may be half written
        self._out_offset += complete
        self._out_text += more[:complete].decode("utf-8", "replace")
        return self._out_text

    def ai_requests_ended(self):
        """How many AI requests ended so far, and how many of them failed or were cancelled."""
        out = self.output()
        return out.count(" done, "), out.count(" failed, ") + out.count(" cancelled, ")

    def wait_for(self, check, what, seconds=30, step=0.1):
        return wait_for(check, what, seconds, step, self.program)

    def since(self, offset):
        """What the program wrote after `offset` (a length of `output()` read earlier)."""
        return self.output()[offset:]

    def ask_by_shortcut(self, keys):
        """Presses `keys` and answers the number of the AI request the press made.

        A press before the overlay page listens is held for it and reaches it once it listens,
        however long the page takes to load and to set its listeners: one press is enough, and
        a second would be a second capture, whose ask supersedes the first one's. Only when the
        page, once it has set its listeners, does not listen for the capture events are the
        press's events given up (the log says so); then nothing of that press is left, and the
        next press asks."""
        for _ in range(ROUNDS):
            before = len(self.output())
            xdotool("key", keys)

            def outcome():
                out = self.since(before)
                made = re.search(r"ai request (\d+): model ", out)
                if made:
                    return int(made.group(1))
                return -1 if re.search(r"event capture://\w+ to overlay dropped", out) else 0

            request = self.wait_for(outcome, "the AI request of the press of %s" % keys, 90)
            if request > 0:
                return request
        fail("the capture events of %d presses of %s were given up" % (ROUNDS, keys))

    def open_selection(self):
        """Presses the region shortcut until the selection window shows over the frozen display.

        The program ends a selection as failed when its page has not shown it 5 s after the
        capture began; a busy machine can keep a page that long, above all one that has just
        loaded. Such a press ended whole, and the next one opens the window."""
        for _ in range(ROUNDS):
            before = len(self.output())
            xdotool("key", "ctrl+shift+2")

            def outcome():
                out = self.since(before)
                return "shown" if " shown on " in out else "late" if NOT_SHOWN in out else None

            if self.wait_for(outcome, "the selection window", 60) == "shown":
                return
        fail("the selection page did not show %d selections in time" % ROUNDS)

    def wait_answered(self, request, what, seconds=60):
        """Waits until AI request number `request` is done; fails when it failed or was cancelled."""
        def done():
            out = self.output()
            for ended in ("failed", "cancelled"):
                at = out.find("ai request %d %s, " % (request, ended))
                if at >= 0:
                    fail("%s: request %d %s: %s" % (what, request, ended, out[at:].split("\n", 1)[0]))
            return "ai request %d done, " % request in out

        self.wait_for(done, what, seconds)

    def type_follow_up(self, question):
        """The writing-mode shortcut gives the overlay the keyboard; the question goes out with Return."""
        before = len(self.output())
        xdotool("key", "ctrl+shift+Return")
        self.wait_for(lambda: "capture affinity of 'overlay'" in self.since(before), "the switch to the writing mode")
        self.wait_for(lambda: active_window_name() == "Quorvane Overlay", "the overlay to have the keyboard")
        time.sleep(0.5)
        xdotool("type", "--delay", "40", question)
        xdotool("key", "Return")

    def drag_region(self, start, end):
        """The region shortcut opens the selection window over the frozen display; drag start → end."""
        xdotool("mousemove", "100", "100")
        self.open_selection()
        time.sleep(0.5)
        xdotool("mousemove", str(start[0]), str(start[1]), "mousedown", "1")
        xdotool("mousemove", str(start[0] + 60), str(start[1] + 50))
        xdotool("mousemove", str(end[0]), str(end[1]))
        xdotool("mouseup", "1")

    def stop(self):
        if self.program is None:
            return
        end_process(self.program)
        self.out.close()
        self.program = None

    def close(self):
        self.stop()
        self.server.stdin.close()
        self.server.wait(10)
