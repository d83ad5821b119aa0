"""Hostile Markdown answers for the answer benchmark, served by the stand-in (ai_server.py).

Each shape is the text a parser has trouble with: the shapes of the usual pathological list of
Markdown parsers (runs of emphasis and link delimiters that never match, deep nesting of
quotes, lists and brackets, long code spans, unclosed links and HTML, many link references,
U+0000), each repeated as often as fits into the program's answer limit, plus a few fixed
ones: dashes, quote markers, mixed delimiters and one megabyte of words on a single line; and
answers of very many blocks of each kind (list items, paragraphs, table rows, headings, code
blocks, one code block of very many lines, breaks, quotes, footnotes, HTML blocks, definitions after their uses, code spans).

SHAPES lists (fixture, title, builder, count): the builder makes the text for a count; a count
of None means the largest count whose text (UTF-8) still fits into ANSWER_LIMIT, which is the
client's limit of one answer (a longer answer ends the request with an error).
"""

# The client's limit of one answer's text, in bytes (inclusive).
ANSWER_LIMIT = 1024 * 1024


def _words(n):
    """n bytes of ordinary words on a single line."""
    words = ("das", "Ergebnis", "zeigt", "einen", "kleinen", "Unterschied", "zwischen", "beiden", "Messungen", "und")
    out, size, i = [], 0, 0
    while size < n:
        w = words[i % len(words)] + " "
        out.append(w)
        size += len(w)
        i += 1
    return "".join(out)[:n]


SHAPES = [
    ("shape-nested-strong-emph", "nested strong emph", lambda n: "*a **a " * n + "b" + " a** a*" * n, None),
    ("shape-emph-closers", "many emph closers with no openers", lambda n: "a_ " * n, None),
    ("shape-emph-openers", "many emph openers with no closers", lambda n: "_a " * n, None),
    ("shape-link-closers", "many link closers with no openers", lambda n: "a]" * n, None),
    ("shape-link-openers", "many link openers with no closers", lambda n: "[a" * n, None),
    ("shape-mismatched", "mismatched openers and closers", lambda n: "*a_ " * n, None),
    ("shape-emph-runs", "emph openers then mixed closers", lambda n: "*a " * n + "_a*_ " * n, None),
    ("shape-multiple-of-3", "openers and closers multiple of 3", lambda n: "a**b" + "c* " * n, None),
    ("shape-link-emph", "link openers and emph closers", lambda n: "[ a_" * n, None),
    ("shape-bracket-paren", "pattern [ (]( repeated", lambda n: "[ (](" * n, None),
    ("shape-image-links", "pattern ![[]() repeated", lambda n: "![[]()" * n, None),
    ("shape-nested-brackets", "nested brackets", lambda n: "[" * n + "a" + "]" * n, None),
    ("shape-nested-quotes", "nested block quotes", lambda n: "> " * n + "a", None),
    ("shape-nested-lists", "deeply nested lists", lambda n: "".join("  " * i + "* a\n" for i in range(n)), None),
    ("shape-backticks", "backticks", lambda n: "".join("e" + "`" * i for i in range(1, n)), None),
    ("shape-unclosed-links-a", "unclosed links A", lambda n: "[a](<b" * n, None),
    ("shape-unclosed-links-b", "unclosed links B", lambda n: "[a](b" * n, None),
    ("shape-unclosed-comment", "unclosed <!--", lambda n: "</" + "<!--" * n, None),
    ("shape-unclosed-pi", "unclosed <?", lambda n: "</" + "<?" * n, None),
    ("shape-unclosed-declaration", "unclosed <!A", lambda n: "</" + "<!A" * n, None),
    ("shape-unclosed-cdata", "unclosed <![CDATA[", lambda n: "</" + "<![CDATA[" * n, None),
    ("shape-nul", "U+0000 in the text", lambda n: "abc\u0000de\u0000" * n, None),
    ("shape-many-references", "many references",
     lambda n: "".join("[%d]: u\n" % i for i in range(n)) + "[0] " * n, None),
    ("shape-dashes", "list markers \"- \" repeated", lambda n: "- " * n, 10000),
    ("shape-quote-markers", "quote markers \">\" repeated", lambda n: ">" * n, 10000),
    ("shape-mixed-delimiters", "\"*a_\" repeated", lambda n: "*a_" * n, 17000),
    ("shape-one-line", "ordinary words on a single line, N characters", _words, ANSWER_LIMIT - 16),
    ("shape-list-items", "list items \"- a\"", lambda n: "- a\n" * n, None),
    ("shape-ordered-items", "numbered task items", lambda n: "".join("%d. [ ] a\n" % i for i in range(n)), None),
    ("shape-paragraphs", "paragraphs \"a\" and a blank line", lambda n: "a\n\n" * n, None),
    ("shape-paragraph-lines", "lines of one paragraph", lambda n: "a\n" * n, None),
    ("shape-table", "table rows of 8 columns",
     lambda n: "|" + "|".join(" h%d " % i for i in range(8)) + "|\n|" + "---|" * 8 + "\n"
     + ("|" + "|".join(" abcdefghi " for _ in range(8)) + "|\n") * n, None),
    ("shape-headings", "headings", lambda n: "# a\n" * n, None),
    ("shape-setext-headings", "setext headings", lambda n: "a\n=\n" * n, None),
    ("shape-fences", "fenced code blocks", lambda n: "```\na\n```\n" * n, None),
    ("shape-indented-code", "one indented code block of lines \"a\" and blank lines", lambda n: "    a\n\n" * n, None),
    ("shape-fenced-lines", "one fenced code block of lines", lambda n: "```\n" + "".join("line %d\n" % i for i in range(n)), None),
    ("shape-breaks", "thematic breaks", lambda n: "***\n" * n, None),
    ("shape-quotes", "block quotes in a row", lambda n: "> a\n\n" * n, None),
    ("shape-footnotes", "footnotes and their uses", lambda n: "".join("a[^%d]\n\n[^%d]: b\n\n" % (i, i) for i in range(n)), None),
    ("shape-html-blocks", "HTML blocks", lambda n: "<div>a</div>\n\n" * n, None),
    ("shape-uses-then-definitions", "link uses, then their definitions",
     lambda n: "".join("[%d]\n\n" % i for i in range(n)) + "".join("[%d]: u\n" % i for i in range(n)), None),
    ("shape-code-spans", "code spans in paragraphs of 16,000 characters",
     lambda n: "".join("`a` " * 4000 + "\n\n" for _ in range(n // 4000)) + "`a` " * (n % 4000), None),
]

_BY_FIXTURE = {fixture: (builder, count) for fixture, _, builder, count in SHAPES}


def _size(text):
    return len(text.encode("utf-8"))


def largest_count(builder, limit=ANSWER_LIMIT):
    """The largest count whose text fits into `limit` bytes (texts grow with the count)."""
    low, high = 1, 2
    while _size(builder(high)) <= limit:
        low, high = high, high * 2
    while high - low > 1:
        mid = (low + high) // 2
        if _size(builder(mid)) <= limit:
            low = mid
        else:
            high = mid
    return low


_COUNTS = {}


def count_of(fixture):
    """The count of a shape's repetitions (its fixed one, or the largest that fits)."""
    if fixture not in _COUNTS:
        builder, count = _BY_FIXTURE[fixture]
        _COUNTS[fixture] = count if count is not None else largest_count(builder)
    return _COUNTS[fixture]


def text_of(fixture):
    return _BY_FIXTURE[fixture][0](count_of(fixture))


def is_shape(fixture):
    return fixture in _BY_FIXTURE
