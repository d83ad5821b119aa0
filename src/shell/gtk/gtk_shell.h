// Internal to the GTK shell (included only by its .cpp files): the window with
// its web view. Its public calls (the Window interface) are safe from any thread;
// the members marked "main thread" only there.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "platform/glib_main_thread.h"
#include "shell/app.h"
#include "shell/application.h"
#include "shell/bridge.h"
#include "shell/reload_backoff.h"
#include "shell/window.h"

namespace tl::shell::gtk {

class GtkShellApp;

class GtkShellWindow final : public Window, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  GtkShellWindow(GtkShellApp& app, WindowConfig config);
  ~GtkShellWindow() override;

  // Creates the GTK window and its web view (main thread). `related` shares its web process.
  Status create(WebKitWebContext* context, WebKitUserContentManager* content, WebKitWebView* related);
  // Creates them again after another client destroyed the native window (main thread): from
  // the configuration, hidden, the page loaded afresh; nothing of the old window's state is kept.
  Status rebuild(WebKitWebContext* context, WebKitUserContentManager* content, WebKitWebView* related);

  // Main thread, from GTK's X event filter: another client destroyed the X window `xid`. When it
  // is this window's native window, the window is torn down at once and built again; answers
  // whether it was.
  bool destroyed_by_another_client(unsigned long xid);

  const std::string& label() const override { return config_.label; }
  Status show() override;
  Status show_without_focus() override;
  Status hide() override;
  Status unminimize() override;
  Status set_focus() override;
  Result<bool> is_visible() override;
  Status set_position(int32_t x, int32_t y) override;
  Status set_size(uint32_t width, uint32_t height) override;
  Result<LogicalPoint> position() override;
  Result<LogicalRect> inner_rect() override;
  Result<double> scale_factor() override;
  Status set_focusable(bool focusable) override;
  Status set_ignore_cursor_events(bool ignore) override;
  Status set_keep_above(bool above) override;
  Status raise() override;
  Status set_skip_taskbar(bool skip) override;
  Status set_sticky(bool sticky) override;
  Status set_fullscreen(bool fullscreen) override;
  Result<bool> is_maximized() override;
  Status set_maximized(bool maximized) override;
  Result<bool> is_fullscreen() override;
  Result<bool> is_decorated() override;
  Status set_decorations(bool decorated) override;
  uint64_t native_id() override;

  // Page state.
  uint64_t generation() const { return generation_.load(); }
  bool page_loaded() const { return loaded_.load(); }
  // Queues a message for handler `id` of page `generation` (any thread).
  Status deliver(uint64_t generation, uint32_t id, std::string json);
  // Main thread: runs `fn` once the page has run every message sent to it so far (at once when
  // none is on its way), so that a command's answer follows its channel's messages.
  void after_sent(std::function<void()> fn);
  // Loads a page of the table ("index.html") (main thread).
  void load_page(const std::string& url);
  // Lets the next navigation leave the program's pages (tests only; main thread).
  void allow_foreign_navigation_once() { allow_foreign_once_ = true; }
  WebKitWebView* view() const { return view_; }   // main thread
  const WindowConfig& config() const { return config_; }
  GtkWidget* widget() const { return window_; }   // main thread

 private:
  template <class F>
  auto on_main(F fn);
  void flush();
  void script_ran(uint64_t view);
  void page_gone();  // main thread: the web view went with its window
  std::vector<std::function<void()>> take_after_sent();  // with out_mutex_ held
  void connect_view_signals();
  void connect_window_signals();
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_destroy_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  void apply_input_shape();
  void show_on_main();
  void show_when_ready();  // main thread: shows a window whose show waits for its page
  void wait_for_content();  // main thread: `show_when_ready` once the page has text in view
  void end_show_wait();     // main thread: the first show came, or will not come from the page
  // Main thread: runs `task` on this window `ms` from now, unless the window is gone by then.
  void after(guint ms, void (*task)(GtkShellWindow&));

  GtkShellApp& app_;
  WindowConfig config_;
  GtkWidget* window_ = nullptr;  // main thread
  WebKitWebView* view_ = nullptr;
  bool keep_above_ = false;       // main thread
  bool ignore_cursor_ = false;
  bool allow_foreign_once_ = false;
  bool show_pending_ = false;  // main thread: shown at creation, waiting for its page
  bool destroyed_outside_ = false;  // main thread: another client destroyed the native window
  GCancellable* content_wait_ = nullptr;  // main thread: the page's answer awaited by `wait_for_content`
  bool hidden_at_set_ = false;  // main thread: where `hide` found the window
  int hidden_x_ = 0, hidden_y_ = 0;
  int last_x_ = INT32_MIN, last_y_ = INT32_MIN, last_w_ = -1, last_h_ = -1;
  ReloadBackoff reload_backoff_;  // main thread: how soon a page whose web process ended loads again
  bool reload_pending_ = false;   // main thread
  std::atomic<uint64_t> generation_{0};
  std::atomic<bool> loaded_{false};
  std::atomic<bool> alive_{true};

  std::mutex out_mutex_;
  struct Outgoing {
    uint64_t generation;
    uint32_t id;
    std::string json;
  };
  std::deque<Outgoing> outgoing_;
  bool flush_scheduled_ = false;
  // A script of messages is running in the page: the next waits for it (see flush).
  bool script_running_ = false;
  std::chrono::steady_clock::time_point script_sent_{};  // when the last script left
  bool script_full() const;  // out_mutex_ held: a whole script's worth of messages is waiting
  uint64_t running_messages_ = 0;  // the messages of that script
  uint64_t view_number_ = 0;       // counts the web views that went: a script's answer from a
                                   // view that is gone was counted when it went (page_gone)
  uint64_t queued_ = 0;  // messages queued so far
  uint64_t ran_ = 0;     // of those, the ones the page has run (or that were dropped)
  std::vector<std::pair<uint64_t, std::function<void()>>> after_sent_;  // (messages to wait for, task)
};

// The App of the GTK shell: windows by label, the web context with the page and
// IPC schemes, events and channels. App calls are safe from any thread.
class GtkShellApp final : public App, public PageHost {
 public:
  GtkShellApp(std::shared_ptr<const context::AppContext> context, std::shared_ptr<HotkeyService> hotkeys,
              WindowEventHook window_hook);
  ~GtkShellApp() override;

  // Creates the web context and registers the schemes (main thread).
  Status init();

  std::shared_ptr<Window> window(std::string_view label) override;
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  Result<std::vector<Monitor>> monitors() override;
  Result<LogicalPoint> cursor_position() override;
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  Status emit_text_to(std::string_view label, std::string_view event, const std::string& payload_json,
                      uint64_t run = 0) override;
  Status emit(std::string_view event, const Json& payload) override;
  Status emit_text(std::string_view event, const std::string& payload_json) override {
    return bridge_->emit_text(event, payload_json);
  }
  MainThread& main_thread() override { return main_; }
  HotkeyService& hotkeys() override { return *hotkeys_; }

  uint64_t page_generation(std::string_view label) override;
  Status deliver(const std::string& label, uint64_t generation, uint32_t id, std::string json) override;
  std::vector<std::string> labels() override;

  Bridge& bridge() { return *bridge_; }
  const context::AppContext& context() const { return *context_; }
  std::shared_ptr<GtkShellWindow> shell_window(std::string_view label);
  std::shared_ptr<GtkShellWindow> window_of_view(WebKitWebView* view);

  // From the windows (main thread).
  void window_event(GtkShellWindow& window, WindowEvent& event);
  void window_destroyed(const std::string& label);
  // Another client destroyed the window's native window: it is built again soon (main thread).
  void window_lost(GtkShellWindow& window);
  void page_changed(const std::string& label, uint64_t generation);

  // The first page load of a window (main thread). All pages share one web process,
  // whose main thread runs their scripts one after another: while the page of the
  // first window that shows at start is getting ready, the pages of windows made
  // meanwhile wait, so that the window the user sees is not kept behind hidden ones.
  // They load once that window shows (its page can paint) or is hidden before, at the latest
  // `held_load_limit` after the web process began to run the leading page (its load
  // committed) and one of them was held.
  void load_first_page(GtkShellWindow& window);
  // A window's first show came, or the window was hidden before it (it will not show by itself).
  void window_settled(GtkShellWindow& window);
  static constexpr guint kHeldLoadsAtLatestMs = 700;
  void set_held_load_limit(guint ms) { held_load_limit_ms_ = ms; }  // main thread (tests)
  // The longest a window shown at creation waits for its page before it shows anyway,
  // counted from its creation.
  static constexpr guint kShowAtLatestMs = 8000;
  void set_show_at_latest_limit(guint ms) { show_at_latest_ms_ = ms; }  // main thread (tests): later windows
  guint show_at_latest_limit() const { return show_at_latest_ms_; }    // main thread

 private:
  void release_held_loads();
  void start_held_loads_timer();
  static GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer self);
  void serve_page(WebKitURISchemeRequest* request);
  void serve_ipc(WebKitURISchemeRequest* request);
  Result<std::shared_ptr<GtkShellWindow>> create_on_main(const WindowConfig& config);
  void rebuild_on_main(const std::shared_ptr<GtkShellWindow>& window);
  WebKitWebView* related_view();  // a view whose web process new views share (main thread)

  std::shared_ptr<const context::AppContext> context_;
  std::shared_ptr<HotkeyService> hotkeys_;
  WindowEventHook window_hook_;
  platform::GlibMainThread main_;
  std::unique_ptr<Bridge> bridge_;
  WebKitWebContext* web_context_ = nullptr;         // main thread
  WebKitUserContentManager* content_ = nullptr;
  std::mutex windows_mutex_;
  std::vector<std::shared_ptr<GtkShellWindow>> windows_;
  bool first_load_done_ = false;                          // main thread
  std::string leading_label_;                             // main thread: set while loads are held
  bool leading_committed_ = false;                        // main thread: the leading page's load committed
  std::vector<std::weak_ptr<GtkShellWindow>> held_loads_;  // main thread, in creation order
  guint held_loads_timer_ = 0;                            // main thread
  guint held_load_limit_ms_ = kHeldLoadsAtLatestMs;        // main thread
  guint show_at_latest_ms_ = kShowAtLatestMs;             // main thread
};

// Finishes a scheme request with status, headers and body (main thread).
void finish_request(WebKitURISchemeRequest* request, int status, const std::vector<std::pair<std::string, std::string>>& headers,
                    std::string body);

}  // namespace tl::shell::gtk
