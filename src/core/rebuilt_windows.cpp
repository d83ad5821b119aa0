#include "core/rebuilt_windows.h"

#include "capture/setup_steps.h"
#include "capture/state.h"
#include "capture/threads.h"
#include "core/main_window.h"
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
  shell::App* handle = &app;
  capture::spawn_detached("rebuilt cancel", [handle, id] { selection::cancel_selection_on_escape(*handle, id); });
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
    if (auto s = capture::keep_window_above(app, handle); !s) TL_ERROR(kTarget, s.error());
  }
  if (label == "selection") cancel_open_selection(app);
}

}  // namespace tl::core
