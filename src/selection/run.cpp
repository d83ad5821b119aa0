/*
 * Carries one region selection from showing its window to its end. selection_show checks that
 * capture `id` is being selected, brings the window up, registers Esc and takes everything down
 * again if a step fails. The page's finish call and the Esc handler both lead to finish_selection,
 * where the answer of CaptureState::end_selection decides who hides the window, hands the focus
 * back and sends the end event. SelectionState carries the foreground slot, the fullscreen flag
 * and the shortcut time between these calls.
 */
#include "selection/run.h"

#include <thread>

#include "capture/ai_picture.h"
#include "capture/state.h"
#include "capture/threads.h"
#include "desktop/platform.h"
#include "desktop/window_level.h"
#include "foreground/foreground.h"
#include "selection/state.h"
#include "shell/app.h"
#include "shell/frozen_layer.h"
#include "shell/log.h"
#include "util/format.h"
#include "util/timeline.h"

namespace tl::selection {

namespace {

constexpr const char* kTarget = "tessaloop_lib::selection";
constexpr const char* kEscape = "Escape";

Error wrong_window(const std::string& label) { return err(tl::format("nur das Auswahlfenster, nicht '{}'", label)); }

// Steps of `selection_show` after the window was asked to come up; an error unwinds.
Status show_window(shell::App& app, const std::shared_ptr<shell::Window>& window, const capture::MonitorBounds& b,
                   SelectionState& state, bool& focused) {
  // Undo the fullscreen of an earlier show first, so that the placement below applies to an
  // ordinary window.
  if (state.made_fullscreen.exchange(false)) window->set_fullscreen(false);
  if (auto s = place_window(*window, b.x, b.y, b.width, b.height); !s) return s;
  if (auto s = window->show(); !s) return s;
  // Placed a second time because a window manager may choose its own position when the window
  // maps.
  if (auto s = place_window(*window, b.x, b.y, b.width, b.height); !s) return s;
  // A window manager may keep the window off its panels; the frozen picture must line up
  // with the display, so the window then covers the whole monitor.
  auto rect = window->inner_rect();
  if (rect && (rect->x != b.x || rect->y != b.y || rect->width != b.width || rect->height != b.height)) {
    // Remembered only when the call succeeded, for the next show to undo.
    if (window->set_fullscreen(true)) state.made_fullscreen = true;
  }
  if (auto s = desktop::run_on_main_sync(app, window, desktop::level_for_label(window->label())); !s) return s;
  auto f = foreground::take_foreground(*window);
  // Only an error fails the show; a plain false just ends up in the log line of selection_show.
  if (!f) return err(f.error());
  focused = *f;
  return {};
}

}  // namespace

void take_down(shell::App& app) {
  release_escape_shortcut(app);
  if (auto window = app.window("selection"))
    if (auto h = window->hide(); !h) TL_ERROR(kTarget, tl::format("could not hide the selection window: {}", h.error()));
  foreground::restore_foreground(app.state<SelectionState>().foreground,
                                 *desktop::desktop_platform(app).window_manager);
}

Status place_window(shell::Window& window, int32_t x, int32_t y, uint32_t width, uint32_t height) {
  if (auto s = window.set_position(x, y); !s) return s;
  return window.set_size(width, height);
}

std::string format_elapsed_ms(std::optional<std::chrono::steady_clock::time_point> start) {
  if (!start) return "?";
  auto now = std::chrono::steady_clock::now();
  if (now < *start) return "0";
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - *start).count());
}

Result<Json> selection_show(shell::App& app, const std::string& caller_label, uint64_t id) {
  if (caller_label != "selection") return wrong_window(caller_label);
  auto& capture_state = app.state<capture::CaptureState>();
  if (!capture_state.phase().selecting(id)) return err(tl::format("Auswahl {} läuft nicht (mehr)", id));
  auto found = capture_state.find_capture(id);
  if (!found) return err(found.error());
  const capture::MonitorBounds bounds = found->bounds;
  // Only the bounds are used below, so this result's image is let go before the window work
  // instead of at return.
  found->image.reset();

  auto& state = app.state<SelectionState>();
  auto& platform = desktop::desktop_platform(app);
  // Must run before show_window takes the foreground, or the selection window itself could be
  // remembered as the application to return to.
  foreground::remember_frontmost_app(state.foreground, *platform.window_manager);

  auto window = app.window(caller_label);
  bool focused = false;
  Status shown = window ? show_window(app, window, bounds, state, focused) : Status(err("Auswahlfenster fehlt"));
  if (shown) {
    // The page calls this once its new frame is painted: its drawing replaces the native picture.
    (void)shell::reveal_page(app, *window);
    timeline::mark("selection: page revealed");
    register_escape_shortcut(app, id);
    // The selection may have ended on another thread while the window came up. Its clean-up could
    // then have run before Esc was registered here, so the check follows the registration and a
    // mismatch goes to take_down.
    if (capture_state.selecting_capture_id() != std::optional<uint64_t>(id))
      shown = err(tl::format("Auswahl {} endete beim Einblenden", id));
  }
  if (!shown) {
    take_down(app);
    return err(shown.error());
  }
  state.set_shown(id);
  std::string elapsed = format_elapsed_ms(state.take_shortcut_at());
  TL_INFO(kTarget, tl::format("selection {} shown on {}, foreground: {}, {} ms after the shortcut", id, bounds.debug(),
                              focused ? "true" : "false", elapsed));
  return Json(nullptr);
}

Result<bool> selection_finish(shell::App& app, const std::string& caller_label, uint64_t id, SelectionResult result) {
  if (caller_label != "selection") return wrong_window(caller_label);
  return finish_selection(app, id, std::move(result));
}

bool finish_selection(shell::App& app, uint64_t id, SelectionResult result, EndNotice notice) {
  // Decides between competing callers, so it comes before the other steps; a caller who gets false
  // leaves the window, Esc and the pages untouched.
  if (!app.state<capture::CaptureState>().end_selection(id)) {
    TL_INFO(kTarget, tl::format("selection {} already ended, {} dropped", id, debug(result)));
    return false;
  }
  if (auto* selected = std::get_if<Selected>(&result))  // the overlay asks with this rectangle next
    capture::start_ai_picture(app.state<capture::CaptureState>(), id, selected->rect);
  take_down(app);
  TL_INFO(kTarget, tl::format("selection {} ended: {}", id, debug(result)));
  if (is_failed(result)) app.state<capture::CaptureState>().clear_sent_region();
  // {captureId, result}: the result's members in their fixed order (rect as x, y, width, height).
  const std::string payload = "{\"captureId\":" + std::to_string(id) + ",\"result\":" + to_json_text(result) + "}";
  for (const char* label : {"overlay", "selection"}) {
    if (notice == EndNotice::SelectionOnly && std::string_view(label) == "overlay") continue;
    if (!app.window(label)) continue;  // a window that does not exist receives nothing
    // A failed delivery is logged and the loop goes on, so the other page is still told.
    if (auto s = app.emit_text_to(label, "selection://end", payload, id); !s)
      TL_ERROR(kTarget, tl::format("could not send {} to '{}': {}", "selection://end", label, s.error()));
  }
  return true;
}

void register_escape_shortcut(shell::App& app, uint64_t id) {
  auto hotkey = shell::parse_accelerator(kEscape);
  if (!hotkey) {
    TL_ERROR(kTarget, tl::format("Esc not registered globally during selection {}: {}", id, hotkey.error()));
    return;
  }
  // The handler holds a plain pointer, so the App has to outlive the registration.
  shell::App* handle = &app;
  auto handler = [handle, id](const shell::Hotkey&, shell::KeyState state) {
    if (state != shell::KeyState::Pressed) return;
    TL_INFO(kTarget, tl::format("shortcut {} -> cancel selection {}", kEscape, id));
    // The cancel can sleep for up to 2000 ms, so it runs detached instead of holding up the thread
    // that delivers the hotkey.
    capture::spawn_detached("esc cancel", [handle, id] { cancel_selection_on_escape(*handle, id); });
  };
  if (auto s = app.hotkeys().register_hotkey(*hotkey, handler); !s)
    TL_ERROR(kTarget, tl::format("Esc not registered globally during selection {}: {}", id, s.error()));
}

void release_escape_shortcut(shell::App& app) {
  auto hotkey = shell::parse_accelerator(kEscape);
  if (!hotkey) {
    TL_ERROR(kTarget, tl::format("could not release Esc after the selection: {}", hotkey.error()));
    return;
  }
  // Makes a repeated release a quiet no-op; take_down relies on this, as it also runs after shows
  // that failed before Esc was registered.
  if (!app.hotkeys().is_registered(*hotkey)) return;
  if (auto s = app.hotkeys().unregister_hotkey(*hotkey); !s)
    TL_ERROR(kTarget, tl::format("could not release Esc after the selection: {}", s.error()));
}

void cancel_selection_on_escape(shell::App& app, uint64_t id) {
  // The window comes up with the picture while the capture still reads its pixels:
  // the selection begins a moment later, and an Esc pressed in between ends it then.
  auto& capture_state = app.state<capture::CaptureState>();
  const auto deadline = std::chrono::steady_clock::now() + kEscapeWaitForSelection;
  // Polls every 2 ms while the phase is Capturing, at most until the deadline. When the selection
  // is already open the loop does not run at all.
  while (capture_state.phase().kind == capture::PhaseKind::Capturing && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (finish_selection(app, id, Cancelled{})) return;
  // This call ended nothing. With no selection open, Esc would stay taken from other programs, so
  // it is released; if another selection is open, Esc now belongs to that one and stays
  // registered.
  if (app.state<capture::CaptureState>().phase().kind != capture::PhaseKind::Selecting) release_escape_shortcut(app);
}

}  // namespace tl::selection
