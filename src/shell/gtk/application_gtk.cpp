// The GTK application: the builder, the App with its web context, the page
// scheme (app://) and the IPC scheme (ipc://).
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; Status is this program's result type
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "context/app_context.h"
#include "context/csp.h"
#include "context/page_table.h"
#include "shell/bridge.h"
#include "shell/gtk/gone_window_drawables.h"
#include "shell/gtk/gone_window_errors.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/log.h"
#include "util/format.h"
#include "util/timeline.h"

namespace tl::shell {

namespace gtk {
namespace {

constexpr const char* kTarget = "tessaloop_lib::shell";
// The one shared web process's memory (see init): from kFreeCachesFromMb on it frees its caches
// and the pictures it decoded and no longer shows, from kFreeEverythingFromMb on also its
// compiled scripts and style data. The engine takes both as shares of a limit (never a kill).
constexpr guint kFreeCachesFromMb = 80;
constexpr guint kFreeEverythingFromMb = 360;
// The base of both shares in init: 80 / 400 gives 0.2 and 360 / 400 gives 0.9. The levels above
// must stay below this number, the first below the second.
constexpr guint kWebProcessMemoryLimitMb = 400;
constexpr double kMemoryCheckSeconds = 5.0;

// Takes the place of a hotkey service when the builder got none, so hotkeys_ is never null and
// registering a key answers an error.
class NoHotkeys final : public HotkeyService {
 public:
  Status register_hotkey(const Hotkey&, HotkeyHandler) override { return err("no global hotkey service is installed"); }
  Status unregister_hotkey(const Hotkey&) override { return err("no global hotkey service is installed"); }
  bool is_registered(const Hotkey&) override { return false; }
};

// A status without a phrase of its own falls into two groups: 503 reads "Internal Server Error",
// 418 reads "Error".
const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    default: return status >= 500 ? "Internal Server Error" : "Error";
  }
}

std::vector<std::pair<std::string, std::string>> ipc_headers(const std::string& content_type) {
  std::vector<std::pair<std::string, std::string>> h = {
      {"Access-Control-Allow-Origin", context::kPageOrigin},
      {"Access-Control-Allow-Methods", "POST, OPTIONS"},
      {"Access-Control-Allow-Headers", "Content-Type"},
      {"Cache-Control", "no-store"},
  };
  if (!content_type.empty()) h.emplace_back("Content-Type", content_type);
  return h;
}

// One IPC request whose body is being read.
struct BodyRead {
  // Not counted: the app has to outlive the read, as the end of the body uses it.
  GtkShellApp* app;
  WebKitURISchemeRequest* request;  // ref held
  GInputStream* stream;             // ref held
  std::string name;
  std::string label;
  // Taken when the request arrived, not when its body ended, so dispatch is told which page asked
  // even if the window has moved to another page meanwhile.
  uint64_t generation;
  std::string body;
  ~BodyRead() {
    if (stream) g_object_unref(stream);
    g_object_unref(request);
  }
};

void answer_ipc(WebKitURISchemeRequest* request, const IpcAnswer& a) {
  finish_request(request, a.status, ipc_headers(a.content_type), a.body);
}

// Declared ahead because the two functions call each other in turn until the body ends.
void read_more(BodyRead* read);

// One step of the read loop. A chunk is appended and the next one asked for; the loop ends in one
// of three ways, each of which deletes `read` once: a failed read answers 400, an empty chunk
// dispatches the request, and too many bytes answer 413.
void on_body_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<BodyRead*>(data);
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!bytes) {
    answer_ipc(read->request, rejection(400, tl::format("IPC request refused: the body could not be read: {}",
                                                         error ? error->message : "unknown error")));
    if (error) g_error_free(error);
    delete read;
    return;
  }
  gsize size = 0;
  const char* data_ptr = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // GIO reports the end of a stream as an empty chunk. A request without a body arrives here at
  // its first step and is dispatched with an empty string.
  if (size == 0) {
    g_bytes_unref(bytes);
    GtkShellApp* app = read->app;
    WebKitURISchemeRequest* request = read->request;
    // Deleting `read` below drops its reference, while the answer may come much later.
    g_object_ref(request);  // released by the responder's answer
    MainThread* main = &app->main_thread();
    // Weak, so a slow command does not keep a closed window alive; the request is then answered
    // directly.
    std::weak_ptr<GtkShellWindow> caller = app->shell_window(read->label);
    // The responder itself only posts. WebKit is touched in the posted function, on the main
    // thread, so a command may answer from a thread of its own.
    auto responder = make_responder([main, caller, request](IpcAnswer a) {
      main->post([caller, request, a = std::move(a)]() mutable {
        auto finish = [request, a = std::move(a)] {
          answer_ipc(request, a);
          g_object_unref(request);
        };
        // The channel messages sent before the answer reach the page before it.
        if (auto window = caller.lock())
          window->after_sent(std::move(finish));
        else
          finish();
      });
    });
    // Everything dispatch needs is moved or copied out first, because the next step frees `read`.
    std::string name = std::move(read->name), label = std::move(read->label), body = std::move(read->body);
    uint64_t generation = read->generation;
    delete read;
    app->bridge().dispatch(name, std::move(body), label, generation, std::move(responder));
    return;
  }
  // Counts the bytes that really came, so it also holds for a request that announced no length.
  // Checked before the append: the held body never passes the limit, and one of exactly
  // kMaxIpcBody bytes is taken.
  if (read->body.size() + size > kMaxIpcBody) {
    g_bytes_unref(bytes);
    answer_ipc(read->request, rejection(413, tl::format("IPC request refused: the body exceeds {} bytes", kMaxIpcBody)));
    g_input_stream_close(read->stream, nullptr, nullptr);
    delete read;
    return;
  }
  // The copy has to come before the unref, since data_ptr points into `bytes`.
  read->body.append(data_ptr, size);
  g_bytes_unref(bytes);
  read_more(read);
}

// Asks for at most 1 MiB (1 << 20 bytes); a chunk may be shorter without being the last. GIO
// allows one pending read per stream, so this is called again only after the previous chunk was
// handled.
void read_more(BodyRead* read) {
  g_input_stream_read_bytes_async(read->stream, 1 << 20, G_PRIORITY_DEFAULT, nullptr, on_body_chunk, read);
}

}  // namespace

// Answers a request of either scheme from memory. The body is moved to the heap and wrapped
// without a copy, because WebKit may read the stream after this function has returned.
void finish_request(WebKitURISchemeRequest* request, int status,
                    const std::vector<std::pair<std::string, std::string>>& headers, std::string body) {
  gsize size = body.size();
  auto* holder = new std::string(std::move(body));
  // `bytes` borrows the string's buffer, and the callback deletes the string once the last
  // reference is gone. The stream holds one, so dropping ours below does not free it.
  GBytes* bytes = g_bytes_new_with_free_func(holder->data(), holder->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason_phrase(status));
  // The response takes over these headers, which is why they are not freed here while the response
  // and the stream are.
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// ---- app ----------------------------------------------------------------------

GtkShellApp::GtkShellApp(std::shared_ptr<const context::AppContext> context, std::shared_ptr<HotkeyService> hotkeys,
                         WindowEventHook window_hook)
    : context_(std::move(context)),
      hotkeys_(hotkeys ? std::move(hotkeys) : std::make_shared<NoHotkeys>()),
      window_hook_(std::move(window_hook)) {
  // Reads context_, so the context must not be null; build refuses a null one before it gets here.
  // The bridge keeps working through references to this app, and so must not outlive it.
  bridge_ = std::make_unique<Bridge>(*this, context_->authority, *this, context_->config.identity.version);
}

GtkShellApp::~GtkShellApp() {
  // The timer and the event filter both carry a bare `this`; left in place, either would call into
  // a freed app.
  if (held_loads_timer_) g_source_remove(held_loads_timer_);
  gdk_window_remove_filter(nullptr, on_x_event, this);
}

// Every X event, before GDK turns it into its own. The DestroyNotify of a window that another
// client destroyed goes to that window first: GTK is to tear it down while GDK still has the
// window and its frame clock. GDK itself drops the frame clock, and every handler on it, as
// soon as it reads the event; GTK's teardown afterwards would disconnect handlers of its own
// there again (a pending resize's, a pending restyle's) and ask for the clock that is gone.
GdkFilterReturn GtkShellApp::on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  // The server also reports a destroyed window to a parent that listens for its children, with
  // `event` naming the parent. Only the report made on the window itself goes further.
  const XEvent& event = *static_cast<XEvent*>(xevent);
  if (event.type != DestroyNotify || event.xdestroywindow.window != event.xdestroywindow.event)
    return GDK_FILTER_CONTINUE;
  // The list is copied under the lock and walked without it: what a window does on its loss may
  // take windows_mutex_ again, and the copied pointers keep each window alive meanwhile.
  std::vector<std::shared_ptr<GtkShellWindow>> windows;
  {
    auto* app = static_cast<GtkShellApp*>(self);
    std::lock_guard lock(app->windows_mutex_);
    windows = app->windows_;
  }
  for (auto& window : windows)
    if (window->destroyed_by_another_client(event.xdestroywindow.window)) break;
  // GDK goes on with the event: it forgets the window it already destroyed.
  return GDK_FILTER_CONTINUE;
}

// Prepares what all windows share: the web context with its two schemes, and the scripts injected
// into each page. Must succeed before the first window is created, as create_on_main hands
// web_context_ and content_ on.
Status GtkShellApp::init() {
  // With no window given, the filter sees the events of all windows. The destructor removes it by
  // the same function and pointer.
  gdk_window_add_filter(nullptr, on_x_event, this);
  // The web process frees caches early instead of growing with every frozen picture it
  // decoded. What it frees only at the second level costs every later change of a page: the
  // next script runs unoptimised and the next layout restyles the whole document. A long
  // answer is memory the page uses, not a cache: after an answer of 1 MB (about 150 MB)
  // with that level at 120 MB, it came every 5 s, and a follow-up sent after one waited
  // 0.4-0.7 s for its first layout.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure,
                                                              double(kFreeCachesFromMb) / kWebProcessMemoryLimitMb);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, double(kFreeEverythingFromMb) / kWebProcessMemoryLimitMb);
  webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryCheckSeconds);
  // The pressure settings can be given only while the context is constructed, hence g_object_new;
  // they have to be complete by here.
  web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  // Takes effect only if set before the context starts its first web process.
  webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
  // A memory cache that keeps what a page has loaded: a module a shell preloads is then the one
  // its entry's import takes, and the pages after the first take the shared modules, stylesheet
  // and fonts from it too (their views share the one web process). Under the document viewer's
  // model each of these was served and decompressed again for every use.
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  webkit_web_context_register_uri_scheme(web_context_, "app", on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context_, "ipc", on_ipc_scheme, this, nullptr);

  content_ = webkit_user_content_manager_new();
  std::string source(context::injected_ipc_script());
  // At document start the script runs before any script of the page, which can therefore rely on
  // it. Frames embedded in a page do not get it.
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  if (timeline::enabled()) {
    // The pages then write their own time marks to the console, which the views copy to
    // standard output beside the program's.
    script = webkit_user_script_new("window.__TL_TIMELINE__ = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  }
  return {};
}

void GtkShellApp::on_app_scheme(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkShellApp*>(self)->serve_page(request);
}

void GtkShellApp::on_ipc_scheme(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<GtkShellApp*>(self)->serve_ipc(request);
}

// Answers a page request at once from the page table, by exactly one of two ends: `fail` or
// finish_request. An HTML file also gets a content security policy built for this very body.
void GtkShellApp::serve_page(WebKitURISchemeRequest* request) {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string prefix = std::string(context::kPageOrigin) + "/";
  auto fail = [&](const std::string& message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  };
  if (uri.compare(0, prefix.size(), prefix) != 0) return fail("only app://localhost serves pages");
  const char* path = webkit_uri_scheme_request_get_path(request);
  const context::PageTable& table = context_->pages;
  const context::PageFile* file = context::lookup_page(table, path ? path : "/");
  if (!file) return fail("the page table has no main page");
  auto bytes = context::decompress(*file);
  if (!bytes) {
    TL_ERROR(kTarget, bytes.error());
    return fail(bytes.error());
  }
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Type", std::string(context::content_type_for(file->path))},
      {"X-Content-Type-Options", "nosniff"},
  };
  std::string body = std::move(*bytes);
  if (context::is_html(file->path)) {
    const auto& security = context_->config.security;
    context::CspInputs inputs;
    inputs.script_hashes = table.script_hashes;
    // The page's own script hashes are added to the ones shared by all pages; a page without an
    // entry keeps just the shared ones.
    if (auto it = table.page_script_hashes.find(file->path); it != table.page_script_hashes.end())
      inputs.script_hashes.insert(inputs.script_hashes.end(), it->second.begin(), it->second.end());
    if (auto it = table.page_style_hashes.find(file->path); it != table.page_style_hashes.end())
      inputs.style_hashes = it->second;
    // This rewrites `body` and returns the nonces put in. It has to run before the policy is built
    // and the body sent, as a script or style whose nonce the header does not name is blocked.
    inputs.script_nonces = context::replace_nonce_placeholders(body, context::kScriptNoncePlaceholder);
    inputs.style_nonces = context::replace_nonce_placeholders(body, context::kStyleNoncePlaceholder);
    headers.emplace_back("Content-Security-Policy",
                         context::build_csp(security.csp, security.exempt_directives, inputs));
  }
  if (timeline::enabled()) timeline::write_mark(tl::format("page file {} served", file->path));
  finish_request(request, 200, headers, std::move(body));
}

// Gathers what check_ipc_request judges by, then starts reading the body. The command runs only
// when on_body_chunk has seen the end of it.
void GtkShellApp::serve_ipc(WebKitURISchemeRequest* request) {
  IpcRequestHead head;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  head.method = method ? method : "";
  head.uri = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* origin = soup_message_headers_get_one(h, "Origin")) head.origin = origin;
    // Set only for a body of declared length; a chunked one leaves the field at its default and is
    // measured while it is read.
    if (soup_message_headers_get_encoding(h) == SOUP_ENCODING_CONTENT_LENGTH)
      head.content_length = static_cast<uint64_t>(soup_message_headers_get_content_length(h));
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  std::shared_ptr<GtkShellWindow> window = view ? window_of_view(view) : nullptr;
  if (view) {
    const char* page = webkit_web_view_get_uri(view);
    head.caller_page_uri = page ? page : "";
  }
  std::string name;
  // An answer here ends the request but need not be a refusal: a status below 400 is sent back
  // without a warning. Otherwise `name` now holds what dispatch is to call.
  if (auto refusal = check_ipc_request(head, name)) {
    if (refusal->status >= 400)
      TL_WARN(kTarget, tl::format("IPC request to {} refused ({})", head.uri, refusal->status));
    answer_ipc(request, *refusal);
    return;
  }
  // The label and generation passed to dispatch come from the window, so a view that is no longer
  // in the list cannot call anything.
  if (!window) {
    answer_ipc(request, rejection(403, "IPC request refused: the calling view belongs to no window"));
    return;
  }
  auto* read = new BodyRead{this, request, webkit_uri_scheme_request_get_http_body(request), std::move(name),
                            window->label(), window->generation(), {}};
  // Pairs with the unref in ~BodyRead. The body stream already came with a reference of its own,
  // the request did not.
  g_object_ref(request);
  // A request without a body has no stream. An empty one sends it down the same path, where the
  // first chunk already means the end.
  if (!read->stream) {
    read->stream = g_memory_input_stream_new();
  }
  read_more(read);
}

std::shared_ptr<Window> GtkShellApp::window(std::string_view label) { return shell_window(label); }

// Null for an unknown label. The returned pointer keeps the window alive after the lock is
// released, though it may leave the list at any time.
std::shared_ptr<GtkShellWindow> GtkShellApp::shell_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  for (auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

// Ties a request to its window by the view WebKit names, not by anything the page says about
// itself.
std::shared_ptr<GtkShellWindow> GtkShellApp::window_of_view(WebKitWebView* view) {
  std::lock_guard lock(windows_mutex_);
  for (auto& w : windows_)
    if (w->view() == view) return w;
  return nullptr;
}

// The view whose web process a new view is to share: that of the first window that has one. Null
// for the first window of all, or when the variable is set to any value, even 0; the new view then
// gets a process of its own.
WebKitWebView* GtkShellApp::related_view() {
  if (g_getenv("TL_SEPARATE_WEB_PROCESSES")) return nullptr;
  std::lock_guard lock(windows_mutex_);
  for (auto& w : windows_)
    if (w->view()) return w->view();
  return nullptr;
}

// Must run on the main thread. The label check and the insertion take the lock separately, and
// only the single thread keeps a second window of the same label from slipping in between.
Result<std::shared_ptr<GtkShellWindow>> GtkShellApp::create_on_main(const WindowConfig& config) {
  if (config.label.empty()) return err("a window needs a label");
  if (shell_window(config.label)) return err(tl::format("a window with the label `{}` already exists", config.label));
  auto window = std::make_shared<GtkShellWindow>(*this, config);
  WebKitWebView* related = related_view();
  {
    std::lock_guard lock(windows_mutex_);
    // Listed before it is built, so that lookups by label or view made during create already find
    // it; a failure takes it out again.
    windows_.push_back(window);
  }
  Status s = window->create(web_context_, content_, related);
  if (!s) {
    window_destroyed(config.label);
    return err(s.error());
  }
  return window;
}

// Two results are nested here: the outer one fails when the work could not be run on the main
// thread, the inner one when the window could not be created.
Result<std::shared_ptr<Window>> GtkShellApp::create_window(const WindowConfig& config) {
  auto r = run_on_main(main_, [this, config]() -> Result<std::shared_ptr<GtkShellWindow>> { return create_on_main(config); });
  if (!r) return err(r.error());
  if (!*r) return err(r->error());
  return std::shared_ptr<Window>(r->value());
}

Result<std::vector<Monitor>> GtkShellApp::monitors() {
  auto r = run_on_main(main_, []() -> std::vector<Monitor> {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      GdkRectangle g, wa;
      gdk_monitor_get_geometry(m, &g);
      gdk_monitor_get_workarea(m, &wa);
      Monitor mon;
      // GDK already reports in logical points, so nothing is divided here: a 3840 x 2160 monitor
      // at scale 2 gives 1920 x 1080.
      mon.bounds = {double(g.x), double(g.y), double(g.width), double(g.height)};
      mon.work_area = {double(wa.x), double(wa.y), double(wa.width), double(wa.height)};
      mon.scale_factor = gdk_monitor_get_scale_factor(m);
      // A lone monitor counts as primary even if the server marks none. With several, it is
      // possible that none is primary.
      mon.primary = gdk_monitor_is_primary(m) || (n == 1);
      out.push_back(mon);
    }
    return out;
  });
  if (!r) return err(r.error());
  if (r->empty()) return err("no monitor found");
  return std::move(*r);
}

Result<LogicalPoint> GtkShellApp::cursor_position() {
  auto r = run_on_main(main_, []() -> Result<LogicalPoint> {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return err("no pointer device");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return LogicalPoint{double(x), double(y)};
  });
  if (!r) return err(r.error());
  // Hands on the inner result, so "no pointer device" reaches the caller as an error too.
  return std::move(*r);
}

Status GtkShellApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  return bridge_->emit_to(label, event, payload);
}

Status GtkShellApp::emit_text_to(std::string_view label, std::string_view event, const std::string& payload_json,
                                 uint64_t run) {
  return bridge_->emit_text_to(label, event, payload_json, run);
}

Status GtkShellApp::emit(std::string_view event, const Json& payload) { return bridge_->emit(event, payload); }

// 0 is kept for "no such window". A window still at generation 0 therefore answers 1, as does one
// at 1; 3 stays 3.
uint64_t GtkShellApp::page_generation(std::string_view label) {
  auto w = shell_window(label);
  return w ? std::max<uint64_t>(w->generation(), 1) : 0;
}

Status GtkShellApp::deliver(const std::string& label, uint64_t generation, uint32_t id, std::string json) {
  auto w = shell_window(label);
  if (!w) return err(tl::format("window {} not found", label));
  return w->deliver(generation, id, std::move(json));
}

std::vector<std::string> GtkShellApp::labels() {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> out;
  for (auto& w : windows_) out.push_back(w->label());
  return out;
}

// The hook gets the event by reference, so the caller sees what it changes there. Its exceptions
// are logged and held here, because they must not unwind through GTK's C code.
void GtkShellApp::window_event(GtkShellWindow& window, WindowEvent& event) {
  if (!window_hook_) return;
  try {
    window_hook_(*this, window, event);
  } catch (const std::exception& e) {
    TL_ERROR(kTarget, tl::format("window event hook failed: {}", e.what()));
  }
}

void GtkShellApp::window_destroyed(const std::string& label) {
  // Locals die in reverse order, so declaring this before the lock frees the mutex first. If this
  // was the last reference, the window's destructor can then take the lock itself.
  std::shared_ptr<GtkShellWindow> keep;  // released after the lock
  std::lock_guard lock(windows_mutex_);
  for (auto it = windows_.begin(); it != windows_.end(); ++it)
    if ((*it)->label() == label) {
      keep = *it;
      windows_.erase(it);
      break;
    }
}

// Starts the recovery that on_x_event makes possible: the window stays in the list, and the posted
// function holds a reference to it until rebuild_on_main has run.
void GtkShellApp::window_lost(GtkShellWindow& window) {
  TL_WARN(kTarget, tl::format("window {} was destroyed by another client; building it again", window.label()));
  // Not inside the destroy of the old window: once GTK has finished with it.
  main_.post([this, window = window.shared_from_this()] { rebuild_on_main(window); });
}

void GtkShellApp::rebuild_on_main(const std::shared_ptr<GtkShellWindow>& window) {
  // Between the post and now the window may have been removed, or another one made under its
  // label. Comparing pointers catches both.
  if (shell_window(window->label()) != window) return;
  // The same object gets a new view, so its label and the pointers others hold to it stay valid.
  // If that fails, it leaves the list and no Rebuilt event is sent.
  if (Status s = window->rebuild(web_context_, content_, related_view()); !s) {
    TL_ERROR(kTarget, tl::format("could not build window {} again: {}", window->label(), s.error()));
    window_destroyed(window->label());
    return;
  }
  WindowEvent event{WindowEvent::Kind::Rebuilt};
  window_event(*window, event);
}

// Besides passing the change on, notes the first page change of the leading window, which is what
// lets the time limit for the held pages begin.
void GtkShellApp::page_changed(const std::string& label, uint64_t generation) {
  bridge_->events().page_changed(label, generation);
  if (!leading_label_.empty() && label == leading_label_ && !leading_committed_) {
    leading_committed_ = true;
    start_held_loads_timer();
  }
}

// Called both when a load is held back and when the leading page commits, as either can come last.
// The timer starts only when both have happened, and not twice.
void GtkShellApp::start_held_loads_timer() {
  // The limit counts from the moment the web process runs the leading page: starting the web
  // process takes a while of its own (long on a busy machine), and pages let go before the
  // leading one even began would be the ones that keep it waiting.
  if (held_loads_timer_ || held_loads_.empty() || !leading_committed_) return;
  held_loads_timer_ = g_timeout_add(held_load_limit_ms_, [](gpointer self) -> gboolean {
    auto* app = static_cast<GtkShellApp*>(self);
    // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first; window_settled or
    // the destructor would otherwise remove it a second time.
    app->held_loads_timer_ = 0;
    app->release_held_loads();
    return G_SOURCE_REMOVE;
  }, this);
}

// Lets the first visible page start without competition. With A (visible), B and C created in
// turn, A loads at once and becomes the leading window, while B and C wait in held_loads_. They
// load when A settles, or when the limit after A's commit has passed.
void GtkShellApp::load_first_page(GtkShellWindow& window) {
  if (!leading_label_.empty()) {
    // A weak pointer, so waiting does not keep a closed window alive.
    held_loads_.push_back(window.weak_from_this());
    start_held_loads_timer();
    return;
  }
  window.load_page(window.config().url);
  // Only the very first load can choose a leading window. If that window is hidden, leading_label_
  // stays empty and all later pages load directly, even those of visible windows.
  if (first_load_done_) return;
  first_load_done_ = true;
  if (window.config().visible) leading_label_ = window.label();  // nobody waits for a hidden window
}

// Ignores the other windows, and also the leading one once its label is cleared, so a repeated
// call does nothing.
void GtkShellApp::window_settled(GtkShellWindow& window) {
  if (leading_label_.empty() || window.label() != leading_label_) return;
  if (held_loads_timer_) g_source_remove(held_loads_timer_);
  held_loads_timer_ = 0;
  release_held_loads();
}

// Reached from window_settled or the timer, whichever comes first. The label is cleared and the
// list swapped out before any page loads: a window created meanwhile then loads directly and does
// not change the list being walked.
void GtkShellApp::release_held_loads() {
  if (leading_label_.empty()) return;
  leading_label_.clear();
  std::vector<std::weak_ptr<GtkShellWindow>> held;
  held.swap(held_loads_);
  if (!held.empty()) TL_INFO(kTarget, tl::format("loading the pages held back at start ({})", held.size()));
  // Windows that were freed or have no view by now are passed over.
  for (auto& weak : held)
    if (auto w = weak.lock(); w && w->view()) w->load_page(w->config().url);
}

// ---- application -----------------------------------------------------------------

class GtkApplication final : public Application {
 public:
  GtkApplication(std::shared_ptr<GtkShellApp> app, SetupHook setup) : app_(std::move(app)), setup_(std::move(setup)) {}

  App& app() override { return *app_; }

  [[noreturn]] void run() override {
    // Setup runs from inside the main loop, not before it. The default priority puts it ahead of
    // ordinary idle work and redraws.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) -> gboolean {
          static_cast<GtkApplication*>(self)->ensure_setup();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    gtk_main();
    // gtk_main returns only when something quits the loop. On this thread exit does not come back;
    // the call after it keeps the noreturn promise, since exit itself is a plain void function.
    exit(0);
    std::_Exit(0);
  }

  // On the main thread this ends the process and does not return. From another thread it only
  // posts the request and returns, so the caller goes on running until the loop takes it up.
  void exit(int code) override {
    if (!app_->main_thread().is_current()) {
      app_->main_thread().post([this, code] { exit(code); });
      return;
    }
    for (auto& hook : exit_hooks_) {
      // Each hook is guarded by itself, in the order of registration, so one that throws does not
      // keep the later ones from running.
      try {
        hook();
      } catch (const std::exception& e) {
        TL_ERROR(kTarget, tl::format("exit hook failed: {}", e.what()));
      }
    }
    // _exit skips destructors, atexit functions and the flushing of stdio, so output still in the
    // buffers would be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
  }

  // The list has no lock, so hooks are to be added on the main thread, where exit walks it.
  void on_exit(std::function<void()> hook) override { exit_hooks_.push_back(std::move(hook)); }

  // Turns the main loop until `done` holds or the time is up, and tells which. `done` is asked
  // before the clock, so even a limit of 0 checks it once.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) override {
    ensure_setup();
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The loop below blocks until an event comes. This tick wakes it every 10 ms, so that `done`
    // and the deadline are looked at even when nothing else happens.
    guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool ok = false;
    while (!(ok = done()) && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return ok;
  }

 private:
  // Shared by run and run_until, whichever comes first. The flag is set before the hook is called,
  // so a hook that itself uses run_until does not start setup again.
  void ensure_setup() {
    if (setup_done_) return;
    setup_done_ = true;
    if (!setup_) return;
    Status s;
    try {
      s = setup_(*app_);
    } catch (const std::exception& e) {
      // A thrown exception is turned into a failed status, so both kinds of failure end the
      // process with code 1.
      s = err(e.what());
    }
    if (!s) {
      TL_ERROR(kTarget, tl::format("setup failed: {}", s.error()));
      std::fprintf(stderr, "tessaloop: setup failed: %s\n", s.error().c_str());
      exit(1);
    }
  }

  std::shared_ptr<GtkShellApp> app_;
  SetupHook setup_;
  bool setup_done_ = false;
  std::vector<std::function<void()>> exit_hooks_;
};

}  // namespace gtk

// ---- builder ---------------------------------------------------------------------

struct ApplicationBuilder::Impl {
  // Kept in the order of the service calls, which is the order build hands them to the bridge.
  std::vector<std::pair<std::string, ShellServicePtr>> services;
  CommandHandler handler;
  SetupHook setup;
  WindowEventHook window_hook;
  GivenUpEventHook given_up_hook;
  std::shared_ptr<HotkeyService> hotkeys;
};

ApplicationBuilder::ApplicationBuilder() : impl_(std::make_unique<Impl>()) {}
// Defined here because the unique_ptr can delete Impl only where the type is complete.
ApplicationBuilder::~ApplicationBuilder() = default;

// Like the setters below, only stores its argument; nothing takes effect before build.
ApplicationBuilder& ApplicationBuilder::service(std::string name, ShellServicePtr service) {
  impl_->services.emplace_back(std::move(name), std::move(service));
  return *this;
}
ApplicationBuilder& ApplicationBuilder::command_handler(CommandHandler handler) {
  impl_->handler = std::move(handler);
  return *this;
}
ApplicationBuilder& ApplicationBuilder::setup(SetupHook hook) {
  impl_->setup = std::move(hook);
  return *this;
}
ApplicationBuilder& ApplicationBuilder::window_event(WindowEventHook hook) {
  impl_->window_hook = std::move(hook);
  return *this;
}
ApplicationBuilder& ApplicationBuilder::given_up_event(GivenUpEventHook hook) {
  impl_->given_up_hook = std::move(hook);
  return *this;
}
ApplicationBuilder& ApplicationBuilder::hotkeys(std::shared_ptr<HotkeyService> service) {
  impl_->hotkeys = std::move(service);
  return *this;
}

// The order matters: GTK first, then the names and the icon, the app with its states, services and
// handlers, and the windows last. Must be called on the thread that will run the main loop. The
// setup hook is only passed on here.
Result<std::unique_ptr<Application>> ApplicationBuilder::build(std::shared_ptr<const context::AppContext> context) {
  if (!context) return err("no application context");
  // GTK is initialised once per process. After a failure this stays false, so a later build tries
  // again.
  static bool gtk_ready = false;
  if (!gtk_ready) {
    // Positioning, global keys and screen pixels exist only on X11.
    gdk_set_allowed_backends("x11");
    // Opens the display, so the choice of backend has to be made before it.
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = g_getenv("DISPLAY");
      return err(tl::format("GTK could not be initialised: no X11 display (DISPLAY={})", display ? display : ""));
    }
    gtk_ready = true;
    gtk::survive_gone_window_errors();
    gtk::make_window_drawables_on_root();
    timeline::mark("start: gtk ready");
  }
  const auto& identity = context->config.identity;
  // GTK copies the program name into a window when it is made, so it has to be set before the
  // windows below.
  g_set_prgname(identity.executable_name.c_str());
  g_set_application_name(identity.product_name.c_str());
  // Exactly 32 x 32 pixels of 4 bytes, 4096 in all; with any other size, an empty icon included,
  // no default icon is set.
  if (context->default_window_icon.size() == 32 * 32 * 4) {
    // The pixbuf uses these bytes without copying them, and the context may go before the icon
    // does. The copy belongs to the pixbuf, whose callback deletes it.
    auto* copy = new std::vector<uint8_t>(context->default_window_icon);
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(
        copy->data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4,
        [](guchar*, gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); }, copy);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }

  auto app = std::make_shared<gtk::GtkShellApp>(context, impl_->hotkeys, impl_->window_hook);
  if (Status s = app->init(); !s) return err(s.error());
  // States are in place before a page can call a command that asks for them. The list is emptied,
  // so a second build from the same builder does not add them again.
  for (auto& add : pending_states_) add(app->states());
  pending_states_.clear();
  timeline::mark("start: web context ready");
  for (auto& [name, service] : impl_->services) app->bridge().add_service(name, service);
  app->bridge().set_command_handler(impl_->handler);
  if (auto hook = impl_->given_up_hook) {
    // A plain reference on purpose: the bridge belongs to the app, and a shared pointer kept in
    // its handler would keep the app alive for good.
    App& shell_app = *app;
    app->bridge().set_given_up_handler([hook, &shell_app](const std::string& label, const HeldEvents::Event& event) {
      hook(shell_app, label, event.name, event.run);
    });
  }

  // Comes last because a page may call a command as soon as its window exists. The order of the
  // configuration counts too: the first window can become the leading one in load_first_page. One
  // failure gives up the whole build.
  for (const auto& config : context->config.windows) {
    auto w = app->create_window(config);
    if (!w) return err(tl::format("window {} could not be created: {}", config.label, w.error()));
  }
  return std::unique_ptr<Application>(std::make_unique<gtk::GtkApplication>(app, impl_->setup));
}

}  // namespace tl::shell
