// The first window that shows at start loads its page alone: windows made while
// that page is getting ready (the overlay and selection at start) load theirs once
// it shows, so that their scripts do not run before it in the shared web process.
// That window shows once its page has text in view, never before, and not at all
// when it was hidden before. Its own application: the order only exists at the start
// of one.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "shell/application.h"
#include "shell/gtk/gtk_shell.h"
#include "test_pages.h"

namespace tl::testing {
namespace {

constexpr const char* kReadyJs = R"JS(
fetch("ipc://localhost/ready", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" });
)JS";

// Its content stays hidden (as a page keeps it while its data load) until a test shows it.
constexpr const char* kPage = R"HTML(<!doctype html>
<html lang="de"><head><meta charset="UTF-8"><title>Test</title>
<script type="module" crossorigin src="/assets/ready.js"></script>
</head><body>
<div id="held" hidden><p>test</p></div><div style="display: none">not shown either</div><script> </script>
</body></html>
)HTML";

constexpr guint kNever = 10 * 60 * 1000;  // longer than any test waits

struct Start {
  TestPages pages;
  std::unique_ptr<shell::Application> application;
  std::mutex mutex;
  std::vector<std::string> ready;  // labels of the pages that ran their script, in order

  // The configured windows are made here, after the limits: the held pages wait at most
  // `held_load_limit_ms` after the main page began to load, and the main window shows only
  // when its page has text in view or a test shows it, however long the start takes on a
  // busy machine (in the product it shows at the latest some seconds after it was made).
  explicit Start(guint held_load_limit_ms) {
    pages.add("/index.html", kPage).add("/overlay.html", kPage).add("/assets/ready.js", kReadyJs);
    auto generated = context::generated_context(pages.table());
    auto configured = std::move(generated.config.windows);
    generated.config.windows.clear();
    shell::ApplicationBuilder builder;
    builder.command_handler([this](shell::CommandCall call, shell::App&) {
      if (call.name != "ready") return false;
      {
        std::lock_guard lock(mutex);
        ready.push_back(call.window_label);
      }
      call.responder->resolve(nullptr);
      return true;
    });
    auto built = builder.build(std::make_shared<const context::AppContext>(std::move(generated)));
    if (!built) throw std::runtime_error(built.error());
    application = std::move(*built);
    app().set_held_load_limit(held_load_limit_ms);
    app().set_show_at_latest_limit(kNever);
    for (const auto& config : configured)
      if (auto made = app().create_window(config); !made) throw std::runtime_error(made.error());
  }
  // The windows go with their application: none of their events may reach a later start.
  ~Start() {
    for (const auto& label : app().labels())
      if (auto w = app().shell_window(label); w && w->widget()) gtk_widget_destroy(w->widget());
  }
  shell::gtk::GtkShellApp& app() { return static_cast<shell::gtk::GtkShellApp&>(application->app()); }
  std::vector<std::string> ready_pages() {
    std::lock_guard lock(mutex);
    return ready;
  }
  bool has(const std::string& label) {
    auto r = ready_pages();
    return std::find(r.begin(), r.end(), label) != r.end();
  }
  bool wait(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return application->run_until(done, limit);
  }
  bool mapped(const std::string& label) { return gtk_widget_get_mapped(app().shell_window(label)->widget()); }
  void reveal(const std::string& label) {
    const char* script = "document.getElementById('held').hidden = false;";
    webkit_web_view_evaluate_javascript(app().shell_window(label)->view(), script, -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
  void make_overlay() {
    shell::WindowConfig hidden;
    hidden.label = "overlay";
    hidden.url = "overlay.html";
    hidden.visible = false;
    auto overlay = app().create_window(hidden);
    ASSERT_TRUE(overlay.ok()) << overlay.error();
  }
};

TEST(StartShow, TheFirstWindowShowsOnceItsPageHasTextInViewAndItsHeldPagesLoadThen) {
  Start start(kNever);  // only the show releases them here
  start.make_overlay();
  ASSERT_TRUE(start.wait([&] { return start.has("main"); })) << "the main page never ran its script";
  // Loaded, with text in the document but none of it in view: no empty window.
  start.wait([] { return false; }, std::chrono::seconds(2));
  EXPECT_FALSE(start.mapped("main"));
  EXPECT_FALSE(start.has("overlay"));

  start.reveal("main");
  EXPECT_TRUE(start.wait([&] { return start.mapped("main"); })) << "the window never showed";
  EXPECT_TRUE(start.wait([&] { return start.has("overlay"); })) << "the held page never loaded";
}

TEST(StartShow, AWindowHiddenBeforeItsFirstShowStaysHiddenAndItsHeldPagesLoad) {
  Start start(kNever);
  start.make_overlay();
  ASSERT_TRUE(start.wait([&] { return start.has("main"); }));
  ASSERT_TRUE(start.app().window("main")->hide().ok());  // as a saved hidden state does at start
  EXPECT_TRUE(start.wait([&] { return start.has("overlay"); })) << "the held page waited for a show that never comes";

  start.reveal("main");
  start.wait([] { return false; }, std::chrono::seconds(2));
  EXPECT_FALSE(start.mapped("main")) << "the page's text in view showed a hidden window";
  EXPECT_FALSE(start.app().window("main")->is_visible().value());

  ASSERT_TRUE(start.app().window("main")->show().ok());  // asked to: it shows
  EXPECT_TRUE(start.wait([&] { return start.mapped("main"); }));
}

TEST(LoadOrder, PagesOfWindowsMadeAtStartLoadOnceTheFirstWindowShows) {
  Start start(kNever);  // only the show releases them here
  shell::WindowConfig hidden;
  hidden.label = "overlay";
  hidden.url = "overlay.html";
  hidden.visible = false;
  auto overlay = start.app().create_window(hidden);
  ASSERT_TRUE(overlay.ok()) << overlay.error();

  ASSERT_TRUE(start.wait([&] { return start.has("main"); })) << "the main page never ran its script";
  // Give a page that was loading anyway ample time to run its script too.
  start.wait([] { return false; }, std::chrono::seconds(2));
  EXPECT_EQ(start.ready_pages(), std::vector<std::string>{"main"});
  auto view = start.app().shell_window("overlay")->view();
  EXPECT_EQ(webkit_web_view_get_uri(view), nullptr) << "the overlay page began to load before main showed";

  ASSERT_TRUE(start.app().window("main")->show().ok());
  ASSERT_TRUE(start.wait([&] { return start.has("overlay"); })) << "the held page never loaded";
  EXPECT_EQ(start.ready_pages(), (std::vector<std::string>{"main", "overlay"}));

  // Later windows load at once.
  hidden.label = "later";
  ASSERT_TRUE(start.app().create_window(hidden).ok());
  EXPECT_TRUE(start.wait([&] { return start.has("later"); }));
}

// Starting the web process alone can take longer than the limit on a busy machine: the limit
// counts from the moment the leading page began to load there, never from before.
TEST(LoadOrder, HeldPagesWaitAtLeastUntilTheLeadingPageBeganToLoad) {
  Start start(1);
  shell::WindowConfig hidden;
  hidden.label = "overlay";
  hidden.url = "overlay.html";
  hidden.visible = false;
  ASSERT_TRUE(start.app().create_window(hidden).ok());

  struct Seen {
    WebKitWebView* overlay;
    bool committed = false;
    bool overlay_asked_before = false;
  } seen{start.app().shell_window("overlay")->view()};
  auto on_load = +[](WebKitWebView*, WebKitLoadEvent event, gpointer p) {
    auto* s = static_cast<Seen*>(p);
    if (event != WEBKIT_LOAD_COMMITTED || s->committed) return;
    s->committed = true;
    s->overlay_asked_before = webkit_web_view_get_uri(s->overlay) != nullptr;
  };
  WebKitWebView* main_view = start.app().shell_window("main")->view();
  gulong handler = g_signal_connect(main_view, "load-changed", G_CALLBACK(on_load), &seen);

  ASSERT_TRUE(start.wait([&] { return seen.committed; })) << "the main page never began to load";
  g_signal_handler_disconnect(main_view, handler);
  EXPECT_FALSE(seen.overlay_asked_before) << "the held page was let go before the main page began to load";
  // The limit still lets it go without main asking to show.
  EXPECT_TRUE(start.wait([&] { return start.has("overlay"); })) << "the held page never loaded";
}

}  // namespace
}  // namespace tl::testing
