/*
 * Refuses to let the overlay and selection windows close, and turns a close request on an open
 * selection into a cancel of that selection. Other events and other windows pass through
 * untouched.
 */
#include "core/close_requests.h"

#include "capture/state.h"
#include "capture/threads.h"
#include "selection/run.h"
#include "shell/app.h"
#include "shell/application.h"
#include "shell/log.h"
#include "util/format.h"

namespace tl::core {
namespace {
constexpr const char* kTarget = "tessaloop_lib";
}

void on_close_requested(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
  const std::string& label = window.label();
  if (label != "overlay" && label != "selection") return;
  // Set before the branches, so each early return below still refuses the close.
  event.prevent_close = true;
  if (label == "overlay") {
    TL_INFO(kTarget, "close request for the overlay refused");
    return;
  }
  auto open = app.state<capture::CaptureState>().selecting_capture_id();
  if (!open) {
    TL_INFO(kTarget, "close request for the selection window refused: no selection is open");
    return;
  }
  // Passed by value, so the thread cancels the selection that was open at this moment.
  const uint64_t id = *open;
  TL_INFO(kTarget, tl::format("close request for the selection window -> cancel selection {}", id));
  shell::App* handle = &app;
  capture::spawn_detached("close cancel", [handle, id] { selection::cancel_selection_on_escape(*handle, id); });
}

}  // namespace tl::core
