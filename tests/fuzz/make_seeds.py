#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into tests/fuzz/corpus/<target>/.

Run again after changing a seed here; the files are kept in the repository. Each
target gets typical valid inputs and the hard cases every reader must survive:
deep nesting, numbers beyond any range (1e400), invalid UTF-8, empty input.
The minisign seeds use a key pair made once with `minisign -G -W` (only the public
key and the signatures are kept).
"""
import base64
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

DEEP = 20000  # far deeper than any reader may go (the limit is a few hundred levels)
deep_arrays = b"[" * DEEP + b"]" * DEEP
deep_objects = b'{"a":' * 2000 + b"1" + b"}" * 2000
deep_open = b"[" * DEEP  # never closed
BAD_UTF8 = b"\xff\xfe\xc3\x28\xed\xa0\x80\xf4\x90\x80\x80"


def write(target, seeds):
    folder = os.path.join(CORPUS, target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())


def json_hard_cases(wrap=lambda v: v):
    """The hard JSON values, each wrapped into the shape the target reads."""
    return {
        "deep-arrays": wrap(deep_arrays),
        "deep-objects": wrap(deep_objects),
        "deep-unclosed": wrap(deep_open),
        "huge-number": wrap(b"1e400"),
        "huge-negative": wrap(b"-1e400"),
        "huge-integer": wrap(b"184467440737095516160000"),
        "tiny-number": wrap(b"1e-400"),
        "bad-utf8-string": wrap(b'"' + BAD_UTF8 + b'"'),
        "lone-surrogate": wrap(b'"\\ud800"'),
    }


# ---- args: the argument object of a command ------------------------------------
args = {
    "empty": b"",
    "blank": b" \t\r\n",
    "object": b'{"x":1,"y":2,"width":3,"height":4}',
    "array-rect": b'{"rect":[1,2,3,4]}',
    "duplicate": b'{"a":1,"a":2}',
    "nested-duplicate": b'{"a":{"b":1,"b":2}}',
    "kinds": b'{"u":18446744073709551615,"i":-2147483648,"f":3.0,"e":3e0,"s":"3","n":null,"b":true}',
    "not-object": b"[1,2,3]",
    "truncated": b'{"a":[1,2',
    "bad-utf8-raw": b'{"s":"' + BAD_UTF8 + b'"}',
}
args.update(json_hard_cases(lambda v: b'{"a":' + v + b"}"))
args["deep-top"] = deep_objects
write("args", args)

# ---- bridge: request head lines and the body ------------------------------------
def request(body, method="POST", origin="app://localhost", uri="ipc://localhost/plugin%3Astore%7Cload",
            page="app://localhost/index.html", length=None):
    length = str(len(body)).encode() if length is None else length
    return b"\n".join([method.encode(), origin.encode(), uri.encode(), page.encode(), length, body])

bridge = {
    "valid": request(b'{"path":"settings.json"}'),
    "options": request(b"", method="OPTIONS"),
    "get": request(b"{}", method="GET"),
    "foreign-origin": request(b"{}", origin="https://example.invalid"),
    "foreign-page": request(b"{}", page="https://example.invalid/"),
    "other-host": request(b"{}", uri="ipc://elsewhere/x"),
    "too-long": request(b"{}", length=b"67108865"),
    "length-overflow": request(b"{}", length=b"99999999999999999999999"),
    "query": request(b"{}", uri="ipc://localhost/ai_ask?x=1#y"),
    "bad-percent": request(b"{}", uri="ipc://localhost/%ff%fe%"),
    "empty-body": request(b""),
    "array-body": request(b"[]"),
    "bad-utf8-body": request(b'{"a":"' + BAD_UTF8 + b'"}'),
    "handler": request(b'{"event":"x","onEvent":"__CHANNEL__:4294967296"}'),
}
bridge.update({k: request(v) for k, v in json_hard_cases(lambda v: b'{"a":' + v + b"}").items()})
write("bridge", bridge)

# ---- responses: one chunk-size byte, then the event stream --------------------------
def sse(*events, step=b"\x05"):
    out = b""
    for name, data in events:
        if name:
            out += b"event: " + name + b"\n"
        out += b"data: " + data + b"\n\n"
    return step + out

responses = {
    "answer": sse((b"response.output_text.delta", b'{"type":"response.output_text.delta","delta":"Hallo"}'),
                  (b"response.output_text.delta", b'{"type":"response.output_text.delta","delta":" Welt"}'),
                  (b"response.completed", b'{"type":"response.completed","response":{}}')),
    "search": sse((None, b'{"type":"response.web_search_call.in_progress"}'),
                  (None, b'{"type":"response.output_item.done","item":{"type":"web_search_call","status":"failed"}}'),
                  (None, b'{"type":"response.output_text.annotation.added","annotation":{"type":"url_citation","url":"https://a.example/","title":" T "}}'),
                  (None, b'{"type":"response.output_text.delta","delta":"x"}'),
                  (None, b'{"type":"response.completed"}')),
    "error": sse((b"error", b'{"type":"error","code":"insufficient_quota","message":"no"}')),
    "failed": sse((None, b'{"type":"response.failed","response":{"error":{"code":"x","message":"kaputt"}}}')),
    "incomplete": sse((None, b'{"type":"response.incomplete","response":{"incomplete_details":{"reason":"max_output_tokens"}}}')),
    "empty-answer": sse((None, b'{"type":"response.completed"}')),
    "crlf-comments": b"\x03: keep-alive\r\nevent: x\r\ndata: {\"type\":\r\ndata: \"response.output_text.delta\",\"delta\":\"a\"}\r\n\r\n",
    "not-json": sse((None, b"{not json")),
    "no-type": sse((None, b'{"delta":"x"}')),
    "bad-utf8-line": sse((None, b'{"type":"response.output_text.delta","delta":"' + BAD_UTF8 + b'"}')),
    "unfinished": b"\x00data: {\"type\":\"response.output_text.delta\",\"delta\":\"a\"}",
}
for name, value in json_hard_cases().items():
    responses[name] = sse((None, b'{"type":"response.output_text.delta","delta":' + value + b"}"))
responses["deep-data"] = sse((None, deep_arrays))
write("responses", responses)

# ---- store: load arguments, file bytes, set arguments ----------------------------
def store(load, file, set_args=b'{"rid":1,"key":"k","value":[1,{"b":null}]}'):
    return load + b"\n" + file + b"\n" + set_args

LOAD = b'{"path":"settings.json","options":{"autoSave":true,"defaults":{"d":1}}}'
store_seeds = {
    "typical": store(LOAD, b'{"settings":{"apiKey":"","model":"gpt-4.1"},"n":1}'),
    "empty-file": store(LOAD, b""),
    "array-root": store(LOAD, b"[1,2]"),
    "bom": store(LOAD, b"\xef\xbb\xbf{}"),
    "nested-path": store(b'{"path":"a/./b//c.json"}', b"{}"),
    "dot-dot": store(b'{"path":"a/../../etc/passwd"}', b"{}"),
    "absolute": store(b'{"path":"/etc/passwd"}', b"{}"),
    "nul-path": store(b'{"path":"a\\u0000b"}', b"{}"),
    "dir-path": store(b'{"path":"."}', b"{}"),
    "trailing-slash": store(b'{"path":"x/"}', b"{}"),
    "no-path": store(b'{"options":1}', b"{}"),
    "bad-rid": store(LOAD, b"{}", b'{"rid":-1,"key":"k","value":1}'),
    "huge-rid": store(LOAD, b"{}", b'{"rid":1e400,"key":"k","value":1}'),
    "bad-utf8-file": store(LOAD, b'{"a":"' + BAD_UTF8 + b'"}'),
}
for name, value in json_hard_cases(lambda v: b'{"a":' + v + b"}").items():
    store_seeds["file-" + name] = store(LOAD, value)
store_seeds["args-deep"] = store(b'{"path":"s.json","options":{"defaults":' + deep_objects + b"}}", b"{}")
store_seeds["set-deep"] = store(LOAD, b"{}", b'{"rid":1,"key":"k","value":' + deep_arrays + b"}")
# A syntax error inside bytes that are no UTF-8: the refusal must not quote them.
store_seeds["set-bad-utf8"] = store(LOAD, b"{}", b'{"rid":1,"key":"' + BAD_UTF8 + b'","value":1}')
write("store", store_seeds)

# ---- shortcut_settings: settings.json ----------------------------------------------
def settings(shortcuts):
    return b'{"settings":{"shortcuts":' + shortcuts + b',"model":"x"}}'

shortcut_settings = {
    "typical": settings(b'{"fullscreen":"CommandOrControl+Shift+2","region":"CommandOrControl+Shift+3",'
                        b'"toggleOverlay":"Alt+Space","cornerTopLeft":"Ctrl+Alt+Up"}'),
    "repeat": settings(b'{"fullscreen":"Ctrl+Shift+2","region":"ctrl + shift + 2"}'),
    "reserved": settings(b'{"fullscreen":"Escape","region":"Cmd+Shift+3"}'),
    "not-text": settings(b'{"fullscreen":5,"region":null}'),
    "not-object": settings(b'"Ctrl+1"'),
    "no-shortcuts": b'{"settings":{}}',
    "empty": b"",
    "broken": b'{"settings":',
    "bad-utf8-file": settings(b'{"fullscreen":"' + BAD_UTF8 + b'"}'),
    "unicode-space": settings(b'{"fullscreen":"\\u00a0Ctrl+Shift+2\\u3000"}'),
}
for name, value in json_hard_cases().items():
    shortcut_settings[name] = settings(b'{"fullscreen":' + value + b"}")
shortcut_settings["deep-root"] = deep_objects
write("shortcut_settings", shortcut_settings)

# ---- accelerator ----------------------------------------------------------------------
write("accelerator", {
    "typical": "CommandOrControl+Shift+2",
    "spaced": "Shift + Alt + K",
    "single": "F24",
    "escape": "Esc",
    "reserved": "Cmd+Shift+4",
    "empty": "",
    "plus-only": "++",
    "two-keys": "A+B",
    "modifier-only": "Ctrl+Shift",
    "unicode-space": "\u00a0Super+Space\u2003",
    "umlaut": "Ctrl+\u00e4",
    "bad-utf8": b"Ctrl+" + BAD_UTF8,
    "long": "Ctrl+" * 5000 + "A",
    "numbers": "CmdOrCtrl+Numpad9",
})

# ---- minisign: key NUL signature NUL data --------------------------------------------
KEY = b"untrusted comment: minisign public key 39CEB0B4F4F3FC4C\nRWRM/PP0tLDOOdnuVH7TmM96x0iGaJ8cqc2l+laIPwQ8hMBo+fncO/Gw\n"
SIG = (b"untrusted comment: signature from minisign secret key\n"
       b"RURM/PP0tLDOOWhg15AFnoToAeLTd97gCWyAr1O6YgVAnN66j9V0O0SNhlqTyiNnftmBSSq4G7pZWyjJE/ss6RYoXZWUnnwwVgM=\n"
       b"trusted comment: timestamp:1765000000 file:data.bin\n"
       b"EFJ32scnT7vKxWyPZFDbyffc0Ua3xmnr6hn/55A9JNZSBlyyaf5T7fEhMhNs5hvCWyf5dk6SpUiDrCyw8ED8Ag==\n")
LEGACY = (b"untrusted comment: signature from minisign secret key\n"
          b"RWRM/PP0tLDOOfvSGWIKLrLwRHwpLz7ynPqRi2iVHD9NCMIhtmDP7Rrx45axhIXgr6/zMXc/6Cz7aCmcTScVNtMkwR1ZvPyC4gQ=\n"
          b"trusted comment: legacy\n"
          b"8TGqM76wCTyn6SJSMOIxJzvsrc/J3BQCs1Ddc2rP+v6U1Cq1RCOEQcNvOFrFZ1a0YDHP0PhNU0gDzFEWGNTZBw==\n")
DATA = b"release archive bytes\n"
write("minisign", {
    "valid": KEY + b"\0" + SIG + b"\0" + DATA,
    "valid-base64": base64.b64encode(KEY) + b"\0" + base64.b64encode(SIG) + b"\0" + DATA,
    "legacy": KEY + b"\0" + LEGACY + b"\0" + DATA,
    "changed-data": KEY + b"\0" + SIG + b"\0" + DATA + b"!",
    "bare-key": KEY.split(b"\n")[1] + b"\0" + SIG + b"\0" + DATA,
    "crlf": KEY.replace(b"\n", b"\r\n") + b"\0" + SIG.replace(b"\n", b"\r\n") + b"\0" + DATA,
    "short-signature": KEY + b"\0" + SIG[:120] + b"\0" + DATA,
    "garbage-key": b"untrusted comment:\n!!!!\0\0",
    "bad-utf8": BAD_UTF8 + b"\0" + BAD_UTF8 + b"\0" + BAD_UTF8,
    "empty": b"",
})

# ---- update_manifest -------------------------------------------------------------------
def manifest(version=b'"1.0.0"', extra=b""):
    return (b'{"version":' + version + b',"notes":"Neu","pub_date":"2026-12-01T00:00:00Z",'
            b'"platforms":{"linux-x86_64":{"url":"https://updates.example/t.tar.gz","signature":"c2ln"}}' + extra + b"}")

update_manifest = {
    "typical": manifest(),
    "v-prefix": manifest(b'"v9.9.9-rc.1+build.5"'),
    "same": manifest(b'"0.2.3"'),
    "older": manifest(b'"0.1.99"'),
    "not-a-version": manifest(b'"1.0"'),
    "huge-version": manifest(b'"99999999999999999999999.0.0"'),
    "number-version": manifest(b"1"),
    "top-level": b'{"version":"1.2.3","url":"https://u.example/x","signature":"s"}',
    "other-platform": b'{"version":"1.2.3","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}}',
    "no-signature": b'{"version":"1.2.3","url":"u"}',
    "not-object": b'["1.2.3"]',
    "bad-utf8": manifest(b'"1.0.0-' + BAD_UTF8 + b'"'),
    "empty": b"",
}
for name, value in json_hard_cases().items():
    update_manifest[name] = manifest(extra=b',"x":' + value)
update_manifest["deep-root"] = deep_objects
write("update_manifest", update_manifest)

# ---- selection: the argument object with "result" and "region" --------------------------
write("selection", {
    "selected": b'{"result":{"kind":"selected","rect":{"x":1,"y":2,"width":300,"height":200}}}',
    "selected-array": b'{"result":{"kind":"selected","rect":[1,2,3,4]}}',
    "cancelled": b'{"result":{"kind":"cancelled"}}',
    "failed": b'{"result":{"kind":"failed","message":"kaputt \\u00fc"}}',
    "tagged-array": b'{"result":["selected",[0,0,1,1]]}',
    "unknown-kind": b'{"result":{"kind":"maybe"}}',
    "region": b'{"region":{"x":0,"y":0,"width":4294967295,"height":1}}',
    "region-null": b'{"region":null}',
    "region-long": b'{"region":[1,2,3,4,5]}',
    "rect-top": b'{"x":1,"y":2,"width":3,"height":4}',
    "negative": b'{"region":[-1,0,1,1]}',
    "float": b'{"region":[1.0,0,1,1]}',
    "bad-utf8": b'{"result":{"kind":"failed","message":"' + BAD_UTF8 + b'"}}',
    **json_hard_cases(lambda v: b'{"result":{"kind":"selected","rect":{"x":' + v + b',"y":0,"width":1,"height":1}},"region":' + v + b"}"),
})
