#!/usr/bin/env python3
"""A stand-in for the Responses API on 127.0.0.1 for the AI tests.

Started by the tests: prints its port on the first line of standard output and
serves until its standard input closes. The first path segment names the
fixture: POST /<fixture>/v1/responses, GET /<fixture>/v1/models. Every request
is recorded; under /by-model/ the request's model names the fixture, unless
GET /__next/<fixture> named the fixture of the next such request. GET /__log answers the records as JSON (method, path,
authorization, content type, expect, body) and GET /__clear empties them;
GET /__models/<n>[/<ms>] makes the model lists under /by-model/ name n generated models (0: the usual
few) and wait ms before they answer, GET /__model_times answers when each list had been sent;
GET /__times answers when each POST body had arrived (monotonic seconds), GET /__streams when
the timed streams of the stream and follow-up benchmarks wrote their first and last pieces,
GET /__drips how many pieces each drip stream had written when it ended (400 when no client left
it), GET /__go lets the held follow-up stream go on. The fixture
http-401-echo refuses the key and quotes it back whole in its message. The fixtures shape-*
stream the hostile answers of answer_shapes.py for the stream benchmark; prose-<n> an answer
of n characters of prose paragraphs, unique-prose-<n> one of the same shape whose words never
recur in a row (for the scroll benchmark, which reads where it stands), and follow-up-gated a few paragraphs that start once
GET /__go has come, for the follow-up benchmark; ends-in-code, ends-in-paragraph and
ends-in-paragraphs answers whose end is one tall element or many short ones,
follow-up-paused a follow-up answer that stops after its start until GET /__go, and
follow-up-long a follow-up answer of 30 paragraphs of one short line, taller than the
overlay's content area, for the scroll benchmark; long-code and
many-paragraphs answer 2,000 numbered lines of code and 1,500 numbered paragraphs;
markdown-few and markdown-more a few lines of Markdown and a longer answer, a word at a time.
"""
import json
import os
import select
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import answer_shapes

LOG = []
LOG_LOCK = threading.Lock()
# When each POST's body had been read in full, on the monotonic clock (for the benchmarks).
POST_TIMES = []
NEXT_FIXTURE = []  # the fixture of the next /by-model/ request, when set


def sse(obj, name=None, crlf=False):
    nl = "\r\n" if crlf else "\n"
    text = ""
    if name is not None:
        text += "event: " + name + nl
    text += "data: " + json.dumps(obj, ensure_ascii=False, separators=(",", ":")) + nl + nl
    return text.encode("utf-8")


def delta(text, crlf=False):
    return sse({"type": "response.output_text.delta", "delta": text}, "response.output_text.delta", crlf)


def completed():
    return sse({"type": "response.completed", "response": {"id": "resp_1", "status": "completed"}}, "response.completed")


def annotation(url, title):
    ann = {"type": "url_citation", "url": url}
    if title is not None:
        ann["title"] = title
    return sse({"type": "response.output_text.annotation.added", "annotation": ann})


def search_start():
    return sse({"type": "response.web_search_call.in_progress", "item_id": "ws_1"})


def search_done(status="completed"):
    item = {"type": "web_search_call", "id": "ws_1"}
    if status is not None:
        item["status"] = status
    return sse({"type": "response.output_item.done", "item": item})


PLAIN_TEXT = "Grüße aus dem Test: \"zitiert\"\nZeile 2 – äöü"


def plain_pieces():
    """The plain answer in pieces cut mid-JSON and mid-character, with CRLF, comments and ignored events."""
    stream = b": keep-alive comment\r\n\r\n"
    stream += sse({"type": "response.created", "response": {"id": "resp_1"}}, "response.created", crlf=True)
    stream += sse({"type": "response.in_progress"}, crlf=True)
    stream += b"id: 7\r\nretry: 100\r\n"
    stream += delta("Grüße aus ", crlf=True)
    stream += delta("dem Test: \"zitiert\"\n", crlf=True)
    stream += sse({"type": "response.output_item.done", "item": {"type": "message", "status": "completed"}})
    stream += delta("Zeile 2 – äöü")
    stream += completed()
    # Cut points: inside a JSON text and inside the two bytes of "ü".
    first = stream.index("Gr\u00fc".encode("utf-8")) + 3  # after the first byte of ü
    second = stream.index(b"zitiert") + 3
    return [stream[:first], stream[first:second], stream[second:]]


SEARCH_STREAM = (
    search_start()
    + search_done("completed")
    + delta("Laut Quelle ")
    + annotation("https://example.org/a", "  Titel A  ")
    + annotation("https://example.org/a", "Anderer Titel")
    + annotation("https://example.org/b", "   ")
    + sse({"type": "response.output_text.annotation.added", "annotation": {"type": "file_citation", "file_id": "f"}})
    + search_start()
    + search_done("failed")
    + delta("gilt das.")
    + completed()
)

# A real-looking error message of 411 characters whose advice stands at its end.
ADVICE = (
    "The parameter 'reasoning.effort' was set to 'minimal', which the model 'gpt-5-pro' does not support in the Responses API. "
    "The request also lists the tool 'web_search', and a web search needs a reasoning effort of at least 'low'. "
    "Supported values for this model are: 'low', 'medium' and 'high'. "
    "To continue, set 'reasoning.effort' to one of the supported values, or remove the tool 'web_search' from the request."
)

# A few lines of Markdown, and a longer answer, each sent a word at a time: many frames of
# a panel that grows while it is drawn.
MARKDOWN_FEW = "## Kurz\n\nEin Absatz mit **fetter** Schrift und `code`.\n\n- eins\n- zwei\n"
MARKDOWN_MORE = MARKDOWN_FEW + "".join(
    "\n### Teil %d\n\nNoch ein Absatz, lang genug, dass er im Panel umbricht: *%d* Wörter und mehr.\n" % (i, i)
    for i in range(1, 7))


def word_deltas(text):
    words = text.split(" ")
    return [delta(w + (" " if i < len(words) - 1 else "")) for i, w in enumerate(words)] + [completed()]


# Long answers of numbered lines, for what a selection over all of an answer holds: one fenced
# code block of 2,000 lines, and 1,500 paragraphs of one line each.
LONG_CODE = "```\n" + "".join("Zeile %d\n" % n for n in range(1, 2001)) + "```"
MANY_PARAGRAPHS = "\n\n".join("Absatz %d." % n for n in range(1, 1501))


def in_deltas(text, size=4096):
    return [delta(text[i:i + size]) for i in range(0, len(text), size)] + [completed()]


SSE_FIXTURES = {
    "plain": None,  # built from plain_pieces
    "long-code": in_deltas(LONG_CODE),
    "many-paragraphs": in_deltas(MANY_PARAGRAPHS),
    "search": [SEARCH_STREAM],
    "error-rate": [delta("x"), sse({"type": "error", "code": "rate_limit_exceeded", "message": "slow down"})],
    "error-quota": [sse({"type": "error", "code": "insufficient_quota", "message": "quota"})],
    "error-server": [sse({"type": "error", "code": "server_error", "message": "Interner Fehler"})],
    "error-nomessage": [sse({"type": "error"})],
    "error-advice": [sse({"type": "error", "code": "unsupported_value", "message": ADVICE})],
    "failed-advice": [sse({"type": "response.failed", "response": {"error": {"code": "unsupported_value", "message": ADVICE}}})],
    "failed": [sse({"type": "response.failed", "response": {"error": {"code": "server_error", "message": "Das Modell ist überlastet"}}})],
    "malformed": [delta("a"), b"data: {nicht json\n\n"],
    "done-marker": [b"data: [DONE]\n\n"],
    "invalid-utf8": [delta("nie gesendet") + b"data: \xff\xfe\n\n"],
    "incomplete": [delta("halb"), sse({"type": "response.incomplete", "response": {"incomplete_details": {"reason": "max_output_tokens"}}})],
    "blank": [delta("  \n "), annotation("https://example.org/x", "X"), completed()],
    "no-type": [sse({"kind": "x"})],
    "delta-no-text": [sse({"type": "response.output_text.delta", "delta": 5})],
    "citation-no-url": [annotation("   ", "T")],
    "refusal": [sse({"type": "response.refusal.delta", "delta": "Nein."}), completed()],
    "search-long-status": [search_start(), search_done("s" * 10000), delta("Antwort"), completed()],
    "markdown-few": word_deltas(MARKDOWN_FEW),
    "markdown-more": word_deltas(MARKDOWN_MORE),
}

MIB = 1024 * 1024

# Streams with huge server texts, built only when asked for.
LARGE_FIXTURES = {
    "error-long-message": lambda: [sse({"type": "error", "code": "server_error", "message": "ä" * (MIB // 2)})],
    "error-huge-message": lambda: [sse({"type": "error", "code": "server_error", "message": "x" * (5 * MIB)})],
    "huge-delta": lambda: [delta("vorher "), delta("x" * (10 * MIB)), completed()],
    "huge-no-type": lambda: [sse({"kind": "x" * (10 * MIB)})],
    "long-answer": lambda: [delta("a" * (64 * 1024)) for _ in range(20)] + [completed()],
    "many-sources": lambda: [delta("Quellen")] + [annotation("https://example.org/%d/" % i + "p" * (64 * 1024), "T") for i in range(20)] + [completed()],
}


def markdown_answer(size):
    """An ASCII Markdown answer of `size` characters: sections with a heading, paragraphs with
    emphasis, code and links, nested lists, a table, a fenced code block with a blank line in
    it and a quote, numbered so that no two are alike."""
    sections = []
    length = 0
    i = 0
    while length < size:
        section = (
            "## Abschnitt %d\n\n"
            "Ein Absatz mit **fetter** und *kursiver* Schrift, `code %d` und einem [Verweis](https://example.org/%d). "
            "Er geht noch weiter, damit die Zeile umbricht und das Layout etwas zu tun hat.\n\n"
            "- Punkt eins %d\n- Punkt zwei mit `x = %d`\n  - eingerueckt ~~alt~~\n- [x] erledigt\n\n"
            "1. erstens\n2. zweitens\n3. drittens\n\n"
            "| Spalte | Wert | Anteil |\n|---|---:|:---:|\n| a%d | %d | 12 %% |\n| b%d | %d | 88 %% |\n\n"
            "```python\ndef f%d(x):\n    y = x * %d\n\n    return y\n```\n\n"
            "> Ein Zitat zu Abschnitt %d.\n\n"
        ) % (i, i, i, i, i, i, i * 3, i, i * 5, i, i, i)
        sections.append(section)
        length += len(section)
        i += 1
    return "".join(sections)[:size]


def four_char_deltas(text):
    return [delta(text[i:i + 4]) for i in range(0, len(text), 4)]


# The hostile answers go out in deltas of 64 characters: a model's pieces are a few characters
# long, but a 1 MB answer in such pieces would be 250,000 events, and the shapes are about the
# text, not the number of events. U+0000 goes out JSON-escaped and arrives as the character.
SHAPE_DELTA = 64


def shape_deltas(text):
    return [delta(text[i:i + SHAPE_DELTA]) for i in range(0, len(text), SHAPE_DELTA)]


# Streams for the stream benchmark: (pieces, pieces per second or None for as fast as possible,
# with the deltas packed into chunks of about 16 KB). Built when asked for.
TIMED_FIXTURES = {
    # 8 KB in 4-character deltas, 100 a second, one delta per chunk (about 20 s).
    "stream-8k": lambda: (four_char_deltas(markdown_answer(8 * 1024)) + [completed()], 100),
    # 64 KB in 4-character deltas as fast as the server can send.
    "stream-64k": lambda: (four_char_deltas(markdown_answer(64 * 1024)) + [completed()], None),
    # Deltas past the client's answer limit of 1 MiB: the client ends the request with an error.
    "stream-flood": lambda: (four_char_deltas(markdown_answer(MIB + 64 * 1024)) + [completed()], None),
}
# Each hostile answer in 64-character deltas as fast as the server can send.
TIMED_FIXTURES.update({
    fixture: (lambda fixture=fixture: (shape_deltas(answer_shapes.text_of(fixture)) + [completed()], None))
    for fixture, _, _, _ in answer_shapes.SHAPES
})


def prose_answer(size):
    """An ASCII answer of `size` characters of ordinary prose: Markdown paragraphs of a few
    sentences, a few words in each set in bold or italics, numbered so that no two are alike."""
    words = ("the", "result", "shows", "a", "small", "difference", "between", "both", "measurements", "and",
             "we", "can", "read", "it", "as", "a", "sign", "that", "the", "setting", "matters", "little", "here")
    paragraphs, length, i = [], 0, 0
    while length < size:
        sentences = []
        for s in range(2 + i % 3):
            start = (i * 7 + s * 5) % len(words)
            sentence = " ".join(words[(start + k) % len(words)] for k in range(9 + (i + s) % 7))
            sentences.append(sentence[0].upper() + sentence[1:] + ".")
        paragraph = "Point %d: %s Which is **worth noting** here, *as usual*." % (i, " ".join(sentences))
        paragraphs.append(paragraph)
        length += len(paragraph) + 2
        i += 1
    return "\n\n".join(paragraphs)[:size]


# The letters of unique_prose_answer's words: none that a reader of pixels takes for another
# (no i, l or j beside 1 and I, no c beside e, no w beside vv, no m beside rn at the end).
WORD_CONSONANTS = "bdfghkmnprstvz"
WORD_VOWELS = "aeou"
WORD_ENDS = "nrst"


class Words:
    """A deterministic stream of made-up words (splitmix64, the same on every machine): one to
    three syllables of a consonant and a vowel, some ending in a consonant, about as long as
    English words; far more of them than an answer holds, so that two in a row never recur."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def below(self, n):
        self.state = (self.state + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        return ((z ^ (z >> 31)) >> 11) % n

    def word(self):
        syllables = (1, 2, 2, 2, 2, 3, 3, 3)[self.below(8)]
        text = "".join(WORD_CONSONANTS[self.below(len(WORD_CONSONANTS))] + WORD_VOWELS[self.below(len(WORD_VOWELS))]
                       for _ in range(syllables))
        if self.below(2) == 0:
            text += WORD_ENDS[self.below(len(WORD_ENDS))]
        return text


def unique_prose_answer(size, seed=1):
    """An ASCII answer of `size` characters shaped as prose_answer's (paragraphs that start with
    "Point N:", of two to four sentences of 10 to 16 words, two words in bold and one in italics
    in each: as many Markdown elements), but of made-up words drawn at random (see Words), the
    bold and italic ones too: no line of words, and so no row of pixels of it, recurs; a few
    words in a row tell where in the answer they stand."""
    words = Words(seed)
    paragraphs, length, i = [], 0, 0
    while length < size:
        sentences = []
        for _ in range(2 + words.below(3)):
            sentence = [words.word() for _ in range(10 + words.below(7))]
            sentence[0] = sentence[0][0].upper() + sentence[0][1:]
            sentences.append(sentence)
        bold, italic = words.below(len(sentences)), words.below(len(sentences))
        strong = words.below(len(sentences[bold]) - 1)
        sentences[bold][strong:strong + 2] = ["**%s %s**" % tuple(sentences[bold][strong:strong + 2])]
        at = words.below(len(sentences[italic]))
        if italic == bold and at == strong:
            at = (at + 1) % len(sentences[italic])
        sentences[italic][at] = "*%s*" % sentences[italic][at]
        paragraph = "Point %d: %s" % (i, " ".join(" ".join(s) + "." for s in sentences))
        paragraphs.append(paragraph)
        length += len(paragraph) + 2
        i += 1
    return "\n\n".join(paragraphs)[:size]


# The follow-up benchmark's answers: an earlier answer of n characters of prose ("prose-<n>";
# "unique-prose-<n>" of made-up words, see unique_prose_answer), in 64-character deltas as fast
# as the stand-in can send; and the follow-up's answer, a few
# paragraphs in 4-character deltas at 200 a second, which waits until GET /__go (at most 120 s)
# so that it starts only when the benchmark is ready for it ("follow-up-gated"). The scroll
# benchmark's follow-up answer ("follow-up-paused") is the same, but starts at once and holds
# back all but its first 400 characters until GET /__go: it streams as long as the bench needs.
FOLLOW_UP_ANSWER = prose_answer(1500)
FOLLOW_UP_GATE = threading.Event()
FOLLOW_UP_HELD = {"follow-up-gated": 0, "follow-up-paused": 100}  # the deltas sent before the hold


def short_paragraphs(count):
    """`count` paragraphs of one short line of plain prose each (no bold or italic words; at most
    36 characters: in the overlay each ends in the left two thirds of the content area), numbered
    so that no two are alike."""
    words = ("the", "next", "step", "keeps", "what", "was", "read", "and", "adds", "a", "note")
    paragraphs = []
    for i in range(count):
        start = (i * 4) % len(words)
        sentence = " ".join(words[(start + k) % len(words)] for k in range(3 + i % 3))
        paragraphs.append("Step %d: %s." % (i + 1, sentence[0].upper() + sentence[1:]))
    return "\n\n".join(paragraphs)


# The scroll benchmark's follow-up answer that is taller than the overlay's content area
# ("follow-up-long"): 30 paragraphs of one short line, in 4-character deltas at 200 a second,
# from the start on (no hold).
FOLLOW_UP_LONG = short_paragraphs(30)
TIMED_FIXTURES["follow-up-long"] = lambda: (four_char_deltas(FOLLOW_UP_LONG) + [completed()], 200)


def code_lines(count):
    """`count` numbered lines of code of many widths, no two alike."""
    lines = []
    for n in range(1, count + 1):
        line = "v%02d = mix(v%02d" % (n, n - 1)
        k = 0
        while len(line) < 21 + (n * 29) % 41:
            line += ", w%d_%d" % (n, k)
            k += 1
        lines.append(line + ")")
    return "\n".join(lines)


# The scroll benchmark's earlier answers, sent as fast as the stand-in can: a short start of two
# paragraphs of prose, then a fenced code block of 80 lines (3.7 KB: under 4 KB the block is one
# element), one paragraph of 3 KB of plain prose (no bold or italic words, which are elements of
# their own), or the same prose as short paragraphs.
SCROLL_PARAGRAPHS = prose_answer(4000).split("\n\n")
SCROLL_START = "\n\n".join(SCROLL_PARAGRAPHS[:2])
SCROLL_PROSE = [paragraph.replace("*", "") for paragraph in SCROLL_PARAGRAPHS[2:13]]
SCROLL_ANSWERS = {
    "ends-in-code": SCROLL_START + "\n\n```\n" + code_lines(80) + "\n```\n",
    "ends-in-paragraph": SCROLL_START + "\n\n" + " ".join(SCROLL_PROSE),
    "ends-in-paragraphs": SCROLL_START + "\n\n" + "\n\n".join(SCROLL_PROSE),
}
TIMED_FIXTURES.update({
    fixture: (lambda text=text: (shape_deltas(text) + [completed()], None))
    for fixture, text in SCROLL_ANSWERS.items()
})


def is_timed(fixture):
    """Whether `fixture` is a timed stream (see timed_fixture)."""
    return fixture in TIMED_FIXTURES or fixture in FOLLOW_UP_HELD or prose_size(fixture) is not None


def timed_fixture(fixture):
    """(pieces, pieces per second or None, how many pieces go out before the stream holds until
    GET /__go, or None) of a timed stream; built when asked for."""
    if fixture in TIMED_FIXTURES:
        return TIMED_FIXTURES[fixture]() + (None,)
    if fixture in FOLLOW_UP_HELD:
        return four_char_deltas(FOLLOW_UP_ANSWER) + [completed()], 200, FOLLOW_UP_HELD[fixture]
    size, answer = prose_size(fixture)
    return shape_deltas(answer(size)) + [completed()], None, None


def prose_size(fixture):
    """(n, the function that builds it) for "prose-<n>" and "unique-prose-<n>"; None for other fixtures."""
    for prefix, answer in (("prose-", prose_answer), ("unique-prose-", unique_prose_answer)):
        if fixture.startswith(prefix) and fixture[len(prefix):].isdigit():
            return int(fixture[len(prefix):]), answer
    return None


# When each timed stream wrote its first and last piece (monotonic seconds; "ended" once the
# client stopped reading, or the stream was sent whole).
STREAM_TIMES = []
# How many deltas each "drip" stream wrote before it ended (a client that went ends it early).
DRIPS = []

# Error bodies with a huge message: 2 MB (read whole) and 5 MB (past the read limit).
LARGE_HTTP_ERRORS = {
    "http-500-long": lambda: (500, json.dumps({"error": {"message": "y" * (2 * MIB)}}).encode(), "application/json"),
    "http-500-huge": lambda: (500, json.dumps({"error": {"message": "z" * (5 * MIB)}}).encode(), "application/json"),
}

HTTP_ERRORS = {
    "http-401": (401, b'{"error":{"message":"Incorrect API key provided","code":"invalid_api_key"}}', "application/json"),
    "http-429-rate": (429, b'{"error":{"message":"Rate limit reached","code":"rate_limit_exceeded"}}', "application/json"),
    "http-429-quota": (429, b'{"error":{"message":"You exceeded your current quota","code":"insufficient_quota"}}', "application/json"),
    "http-400-tools": (400, b'{"error":{"message":"Web search is not supported.","param":"tools","code":"model_not_found"}}', "application/json"),
    "http-404-model": (404, b'{"error":{"message":"The model `gpt-x` does not exist","code":"model_not_found"}}', "application/json"),
    "http-413": (413, b'{"error":{"message":"too big"}}', "application/json"),
    "http-500-json": (500, b'{"error":{"message":"The server had an error","code":null}}', "application/json"),
    "http-502-html": (502, b"<html>\n<head><title>502 Bad Gateway</title></head>\n<body>bad gateway</body></html>\n", "text/html"),
    "http-503-empty": (503, b"", "text/plain"),
    "http-400-advice": (400, json.dumps({"error": {"message": ADVICE, "type": "invalid_request_error", "param": "reasoning.effort",
                                                   "code": "unsupported_value"}}).encode(), "application/json"),
    "http-400-tools-advice": (400, json.dumps({"error": {"message": ADVICE, "type": "invalid_request_error", "param": "tools",
                                                         "code": "unsupported_value"}}).encode(), "application/json"),
}

MODELS = [
    ("gpt-5", 100), ("gpt-5-mini", 100), ("gpt-5-2025-08-07", 100), ("o3", 200), ("gpt-5-pro", 300),
    ("gpt-4o", 400), ("o1-mini", 10), ("o4-mini-deep-research", 10), ("whisper-1", 10), ("gpt-5-chat-latest", 10),
]
# A list that names ids twice: the first entry of each id counts.
MODELS_TWICE = [
    ("gpt-6.1-sol", 9), ("gpt-6.1-sol-2026-11-02", 8), ("gpt-6.1-sol", 3), ("o5", 5), ("gpt-6.1-sol-2026-11-02", 20),
]
# How many models the lists under /by-model/ name, and how many ms they wait before the answer
# (GET /__models/<n>[/<ms>]; 0 models: the few of MODELS).
MODEL_COUNT = [0, 0]
# When each model list had been sent whole, on the monotonic clock (for the benchmarks).
MODEL_TIMES = []


def many_models(n):
    """`n` selectable models in no order, every tenth a pinned version: about 40 bytes each."""
    return [("gpt-5-b%05d%s" % (i, "-2025-01-01" if i % 10 == 9 else ""), 100000 + (i * 7919) % n) for i in range(n)]


def model_list_body(models):
    data = [{"id": i, "created": c} for i, c in models]
    return json.dumps({"object": "list", "data": data}, separators=(",", ":")).encode()


_HUGE_MODELS = []


def huge_model_list():
    """A well-formed list past the program's read limit of 4 MiB."""
    if not _HUGE_MODELS:
        _HUGE_MODELS.append(model_list_body(many_models(120000)))
    return _HUGE_MODELS[0]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        with LOG_LOCK:
            LOG.append({
                "method": self.command,
                "path": self.path,
                "authorization": self.headers.get("Authorization"),
                "contentType": self.headers.get("Content-Type"),
                "expect": self.headers.get("Expect"),
                "body": body.decode("utf-8", "replace"),
            })

    def raw(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def head(self, status, ctype, length=None, chunked=False, close=False):
        reason = {200: "OK"}.get(status, "Status")
        lines = ["HTTP/1.1 %d %s" % (status, reason), "Content-Type: " + ctype]
        if length is not None:
            lines.append("Content-Length: %d" % length)
        if chunked:
            lines.append("Transfer-Encoding: chunked")
        if close:
            lines.append("Connection: close")
        self.raw(("\r\n".join(lines) + "\r\n\r\n").encode())

    def chunk(self, data):
        self.raw(b"%x\r\n" % len(data) + data + b"\r\n")

    def end_chunks(self):
        self.raw(b"0\r\n\r\n")

    def stream(self, pieces, pause=0.02):
        self.head(200, "text/event-stream", chunked=True)
        for p in pieces:
            self.chunk(p)
            time.sleep(pause)
        self.end_chunks()

    def timed_stream(self, fixture):
        """Sends a timed fixture (see timed_fixture) paced or as fast as possible, timing it in STREAM_TIMES."""
        pieces, per_second, held = timed_fixture(fixture)
        if per_second is None:
            chunks, batch = [], b""
            for piece in pieces:
                batch += piece
                if len(batch) >= 16384:
                    chunks.append(batch)
                    batch = b""
            pieces = chunks + ([batch] if batch else [])
        record = {"fixture": fixture, "first": None, "last": None, "ended": None, "pieces": 0}
        with LOG_LOCK:
            STREAM_TIMES.append(record)
        try:
            self.head(200, "text/event-stream", chunked=True)
            start = time.monotonic()
            for i, piece in enumerate(pieces):
                if i == held:
                    FOLLOW_UP_GATE.wait(120)
                    FOLLOW_UP_GATE.clear()
                    start = time.monotonic() - i / per_second
                if per_second is not None:
                    wait = start + i / per_second - time.monotonic()
                    if wait > 0:
                        time.sleep(wait)
                self.chunk(piece)
                now = time.monotonic()
                with LOG_LOCK:
                    if record["first"] is None:
                        record["first"] = now
                    record["last"] = now
                    record["pieces"] += 1
            self.end_chunks()
        except OSError:
            self.close_connection = True
        with LOG_LOCK:
            record["ended"] = time.monotonic()

    def closed_by_peer(self, wait):
        r, _, _ = select.select([self.connection], [], [], wait)
        if r:
            try:
                return self.connection.recv(1, socket.MSG_PEEK) == b""
            except OSError:
                return True
        return False

    def do_GET(self):
        records = {"/__log": LOG, "/__times": POST_TIMES, "/__streams": STREAM_TIMES, "/__drips": DRIPS}.get(self.path)
        if records is not None:
            with LOG_LOCK:
                data = json.dumps(records).encode()
            self.head(200, "application/json", len(data))
            self.raw(data)
            return
        if self.path == "/__clear":
            with LOG_LOCK:
                LOG.clear()
                DRIPS.clear()
            self.head(200, "application/json", 2)
            self.raw(b"{}")
            return
        if self.path.startswith("/__models/"):
            numbers = [int(part) for part in self.path[len("/__models/"):].split("/")]
            MODEL_COUNT[:] = (numbers + [0])[:2]
            self.head(200, "application/json", 2)
            self.raw(b"{}")
            return
        if self.path == "/__model_times":
            with LOG_LOCK:
                data = json.dumps(MODEL_TIMES).encode()
            self.head(200, "application/json", len(data))
            self.raw(data)
            return
        if self.path == "/__go":
            FOLLOW_UP_GATE.set()
            self.head(200, "application/json", 2)
            self.raw(b"{}")
            return
        if self.path.startswith("/__next/"):
            FOLLOW_UP_GATE.clear()  # a /__go meant for an earlier stream does not let the next one go
            with LOG_LOCK:
                NEXT_FIXTURE[:] = [self.path[len("/__next/"):]]
            self.head(200, "application/json", 2)
            self.raw(b"{}")
            return
        self.record(b"")
        fixture = self.path.split("/")[1]
        if not self.path.endswith("/models"):
            self.head(404, "text/plain", 0)
            return
        if fixture in HTTP_ERRORS:
            status, body, ctype = HTTP_ERRORS[fixture]
            self.head(status, ctype, len(body))
            self.raw(body)
            return
        if fixture == "models-slow":
            self.head(200, "application/json", 1000)
            self.raw(b'{"data":[')
            for _ in range(100):
                if self.closed_by_peer(0.2):
                    return
                self.raw(b" ")
            return
        if fixture == "models-html":
            body = b"<html>hallo</html>"
        elif fixture == "models-empty":
            body = b'{"data":[],"object":"list"}'
        elif fixture == "models-no-created":
            body = b'{"data":[{"id":"gpt-5"}]}'
        elif fixture == "models-twice":
            body = model_list_body(MODELS_TWICE)
        elif fixture == "models-huge":
            body = huge_model_list()
        elif fixture == "by-model" and MODEL_COUNT[0] > 0:
            body = model_list_body(many_models(MODEL_COUNT[0]))
            time.sleep(MODEL_COUNT[1] / 1000.0)
        else:
            body = json.dumps({"object": "list", "data": [{"id": i, "created": c, "object": "model", "owned_by": "system"} for i, c in MODELS]}).encode()
        self.head(200, "application/json", len(body))
        self.raw(body)
        with LOG_LOCK:
            MODEL_TIMES.append(time.monotonic())

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with LOG_LOCK:
            POST_TIMES.append(time.monotonic())
        self.record(body)
        parts = self.path.split("/")
        fixture = parts[1] if len(parts) > 1 else ""
        if fixture == "by-model":
            # The fixture named by the request's model (for tests with one base URL per process).
            try:
                fixture = json.loads(body).get("model", "")
            except ValueError:
                fixture = ""
            with LOG_LOCK:
                if NEXT_FIXTURE:
                    fixture = NEXT_FIXTURE.pop()
        if not self.path.endswith("/responses"):
            self.head(404, "text/plain", 0)
            return
        if fixture in HTTP_ERRORS:
            status, data, ctype = HTTP_ERRORS[fixture]
            self.head(status, ctype, len(data))
            self.raw(data)
            return
        if fixture == "http-401-echo":
            key = self.headers.get("Authorization", "").removeprefix("Bearer ")
            data = json.dumps({"error": {"message": "Incorrect API key provided: %s." % key, "code": "invalid_api_key"}}).encode()
            self.head(401, "application/json", len(data))
            self.raw(data)
            return
        if fixture in LARGE_HTTP_ERRORS or fixture in LARGE_FIXTURES:
            # The client stops reading once it has seen enough.
            try:
                if fixture in LARGE_FIXTURES:
                    # The head goes out first: building the pieces takes a while on a busy machine.
                    self.head(200, "text/event-stream", chunked=True)
                    for p in LARGE_FIXTURES[fixture]():
                        self.chunk(p)
                        time.sleep(0.02)
                    self.end_chunks()
                else:
                    status, data, ctype = LARGE_HTTP_ERRORS[fixture]()
                    self.head(status, ctype, len(data))
                    self.raw(data)
            except OSError:
                self.close_connection = True
            return
        if is_timed(fixture):
            self.timed_stream(fixture)
            return
        if fixture == "keep-alive":
            # Only keep-alive comments, every 200 ms, until the client goes away (at most 30 s).
            self.head(200, "text/event-stream", chunked=True)
            for _ in range(150):
                try:
                    self.chunk(b": keep-alive\n\n")
                except OSError:
                    return
                if self.closed_by_peer(0.2):
                    return
            self.close_connection = True
            return
        if fixture == "plain":
            self.stream(plain_pieces())
            return
        if fixture in SSE_FIXTURES:
            self.stream(SSE_FIXTURES[fixture])
            return
        if fixture == "early-end":
            # No length, no chunks: the body ends when the connection closes.
            self.head(200, "text/event-stream", close=True)
            self.raw(delta("Anfang "))
            self.raw(delta("ohne Ende"))
            self.close_connection = True
            return
        if fixture == "short-body":
            data = delta("Anfang")
            self.head(200, "text/event-stream", length=len(data) + 500)
            self.raw(data)
            self.close_connection = True
            return
        if fixture == "error-body-cut":
            # An error status whose body ends long before its announced length.
            self.head(500, "application/json", length=400)
            self.raw(b'{"error":{"message":"abgeschnit')
            self.close_connection = True
            return
        if fixture == "chunk-cut":
            self.head(200, "text/event-stream", chunked=True)
            self.chunk(delta("Anfang"))
            self.raw(b"200\r\ndata: {\"type\":")
            self.close_connection = True
            return
        if fixture == "reset":
            self.head(200, "text/event-stream", chunked=True)
            self.chunk(delta("Anfang"))
            time.sleep(0.05)
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
            return
        if fixture == "slow":
            # Pieces 150 ms apart: each under the tests' idle limit, the whole stream well over it.
            self.head(200, "text/event-stream", chunked=True)
            for i in range(12):
                self.chunk(delta("%d " % i))
                time.sleep(0.15)
            self.chunk(completed())
            self.end_chunks()
            return
        if fixture == "stall":
            self.head(200, "text/event-stream", chunked=True)
            self.chunk(delta("Anfang"))
            self.closed_by_peer(20)
            self.close_connection = True
            return
        if fixture == "no-head":
            self.closed_by_peer(20)
            self.close_connection = True
            return
        if fixture == "drip":
            # A delta every 50 ms until the client goes away (at most 20 s).
            self.head(200, "text/event-stream", chunked=True)
            written = 0
            try:
                for i in range(400):
                    try:
                        self.chunk(delta("%d " % i))
                    except OSError:
                        return
                    written += 1
                    if self.closed_by_peer(0.05):
                        return
                self.close_connection = True
            finally:
                with LOG_LOCK:
                    DRIPS.append(written)
            return
        if fixture == "hold":
            # One delta, then nothing until the client goes away (a cancel or a newer request).
            self.head(200, "text/event-stream", chunked=True)
            self.chunk(delta("Warte"))
            self.closed_by_peer(60)
            self.close_connection = True
            return
        if fixture == "bench":
            count = int(self.headers.get("X-Deltas", "10000"))
            self.head(200, "text/event-stream", chunked=True)
            batch = b""
            for i in range(count):
                batch += delta("Wort%d " % i)
                if len(batch) > 16384:
                    self.chunk(batch)
                    batch = b""
            self.chunk(batch + completed())
            self.end_chunks()
            return
        self.head(404, "text/plain", 0)


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)

    def watch_stdin():
        try:
            while sys.stdin.buffer.read(1):
                pass
        finally:
            os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
