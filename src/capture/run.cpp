#include "capture/run.h"

#include <atomic>

#include "capture/ai_picture.h"
#include "capture/jpeg.h"
#include "capture/own_windows.h"
#include "capture/state.h"
#include "capture/threads.h"
#include "desktop/capture_monitor.h"
#include "desktop/platform.h"
#include "foreground/foreground.h"
#include "selection/frozen.h"
#include "selection/run.h"
#include "selection/state.h"
#include "shell/app.h"
#include "shell/log.h"
#include "util/format.h"
#include "util/timeline.h"

namespace tl::capture {

namespace {

constexpr const char* kTarget = "tessaloop_lib::capture";

std::string compact(const OrderedJson& payload) {
  return payload.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

int64_t ms_since(std::chrono::steady_clock::time_point t0) {
  auto now = std::chrono::steady_clock::now();
  return now < t0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(now - t0).count();
}

// Our own windows are in every X11 capture: before reading pixels after a press
// ended a selection, wait until the selection window's unmap reached the server.
void wait_for_selection_unmap(shell::App& app) {
  auto window = app.window("selection");
  uint64_t id = window ? window->native_id() : 0;
  if (id != 0 && !desktop::desktop_platform(app).window_manager->wait_unmapped(id, kUnmapWaitLimit))
    TL_WARN(kTarget, "the selection window was still on screen when the next capture started");
  sleep_for(kUnmapSettle);
}

void run_capture(shell::App& app, CaptureState& state, uint64_t id, CaptureMode mode) {
  const auto t0 = std::chrono::steady_clock::now();
  timeline::mark("capture thread runs");
  send_to_overlay(app, id, "capture://started",
                  OrderedJson{{"captureId", id}, {"mode", std::string(json_name(mode))}});

  auto& selection = app.state<selection::SelectionState>();
  // The application in front gets the focus back when the selection ends. It is remembered
  // now, before the selection window comes up with the picture: a click on the picture
  // makes that window the active one before its page asks to be shown.
  if (mode == CaptureMode::Region)
    foreground::remember_frontmost_app(selection.foreground, *desktop::desktop_platform(app).window_manager);

  Result<CapturedMonitor> captured = err("");
  // A region capture's picture is held on the X server and dimmed there as the
  // selection window's background, so the window shows it the moment it maps.
  uint64_t still_window = 0;
  if (mode == CaptureMode::Region)
    if (auto window = app.window("selection")) still_window = window->native_id();
  auto pointer = desktop::cursor_position_logical(app);
  if (!pointer) {
    captured = err(pointer.error());
  } else {
    timeline::mark("pointer read");
    OwnWindowsAway away(app);  // our windows stay out of our own picture
    timeline::mark("own windows away");
    captured = desktop::capture_monitor_at(*desktop::desktop_platform(app).screen, pointer->scale,
                                           desktop::integer_coordinate(pointer->x),
                                           desktop::integer_coordinate(pointer->y), still_window);
    if (captured && captured->still.background) timeline::mark("still held on the X server");
    // The whole screen goes to the AI as it is: its picture is made while our windows come back.
    if (captured && mode == CaptureMode::Fullscreen) start_ai_picture(state, id, captured->image);
  }
  bool shown = false;  // the selection window came up with the held picture
  auto fail = [&](const std::string& message) {
    TL_ERROR(kTarget, tl::format("capture {} failed: {}", id, message));
    // No selection begins: the window goes again and the application remembered for it
    // gets the focus back (a click on the picture may have taken it), or is forgotten.
    if (shown) {
      selection::take_down(app);
    } else if (mode == CaptureMode::Region) {
      selection.foreground.take();
    }
    state.capture_failed(id);
    state.clear_sent_region();
    state.end_capturing();
    send_to_overlay(app, id, "capture://failed", OrderedJson{{"captureId", id}, {"message", message}});
  };
  if (!captured) return fail(captured.error());

  if (captured->still.background) {
    // Held on the X server, dimmed there as the window's background: the window comes up
    // with it now, while the pixels travel to us.
    selection.set_shortcut_at(t0);
    selection.set_shown(std::nullopt);
    // Esc ends the selection from the moment it is on screen.
    shown = selection::show_frozen_still(app, captured->still, captured->bounds, id);
    if (auto s = desktop::read_held_picture(*desktop::desktop_platform(app).screen, *captured); !s)
      return fail(s.error());
  }
  timeline::mark("picture read, own windows back");
  const auto& image = *captured->image;
  TL_INFO(kTarget, tl::format("capture {} ({}): {}x{} of monitor {} in {} ms", id, debug_name(mode), image.width,
                              image.height, captured->bounds.debug(), ms_since(t0)));
  // The overlay's page may have missed this capture's start meanwhile: it then ends here, as a
  // failure, rather than while its picture was being taken.
  if (!state.store_picture(id, captured->image, captured->bounds)) return fail(kOverlayMissedCapture);
  send_to_overlay(app, id, "capture://captured", OrderedJson{{"captureId", id}});
  if (!state.captured(id, mode)) return fail(kOverlayMissedCapture);
  if (mode != CaptureMode::Region) return;

  if (!captured->still.background) {
    selection.set_shortcut_at(t0);
    selection.set_shown(std::nullopt);
    // The window comes up with the picture now; the page takes over once it has drawn it.
    // Esc ends the selection from the moment it is on screen.
    (void)selection::show_frozen_picture(app, image, captured->bounds, id);
  }
  prepare_selection_jpeg(state, id);  // the page asks for it as soon as it hears of the capture
  if (auto s = app.emit_text_to("selection", "selection://start", compact(OrderedJson{{"captureId", id}}), id); !s) {
    selection::finish_selection(app, id, selection::Failed{"Auswahlfenster nicht erreichbar: " + s.error()});
    return;
  }
  shell::App* handle = &app;
  spawn_detached("selection watchdog", [handle, id] { selection_watchdog(*handle, id); });
}

}  // namespace

void run_trigger(shell::App& app, CaptureMode mode);

void send_to_overlay(shell::App& app, uint64_t id, const char* event, const OrderedJson& payload) {
  if (auto s = app.emit_text_to("overlay", event, compact(payload), id); !s)
    TL_ERROR(kTarget, tl::format("could not send {} to the overlay: {}", event, s.error()));
}

void on_event_given_up(shell::App& app, const std::string& label, const std::string& event, uint64_t run) {
  if (label != "overlay" || run == 0 || (event != "capture://started" && event != "capture://captured")) return;
  auto& state = app.state<CaptureState>();
  switch (state.overlay_missed(run)) {
    case CaptureState::Missed::Nothing:
      return;
    case CaptureState::Missed::ByTheRun:
      TL_INFO(kTarget, tl::format("the overlay did not take {} of capture {}: it fails once its picture is read", event,
                                  run));
      return;
    case CaptureState::Missed::Now:
      break;
  }
  TL_ERROR(kTarget, tl::format("capture {} failed: the overlay did not take {}", run, event));
  // The overlay's page knows nothing of this capture: the end of its selection goes to the
  // selection page only, and the overlay hears of the failure, which it can show.
  if (state.phase().selecting(run)) {
    selection::finish_selection(app, run, selection::Failed{kOverlayMissedCapture},
                                selection::EndNotice::SelectionOnly);
  } else {
    state.clear_sent_region();
  }
  send_to_overlay(app, run, "capture://failed", OrderedJson{{"captureId", run}, {"message", kOverlayMissedCapture}});
}

void trigger_capture(shell::App& app, CaptureMode mode) {
  try {
    run_trigger(app, mode);
  } catch (const std::exception& e) {
    TL_ERROR(kTarget, tl::format("capture failed: {}", e.what()));
  } catch (...) {
    TL_ERROR(kTarget, "capture failed: unknown exception");
  }
}

void run_trigger(shell::App& app, CaptureMode mode) {
  auto& state = app.state<CaptureState>();
  if (auto open = state.selecting_capture_id()) {
    if (selection::finish_selection(app, *open, selection::Cancelled{})) wait_for_selection_unmap(app);
  }
  auto id = state.begin_capture();
  if (!id) {
    TL_INFO(kTarget, "capture shortcut ignored: a capture is running");
    return;
  }
  struct Guard {
    CaptureState& state;
    ~Guard() { state.end_capturing(); }
  } guard{state};
  run_capture(app, state, *id, mode);
}

void start_capture_thread(shell::App& app, CaptureMode mode) {
  shell::App* handle = &app;
  spawn_detached("capture", [handle, mode] { trigger_capture(*handle, mode); });
}

namespace {
std::atomic<int64_t> show_limit_secs{kSelectionShowTimeoutSecs};
}  // namespace

std::chrono::seconds selection_show_limit() { return std::chrono::seconds(show_limit_secs.load()); }
void set_selection_show_limit(std::chrono::seconds limit) { show_limit_secs = limit.count(); }

void selection_watchdog(shell::App& app, uint64_t capture_id) {
  const auto limit = selection_show_limit();
  sleep_for(limit);
  if (app.state<selection::SelectionState>().shown() == std::optional<uint64_t>(capture_id)) return;
  if (!app.state<CaptureState>().phase().selecting(capture_id)) return;
  selection::finish_selection(
      app, capture_id, selection::Failed{tl::format("Auswahlfenster hat sich nach {} s nicht gezeigt", limit.count())});
}

void check_screen_capture_at_start(shell::App& app) {
  const auto t0 = std::chrono::steady_clock::now();
  // The main display's upper-left corner: X puts no monitor at the origin in every layout.
  double scale = 1.0;
  int32_t x = 0, y = 0;
  if (auto monitors = app.monitors(); monitors && !monitors->empty()) {
    const shell::Monitor* main_display = &monitors->front();
    for (const auto& m : *monitors)
      if (m.primary) {
        main_display = &m;
        break;
      }
    scale = main_display->scale_factor;
    x = desktop::integer_coordinate(main_display->bounds.x);
    y = desktop::integer_coordinate(main_display->bounds.y);
  }
  auto captured = desktop::capture_monitor_at(*desktop::desktop_platform(app).screen, scale, x, y);
  if (captured)
    TL_INFO(kTarget, tl::format("screen capture checked at start in {} ms", ms_since(t0)));
  else
    TL_ERROR(kTarget, tl::format("screen capture at start failed: {}", captured.error()));
}

}  // namespace tl::capture
