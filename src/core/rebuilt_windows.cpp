/*
 * Filters window events down to rebuilds and dispatches on the window's label. The main window
 * takes one branch and returns; the overlay and selection share the stacking step, then each ends
 * what its lost page had left open in the shared states. A failed step is logged and the next
 * still runs.
 */
#include "core/rebuilt_windows.h"

#include "capture/setup_steps.h"
#include "capture/state.h"
#include "capture/threads.h"
#include "core/main_window.h"
#include "desktop/platform.h"
#include "foreground/foreground.h"
#include "overlay/commands.h"
#include "selection/run.h"
#include "shell/app.h"
#include "shell/application.h"
#include "shell/log.h"
#include "shell/services/window_state.h"
#include "util/format.h"

namespace tl::core {
namespace {
constexpr const char* kTarget = "tessaloop_lib";

void cancel_open_selection(shell::App& app) {
  if (!app.states().has<capture::CaptureState>()) return;
  auto open = app.state<capture::CaptureState>().selecting_capture_id();
  if (!open) return;
  const uint64_t id = *open;
  TL_INFO(kTarget, tl::format("selection window built again -> cancel selection {}", id));
  // The thread may outlive this call, so it gets the app's address and a copy of the id. The app
  // must therefore live until the thread is done, and the cancel names the selection open now even
  // if another opens before it runs.
  shell::App* handle = &app;
  capture::spawn_detached("rebuilt cancel", [handle, id] { selection::cancel_selection_on_escape(*handle, id); });
}

// An overlay that had taken the keyboard focus (the writing mode) went with its page: the
// application it took the focus from gets it back now, as when the overlay hides, and not
// at some later show of the new overlay.
void give_back_overlay_foreground(shell::App& app) {
  if (!app.states().has<foreground::OverlayForeground>() || !app.states().has<desktop::DesktopPlatform>()) return;
  auto remembered = app.state<foreground::OverlayForeground>().slot.peek();
  if (!remembered) return;
  TL_INFO(kTarget, tl::format("overlay window built again -> foreground back to {}", remembered->debug()));
  overlay::overlay_restore_foreground(app);
}

}  // namespace

void on_window_rebuilt(shell::App& app, shell::Window& window, shell::WindowEvent& event,
                       shell::services::WindowStateStore* window_state) {
  if (event.kind != shell::WindowEvent::Kind::Rebuilt) return;
  const std::string& label = window.label();
  if (label == kMainWindowLabel) {
    apply_accessory_policy(app);
    if (window_state) {
      using namespace shell::services;
      if (auto s = window_state->restore(app, label, kStateAll & ~kStateVisible); !s)
        TL_WARN(kTarget, tl::format("could not restore the main window: {}", s.error()));
    }
    return;
  }
  if (label != "overlay" && label != "selection") return;
  if (auto handle = app.window(label)) {
    // A failure here is only logged: the clean-up for the lost page below does not depend on the
    // stacking.
    if (auto s = capture::keep_window_above(app, handle); !s) TL_ERROR(kTarget, s.error());
  }
  if (label == "overlay") give_back_overlay_foreground(app);
  if (label == "selection") cancel_open_selection(app);
}

}  // namespace tl::core
