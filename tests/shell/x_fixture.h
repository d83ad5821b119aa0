// One application per test program (GTK and WebKit start once per process):
// built from the real configuration with a small page table of test pages, a
// command handler that records what pages send, and helpers to run JavaScript
// in a window and wait for the page's report.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "context/app_context.h"
#include "shell/application.h"
#include "shell/gtk/gtk_shell.h"
#include "test_pages.h"

namespace tl::testing {

// Test pages load this as a module. `invoke` sends a string body unchanged and anything else as
// JSON, and throws an object with the status when the answer is not a success. `listen` registers
// a handler that gathers messages in `tl.received`. An uncaught page error is sent as a report
// too, so `run_js` can return a `pageError` object. The closing `ready` call is what `open` and
// the constructor wait for.
inline const char* kHarnessJs = R"JS(
export async function invoke(name, args) {
  const body = typeof args === "string" ? args : JSON.stringify(args ?? {});
  const r = await fetch("ipc://localhost/" + encodeURIComponent(name), {
    method: "POST", headers: { "Content-Type": "application/json" }, body });
  const type = r.headers.get("Content-Type") || "";
  if (!r.ok) throw { status: r.status, value: type.startsWith("application/json") ? await r.json() : null };
  if (type.startsWith("application/octet-stream")) return await r.arrayBuffer();
  return await r.json();
}
const received = [];
window.tl = {
  invoke,
  received,
  report: (value) => invoke("report", { value }),
  listen: async (event, target) => {
    const handler = window.__TL_IPC__.register((m) => received.push(m));
    return invoke("plugin:event|listen", { event, target: target ?? { kind: "Any" }, handler });
  },
};
window.addEventListener("error", (e) => invoke("report", { value: { pageError: String(e.message) } }));
invoke("ready", {});
)JS";

// `inlineRan` tells a test whether the inline script was allowed to run, and the colour of `root`
// whether the inline style was applied.
inline const char* kPageHtml = R"HTML(<!doctype html>
<html lang="de" class="dark"><head><meta charset="UTF-8"><title>Test</title>
<script type="module" crossorigin src="/assets/harness.js"></script>
<script>window.inlineRan = true;</script>
</head><body><div id="root" style="color: rgb(1, 2, 3)">test</div></body></html>
)HTML";

// One command as it came from a page: `label` is the window that sent it and `body` its text, not
// yet parsed.
struct Recorded {
  std::string name, label, body;
};

// Pages talk to the tests through commands: the handler set in the constructor records each one,
// and the helpers run the main loop until the expected record is there. All tests of a program
// share this state, so counts are compared with a value taken beforehand and not with zero.
class ShellEnv {
 public:
  static ShellEnv& get() {
    // Never deleted, so the application is not torn down at program exit. The constructor runs the
    // main loop, so nothing called from there may call `get()` again before it has returned.
    static ShellEnv* env = new ShellEnv();
    return *env;
  }

  shell::Application& application() { return *application_; }
  shell::App& app() { return application_->app(); }
  shell::gtk::GtkShellApp& shell_app() { return static_cast<shell::gtk::GtkShellApp&>(app()); }

  // Extra command behaviour per test: return true when handled.
  std::function<bool(shell::CommandCall&, shell::App&)> extra;
  // Extra window-event behaviour (the program's own rules), called for every event.
  std::function<void(shell::App&, shell::Window&, shell::WindowEvent&)> extra_window_event;

  // Returns a copy in order of arrival, so a caller can walk through it without the lock while
  // further calls come in.
  std::vector<Recorded> calls(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<Recorded> out;
    for (auto& c : calls_)
      if (c.name == name) out.push_back(c);
    return out;
  }
  size_t count(const std::string& name) { return calls(name).size(); }
  void clear() {
    // Only the commands are forgotten; close requests and the labels set by `prevent_close` stay
    // for later tests. Clearing while `run_js` or `open` waits would make the count it started
    // from too high.
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

  // Waits (running the loop) until `pred` holds; fails the test when it never does.
  bool wait(const std::function<bool()>& pred, std::chrono::seconds limit = std::chrono::seconds(60)) {
    // Returns false when the limit passes; the callers in this class check the result themselves.
    return application_->run_until(pred, limit);
  }

  // Runs `script` in the page of `label` and waits for its next report.
  Json run_js(const std::string& label, const std::string& script) {
    // Reports of all windows count here, because the number also serves as the index of the first
    // new report below.
    size_t before = calls("report").size();
    auto w = shell_app().shell_window(label);
    EXPECT_TRUE(w);
    if (!w) return nullptr;
    // The value of the script itself is dropped, as no callback is given. The script has to call
    // `tl.report`, or the wait runs into its limit.
    webkit_web_view_evaluate_javascript(w->view(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    std::string l = label;
    bool ok = wait([&] {
      auto r = calls("report");
      size_t n = 0;
      for (auto& c : r) n += c.label == l;
      size_t b = 0;
      return r.size() > before && n > 0 && (b = r.size()) > 0;
    });
    EXPECT_TRUE(ok) << "no report from " << label;
    if (!ok) return nullptr;
    auto r = calls("report");
    // Goes from the newest report back to the first new one: with 2 before and 4 now it looks at
    // 3, then 2. Older reports are never returned, and a body without "value" gives null.
    for (size_t i = r.size(); i-- > before;)
      if (r[i].label == label) return Json::parse(r[i].body).value("value", Json());
    return nullptr;
  }

  // Opens a window with a test page and waits for its "ready".
  std::shared_ptr<shell::Window> open(const std::string& label, const std::string& url = "index.html",
                                     std::function<void(shell::WindowConfig&)> adjust = nullptr) {
    // A label may have been used by an earlier window, so only a "ready" beyond this count belongs
    // to the new page.
    size_t before = ready_count(label);
    shell::WindowConfig c;
    c.label = label;
    c.url = url;
    c.title = label;
    c.width = 300;
    c.height = 200;
    // Runs after the defaults, so it can override them. It must leave the label alone, since the
    // wait below counts by the `label` passed in.
    if (adjust) adjust(c);
    auto w = app().create_window(c);
    EXPECT_TRUE(w.ok()) << (w.ok() ? "" : w.error());
    if (!w) return nullptr;
    EXPECT_TRUE(wait([&] { return ready_count(label) > before; }));
    return *w;
  }
  std::vector<std::string> close_requests() {
    std::lock_guard lock(mutex_);
    return close_requests_;
  }
  void prevent_close(const std::string& label) {
    std::lock_guard lock(mutex_);
    // No method takes a label out again, so its windows refuse to close for the rest of the
    // program unless `extra_window_event` decides otherwise.
    prevent_close_.insert(label);
  }
  size_t ready_count(const std::string& label) {
    size_t n = 0;
    for (auto& c : calls("ready")) n += c.label == label;
    return n;
  }

 private:
  ShellEnv() {
    pages_.add("/index.html", kPageHtml).add("/overlay.html", kPageHtml).add("/assets/harness.js", kHarnessJs);
    auto generated = context::generated_context(pages_.table());
    // Has to happen before the context is moved into its const holder.
    for (auto& w : generated.config.windows) w.shows_with_content = false;  // shows once its test page loaded
    auto context = std::make_shared<const context::AppContext>(std::move(generated));
    shell::ApplicationBuilder builder;
    builder.command_handler([this](shell::CommandCall call, shell::App& app) {
      {
        // The lock ends with this block because `extra` may call `calls()` or `count()`, which
        // take the same non-recursive mutex. Recording comes first, so commands that `extra`
        // handles are counted too.
        std::lock_guard lock(mutex_);
        calls_.push_back({call.name, call.window_label, call.body});
      }
      if (extra && extra(call, app)) return true;
      if (call.name == "ready" || call.name == "report" || call.name == "probe") {
        // Answering lets the page's `invoke` finish; the null result is enough, as the tests read
        // the record.
        call.responder->resolve(nullptr);
        return true;
      }
      return false;
    });
    builder.window_event([this](shell::App& app, shell::Window& window, shell::WindowEvent& event) {
      if (event.kind == shell::WindowEvent::Kind::CloseRequested) {
        std::lock_guard lock(mutex_);
        close_requests_.push_back(window.label());
        // Set before `extra_window_event` runs, so a test's own rule has the last word.
        event.prevent_close = prevent_close_.count(window.label()) != 0;
      }
      if (extra_window_event) extra_window_event(app, window, event);
    });
    auto built = builder.build(context);
    if (!built) {
      std::fprintf(stderr, "application not built: %s\n", built.error().c_str());
      std::abort();
    }
    application_ = std::move(*built);
    // `application_` must be set by now, since `wait` runs its loop. Without a working main page
    // no test could succeed, so the program stops here.
    if (!wait([&] { return ready_count("main") > 0; })) {
      std::fprintf(stderr, "the main page never became ready\n");
      std::abort();
    }
  }

  TestPages pages_;
  std::unique_ptr<shell::Application> application_;
  // Guards the three containers below, but not `extra` and `extra_window_event`, which are read
  // without it.
  std::mutex mutex_;
  std::vector<Recorded> calls_;
  std::vector<std::string> close_requests_;
  std::set<std::string> prevent_close_;
};

}  // namespace tl::testing
