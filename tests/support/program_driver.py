"""Drives the shipped program in program-level tests and benchmarks (python side).

Run under scripts/with-x.sh (private Xvfb, D-Bus session, XDG folders): starts the
Responses API stand-in (tests/ai/ai_server.py) on 127.0.0.1, writes the settings
document, starts the program with OPENAI_BASE_URL pointing at the stand-in, reads the
program's log, presses keys through XTest (xdotool) and reads the program's resource
figures from /proc.

    from program_driver import ProgramRun, xdotool
    with ProgramRun(program, ai_server, settings) as run:
        run.wait_for_log("screen capture checked at start", "the start", 60)
        ...
"""
import json
import os
import subprocess
import sys
import time
import urllib.request

APP_ID = "de.qelvani.tessaloop"
START_LINE = "screen capture checked at start"
INSTRUCTION = "Beschreibe den Bildschirm in einem Satz."

# Settings for program-level tests: the stand-in's fixture "plain" as the model (the
# stand-in answers by model under /by-model/), the full-screen capture on Ctrl+Shift+1.
SETTINGS = {
    "version": 3,
    "ai": {"model": "plain", "reasoningEffort": "low", "webSearch": False},
    "templates": [
        {"id": "kurz", "name": "Kurz", "instruction": "Antworte kurz."},
        {"id": "bild", "name": "Bild", "instruction": INSTRUCTION},
    ],
    "activeTemplateId": "bild",
    "shortcuts": {
        "fullscreen": "CommandOrControl+Shift+1",
        "region": "CommandOrControl+Shift+2",
        "toggleOverlay": "CommandOrControl+Shift+Space",
        "interact": "CommandOrControl+Shift+Enter",
        "cornerTopLeft": "Control+Shift+U",
        "cornerTopRight": "Control+Shift+I",
        "cornerBottomLeft": "Control+Shift+J",
        "cornerBottomRight": "Control+Shift+K",
    },
    "overlay": {"readOpacity": 80, "writeOpacity": 95},
}


class Failed(Exception):
    """A check of the driving script did not hold."""


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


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


class ProgramRun:
    """The program with its stand-in server, started on enter and ended on exit."""

    def __init__(self, program, ai_server, settings, api_key="sk-program-test", extra_env=None, output_name="program.out"):
        self.program_path = program
        self.ai_server_path = ai_server
        self.settings = settings
        self.api_key = api_key
        self.extra_env = extra_env or {}
        self.output_name = output_name
        self.data_dir = os.path.join(os.environ["XDG_DATA_HOME"], APP_ID)
        self.output_path = os.path.join(os.environ["TL_TEST_TMP"], output_name)
        self.server = None
        self.program = None
        self.port = None
        self._log_offset = 0
        self._log_text = ""

    # ---- start and end --------------------------------------------------------------
    def __enter__(self):
        self.server = subprocess.Popen([sys.executable, self.ai_server_path], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True)
        self.port = int(self.server.stdout.readline())
        if self.settings is not None:
            os.makedirs(self.data_dir, exist_ok=True)
            with open(os.path.join(self.data_dir, "settings.json"), "w", encoding="utf-8") as f:
                json.dump({"settings": self.settings}, f, ensure_ascii=False, indent=2)
        env = dict(os.environ)
        env["OPENAI_BASE_URL"] = "http://127.0.0.1:%d/by-model/v1" % self.port
        env["OPENAI_API_KEY"] = self.api_key
        env.update(self.extra_env)
        self._output = open(self.output_path, "w")
        self.program = subprocess.Popen([self.program_path], env=env, stdout=self._output, stderr=subprocess.STDOUT)
        return self

    def __exit__(self, kind, value, trace):
        if kind is not None and issubclass(kind, Failed):
            print("FAILED:", value)
            print("\n".join(self.read_log().splitlines()[-200:]))
        if self.program is not None:
            self.program.terminate()
            try:
                self.program.wait(10)
            except subprocess.TimeoutExpired:
                self.program.kill()
                self.program.wait(10)
        if self.server is not None:
            self.server.stdin.close()
            self.server.wait(10)
        self._output.close()
        if kind is not None and issubclass(kind, Failed):
            sys.exit(1)
        return False

    @property
    def pid(self):
        return self.program.pid

    def figures(self):
        return process_figures(self.program.pid)

    # ---- the program's log ----------------------------------------------------------
    def read_log(self):
        """The whole log so far (read on from where the last call stopped).

        Read from the program's standard output, which carries every log record: the log
        file starts afresh each time it would pass 40000 bytes, so a long run cannot follow it.
        """
        try:
            with open(self.output_path, "rb") as f:
                f.seek(self._log_offset)
                more = f.read()
        except OSError:
            return self._log_text
        complete = more.rfind(b"\n") + 1  # whole lines only: a record may be half written
        self._log_offset += complete
        self._log_text += more[:complete].decode("utf-8", "replace")
        return self._log_text

    def wait_for(self, check, what, seconds=30):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.program.poll() is not None:
                raise Failed("the program ended early (%s) while waiting for %s" % (self.program.returncode, what))
            result = check()
            if result:
                return result
            time.sleep(0.05)
        raise Failed("not seen within %d s: %s" % (seconds, what))

    def wait_for_log(self, text, what, seconds=30):
        return self.wait_for(lambda: text in self.read_log(), what, seconds)

    def wait_started(self):
        self.wait_for_log(START_LINE, "the start", 60)

    # ---- the stand-in server --------------------------------------------------------
    def _get(self, path):
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (self.port, path), timeout=10) as answer:
            return json.load(answer)

    def posts(self):
        """The POST requests the stand-in has seen since the last clear."""
        return [r for r in self._get("/__log") if r["method"] == "POST"]

    def clear_posts(self):
        self._get("/__clear")

    # ---- captures -------------------------------------------------------------------
    def ai_requests_ended(self):
        """How many AI requests ended so far, and how many of them failed or were cancelled."""
        log = self.read_log()
        done = log.count(" done, ")
        broken = log.count(" failed, ") + log.count(" cancelled, ")
        return done, broken

    def first_capture(self, keys, attempts=6):
        """Presses `keys` until the overlay asks: right after start its page may not listen yet."""
        for _ in range(attempts):
            xdotool("key", keys)
            deadline = time.monotonic() + 8
            while time.monotonic() < deadline and not self.posts():
                time.sleep(0.1)
            if self.posts():
                return
        raise Failed("the overlay never asked the AI after %s" % keys)
