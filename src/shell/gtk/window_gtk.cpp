// The GTK window with its web view.
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; Status is this program's result type

#include <climits>

#include "shell/gtk/frozen_layer_gtk.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/held_pointer_gtk.h"
#include "shell/log.h"
#include "shell/page_delivery.h"
#include "util/format.h"
#include "util/timeline.h"

namespace tl::shell::gtk {
namespace {

constexpr const char* kTarget = "tessaloop_lib::shell::window";

// The script world of the shell's own questions to a page, apart from the page's scripts.
constexpr const char* kShellWorld = "tessaloop-shell";

// Answers (true) once the page has text in view: text outside elements a page keeps
// `hidden` (the attribute, or `display: none` in the element's own style), as it does
// while its data load. It reads the document only: asking the engine whether a node is
// rendered would lay the page out first, and the window would map only after that layout
// instead of while the engine does it.
constexpr const char* kContentInViewScript = R"JS(
const inView = () => {
  if (!document.body) return false;
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode: (node) =>
      node.nodeType === Node.ELEMENT_NODE
        ? node.hidden || node.style?.display === "none" || ["script", "style", "template"].includes(node.localName)
          ? NodeFilter.FILTER_REJECT
          : NodeFilter.FILTER_SKIP
        : node.data.trim() === "" ? NodeFilter.FILTER_SKIP : NodeFilter.FILTER_ACCEPT,
  });
  return walker.nextNode() !== null;
};
if (inView()) return true;
return await new Promise((resolve) => {
  const observer = new MutationObserver(() => {
    if (!inView()) return;
    observer.disconnect();
    resolve(true);
  });
  observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
});
)JS";

// The X server's time now, read as GDK reads it (a property change on the window, whose
// PropertyNotify carries the time), but without waiting for an event that never comes: when
// another client has destroyed the window meanwhile, the change fails and GDK's own reading
// would wait for ever. After the sync, the event is in the queue, or the window is gone.
guint32 server_time(GdkWindow* gdk) {
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  struct Wanted {
    ::Window window;
    Atom property;
  } wanted{gdk_x11_window_get_xid(gdk),
           gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(gdk), "GDK_TIMESTAMP_PROP")};
  const unsigned char byte = 'a';
  XChangeProperty(display, wanted.window, wanted.property, wanted.property, 8, PropModeReplace, &byte, 1);
  XSync(display, False);
  XEvent event;
  const bool changed = XCheckIfEvent(
      display, &event,
      [](Display*, XEvent* e, XPointer p) -> Bool {
        const auto* w = reinterpret_cast<const Wanted*>(p);
        return e->type == PropertyNotify && e->xproperty.window == w->window && e->xproperty.atom == w->property;
      },
      reinterpret_cast<XPointer>(&wanted));
  return changed ? static_cast<guint32>(event.xproperty.time) : GDK_CURRENT_TIME;
}

bool is_program_uri(std::string_view uri) {
  std::string prefix = std::string(context::kPageOrigin) + "/";
  return uri.substr(0, prefix.size()) == prefix || uri == "about:blank" || uri == "about:srcdoc";
}

}  // namespace

GtkShellWindow::GtkShellWindow(GtkShellApp& app, WindowConfig config) : app_(app), config_(std::move(config)) {
  keep_above_ = config_.always_on_top;
}

GtkShellWindow::~GtkShellWindow() {
  if (content_wait_) {
    g_cancellable_cancel(content_wait_);
    g_object_unref(content_wait_);
  }
}

template <class F>
auto GtkShellWindow::on_main(F fn) {
  auto self = shared_from_this();
  return run_on_main(app_.main_thread(), [self, fn = std::move(fn)]() mutable {
    if (!self->window_) return decltype(fn())(err(tl::format("window {} is gone", self->config_.label)));
    return fn();
  });
}

// Collapses Result<Status> (the main-thread wrapper) into Status.
static Status flatten(Result<Status> r) {
  if (!r) return err(r.error());
  return *r;
}
template <class T>
static Result<T> flatten(Result<Result<T>> r) {
  if (!r) return err(r.error());
  return std::move(*r);
}

// Whether the engine can draw a view composited: it ignores ALWAYS where it cannot
// (compositing off for the process, no GL), which a settings object of its own tells.
static bool engine_composites() {
  static const bool composites = [] {
    WebKitSettings* probe = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(probe, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    const bool always =
        webkit_settings_get_hardware_acceleration_policy(probe) == WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    g_object_unref(probe);
    return always;
  }();
  return composites;
}

Status GtkShellWindow::create(WebKitWebContext* context, WebKitUserContentManager* content, WebKitWebView* related) {
  const WindowConfig& c = config_;
  GdkScreen* screen = gdk_screen_get_default();

  // See-through needs a compositing manager. Without one an alpha visual shows whatever was
  // drawn there before (stale frames), so such a window is made opaque black instead.
  // It also needs the engine's compositing: without it the UI process keeps one picture of
  // the view and blends every update of the page into it instead of replacing what was there,
  // so each repainted translucent pixel gains a layer (a panel at 65 % reads 90 % and more
  // after a few frames, and what earlier frames drew shows through). Composited, the view
  // hands over whole frames. Every other view draws without it: it needs no GL. The view's
  // page is made with its settings: switching a page's drawing later can end its web process.
  const bool see_through = c.transparent && gdk_screen_is_composited(screen) && engine_composites();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(
      settings, see_through ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (g_getenv("TL_WEB_CONSOLE") || timeline::enabled())
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  // The view and its page's load come first: the first load starts the web process, the
  // longest part of the start by far, and it need not wait while the window is built.
  if (related) {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                         content, "settings", settings, nullptr));
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                         content, "settings", settings, nullptr));
  }
  g_object_unref(settings);
  if (c.transparent) {
    GdkRGBA background{0, 0, 0, see_through ? 0.0 : 1.0};
    webkit_web_view_set_background_color(view_, &background);
  }
  connect_view_signals();
  app_.load_first_page(*this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, c.title.c_str());
  gtk_window_set_default_size(w, static_cast<int>(c.width), static_cast<int>(c.height));
  gtk_window_set_resizable(w, c.resizable);
  if (!c.resizable) gtk_widget_set_size_request(window_, static_cast<int>(c.width), static_cast<int>(c.height));
  if (c.min_width > 0 || c.min_height > 0) {
    GdkGeometry g{};
    g.min_width = static_cast<int>(c.min_width);
    g.min_height = static_cast<int>(c.min_height);
    gtk_window_set_geometry_hints(w, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  if (c.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(w, c.decorations);
  gtk_window_set_deletable(w, c.closable);
  gtk_window_set_skip_taskbar_hint(w, c.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, c.skip_taskbar);
  gtk_window_set_keep_above(w, c.always_on_top);
  gtk_window_set_accept_focus(w, c.focusable);
  gtk_window_set_focus_on_map(w, c.focusable && c.focused);
  if (c.visible_on_all_workspaces) gtk_window_stick(w);
  if (c.fullscreen) gtk_window_fullscreen(w);
  if (see_through) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
  }
  gtk_container_add(GTK_CONTAINER(window_), frozen_layer_attach(window_, GTK_WIDGET(view_)));
  gtk_widget_show(GTK_WIDGET(view_));
  connect_window_signals();
  gtk_widget_realize(window_);
  if (c.visible) {
    // A window that is shown at once shows when its page can paint (see
    // `shows_with_content`), not as an empty box while the web process starts (a
    // web view paints nothing while its window is unmapped); a page that never gets
    // there does not keep it hidden for long.
    show_pending_ = true;
    after(app_.show_at_latest_limit(), [](GtkShellWindow& self) { self.show_when_ready(); });
  }
  return {};
}

void GtkShellWindow::after(guint ms, void (*task)(GtkShellWindow&)) {
  app_.main_thread().post_after(std::chrono::milliseconds(ms), [window = weak_from_this(), task] {
    if (auto self = window.lock()) task(*self);
  });
}

void GtkShellWindow::show_when_ready() {
  if (!show_pending_ || !window_) return;
  show_on_main();
}

void GtkShellWindow::end_show_wait() {
  if (content_wait_) {
    g_cancellable_cancel(content_wait_);
    g_clear_object(&content_wait_);
  }
  if (!show_pending_) return;
  show_pending_ = false;
  app_.window_settled(*this);
}

void GtkShellWindow::wait_for_content() {
  if (content_wait_) g_cancellable_cancel(content_wait_);
  g_clear_object(&content_wait_);
  content_wait_ = g_cancellable_new();
  auto* window = new std::weak_ptr<GtkShellWindow>(weak_from_this());
  webkit_web_view_call_async_javascript_function(
      view_, kContentInViewScript, -1, nullptr, kShellWorld, nullptr, content_wait_,
      [](GObject* view, GAsyncResult* result, gpointer p) {
        std::unique_ptr<std::weak_ptr<GtkShellWindow>> window(static_cast<std::weak_ptr<GtkShellWindow>*>(p));
        GError* error = nullptr;
        JSCValue* answer = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (!answer) {  // a new page or a hide ended the wait, or the page went with its web process
          g_error_free(error);
          return;
        }
        g_object_unref(answer);
        auto self = window->lock();
        if (!self) return;
        if (timeline::enabled()) timeline::write_mark("page of " + self->config_.label + " has text in view");
        self->show_when_ready();
      },
      window);
}

void GtkShellWindow::connect_window_signals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy-event", G_CALLBACK(on_destroy_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(window_, "unmap-event", G_CALLBACK(on_unmap), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
}

void GtkShellWindow::connect_view_signals() {
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  if (timeline::enabled()) {
    // When a click reaches the program (before the page gets it): the page's share of a
    // release-to-command time is what follows this mark.
    g_signal_connect(view_, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                       timeline::write_mark("button release read by the " +
                                            static_cast<GtkShellWindow*>(p)->label() + " window");
                       return FALSE;
                     }),
                     this);
  }
}

void GtkShellWindow::load_page(const std::string& url) {
  std::string full = url.find("://") != std::string::npos ? url
                                                           : std::string(context::kPageOrigin) + "/" +
                                                                 (url.empty() || url[0] != '/' ? url : url.substr(1));
  reload_backoff_.loading(ReloadBackoff::Clock::now());
  webkit_web_view_load_uri(view_, full.c_str());
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer p) {
  auto* self = static_cast<GtkShellWindow*>(p);
  WindowEvent event{WindowEvent::Kind::CloseRequested};
  self->app_.window_event(*self, event);
  // A window made not closable is never destroyed by the window manager's close,
  // whatever the hook decided.
  return event.prevent_close || !self->config_.closable ? TRUE : FALSE;
}

bool GtkShellWindow::destroyed_by_another_client(unsigned long xid) {
  if (!window_) return false;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk || gdk_window_is_destroyed(gdk) || !GDK_IS_X11_WINDOW(gdk) || gdk_x11_window_get_xid(gdk) != xid)
    return false;
  // Torn down as GTK tears down a window of its own: the widgets let go of the frame clock
  // before GDK drops it with the window. The requests of the teardown on the window fail
  // and are survived (see gone_window_errors.h).
  destroyed_outside_ = true;
  gtk_widget_destroy(window_);
  return true;
}

// GTK tells a top-level window this way that its native window was destroyed by another
// client (a window tool, a script), when the window did not hear of it first (see
// `destroyed_by_another_client`); the widget is destroyed right after, as it cannot get its
// native window back.
gboolean GtkShellWindow::on_destroy_event(GtkWidget*, GdkEvent*, gpointer p) {
  static_cast<GtkShellWindow*>(p)->destroyed_outside_ = true;
  return FALSE;
}

void GtkShellWindow::on_destroy(GtkWidget* widget, gpointer p) {
  auto* self = static_cast<GtkShellWindow*>(p);
  release_pointer(widget, /*hand_over=*/false);  // input held for it has nowhere to go now
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->loaded_ = false;
  self->page_gone();
  if (self->destroyed_outside_) {
    // The window lives on under its label and gets a new native window with its page. Its
    // page is gone now: its listeners and channels end here, events wait for the new page.
    uint64_t generation = ++self->generation_;
    self->app_.page_changed(self->config_.label, generation);
    self->app_.window_lost(*self);
    return;
  }
  self->alive_ = false;
  self->app_.window_destroyed(self->config_.label);
}

Status GtkShellWindow::rebuild(WebKitWebContext* context, WebKitUserContentManager* content, WebKitWebView* related) {
  destroyed_outside_ = false;
  end_show_wait();
  // Built again, a window is hidden until its own way shows it (a second launch, its page's flow).
  config_.visible = false;
  keep_above_ = config_.always_on_top;
  ignore_cursor_ = false;
  allow_foreign_once_ = false;
  hidden_at_set_ = false;
  last_x_ = last_y_ = INT32_MIN;
  last_w_ = last_h_ = -1;
  return create(context, content, related);
}

void GtkShellWindow::page_gone() {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(out_mutex_);
    ++view_number_;
    // Nothing waits for the view that went: the script it ran (its answer may never come)
    // and the messages still to go count as done, so that what waits for them goes on.
    if (script_running_) ran_ += running_messages_;
    script_running_ = false;
    running_messages_ = 0;
    ran_ += outgoing_.size();
    outgoing_.clear();
    ready = take_after_sent();
  }
  for (auto& fn : ready) fn();
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEventConfigure* e, gpointer p) {
  auto* self = static_cast<GtkShellWindow*>(p);
  if (e->x != self->last_x_ || e->y != self->last_y_) {
    self->last_x_ = e->x;
    self->last_y_ = e->y;
    WindowEvent event{WindowEvent::Kind::Moved};
    self->app_.window_event(*self, event);
  }
  if (e->width != self->last_w_ || e->height != self->last_h_) {
    self->last_w_ = e->width;
    self->last_h_ = e->height;
    WindowEvent event{WindowEvent::Kind::Resized};
    self->app_.window_event(*self, event);
  }
  return FALSE;
}

gboolean GtkShellWindow::on_map(GtkWidget*, GdkEvent*, gpointer p) {
  auto* self = static_cast<GtkShellWindow*>(p);
  if (timeline::enabled()) timeline::write_mark("window " + self->config_.label + " mapped");
  if (self->keep_above_) {  // the window manager dropped it when the window was hidden
    gtk_window_set_keep_above(GTK_WINDOW(self->window_), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(self->window_), TRUE);
  }
  WindowEvent event{WindowEvent::Kind::Shown};
  self->app_.window_event(*self, event);
  return FALSE;
}

gboolean GtkShellWindow::on_unmap(GtkWidget*, GdkEvent*, gpointer p) {
  auto* self = static_cast<GtkShellWindow*>(p);
  WindowEvent event{WindowEvent::Kind::Hidden};
  self->app_.window_event(*self, event);
  return FALSE;
}

gboolean GtkShellWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer p) {
  auto* self = static_cast<GtkShellWindow*>(p);
  WindowEvent event{WindowEvent::Kind::Focused};
  self->app_.window_event(*self, event);
  return FALSE;
}

gboolean GtkShellWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer p) {
  auto* self = static_cast<GtkShellWindow*>(p);
  WindowEvent event{WindowEvent::Kind::Unfocused};
  self->app_.window_event(*self, event);
  return FALSE;
}

void GtkShellWindow::on_realize(GtkWidget*, gpointer p) { static_cast<GtkShellWindow*>(p)->apply_input_shape(); }

void GtkShellWindow::apply_input_shape() {
  if (!window_ || !gtk_widget_get_realized(window_)) return;
  if (ignore_cursor_) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(window_, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(window_, nullptr);
  }
}

void GtkShellWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer p) {
  auto* self = static_cast<GtkShellWindow*>(p);
  if (timeline::enabled()) {
    static const char* names[] = {"started", "redirected", "committed", "finished"};
    timeline::write_mark("page of " + self->config_.label + " load " + names[event & 3]);
  }
  if (event == WEBKIT_LOAD_STARTED) {
    self->loaded_ = false;
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    uint64_t generation = ++self->generation_;
    self->app_.page_changed(self->config_.label, generation);
    if (self->show_pending_ && self->config_.shows_with_content) self->wait_for_content();
  } else if (event == WEBKIT_LOAD_FINISHED) {
    self->loaded_ = true;
    if (!self->config_.shows_with_content) self->show_when_ready();
  }
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer p) {
  auto* self = static_cast<GtkShellWindow*>(p);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    TL_WARN(kTarget, tl::format("new window for {} refused in {}", uri ? uri : "", self->config_.label));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    if (self->allow_foreign_once_) {
      self->allow_foreign_once_ = false;
      return FALSE;
    }
    if (!is_program_uri(target)) {
      TL_WARN(kTarget, tl::format("navigation to {} refused in {}", target, self->config_.label));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void GtkShellWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer p) {
  auto* self = static_cast<GtkShellWindow*>(p);
  const auto wait = self->reload_backoff_.ended(ReloadBackoff::Clock::now());
  TL_ERROR(kTarget, tl::format("web process of {} ended (reason {}); loading its page again{}", self->config_.label,
                               static_cast<int>(reason),
                               wait.count() ? tl::format(" in {} ms (it ended soon after its last start)", wait.count())
                                            : std::string()));
  if (wait.count() == 0) {
    self->load_page(self->config_.url);
  } else if (!self->reload_pending_) {
    self->reload_pending_ = true;
    self->after(static_cast<guint>(wait.count()), [](GtkShellWindow& window) {
      window.reload_pending_ = false;
      if (window.view_) window.load_page(window.config_.url);
    });
  }
}

// ---- page messages ------------------------------------------------------------

Status GtkShellWindow::deliver(uint64_t generation, uint32_t id, std::string json) {
  if (!alive_) return err(tl::format("window {} is gone", config_.label));
  if (generation != generation_.load()) return err(tl::format("the page of window {} has changed", config_.label));
  std::lock_guard lock(out_mutex_);
  outgoing_.push_back({generation, id, std::move(json)});
  ++queued_;
  if (!flush_scheduled_ && !script_running_) {
    flush_scheduled_ = true;
    auto self = shared_from_this();
    app_.main_thread().post([self] { self->flush(); });
  }
  return {};
}

// Messages go to the page as scripts, one at a time: the next leaves once the page has run the
// last, with everything that arrived meanwhile (up to kScriptBytes). Each script is a task of
// the web process that the three pages share, and the input events and command answers of all
// of them wait behind the scripts already sent: a stream of small messages sent as one script
// each kept a page's clicks waiting behind hundreds of scripts.
//
// A script of messages holds up to about kScriptBytes: a flood of messages reaches the page in
// a few hundred scripts instead of thousands, each a task of some 100 ms at most. A stream of
// small messages waits up to kScriptGap after the last script for more to go with it, unless
// a script's worth is waiting.
constexpr size_t kScriptBytes = 64u << 10;
constexpr std::chrono::milliseconds kScriptGap{40};

bool GtkShellWindow::script_full() const {
  size_t bytes = 0;
  for (const Outgoing& m : outgoing_) {
    bytes += m.json.size() + 16;
    if (bytes > kScriptBytes) return true;
  }
  return false;
}

void GtkShellWindow::flush() {
  std::string script;
  uint64_t taken = 0, view = 0;
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(out_mutex_);
    flush_scheduled_ = false;
    if (script_running_) return;
    const auto wait = script_sent_ + kScriptGap - std::chrono::steady_clock::now();
    if (wait > std::chrono::steady_clock::duration::zero() && !outgoing_.empty() && !script_full()) {
      flush_scheduled_ = true;
      app_.main_thread().post_after(std::chrono::ceil<std::chrono::milliseconds>(wait),
                                    [self = shared_from_this()] { self->flush(); });
      return;
    }
    uint64_t current = generation_.load();
    while (!outgoing_.empty() && script.size() <= kScriptBytes) {
      Outgoing& m = outgoing_.front();
      if (m.generation == current && view_) add_delivery(script, m.id, m.json);
      outgoing_.pop_front();
      ++taken;
    }
    if (script.empty()) {
      // Nothing to run (messages of an earlier page, or no page): they count as done.
      ran_ += taken;
      ready = take_after_sent();
    } else {
      script_running_ = true;
      script_sent_ = std::chrono::steady_clock::now();
      running_messages_ = taken;
      view = view_number_;
    }
  }
  for (auto& fn : ready) fn();
  if (script.empty()) return;
  if (timeline::enabled()) timeline::write_mark("events to the " + config_.label + " page");
  script = delivery_script(script);
  // The window stays until the page has run the script: the holder goes with the answer.
  struct Sent {
    std::shared_ptr<GtkShellWindow> window;
    uint64_t view;
  };
  webkit_web_view_evaluate_javascript(
      view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
          // The page's notes of handlers that threw (null when none did): its console reaches no log.
          if (!jsc_value_is_null(value) && !jsc_value_is_undefined(value)) {
            if (gchar* notes = jsc_value_to_json(value, 0)) {
              log_handler_failures(sent->window->config_.label, notes);
              g_free(notes);
            }
          }
          g_object_unref(value);
        }
        if (error) g_error_free(error);
        sent->window->script_ran(sent->view);
      },
      new Sent{shared_from_this(), view});
}

void GtkShellWindow::script_ran(uint64_t view) {
  std::vector<std::function<void()>> ready;
  bool more = false;
  {
    std::lock_guard lock(out_mutex_);
    if (view != view_number_) return;  // counted when that view went (see page_gone)
    script_running_ = false;
    ran_ += running_messages_;
    running_messages_ = 0;
    ready = take_after_sent();
    if (!outgoing_.empty() && !flush_scheduled_) more = flush_scheduled_ = true;
  }
  for (auto& fn : ready) fn();
  if (more) flush();
}

std::vector<std::function<void()>> GtkShellWindow::take_after_sent() {
  std::vector<std::function<void()>> ready;
  for (auto it = after_sent_.begin(); it != after_sent_.end();) {
    if (it->first <= ran_) {
      ready.push_back(std::move(it->second));
      it = after_sent_.erase(it);
    } else {
      ++it;
    }
  }
  return ready;
}

void GtkShellWindow::after_sent(std::function<void()> fn) {
  {
    std::lock_guard lock(out_mutex_);
    if (ran_ < queued_) {
      after_sent_.emplace_back(queued_, std::move(fn));
      return;
    }
  }
  fn();
}

// ---- window operations ----------------------------------------------------------

void GtkShellWindow::show_on_main() {
  if (timeline::enabled()) timeline::write_mark("window " + config_.label + " shown");
  end_show_wait();  // a show asked for by anyone ends the wait for the page
  // Mapped again, a window would be placed anew by the window manager: it
  // comes back where it was hidden (or where it was moved to meanwhile).
  if (hidden_at_set_ && !gtk_widget_get_visible(window_)) gtk_window_move(GTK_WINDOW(window_), hidden_x_, hidden_y_);
  gtk_widget_show(window_);
  if (keep_above_) {  // window managers drop it on hide
    gtk_window_set_keep_above(GTK_WINDOW(window_), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
  }
  apply_input_shape();
}

Status GtkShellWindow::show() {
  return flatten(on_main([this]() -> Status {
    show_on_main();
    return {};
  }));
}

Status GtkShellWindow::show_without_focus() {
  return flatten(on_main([this]() -> Status {
    // Not focused on map: the window manager sees the user time 0 and leaves the focus where it is.
    GtkWindow* w = GTK_WINDOW(window_);
    const gboolean focus_on_map = gtk_window_get_focus_on_map(w);
    gtk_window_set_focus_on_map(w, FALSE);
    show_on_main();
    gtk_window_set_focus_on_map(w, focus_on_map);
    return {};
  }));
}

Status GtkShellWindow::hide() {
  return flatten(on_main([this]() -> Status {
    end_show_wait();  // hidden before its first show (a saved state): the page shows nothing
    if (gtk_widget_get_visible(window_)) {
      gtk_window_get_position(GTK_WINDOW(window_), &hidden_x_, &hidden_y_);
      hidden_at_set_ = true;
    }
    gtk_widget_hide(window_);
    frozen_layer_clear(window_);  // a later show must not bring back this picture
    release_pointer(window_, /*hand_over=*/false);  // nor hand on what was done on it
    return {};
  }));
}

Status GtkShellWindow::unminimize() {
  return flatten(on_main([this]() -> Status {
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
  }));
}

Status GtkShellWindow::set_focus() {
  return flatten(on_main([this]() -> Status {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gdk && GDK_IS_X11_WINDOW(gdk))
      gtk_window_present_with_time(GTK_WINDOW(window_), server_time(gdk));
    else
      gtk_window_present(GTK_WINDOW(window_));
    return {};
  }));
}

Result<bool> GtkShellWindow::is_visible() {
  return flatten(
      on_main([this]() -> Result<bool> { return show_pending_ || static_cast<bool>(gtk_widget_get_visible(window_)); }));
}

Status GtkShellWindow::set_position(int32_t x, int32_t y) {
  return flatten(on_main([this, x, y]() -> Status {
    gtk_window_move(GTK_WINDOW(window_), x, y);
    hidden_x_ = x;
    hidden_y_ = y;
    return {};
  }));
}

Status GtkShellWindow::set_size(uint32_t width, uint32_t height) {
  return flatten(on_main([this, width, height]() -> Status {
    int w = static_cast<int>(width), h = static_cast<int>(height);
    // A window that is not resizable keeps its size request under a window manager.
    if (!gtk_window_get_resizable(GTK_WINDOW(window_))) gtk_widget_set_size_request(window_, w, h);
    gtk_window_resize(GTK_WINDOW(window_), w, h);
    return {};
  }));
}

Result<LogicalPoint> GtkShellWindow::position() {
  return flatten(on_main([this]() -> Result<LogicalPoint> {
    int x = 0, y = 0;
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gdk && gtk_widget_get_mapped(window_)) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      x = frame.x;
      y = frame.y;
    } else {
      gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    }
    return LogicalPoint{static_cast<double>(x), static_cast<double>(y)};
  }));
}

Result<LogicalRect> GtkShellWindow::inner_rect() {
  return flatten(on_main([this]() -> Result<LogicalRect> {
    int x = 0, y = 0, w = 0, h = 0;
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gdk && gtk_widget_get_mapped(window_)) gdk_window_get_origin(gdk, &x, &y);
    else gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    return LogicalRect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(w),
                       static_cast<double>(h)};
  }));
}

Result<double> GtkShellWindow::scale_factor() {
  return flatten(on_main([this]() -> Result<double> { return static_cast<double>(gtk_widget_get_scale_factor(window_)); }));
}

Status GtkShellWindow::set_focusable(bool focusable) {
  return flatten(on_main([this, focusable]() -> Status {
    gtk_window_set_accept_focus(GTK_WINDOW(window_), focusable);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), focusable);
    return {};
  }));
}

Status GtkShellWindow::set_ignore_cursor_events(bool ignore) {
  return flatten(on_main([this, ignore]() -> Status {
    ignore_cursor_ = ignore;
    apply_input_shape();
    return {};
  }));
}

Status GtkShellWindow::set_keep_above(bool above) {
  return flatten(on_main([this, above]() -> Status {
    keep_above_ = above;
    gtk_window_set_keep_above(GTK_WINDOW(window_), above);
    return {};
  }));
}

Status GtkShellWindow::raise() {
  return flatten(on_main([this]() -> Status {
    if (GdkWindow* gdk = gtk_widget_get_window(window_)) gdk_window_raise(gdk);
    return {};
  }));
}

Status GtkShellWindow::set_skip_taskbar(bool skip) {
  return flatten(on_main([this, skip]() -> Status {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), skip);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), skip);
    return {};
  }));
}

Status GtkShellWindow::set_sticky(bool sticky) {
  return flatten(on_main([this, sticky]() -> Status {
    sticky ? gtk_window_stick(GTK_WINDOW(window_)) : gtk_window_unstick(GTK_WINDOW(window_));
    return {};
  }));
}

Status GtkShellWindow::set_fullscreen(bool fullscreen) {
  return flatten(on_main([this, fullscreen]() -> Status {
    fullscreen ? gtk_window_fullscreen(GTK_WINDOW(window_)) : gtk_window_unfullscreen(GTK_WINDOW(window_));
    return {};
  }));
}

Result<bool> GtkShellWindow::is_maximized() {
  return flatten(on_main([this]() -> Result<bool> { return static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(window_))); }));
}

Status GtkShellWindow::set_maximized(bool maximized) {
  return flatten(on_main([this, maximized]() -> Status {
    maximized ? gtk_window_maximize(GTK_WINDOW(window_)) : gtk_window_unmaximize(GTK_WINDOW(window_));
    return {};
  }));
}

Result<bool> GtkShellWindow::is_fullscreen() {
  return flatten(on_main([this]() -> Result<bool> {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  }));
}

Result<bool> GtkShellWindow::is_decorated() {
  return flatten(on_main([this]() -> Result<bool> { return static_cast<bool>(gtk_window_get_decorated(GTK_WINDOW(window_))); }));
}

Status GtkShellWindow::set_decorations(bool decorated) {
  return flatten(on_main([this, decorated]() -> Status {
    gtk_window_set_decorated(GTK_WINDOW(window_), decorated);
    return {};
  }));
}

uint64_t GtkShellWindow::native_id() {
  auto r = flatten(on_main([this]() -> Result<uint64_t> {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    return gdk && GDK_IS_X11_WINDOW(gdk) ? static_cast<uint64_t>(gdk_x11_window_get_xid(gdk)) : uint64_t{0};
  }));
  return r ? *r : 0;
}

}  // namespace tl::shell::gtk
