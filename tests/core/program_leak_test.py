#!/usr/bin/env python3
"""The API key leaves no trace: the shipped program with a planted key, driven through its work.

Run 1 plants the key through OPENAI_API_KEY and drives start, a full-screen ask, a follow-up,
a region ask and an error answer (the stand-in refuses the key and quotes it back whole).
Run 2 plants the key in the Secret Service and asks with it; then the settings page stores
another key and removes it again. After each run the keys must appear:
- in no environment and no command line of the program and of every process under it
  (web, network, sandbox launchers, proxy), read from /proc while it runs;
- in no file under the private HOME and XDG folders (log, settings, window state, caches,
  the program's standard output);
- in no page text: every name, description and text of the program's accessibility tree
  (all three pages, as the system's screen readers see them), read while the answers, the
  error and the key messages are shown;
- in no console line of the pages (TL_WEB_CONSOLE=1 writes them to standard output).

Usage: program_leak_test.py <program> <ai_server.py>  (under scripts/with-x.sh --wm --keyring,
with a Python that has the GObject bindings of AT-SPI)
"""
import os
import secrets
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_driver import Driver, descendants, fail, read_log, settings, xdotool  # noqa: E402

PROGRAM, SERVER = sys.argv[1], sys.argv[2]
ENV_KEY = "sk-LEAKSCAN-env-" + secrets.token_hex(8)
STORED_KEY = "sk-LEAKSCAN-ss-" + secrets.token_hex(8)
TYPED_KEY = "sk-LEAKSCAN-typed-" + secrets.token_hex(8)
KEYS = [ENV_KEY, STORED_KEY, TYPED_KEY]
# The program's Secret Service item of the key, for secret-tool.
SERVICE = ["service", "de.qelvani.tessaloop", "account", "openai-api-key", "xdg:schema", "de.qelvani.tessaloop.Credential"]


def found_in(data):
    return [k for k in KEYS if k.encode() in data]


# ---- processes ----
def scan_processes(root, leaks):
    pids = [root] + [pid for pid, _ in descendants(root)]
    names = []
    for pid in pids:
        try:
            with open("/proc/%d/comm" % pid) as f:
                names.append(f.read().strip())
        except OSError:
            continue
        for part in ("environ", "cmdline"):
            try:
                with open("/proc/%d/%s" % (pid, part), "rb") as f:
                    data = f.read()
            except OSError:
                continue  # ended meanwhile
            for k in found_in(data):
                leaks.append("%s of process %d (%s): %s" % (part, pid, names[-1], k))
    return names


# ---- files ----
def scan_files(leaks):
    for folder, _, files in os.walk(os.environ["TL_TEST_TMP"]):
        for name in files:
            path = os.path.join(folder, name)
            if not os.path.isfile(path) or os.path.islink(path):
                continue  # sockets and pipes
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            for k in found_in(data):
                leaks.append("file %s: %s" % (path, k))


# ---- pages, as the accessibility tree shows them ----
def enable_accessibility():
    subprocess.run(["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply", "/org/a11y/bus",
                    "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                    "variant:boolean:true"], check=True, stdout=subprocess.DEVNULL)


def app_node():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "tessaloop":
            # Read the tree afresh each time: nothing here listens to its change events.
            app.clear_cache()
            return app
    return None


def walk(node, visit, depth=0):
    if node is None or depth > 80:
        return
    try:
        visit(node)
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return  # a node that went away meanwhile
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        walk(child, visit, depth + 1)


def page_texts():
    """Every name, description and text of the program's accessible objects."""
    out = []

    def visit(node):
        out.append(node.get_name() or "")
        out.append(node.get_description() or "")
        if node.get_text_iface() is not None:  # the node itself serves the text interface
            out.append(Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node)))

    walk(app_node(), visit)
    return out


def scan_pages(leaks, moment):
    texts = page_texts()
    joined = "\n".join(texts)
    for k in KEYS:
        if k in joined:
            leaks.append("page text %s: %s" % (moment, k))
    return joined


def find(role, name=None, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        hits = []

        def visit(node):
            if node.get_role_name() == role and (name is None or node.get_name() == name):
                hits.append(node)

        walk(app_node(), visit)
        if hits:
            return hits
        time.sleep(0.2)
    fail("no accessible %s %r on the pages" % (role, name))


def press(role, name):
    node = find(role, name)[-1]
    Atspi.Action.do_action(node.get_action_iface(), 0)


def wait_page_text(text, what):
    end = time.monotonic() + 30
    while time.monotonic() < end:
        if text in "\n".join(page_texts()):
            return
        time.sleep(0.2)
    fail("not seen on the pages within 30 s: %s; the pages show:\n%s" % (what, "\n".join(t for t in page_texts() if t)))


def store_and_remove_typed_key():
    """The settings page stores a typed key in the Secret Service and removes it again."""
    press("combo box", "Einstellungen")
    field = find("password text")[0]
    # As a user does: click into the field, which also brings the settings window to the front
    # (the captures before may have left the keyboard focus elsewhere).
    box = Atspi.Component.get_extents(field.get_component_iface(), Atspi.CoordType.SCREEN)
    xdotool("mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2), "click", "1")
    Atspi.Component.grab_focus(field.get_component_iface())
    time.sleep(0.3)
    xdotool("type", "--delay", "20", TYPED_KEY)
    xdotool("key", "Return")
    driver.wait_for(lambda: "api key stored in keychain" in read_log(), "the key stored from the settings page")
    wait_page_text("Im Schlüsselbund gespeichert.", "the stored message on the settings page")
    stored = subprocess.run(["secret-tool", "lookup", *SERVICE], capture_output=True, text=True).stdout
    if stored != TYPED_KEY:
        fail("the typed key did not reach the Secret Service")
    scan_pages(leaks, "after storing a key")
    press("push button", "Entfernen")
    press("push button", "Entfernen")  # the confirmation dialog's button comes last
    driver.wait_for(lambda: "api key removed from keychain" in read_log(), "the key removed from the settings page")
    wait_page_text("Aus dem Schlüsselbund entfernt.", "the removed message on the settings page")
    scan_pages(leaks, "after removing the key")


def bearer_of(post):
    return post["authorization"]


leaks = []
enable_accessibility()
env = {"NO_AT_BRIDGE": None, "TL_WEB_CONSOLE": "1"}
driver = Driver(SERVER)
try:
    # ---- run 1: the key comes through the environment ----
    env1 = dict(env, OPENAI_API_KEY=ENV_KEY)
    program = driver.start(PROGRAM, settings("Was steht da?"), env1, name="program-env")
    xdotool("mousemove", "300", "300")
    first = driver.ask_by_shortcut("ctrl+shift+1")
    driver.wait_answered(first, "the full-screen answer")
    if bearer_of(driver.posts()[0]) != "Bearer " + ENV_KEY:
        fail("the key from the environment was not sent: %r" % bearer_of(driver.posts()[0])[:30])
    if "ai request %d: model plain, key from Environment" % first not in driver.output():
        fail("the key in effect does not come from the environment")
    names = scan_processes(program.pid, leaks)
    if not any(n.startswith("WebKitWebProces") for n in names) or not any(n.startswith("WebKitNetworkPr") for n in names):
        fail("the web and network processes were not found under the program: %r" % names)
    scan_pages(leaks, "after the full-screen answer")

    driver.type_follow_up("Und links?")
    driver.wait_answered(first + 1, "the follow-up answer")
    driver.drag_region((200, 150), (500, 350))
    driver.wait_answered(first + 2, "the region answer")
    scan_pages(leaks, "after the region answer")

    driver.server_get("/__next/http-401-echo")
    xdotool("mousemove", "300", "300")
    xdotool("key", "ctrl+shift+1")
    driver.wait_for(lambda: "ai request %d failed" % (first + 3) in driver.output(), "the refused key")
    # The overlay shows the error in an alert region, whose text WebKit's accessibility
    # tree leaves empty: the scan covers the rest of the pages at that moment.
    time.sleep(1)
    scan_pages(leaks, "with the error answer")
    scan_processes(program.pid, leaks)
    driver.stop()

    # ---- run 2: the key comes from the Secret Service; the settings page stores and removes one ----
    subprocess.run(["secret-tool", "store", "--label=Quorvane", *SERVICE], input=STORED_KEY, text=True, check=True)
    program = driver.start(PROGRAM, settings("Was steht da?"), dict(env, OPENAI_API_KEY=None), name="program-keyring")
    asked = len(driver.posts())
    xdotool("mousemove", "300", "300")
    driver.wait_answered(driver.ask_by_shortcut("ctrl+shift+1"), "the answer with the stored key")
    if bearer_of(driver.posts()[asked]) != "Bearer " + STORED_KEY:
        fail("the key from the Secret Service was not sent")
    scan_pages(leaks, "after the answer with the stored key")
    scan_processes(program.pid, leaks)
    store_and_remove_typed_key()
    scan_processes(program.pid, leaks)
    driver.stop()

    scan_files(leaks)
    if leaks:
        fail("the key leaked:\n  " + "\n  ".join(leaks))
    print("no trace of the key in processes, files, pages or console lines")
finally:
    driver.close()
