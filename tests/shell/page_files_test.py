#!/usr/bin/env python3
"""The shipped program serves each page file once at start.

Each shell preloads the shared modules its entry imports: the import must take the preloaded
copy, not fetch the module again. The three pages share one web process, so the pages after
the first take the shared modules, the stylesheet and the fonts from what the first one
loaded. The program's time marks (TL_TIMELINE) name every page file it serves.

Usage: page_files_test.py <program> <built pages dir>  (run under scripts/with-x.sh)
"""
import collections
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_driver import end_process, fail, settings, wait_for, write_settings  # noqa: E402

PROGRAM, DIST = sys.argv[1], sys.argv[2]
OUT = os.path.join(os.environ["TL_TEST_TMP"], "program.out")


def output():
    with open(OUT, encoding="utf-8", errors="replace") as f:
        return f.read()


def shell_files(shell):
    """The files a shell names: its entry module, its preloaded modules and its stylesheet."""
    with open(os.path.join(DIST, shell), encoding="utf-8") as f:
        return re.findall(r'(?:src|href)="(/assets/[^"]+)"', f.read())


write_settings(settings())
env = dict(os.environ, TL_TIMELINE="1", OPENAI_API_KEY="sk-test")
program = subprocess.Popen([PROGRAM], env=env, stdout=open(OUT, "w"), stderr=subprocess.STDOUT)
try:
    for page in ("main", "overlay", "selection"):
        wait_for(lambda: "page of %s listens for events" % page in output(), "the %s page" % page, 60, program=program)
    time.sleep(2)  # what the pages still load after they listen (fonts as text is drawn)
    served = collections.Counter(re.findall(r"page file (\S+) served", output()))
    again = {path: count for path, count in served.items() if count > 1}
    if again:
        fail("page files served more than once: %r" % again)
    expected = ["/index.html", "/overlay.html", "/selection.html"]
    for shell in ("index.html", "overlay.html", "selection.html"):
        expected += shell_files(shell)
    missing = sorted(set(expected) - set(served))
    if missing:
        fail("page files never served: %r (served: %r)" % (missing, sorted(served)))
    print("%d page files served once each: %s" % (len(served), ", ".join(sorted(served))))
finally:
    end_process(program)
