"""What text a picture of the overlay's content area shows, and where it stands in a known answer.

A picture (the raw form of scroll_frames: "<width> <height>\\n", then R, G, B by rows) is cut
down to the content area, turned grey and dark on light, and read by tesseract (`--psm 6 tsv`,
one thread: OMP_THREAD_LIMIT=1) into lines of words with their rows. Each line is then placed in
the answer (Answer.place): its letters and digits alone, lower case ("squashed": the spaces
that a reader merges or splits, the punctuation and the Markdown marks of a plain-text rest do
not count), cut into pieces of PIECE characters; each piece found once in the squashed answer
tells where the line would start, and the place most pieces agree on (within SLACK) wins. In an
answer whose words never recur in a row (the stand-in's unique-prose-<n>) a piece is found once
or not at all, so a misread letter costs the pieces over it only. A line too short for that (a
paragraph's last word or two) is placed after the line before it or before the one after it
when its letters match the answer's there. A place is a paragraph of the answer (counted from 0
as its label "Point N:" counts) and a letter in it; the question's bubble is found by its text.
"""
import concurrent.futures
import difflib
import os
import re
import shutil
import subprocess
from bisect import bisect_right

PIECE = 10  # letters: a piece of a line looked up in the answer
PIECE_STEP = 2  # a piece starts every this many letters of the line
SLACK = 3  # letters: two places this close are the same
NEIGHBOUR = 0.6  # how alike a short line's letters and the answer's must be (difflib's ratio)
QUESTION_ALIKE = 0.7
# Letters a reader takes for one another, the same on both sides (the made-up words avoid them,
# the labels have them: "Point 10").
LOOK_ALIKE = str.maketrans({"0": "o", "1": "l", "i": "l", "|": "l"})
NOT_TEXT = re.compile(r"[^a-z0-9]")


def squash(text):
    return NOT_TEXT.sub("", text.lower().translate(LOOK_ALIKE))


class Answer:
    """An answer's text, squashed, with where each paragraph starts in it."""

    def __init__(self, text):
        self.text = text
        self.paragraphs = text.split("\n\n")
        self.starts, parts, at = [], [], 0
        for p in self.paragraphs:
            self.starts.append(at)
            s = squash(p)
            parts.append(s)
            at += len(s)
        self.squashed = "".join(parts)
        self.lengths = [len(s) for s in parts]

    def paragraph_of(self, characters):
        """The paragraph that holds the last of the answer's first `characters` characters."""
        return self.text[:characters].rstrip("\n").count("\n\n")

    def where(self, at):
        """(paragraph, letter in it) of squashed position `at`."""
        p = max(0, bisect_right(self.starts, at) - 1)
        return p, at - self.starts[p]

    def place(self, line, near=None):
        """Where squashed `line` starts in the answer (squashed position), or None: see the module's
        description. `near`: look only within 20,000 letters of it (the lines of one picture
        stand together)."""
        s = squash(line)
        if len(s) < PIECE:
            return None
        lo, hi = (0, len(self.squashed)) if near is None else (max(0, near - 20000), min(len(self.squashed), near + 20000))
        guesses = []
        for off in range(0, len(s) - PIECE + 1, PIECE_STEP):
            piece = s[off:off + PIECE]
            at = self.squashed.find(piece, lo, hi)
            if at < 0 or self.squashed.find(piece, at + 1, hi) >= 0:
                continue
            guesses.append((off, at - off))
        if not guesses:
            return None
        best = max(guesses, key=lambda g: sum(abs(h[1] - g[1]) <= SLACK for h in guesses))
        agree = [g for g in guesses if abs(g[1] - best[1]) <= SLACK]
        if len(agree) < 2 and len(s) >= 2 * PIECE:
            return None
        return agree[0][1]

    def alike_at(self, line, at):
        """How alike squashed `line` is to the answer's letters from squashed position `at` on."""
        s = squash(line)
        if at < 0 or not s:
            return 0.0
        return difflib.SequenceMatcher(None, s, self.squashed[at:at + len(s)], autojunk=False).ratio()


class Line:
    """A line of text read in a picture: rows against the area's top (see read_lines), its text,
    and its place in the answer once found (squashed positions of its start and of the letter
    after its end) or question=True."""

    def __init__(self, top, bottom, left, text):
        self.top, self.bottom, self.left, self.text = top, bottom, left, text
        self.at = None  # squashed position of its start in the answer
        self.end = None
        self.question = False

    def key(self):
        return "Q" if self.question else self.at


def ink_bands(pgm):
    """The bands of rows of a PGM of grey_crop that show text: rows with at least two pixels as
    dark as text is there (bright as INK in the window), gaps of up to two rows (inside a glyph's
    descender) joined: [(top, bottom, x-height top)] from the top. The x-height top, the first row
    with at least X_HEIGHT of the band's most ink in a row, is where a line stands whatever its
    letters: the top of its ink rises with its first capital, digit or tall letter."""
    head_end = 0
    for _ in range(3):
        head_end = pgm.index(b"\n", head_end) + 1
    width, height = (int(v) for v in pgm.split(b"\n")[1].split())
    light = bytes(range(256 - INK, 256))
    bands, blank, ink = [], 3, []
    for y in range(height):
        row = pgm[head_end + y * width:head_end + (y + 1) * width]
        ink.append(len(row.translate(None, light)))
        if ink[-1] < 2:
            blank += 1
            continue
        if blank > 2 or not bands:
            bands.append([y, y])
        bands[-1][1] = y
        blank = 0
    found = []
    for top, bottom in bands:
        most = max(ink[top:bottom + 1])
        found.append((top, bottom, next(y for y in range(top, bottom + 1) if ink[y] >= X_HEIGHT * most)))
    return found


X_HEIGHT = 0.4


INK = 150  # a pixel of text is at least this bright in the window (as scroll_frames' INK)


def read_lines(tsv, bands):
    """The lines of tesseract's TSV output, from the top: [Line], each with the rows of the band of
    ink (see ink_bands) its words stand on (tesseract's boxes of a word now and then reach into the
    line above or below): its top is the band's x-height top, its bottom the band's bottom; or
    their own rows where no band holds their middle."""
    lines = {}
    for row in tsv.splitlines()[1:]:
        f = row.split("\t")
        if len(f) < 12 or f[0] != "5" or not f[11].strip():
            continue
        key = (int(f[1]), int(f[2]), int(f[3]), int(f[4]))
        left, top, width, height = (int(v) for v in f[6:10])
        lines.setdefault(key, []).append((left, top, top + height - 1, f[11]))
    found = []
    for words in lines.values():
        words.sort()
        middles = sorted((w[1] + w[2]) // 2 for w in words)
        middle = middles[len(middles) // 2]
        band = next((b for b in bands if b[0] <= middle <= b[1]), None)
        top, bottom = (band[2], band[1]) if band else (min(w[1] for w in words), max(w[2] for w in words))
        found.append(Line(top, bottom, words[0][0], " ".join(w[3] for w in words)))
    found.sort(key=lambda line: line.top)
    return found


def place_lines(answer, lines, question):
    """Places each line in the answer, or marks the question's (see the module's description)."""
    wanted = squash(question)
    for line in lines:
        s = squash(line.text)
        if s and difflib.SequenceMatcher(None, s, wanted, autojunk=False).ratio() >= QUESTION_ALIKE:
            line.question = True
    near = None
    for line in lines:
        if line.question:
            continue
        line.at = answer.place(line.text, near)
        if line.at is None and near is not None:
            line.at = answer.place(line.text)  # the picture may show two places: look everywhere
        if line.at is not None:
            near = line.at
    # Short lines: after the line before them, or before the line after them.
    for i, line in enumerate(lines):
        if line.question or line.at is not None:
            continue
        s = squash(line.text)
        before = lines[i - 1] if i > 0 else None
        after = lines[i + 1] if i + 1 < len(lines) else None
        if before is not None and before.at is not None and not before.question:
            guess = before.at + len(squash(before.text))
            if answer.alike_at(line.text, guess) >= NEIGHBOUR:
                line.at = guess
                continue
        if after is not None and after.at is not None and not after.question:
            guess = after.at - len(s)
            if answer.alike_at(line.text, guess) >= NEIGHBOUR:
                line.at = guess
    for line in lines:
        if line.at is not None:
            line.end = line.at + len(squash(line.text))
    return lines


def grey_crop(raw, top, bottom, left, right):
    """The rows top..bottom and columns left..right of a raw picture as a PGM, dark on light: its
    green channel (the text is near white, the background near black, the bubble dark grey)."""
    head, data = raw.split(b"\n", 1)
    width, height = (int(v) for v in head.split())
    bottom, right = min(bottom, height - 1), min(right, width - 1)
    flip = bytes(255 - i for i in range(256))
    rows = [data[(y * width + left) * 3 + 1:(y * width + right + 1) * 3:3].translate(flip) for y in range(top, bottom + 1)]
    return b"P5\n%d %d\n255\n" % (right - left + 1, bottom - top + 1) + b"".join(rows)


def tesseract():
    return shutil.which("tesseract")


def ocr(pgm_path):
    """tesseract's TSV of a picture, read by one thread."""
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    done = subprocess.run([tesseract(), pgm_path, "-", "--psm", "6", "tsv"], capture_output=True, text=True, env=env,
                          timeout=120)
    return done.stdout


def read_pictures(paths, area, columns, workers=None):
    """Reads the raw pictures `paths` (their content area: rows area[0]..area[1], columns
    columns[0]..columns[1]) in parallel: [[Line] of each] (unplaced; rows against the area's top,
    see read_lines).
    Pictures alike to the byte are read once."""
    pgms, texts = {}, {}
    for path in paths:
        with open(path, "rb") as f:
            pgm = grey_crop(f.read(), area[0], area[1], columns[0], columns[1])
        pgms[path] = pgm
    distinct = {}
    for path, pgm in pgms.items():
        distinct.setdefault(pgm, path)
    jobs = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers or os.cpu_count() or 2) as pool:
        for pgm, path in distinct.items():
            out = path + ".pgm"
            with open(out, "wb") as f:
                f.write(pgm)
            jobs[pgm] = pool.submit(ocr, out)
        for pgm, job in jobs.items():
            try:
                texts[pgm] = job.result()
            except (subprocess.SubprocessError, OSError):
                texts[pgm] = ""
    return [read_lines(texts[pgms[path]], ink_bands(pgms[path])) for path in paths]
