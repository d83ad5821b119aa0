"""What the benches that drive the overlay from outside share: the builds measured, its window, the page's marks of a
drawn answer, the capture shortcut's ask, the compositing manager, and PNGs of pictures of the
window in the raw form its pixel readers print ("<width> <height>\\n", then R, G, B by rows)."""
import os
import re
import struct
import subprocess
import time
import zlib

WALL_OFFSET = time.time() - time.monotonic()  # the page's marks are on the wall clock
DRAWN = re.compile(r"overlay: answer drawn \((\w+), (\d+) characters\) at ([\d.]+)")
ASKED = re.compile(r"ai request (\d+): model ")
DROPPED = re.compile(r"event capture://\w+ to overlay dropped")


def builds_of(program, baseline):
    """[(name, program)]: the baseline first when there is one (a build folder or a program)."""
    if baseline and os.path.isdir(baseline):
        baseline = os.path.join(baseline, "tessaloop")
    return ([("baseline", baseline)] if baseline else []) + [("program", program)]


def overlay_window(program):
    """The overlay's X window once it is mapped (None after 60 s)."""
    def visible():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quorvane Overlay$"],
                               capture_output=True, text=True).stdout.split()
        return int(found[0]) if found else None
    return program.wait(visible, 60)


def page_drawn(program, after, characters):
    """When (monotonic) the page marked an answer of `characters` characters drawn, after `after`,
    and how it ended ("answered", ...); None before."""
    with program.lock:
        lines = [line for _, line in program.lines]
    for line in lines:
        m = DRAWN.search(line)
        if m and int(m.group(2)) == characters and float(m.group(3)) / 1000.0 - WALL_OFFSET >= after:
            return float(m.group(3)) / 1000.0 - WALL_OFFSET, m.group(1)
    return None


def ask(program, press):
    """Presses the full-screen capture shortcut (`press("Control_L+Shift_L+1")`) until the program
    asks (a press whose events the overlay page did not take is dropped); True once it asked."""
    for _ in range(6):
        at = time.monotonic()
        press("Control_L+Shift_L+1")
        outcome = program.wait(lambda: "asked" if program.first_line(ASKED, at) else "dropped" if program.first_line(DROPPED, at) else None, 90)
        if outcome == "asked":
            return True
    return False


def start_compositor(frames):
    """Starts xcompmgr and waits (at most 30 s) until it owns the screen's compositing selection,
    as `frames composited` (bench/follow_up/overlay_frames) tells."""
    manager = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.monotonic() + 30
    while time.monotonic() < end:
        if subprocess.run([frames, "composited"]).returncode == 0:
            return manager
        time.sleep(0.1)
    return manager


def stop_compositor(manager):
    """Ends what start_compositor started (None: nothing)."""
    if manager is not None:
        manager.terminate()
        manager.wait(10)


def write_png(path, width, height, rgb):
    raw = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def raw_to_png(raw, path):
    head, data = raw.split(b"\n", 1)
    width, height = (int(v) for v in head.split())
    write_png(path, width, height, data)
