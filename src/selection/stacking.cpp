/*
 * Raises the selection window again after an overlay event or a direct call, as long as a capture
 * is being selected and the window exists; a failed raise is only logged.
 */
#include "selection/stacking.h"

#include "capture/state.h"
#include "shell/app.h"
#include "shell/application.h"
#include "shell/log.h"
#include "util/format.h"

namespace tl::selection {
namespace {
constexpr const char* kTarget = "tessaloop_lib::selection";
}

void keep_selection_above(shell::App& app) {
  if (!app.states().has<capture::CaptureState>()) return;
  if (!app.state<capture::CaptureState>().selecting_capture_id()) return;
  auto window = app.window("selection");
  if (!window) return;
  if (auto s = window->raise(); !s)
    TL_ERROR(kTarget, tl::format("could not keep the selection window above the overlay: {}", s.error()));
}

void on_stacking_event(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
  using Kind = shell::WindowEvent::Kind;
  // Events of the selection window itself end here, so its own raise does not set off another one.
  if (window.label() != "overlay") return;
  if (event.kind != Kind::Shown && event.kind != Kind::Moved && event.kind != Kind::Resized &&
      event.kind != Kind::Focused)
    return;
  keep_selection_above(app);
}

}  // namespace tl::selection
