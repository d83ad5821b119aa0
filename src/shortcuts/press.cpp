/*
 * Carries out a shortcut's action when the hotkey service reports a press. The handler made here
 * forwards to on_shortcut_pressed, which visits the action of the table row: a capture goes to a
 * thread of its own, the other two kinds become window events. An event that cannot be sent is
 * logged and goes no further.
 */
#include "shortcuts/press.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "capture/run.h"
#include "shell/log.h"
#include "util/format.h"

namespace tl::shortcuts {

namespace {

constexpr const char* kTarget = "tessaloop_lib::shortcuts";

// Atomic, so a store on one thread does not race with the load at a press on another.
std::atomic<CaptureTrigger> g_capture_trigger{&capture::trigger_capture};

void emit_to_window(shell::App& app, std::string_view window, std::string_view event, const Json& payload) {
  if (Status sent = app.emit_to(window, event, payload); !sent)
    TL_ERROR(kTarget, format("could not send {} to '{}': {}", event, window, sent.error()));
}

}  // namespace

void set_capture_trigger(CaptureTrigger trigger) { g_capture_trigger = trigger; }

void on_shortcut_pressed(const ShortcutHandler& handler, shell::App& app, const shell::Hotkey&,
                         shell::KeyState state) {
  if (state != shell::KeyState::Pressed) return;
  std::visit(
      [&](const auto& action) {
        using A = std::decay_t<decltype(action)>;
        if constexpr (std::is_same_v<A, Capture>) {
          TL_INFO(kTarget, format("shortcut {} -> capture {}", handler.accelerator, capture::debug_name(action.mode)));
          shell::App* handle = &app;
          CaptureTrigger trigger = g_capture_trigger.load();
          capture::CaptureMode mode = action.mode;
          try {
            // The thread gets its own copies and needs nothing of the handler, which may be gone
            // while the capture still runs. The app is only pointed to, so it must outlive the
            // thread.
            std::thread([handle, trigger, mode] {
              // An exception leaving a thread's function would end the process, so the two catches
              // below stop it and log it.
              try {
                trigger(*handle, mode);
              } catch (const std::exception& e) {
                TL_ERROR(kTarget, format("capture thread failed: {}", e.what()));
              } catch (...) {
                TL_ERROR(kTarget, "capture thread failed");
              }
            }).detach();
          } catch (const std::system_error& e) {
            // The std::thread constructor throws this when no thread can be started; the program
            // ends here.
            std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
            std::abort();
          }
        } else if constexpr (std::is_same_v<A, CornerMove>) {
          TL_INFO(kTarget, format("shortcut {} -> corner {}", handler.accelerator, corner_name(action.corner)));
          emit_to_window(app, "overlay", kOverlayCorner, Json(std::string(corner_json_name(action.corner))));
        } else {
          TL_INFO(kTarget, format("shortcut {} -> {}", handler.accelerator, action.event));
          emit_to_window(app, action.window, action.event, Json(nullptr));
        }
      },
      handler.row->action);
}

shell::HotkeyHandler make_hotkey_handler(std::shared_ptr<const ShortcutHandler> handler, shell::App& app) {
  shell::App* handle = &app;
  // The closure shares ownership of the handler but only points to the app.
  return [handler = std::move(handler), handle](const shell::Hotkey& hotkey, shell::KeyState state) {
    on_shortcut_pressed(*handler, *handle, hotkey, state);
  };
}

}  // namespace tl::shortcuts
