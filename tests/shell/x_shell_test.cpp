// The shell under a real X server with the real browser engine: pages served
// from a test page table call commands, receive events and channel messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "log_observer.h"
#include "shell/log.h"
#include "x_fixture.h"
#include "xcb_client.h"

using tl::Json;
using tl::testing::LogObserver;
using tl::testing::ShellEnv;

namespace {

// Collects GLib's warnings and criticals of `domains` while it lives; its handlers go with
// it, as LogObserver's observer does.
class GlibWarnings {
 public:
  explicit GlibWarnings(std::initializer_list<const char*> domains) {
    for (const char* domain : domains)
      handlers_.emplace_back(domain, g_log_set_handler(domain,
                                                       static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING |
                                                                                   G_LOG_LEVEL_CRITICAL),
                                                       &GlibWarnings::keep, this));
  }
  ~GlibWarnings() {
    for (const auto& [domain, handler] : handlers_) g_log_remove_handler(domain, handler);
  }
  GlibWarnings(const GlibWarnings&) = delete;
  GlibWarnings& operator=(const GlibWarnings&) = delete;
  std::string lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  static void keep(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
    auto* warnings = static_cast<GlibWarnings*>(self);
    std::lock_guard lock(warnings->mutex_);
    warnings->lines_ += std::string(domain) + ": " + message + "\n";
  }
  std::vector<std::pair<const char*, guint>> handlers_;
  std::mutex mutex_;
  std::string lines_;
};

bool handle_test_commands(tl::shell::CommandCall& call, tl::shell::App& app) {
  if (call.name == "echo") {
    call.responder->resolve(Json::parse(call.body));
    return true;
  }
  if (call.name == "bytes") {
    std::vector<uint8_t> bytes(300000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    call.responder->resolve_bytes(std::move(bytes));
    return true;
  }
  if (call.name == "fail_text") {
    call.responder->reject("Aufnahme 3 ist nicht mehr vorhanden (aktuell: 4)");
    return true;
  }
  if (call.name == "fail_object") {
    call.responder->reject(Json{{"kind", "network"}, {"message", "Netzwerkfehler: weg"}});
    return true;
  }
  if (call.name == "later") {  // answered from a worker thread
    auto responder = call.responder;
    std::thread([responder] { responder->resolve(Json{{"from", "worker"}}); }).detach();
    return true;
  }
  if (call.name == "size") {
    call.responder->resolve(call.body.size());
    return true;
  }
  if (call.name == "stream") {
    Json args = Json::parse(call.body);
    auto channel = call.open_channel(args["onEvent"]);
    if (!channel) {
      call.responder->reject(channel.error());
      return true;
    }
    int count = args.value("count", 10000);
    int pause_every = args.value("pauseEvery", 0);  // then 1 ms after every so many messages
    std::thread([channel = *channel, responder = call.responder, count, pause_every] {
      for (int i = 0; i < count; ++i) {
        channel->send(Json{{"n", i}});
        if (pause_every > 0 && (i + 1) % pause_every == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      responder->resolve(nullptr);
    }).detach();
    return true;
  }
  return false;
}

class ShellX : public ::testing::Test {
 protected:
  void SetUp() override { env.extra = handle_test_commands; }
  ShellEnv& env = ShellEnv::get();
};

}  // namespace

TEST_F(ShellX, PageGetsJsonRawBytesAndRejections) {
  Json r = env.run_js("main", R"JS((async () => {
    const out = {};
    out.echo = await tl.invoke("echo", { a: 1, text: "ä €", nested: [null, true] });
    const buf = await tl.invoke("bytes");
    const bytes = new Uint8Array(buf);
    let ok = bytes.length === 300000;
    for (let i = 0; i < bytes.length && ok; i++) ok = bytes[i] === ((i * 7) & 255);
    out.bytes = { isBuffer: buf instanceof ArrayBuffer, length: bytes.length, ok };
    try { await tl.invoke("fail_text"); } catch (e) { out.text = e; }
    try { await tl.invoke("fail_object"); } catch (e) { out.object = e; }
    out.later = await tl.invoke("later");
    out.version = await tl.invoke("plugin:app|version");
    try { await tl.invoke("plugin:window|hide"); } catch (e) { out.acl = e; }
    try { await tl.invoke("plugin:window|show"); } catch (e) { out.aclShow = e; }
    tl.report(out);
  })())JS");
  EXPECT_EQ(r["echo"], Json::parse(R"({"a":1,"text":"ä €","nested":[null,true]})"));
  EXPECT_EQ(r["bytes"], Json::parse(R"({"isBuffer":true,"length":300000,"ok":true})"));
  EXPECT_EQ(r["text"]["value"], "Aufnahme 3 ist nicht mehr vorhanden (aktuell: 4)");
  EXPECT_EQ(r["object"]["value"], Json::parse(R"({"kind":"network","message":"Netzwerkfehler: weg"})"));
  EXPECT_EQ(r["later"], Json::parse(R"({"from":"worker"})"));
  EXPECT_EQ(r["version"], "0.2.3");
  EXPECT_EQ(r["acl"]["value"], "Command plugin:window|hide not allowed by ACL");
  EXPECT_EQ(r["aclShow"]["value"], "Command plugin:window|show not allowed by ACL");
}

TEST_F(ShellX, InlineScriptIsRefusedAndInlineStyleApplied) {
  Json r = env.run_js("main", R"JS((async () => {
    const div = document.getElementById("root");
    const s = document.createElement("script");
    s.textContent = "window.dynamicRan = true";
    document.head.appendChild(s);
    let evalRan = false;
    try { eval("evalRan = true"); } catch (e) {}
    const added = document.createElement("span");
    added.setAttribute("style", "background-color: rgb(4, 5, 6)");
    document.body.appendChild(added);
    tl.report({ inline: typeof window.inlineRan, dynamic: typeof window.dynamicRan, evalRan,
                color: getComputedStyle(div).color, background: getComputedStyle(added).backgroundColor,
                ipc: typeof window.__TL_IPC__.deliver, secure: window.isSecureContext });
  })())JS");
  EXPECT_EQ(r["inline"], "undefined");
  EXPECT_EQ(r["dynamic"], "undefined");
  EXPECT_EQ(r["evalRan"], false);
  EXPECT_EQ(r["color"], "rgb(1, 2, 3)");
  EXPECT_EQ(r["background"], "rgb(4, 5, 6)");
  EXPECT_EQ(r["ipc"], "function");  // the injected script ran
  EXPECT_EQ(r["secure"], true);
}

TEST_F(ShellX, PagesReachNoOtherHost) {
  Json r = env.run_js("main", R"JS((async () => {
    const out = {};
    for (const url of ["http://example.invalid/x", "ipc://other/echo", "data:text/plain,hi", "app://localhost/index.html"]) {
      try { const r = await fetch(url, { method: "POST", body: "{}" }); out[url] = r.status; }
      catch (e) { out[url] = "refused"; }
    }
    tl.report(out);
  })())JS");
  EXPECT_EQ(r["http://example.invalid/x"], "refused");
  EXPECT_EQ(r["ipc://other/echo"], 403);  // connect-src admits ipc:, the shell refuses other hosts
  EXPECT_EQ(r["data:text/plain,hi"], "refused");
  EXPECT_EQ(r["app://localhost/index.html"], "refused");  // connect-src has no 'self'

}

TEST_F(ShellX, MalformedCallsGetClearRejections) {
  Json r = env.run_js("main", R"JS((async () => {
    const raw = async (name, body) => {
      const res = await fetch("ipc://localhost/" + name, { method: "POST", body });
      return { status: res.status, value: await res.json() };
    };
    const out = {};
    out.notJson = await raw("echo", "not json");
    out.array = await raw("echo", "[1,2,3]");
    out.empty = await raw("echo", "");
    out.unknown = await raw("no_such_command", "{}");
    out.pluginUnknown = await raw("plugin%3Anothing%7Cx", "{}");
    out.traversal = await raw("..%2fecho", "{}");
    out.big = await raw("size", new Uint8Array(64 * 1024 * 1024 + 1));
    out.get = await fetch("ipc://localhost/echo").then(r => r.status, () => "failed");
    out.after = await tl.invoke("echo", { still: "alive" });
    tl.report(out);
  })())JS");
  // Access-Control-Allow-Origin is not readable by the page; that it reads the
  // answer at all shows the header is on every answer.
  auto check = [&](const char* key, int status, const char* text) {
    EXPECT_EQ(r[key]["status"], status) << key;
    EXPECT_EQ(r[key]["value"], text) << key;
  };
  check("notJson", 400, "invalid args for command echo: the arguments are not a JSON object");
  check("array", 400, "invalid args for command echo: the arguments are not a JSON object");
  check("empty", 400, "invalid args for command echo: the arguments are not a JSON object");
  check("unknown", 400, "Command no_such_command not found");
  check("pluginUnknown", 400, "Command plugin:nothing|x not allowed by ACL");
  check("traversal", 400, "Command ../echo not found");
  EXPECT_EQ(r["big"]["status"], 413);
  EXPECT_EQ(r["get"], 405);
  EXPECT_EQ(r["after"], Json::parse(R"({"still":"alive"})"));
}

TEST_F(ShellX, EventFromAWorkerThreadReachesOnlyItsWindow) {
  ASSERT_TRUE(env.open("overlay", "overlay.html"));
  Json ready_main = env.run_js("main", R"JS((async () => {
    await tl.listen("test://ping"); await tl.listen("test://done"); tl.report("listening"); })())JS");
  Json ready_overlay = env.run_js("overlay", R"JS((async () => {
    await tl.listen("test://ping"); await tl.listen("test://done"); tl.report("listening"); })())JS");
  ASSERT_EQ(ready_main, "listening");
  ASSERT_EQ(ready_overlay, "listening");

  std::thread([&] {
    EXPECT_TRUE(env.app().emit_to("overlay", "test://ping", Json{{"captureId", 7}}));
    EXPECT_TRUE(env.app().emit_to("overlay", "test://done", nullptr));
    EXPECT_TRUE(env.app().emit_to("main", "test://done", nullptr));
    EXPECT_FALSE(env.app().emit_to("nowhere", "test://done", nullptr));
    EXPECT_FALSE(env.app().emit_to("main", "test ping", nullptr));
  }).join();
  const char* collect = R"JS((async () => {
    while (!tl.received.some(m => m.event === "test://done")) await new Promise(r => setTimeout(r, 5));
    tl.report(tl.received.map(m => [m.event, m.payload]));
  })())JS";
  EXPECT_EQ(env.run_js("overlay", collect), Json::parse(R"([["test://ping",{"captureId":7}],["test://done",null]])"));
  EXPECT_EQ(env.run_js("main", collect), Json::parse(R"([["test://done",null]])"));
}

TEST_F(ShellX, ChannelDeliversTenThousandMessagesInOrder) {
  Json r = env.run_js("main", R"JS((async () => {
    const got = [];
    const id = window.__TL_IPC__.register((m) => got.push(m.n));
    await tl.invoke("stream", { onEvent: "__CHANNEL__:" + id, count: 10000 });
    while (got.length < 10000) await new Promise(r => setTimeout(r, 5));
    let ordered = true;
    for (let i = 0; i < got.length; i++) ordered = ordered && got[i] === i;
    tl.report({ count: got.length, ordered });
  })())JS");
  EXPECT_EQ(r["count"], 10000);
  EXPECT_EQ(r["ordered"], true);
}

// While the page runs one script of messages, the next waits and gathers all that arrive
// meanwhile: the messages of a busy page go out in a few scripts, not one per moment they came.
TEST_F(ShellX, MessagesForABusyPageWaitAndGoTogether) {
  Json r = env.run_js("main", R"JS((async () => {
    const got = [];
    let scripts = 0, inScript = false;
    const id = window.__TL_IPC__.register((m) => {
      if (!inScript) {
        scripts++;
        inScript = true;
        queueMicrotask(() => { inScript = false; });
      }
      if (got.length === 0) {
        const end = performance.now() + 300;
        while (performance.now() < end) {}
      }
      got.push(m.n);
    });
    await tl.invoke("stream", { onEvent: "__CHANNEL__:" + id, count: 2000, pauseEvery: 20 });
    while (got.length < 2000) await new Promise(r => setTimeout(r, 5));
    let ordered = true;
    for (let i = 0; i < got.length; i++) ordered = ordered && got[i] === i;
    tl.report({ count: got.length, ordered, scripts });
  })())JS");
  EXPECT_EQ(r["count"], 2000);
  EXPECT_EQ(r["ordered"], true);
  EXPECT_LE(r["scripts"].get<int>(), 10) << r;
}

// A page handler that throws loses only its own message: the messages after it, gathered into
// the same script, still arrive in order, and the program's log names the handler and its error.
TEST_F(ShellX, AHandlerThatThrowsLosesNoMessageAfterIt) {
  std::mutex lines_mutex;
  std::vector<std::string> lines;
  LogObserver observer([&](const tl::log::Record& rec) {
    std::lock_guard lock(lines_mutex);
    lines.emplace_back(rec.message);
  });
  // The first message keeps the page busy, so that the rest gather into a few large scripts.
  Json r = env.run_js("main", R"JS((async () => {
    const got = [];
    const id = window.__TL_IPC__.register((m) => {
      if (m.n === 0) {
        const end = performance.now() + 300;
        while (performance.now() < end) {}
      }
      got.push(m.n);
      if (m.n === 5 || m.n === 1500) throw new TypeError("kaputt bei " + m.n);
    });
    await tl.invoke("stream", { onEvent: "__CHANNEL__:" + id, count: 2000 });
    const end = performance.now() + 5000;
    while (got.length < 2000 && performance.now() < end) await new Promise(r => setTimeout(r, 5));
    let ordered = true;
    for (let i = 0; i < got.length; i++) ordered = ordered && got[i] === i;
    tl.report({ count: got.length, ordered, handler: id });
  })())JS");
  EXPECT_EQ(r["count"], 2000) << r;
  EXPECT_EQ(r["ordered"], true) << r;
  const std::string prefix = "page main: message handler " + r["handler"].dump() + " failed: TypeError: kaputt bei ";
  auto logged = [&](const std::string& line) {
    std::lock_guard lock(lines_mutex);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(env.wait([&] { return logged(prefix + "5") && logged(prefix + "1500"); }, std::chrono::seconds(10)));
}

TEST_F(ShellX, NavigationToAnotherOriginIsRefused) {
  std::atomic<int> refusals{0};
  LogObserver observer([&](const tl::log::Record& rec) {
    std::string_view m = rec.message;
    if (m.find("navigation to http://example.invalid/elsewhere refused") != std::string_view::npos) ++refusals;
  });
  Json r = env.run_js("main", R"JS((async () => {
    window.marker = 42;
    location.href = "http://example.invalid/elsewhere";
    window.open("http://example.invalid/elsewhere");
    tl.report("asked");
  })())JS");
  ASSERT_EQ(r, "asked");
  size_t windows = env.shell_app().labels().size();
  EXPECT_TRUE(env.wait([&] { return refusals.load() >= 1; }));
  Json after = env.run_js("main", "tl.report({ marker: window.marker, href: location.href })");
  EXPECT_EQ(after["marker"], 42);
  EXPECT_EQ(after["href"], "app://localhost/index.html");
  EXPECT_EQ(env.shell_app().labels().size(), windows);  // window.open opened nothing
}

TEST_F(ShellX, ForeignPageInTheSameContextCannotRunACommand) {
  auto window = env.open("foreign_host");
  ASSERT_TRUE(window);
  size_t probes = env.count("probe");
  auto w = env.shell_app().shell_window("foreign_host");
  w->allow_foreign_navigation_once();
  webkit_web_view_load_html(w->view(), R"HTML(<!doctype html><script>
    (async () => {
      const results = [];
      for (const init of [{ method: "POST", body: "{}" },
                          { method: "POST", body: "{}", headers: { "Content-Type": "application/json" } },
                          { method: "POST", body: "{}", mode: "no-cors" }]) {
        try { const r = await fetch("ipc://localhost/probe", init); results.push(r.status); }
        catch (e) { results.push("failed"); }
      }
      document.title = "done " + JSON.stringify(results);
    })();
  </script>)HTML", "http://foreign.test/");
  ASSERT_TRUE(env.wait([&] {
    const char* t = webkit_web_view_get_title(w->view());
    return t && std::string(t).rfind("done", 0) == 0;
  }));
  EXPECT_EQ(env.count("probe"), probes);  // the command never ran
}

TEST_F(ShellX, MonitorsAndCursor) {
  auto monitors = env.app().monitors();
  ASSERT_TRUE(monitors.ok()) << monitors.error();
  ASSERT_EQ(monitors->size(), 1u);
  EXPECT_EQ((*monitors)[0].bounds.width, 1920);
  EXPECT_EQ((*monitors)[0].bounds.height, 1080);
  EXPECT_TRUE((*monitors)[0].primary);
  EXPECT_EQ((*monitors)[0].scale_factor, 1.0);
  std::atomic<int> cursor_ok{-1};
  std::thread([&] {
    auto cursor = env.app().cursor_position();  // from a worker: posted and awaited
    cursor_ok = cursor.ok();
  }).detach();
  ASSERT_TRUE(env.wait([&] { return cursor_ok.load() >= 0; }));
  EXPECT_EQ(cursor_ok.load(), 1);
}

// Another X client destroys a window (XDestroyWindow, as window tools and scripts do): the
// shell builds it again under its label, hidden, with its page loaded afresh. A handle kept
// from before reaches the new window, events and channels reach the new page, and a stream
// that was running into the old page when it went holds nothing up.
TEST_F(ShellX, AWindowDestroyedByAnotherClientIsBuiltAgainWithItsPage) {
  std::atomic<int> lines{0};
  LogObserver observer([&](const tl::log::Record& rec) {
    if (std::string_view(rec.message) == "window overlay was destroyed by another client; building it again") ++lines;
  });
  // The overlay's label: its page may listen to events.
  auto window = env.app().window("overlay");
  if (!window) window = env.open("overlay", "overlay.html");
  ASSERT_TRUE(window);
  auto shown = [&] {
    auto v = window->is_visible();
    return v.ok() && *v;
  };
  ASSERT_TRUE(window->show());
  ASSERT_TRUE(env.wait([&] { return shown() && window->native_id() != 0; }));
  Json streaming = env.run_js("overlay", R"JS((async () => {
    let got = 0;
    const id = window.__TL_IPC__.register(() => { if (++got === 200) tl.report("streaming"); });
    tl.invoke("stream", { onEvent: "__CHANNEL__:" + id, count: 100000, pauseEvery: 20 }).catch(() => {});
  })())JS");
  ASSERT_EQ(streaming, "streaming");

  const uint64_t old_id = window->native_id();
  const size_t ready = env.ready_count("overlay");
  {
    tl::testing::XcbClient other;
    other.destroy(static_cast<xcb_window_t>(old_id));
  }
  ASSERT_TRUE(env.wait([&] { return env.ready_count("overlay") > ready; }, std::chrono::seconds(30)))
      << "the page did not load in a new window";
  EXPECT_EQ(lines.load(), 1);
  const uint64_t new_id = window->native_id();
  EXPECT_NE(new_id, 0u);
  EXPECT_NE(new_id, old_id);
  EXPECT_FALSE(shown()) << "the new window showed by itself";

  Json listening = env.run_js("overlay", R"JS((async () => {
    await tl.listen("test://after"); tl.report("listening"); })())JS");
  ASSERT_EQ(listening, "listening");
  std::thread([&] { EXPECT_TRUE(env.app().emit_to("overlay", "test://after", Json{{"n", 1}})); }).join();
  Json got = env.run_js("overlay", R"JS((async () => {
    while (!tl.received.some(m => m.event === "test://after")) await new Promise(r => setTimeout(r, 5));
    const got = [];
    const id = window.__TL_IPC__.register((m) => got.push(m.n));
    await tl.invoke("stream", { onEvent: "__CHANNEL__:" + id, count: 1000 });
    while (got.length < 1000) await new Promise(r => setTimeout(r, 5));
    tl.report({ events: tl.received.map(m => [m.event, m.payload]), count: got.length });
  })())JS");
  EXPECT_EQ(got["events"], Json::parse(R"([["test://after",{"n":1}]])"));
  EXPECT_EQ(got["count"], 1000);

  // The handle from before acts on the new window.
  ASSERT_TRUE(window->show());
  ASSERT_TRUE(env.wait([&] { return shown(); }));
  tl::testing::XcbClient other;
  EXPECT_TRUE(env.wait([&] { return other.viewable(static_cast<xcb_window_t>(new_id)); }));
  EXPECT_TRUE(window->hide());
}

// GTK's teardown of a window another client destroyed, while work of the window is still
// pending on its frame clock (the layout of a resize, of a show), reports nothing: the window
// lets go of the clock before GDK drops the clock, and every handler on it, with the native
// window. Before, GTK disconnected its pending layout's handler from the dropped clock again
// ("has no handler with id") or asked for the clock that was gone.
TEST_F(ShellX, AWindowDestroyedByAnotherClientWhileItChangesIsTornDownQuietly) {
  GlibWarnings warnings({"GLib-GObject", "GLib", "Gdk", "Gtk"});
  auto window = env.app().window("overlay");
  if (!window) window = env.open("overlay", "overlay.html");
  ASSERT_TRUE(window);
  auto shown = [&] {
    auto v = window->is_visible();
    return v.ok() && *v && window->native_id() != 0;
  };
  struct Case {
    const char* what;
    bool shown_before;
    void (*change)(tl::shell::Window&);
  };
  const Case cases[] = {
      {"while it is resized", true, [](tl::shell::Window& w) { EXPECT_TRUE(w.set_size(333, 222)); }},
      {"while it is resized again and again", true,
       [](tl::shell::Window& w) {
         for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(w.set_size(300 + 20 * i, 200 + 10 * i));
       }},
      {"while it is shown", false, [](tl::shell::Window& w) { EXPECT_TRUE(w.show()); }},
  };
  for (const Case& c : cases) {
    if (c.shown_before) {
      ASSERT_TRUE(window->show());
      ASSERT_TRUE(env.wait([&] { return shown(); })) << c.what;
    }
    const size_t ready = env.ready_count("overlay");
    const uint64_t old_id = window->native_id();
    ASSERT_NE(old_id, 0u) << c.what;
    c.change(*window);  // its layout waits for the frame clock; the X events come first
    tl::testing::XcbClient other;
    other.destroy(static_cast<xcb_window_t>(old_id));
    ASSERT_TRUE(env.wait([&] { return env.ready_count("overlay") > ready; }, std::chrono::seconds(30)))
        << "the page did not load in a new window " << c.what;
    EXPECT_NE(window->native_id(), old_id) << c.what;
  }
  EXPECT_TRUE(window->hide());
  EXPECT_EQ(warnings.lines(), "") << "the teardown reported warnings";
}

// A focus request for a window that another client destroyed a moment before (GTK has not
// read the DestroyNotify yet) comes back at once: reading the server's time for it waited for
// an event of the gone window that never came, and the program stood still.
TEST_F(ShellX, AFocusRequestForAWindowAnotherClientJustDestroyedComesBack) {
  auto window = env.app().window("overlay");
  if (!window) window = env.open("overlay", "overlay.html");
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->show());
  ASSERT_TRUE(env.wait([&] {
    auto v = window->is_visible();
    return v.ok() && *v && window->native_id() != 0;
  }));
  const uint64_t old_id = window->native_id();
  const size_t ready = env.ready_count("overlay");
  tl::testing::XcbClient other;
  other.destroy(static_cast<xcb_window_t>(old_id));
  EXPECT_TRUE(window->set_focus());  // on the main thread, before the loop reads the destroy
  ASSERT_TRUE(env.wait([&] { return env.ready_count("overlay") > ready; }, std::chrono::seconds(30)))
      << "the page did not load in a new window";
  EXPECT_NE(window->native_id(), old_id);
}

// Xlib last: its macros (Status, None, Bool) clash with the headers above.
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xrender.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A window of another client, destroyed again: every request on it, and on what is made
// for drawing into it, fails as it does for one of the program's windows another client
// destroyed while GTK painted it. Counts the failures the log tells: one line each for the
// first of a burst, the rest in one line after it.
struct GoneWindowErrors {
  explicit GoneWindowErrors(ShellEnv& env) {
    // A burst of an earlier test is told to the end first (its last line comes a second after
    // it began).
    const auto quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(1100);
    env.wait([&] { return std::chrono::steady_clock::now() >= quiet; });
    observer.emplace([this](const tl::log::Record& rec) {
      std::string_view message(rec.message);
      if (message.find("failed: the window is gone; ignored") != std::string_view::npos) {
        ++lines;
      } else if (auto at = message.find(" more X requests on windows that were gone failed; ignored");
                 at != std::string_view::npos) {
        more += std::stoi(std::string(message.substr(0, at)));
        ++more_lines;
      }
    });
    gone = xcb_generate_id(other.c);
    xcb_create_window(other.c, XCB_COPY_FROM_PARENT, gone, other.screen->root, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, other.screen->root_visual, 0, nullptr);
    other.destroy(gone);
  }
  int told() const { return lines + more; }
  tl::testing::XcbClient other;
  xcb_window_t gone = 0;
  std::atomic<int> lines{0}, more{0}, more_lines{0};
  std::optional<LogObserver> observer;  // last: it goes before the counts it writes into
};

// Each way a paint, a resize or a show of a window that is gone fails, with the errors it
// raises in order; the requests are only queued, a sync brings their errors in.
struct GoneRequest {
  const char* what;
  int errors;
  void (*send)(::Display*, ::Window gone);
};
const GoneRequest kGoneRequests[] = {
    {"map: BadWindow", 1, [](::Display* d, ::Window w) { XMapWindow(d, w); }},
    {"configure: BadWindow", 1, [](::Display* d, ::Window w) { XMoveResizeWindow(d, w, 1, 1, 5, 5); }},
    {"property: BadWindow", 1,
     [](::Display* d, ::Window w) {
       const unsigned char data[] = "x";
       XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace, data, 1);
     }},
    {"copy into it: BadDrawable", 1,
     [](::Display* d, ::Window w) {
       XCopyArea(d, DefaultRootWindow(d), w, DefaultGC(d, DefaultScreen(d)), 0, 0, 1, 1, 0, 0);
     }},
    {"pixmap made and freed: BadDrawable, BadPixmap", 2,
     [](::Display* d, ::Window w) { XFreePixmap(d, XCreatePixmap(d, w, 8, 8, DefaultDepth(d, DefaultScreen(d)))); }},
    {"graphics context made, drawn with, freed: BadDrawable, BadGC, BadGC", 3,
     [](::Display* d, ::Window w) {
       GC gc = XCreateGC(d, w, 0, nullptr);
       XFillRectangle(d, DefaultRootWindow(d), gc, 0, 0, 1, 1);
       XFreeGC(d, gc);
     }},
    {"RENDER picture made, filled, freed: BadDrawable, BadPicture, BadPicture", 3,
     [](::Display* d, ::Window w) {
       XRenderPictFormat* format = XRenderFindVisualFormat(d, DefaultVisual(d, DefaultScreen(d)));
       Picture picture = XRenderCreatePicture(d, w, format, 0, nullptr);
       XRenderColor color{};
       XRenderFillRectangle(d, PictOpSrc, picture, &color, 0, 0, 1, 1);
       XRenderFreePicture(d, picture);
     }},
};

}  // namespace

// Requests GTK sent to a window before it learnt that another client had destroyed it fail:
// on the window, and on the pixmaps, graphics contexts and RENDER pictures made (or meant to
// be made) for drawing into it. GDK ends the process for each such error; here each is
// logged and survived.
TEST_F(ShellX, AnXRequestOnAWindowThatIsGoneIsLoggedNotFatal) {
  GoneWindowErrors gone(env);
  ::Display* display = gdk_x11_get_default_xdisplay();
  ::Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  XGetGeometry(display, gone.gone, &root, &x, &y, &width, &height, &border, &depth);  // BadDrawable, in its reply
  EXPECT_EQ(gone.told(), 1);
  for (const GoneRequest& request : kGoneRequests) {
    const int before = gone.told();
    request.send(display, gone.gone);
    XSync(display, False);
    EXPECT_TRUE(env.wait([&] { return gone.told() - before >= request.errors; }, std::chrono::seconds(5)))
        << request.what;
    EXPECT_EQ(gone.told() - before, request.errors) << request.what;
  }
}

// A window that goes while frames are sent to it fails hundreds of requests at once: the log
// tells the first few of them one by one and the rest in one line, not a line each.
TEST_F(ShellX, ABurstOfRequestsOnAWindowThatIsGoneIsLoggedInAFewLines) {
  GoneWindowErrors gone(env);
  ::Display* display = gdk_x11_get_default_xdisplay();
  for (int i = 0; i < 300; ++i) XMapWindow(display, gone.gone);
  XSync(display, False);
  ASSERT_TRUE(env.wait([&] { return gone.told() >= 300; }, std::chrono::seconds(10)));
  EXPECT_EQ(gone.told(), 300);
  EXPECT_LE(gone.lines.load(), 12);
  EXPECT_EQ(gone.more_lines.load(), 1);
}

// While GDK traps the errors of a few requests, its own handler stands in for the program's.
// The errors of the requests in the trap are GDK's: it reads their codes, whatever they are.
// An error of an earlier request that comes in meanwhile (the trap's sync brings it) is the
// program's: for a window that is gone it is logged and survived, not fatal.
TEST_F(ShellX, AnXRequestOnAWindowThatIsGoneIsSurvivedWhileGdkTrapsErrors) {
  GoneWindowErrors gone(env);
  GdkDisplay* gdk = gdk_display_get_default();
  ::Display* display = gdk_x11_get_default_xdisplay();
  int errors = 0;
  for (const GoneRequest& request : kGoneRequests) {
    request.send(display, gone.gone);  // queued: their errors come in with the trap's sync
    errors += request.errors;
    gdk_x11_display_error_trap_push(gdk);
    XMapWindow(display, gone.gone);
    const int trapped = gdk_x11_display_error_trap_pop(gdk);
    EXPECT_EQ(trapped, BadWindow) << request.what;
  }
  EXPECT_TRUE(env.wait([&] { return gone.told() >= errors; }, std::chrono::seconds(5)));
  EXPECT_EQ(gone.told(), errors);
  // Any other error in a trap is GDK's too.
  gdk_x11_display_error_trap_push(gdk);
  XSetInputFocus(display, gone.gone, 77, CurrentTime);  // BadValue (the revert mode) before the window
  EXPECT_EQ(gdk_x11_display_error_trap_pop(gdk), BadValue);
  // Traps inside traps, as GDK nests them.
  gdk_x11_display_error_trap_push(gdk);
  XMapWindow(display, gone.gone);
  gdk_x11_display_error_trap_push(gdk);
  XFreePixmap(display, XCreatePixmap(display, gone.gone, 8, 8, DefaultDepth(display, DefaultScreen(display))));
  EXPECT_EQ(gdk_x11_display_error_trap_pop(gdk), BadPixmap);
  EXPECT_EQ(gdk_x11_display_error_trap_pop(gdk), BadWindow);
  EXPECT_EQ(gone.told(), errors);
  // Once the trap is gone the program's handling is back.
  XMapWindow(display, gone.gone);
  XSync(display, False);
  EXPECT_TRUE(env.wait([&] { return gone.told() >= errors + 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(gone.told(), errors + 1);
}

// Cairo and GDK make the pixmaps and graphics contexts for drawing into a window "on" that
// window, and cairo keeps one graphics context per depth for all later drawing of the
// process. When another client has destroyed the window a moment before (GDK has not read
// the DestroyNotify yet, as while it paints), they are made all the same: nothing of it fails,
// and a graphics context made so draws into live windows later.
TEST_F(ShellX, WhatIsMadeForDrawingIntoAGtkWindowThatIsGoneIsMadeAllTheSame) {
  GoneWindowErrors gone(env);
  ::Display* display = gdk_x11_get_default_xdisplay();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_realize(window);
  GdkWindow* gdk = gtk_widget_get_window(window);
  const ::Window xid = gdk_x11_window_get_xid(gdk);
  const int depth = gdk_visual_get_depth(gdk_window_get_visual(gdk));
  XSync(display, False);
  gone.other.destroy(static_cast<xcb_window_t>(xid));  // GDK reads no event until the loop runs

  Pixmap pixmap = XCreatePixmap(display, xid, 8, 8, static_cast<unsigned>(depth));
  GC gc = XCreateGC(display, xid, 0, nullptr);
  XFillRectangle(display, pixmap, gc, 0, 0, 8, 8);
  cairo_surface_t* similar = gdk_window_create_similar_surface(gdk, CAIRO_CONTENT_COLOR, 8, 8);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
  cairo_t* cr = cairo_create(similar);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(similar);
  XSync(display, False);
  EXPECT_EQ(gone.told(), 0) << "a request made for drawing into the window that went failed";

  // The graphics context draws into a live window of that depth.
  GtkWidget* live = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_realize(live);
  XFillRectangle(display, gdk_x11_window_get_xid(gtk_widget_get_window(live)), gc, 0, 0, 8, 8);
  XSync(display, False);
  EXPECT_EQ(gone.told(), 0) << "the graphics context made for the window that went does not draw";

  cairo_surface_destroy(image);
  cairo_surface_destroy(similar);
  XFreeGC(display, gc);
  XFreePixmap(display, pixmap);
  gtk_widget_destroy(live);
  gtk_widget_destroy(window);  // its native window is gone: the requests of its teardown fail
  XSync(display, False);
}

// Every other error still goes on to GDK's handler, which ends the process (in a child here:
// the handler in place is handed the error, as Xlib would).
TEST_F(ShellX, AnyOtherXErrorStillEndsTheProgram) {
  ::Display* display = gdk_x11_get_default_xdisplay();
  int opcode = 0, first_event = 0, first_error = 0;
  ASSERT_TRUE(XQueryExtension(display, "RENDER", &opcode, &first_event, &first_error));
  struct Case {
    const char* what;
    unsigned char error_code;
    bool fatal;
  };
  const Case cases[] = {
      {"BadValue", BadValue, true},
      {"BadAtom", BadAtom, true},
      {"BadAccess", BadAccess, true},
      {"RENDER's BadPictOp", static_cast<unsigned char>(first_error + BadPictOp), true},
      {"BadWindow", BadWindow, false},
      {"RENDER's BadPicture", static_cast<unsigned char>(first_error + BadPicture), false},
  };
  for (const Case& c : cases) {
    XErrorEvent event{};
    event.type = 0;
    event.display = display;
    event.serial = XNextRequest(display) - 1;
    event.error_code = c.error_code;
    event.request_code = static_cast<unsigned char>(opcode);
    event.resourceid = 0x1234567;
    const pid_t child = ::fork();
    if (child == 0) {
      // GDK's handler ends the process with exit(): leave at once from there, before the
      // other exit work (the sanitizers' leak check of a copied heap) that a child need not do.
      std::atexit(+[] { ::_exit(3); });
      XErrorHandler handler = XSetErrorHandler(nullptr);
      handler(display, &event);
      ::_exit(0);
    }
    // The child only tells whether the handler came back. One that does not may also hang in
    // the child (GDK's handler reports the error through locks that another thread of this
    // process may have held at the fork): the error was not survived either way.
    int status = 0;
    for (int i = 0; i < 300 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool returned = false;
    if (::waitpid(child, &status, WNOHANG) == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    } else {
      returned = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    EXPECT_EQ(!returned, c.fatal) << c.what;
  }
}
