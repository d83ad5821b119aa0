// The application handle that every command body, hook and background thread
// uses: windows by label, events, shared state, the main thread and the global
// hotkey service. It lives until the process ends.
//
// Thread safety: every call is safe from any thread unless it says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/geometry.h"
#include "shell/hotkeys.h"
#include "shell/main_thread.h"
#include "shell/state.h"
#include "shell/window.h"
#include "util/json.h"
#include "util/result.h"

namespace tl::shell {

// Attributes of a window the program creates. Sizes in logical points.
struct WindowConfig {
  std::string label;
  std::string url;  // a page of the embedded table, e.g. "overlay.html"
  std::string title;
  double width = 800;
  double height = 600;
  double min_width = 0;   // 0: no minimum
  double min_height = 0;
  bool center = false;
  bool visible = true;
  bool focused = true;
  bool focusable = true;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool content_protected = false;  // X11 has no counterpart; recorded only
  bool closable = true;
  bool visible_on_all_workspaces = false;  // sticky
  bool fullscreen = false;
  // A visible window shows when its page can paint, not as an empty box while the
  // web process starts: once its page has text in view if this is set (a page keeps
  // its content hidden while its data load), once its first load finished otherwise;
  // at the latest after a few seconds. Nothing but that first show waits for the page:
  // a window hidden meanwhile, or later, is shown again only when asked to.
  bool shows_with_content = false;
};

class App {
 public:
  virtual ~App() = default;

  // The window with this label, or null.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  // Creates a window with its web view (runs on the main thread; posted and awaited elsewhere).
  virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) = 0;

  // Monitors with bounds, work areas and scale, in logical points (waits for the main thread).
  virtual Result<std::vector<Monitor>> monitors() = 0;
  // The pointer position in global logical points (waits for the main thread).
  virtual Result<LogicalPoint> cursor_position() = 0;

  // Events: names may hold only letters, digits, '-', '/', ':' and '_'.
  // To one window (nobody listening is no failure; a window that does not exist is).
  virtual Status emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;
  // To one window, the payload given as compact JSON text whose members keep the
  // order the text has them in (events whose member order is fixed). `run`: the
  // capture the event belongs to (0: none); while the window's page does not take
  // events yet, a newer capture's events replace the older captures' events held for
  // it. The default parses the text and hands it to `emit_to`.
  virtual Status emit_text_to(std::string_view label, std::string_view event, const std::string& payload_json,
                              uint64_t run = 0) {
    (void)run;
    Json parsed = Json::parse(payload_json, nullptr, false);
    if (parsed.is_discarded()) return err("event payload is not JSON");
    return emit_to(label, event, parsed);
  }
  // To every window.
  virtual Status emit(std::string_view event, const Json& payload) = 0;
  // To every window, the payload as compact JSON text whose member order is kept.
  // The default parses the text and hands it to `emit`.
  virtual Status emit_text(std::string_view event, const std::string& payload_json) {
    Json parsed = Json::parse(payload_json, nullptr, false);
    if (parsed.is_discarded()) return err("event payload is not JSON");
    return emit(event, parsed);
  }

  virtual MainThread& main_thread() = 0;
  virtual HotkeyService& hotkeys() = 0;

  StateRegistry& states() { return states_; }
  template <class T>
  T& state() {
    return states_.get<T>();
  }

 private:
  StateRegistry states_;
};

// True when the name holds only letters, digits, '-', '/', ':' and '_' and is not empty.
bool is_valid_event_name(std::string_view name);

}  // namespace tl::shell
