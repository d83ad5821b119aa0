/*
 * Turns closing the labelled window into hiding it and brings it back on request. No window handle
 * is kept between calls: the window is looked up by label or passed in. Failed window calls end in
 * the log, since nothing here returns a status.
 */
#include "core/main_window.h"

#include "shell/app.h"
#include "shell/application.h"
#include "shell/log.h"
#include "util/format.h"

namespace tl::core {
namespace {
constexpr const char* kTarget = "tessaloop_lib";
}

void show_main_window(shell::App& app) {
  auto window = app.window(kMainWindowLabel);
  if (!window) {
    TL_ERROR(kTarget, tl::format("main window '{}' does not exist", kMainWindowLabel));
    return;
  }
  // All three requests are made even when one fails; the first failure is logged.
  Status results[] = {window->unminimize(), window->show(), window->set_focus()};
  // Braced initialisers run left to right, so the window is unminimized, then shown, then focused,
  // and the first error found follows that order.
  for (const auto& r : results) {
    if (!r) {
      TL_ERROR(kTarget, tl::format("could not show main window: {}", r.error()));
      return;
    }
  }
}

void on_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event) {
  if (event.kind != shell::WindowEvent::Kind::CloseRequested) return;
  if (window.label() != kMainWindowLabel) return;
  // Set before the hide, so the close is refused even when hiding fails.
  event.prevent_close = true;
  // The page stays loaded while hidden and keeps its state.
  if (auto s = window.hide(); !s) TL_ERROR(kTarget, tl::format("could not hide main window: {}", s.error()));
}

void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string& cwd) {
  TL_INFO(kTarget, "second launch: showing the main window");
  show_main_window(app);
}

void apply_accessory_policy(shell::App& app) {
  auto window = app.window(kMainWindowLabel);
  if (!window) return;
  if (auto s = window->set_skip_taskbar(true); !s)
    TL_WARN(kTarget, tl::format("could not keep the main window out of the taskbar: {}", s.error()));
}

}  // namespace tl::core
