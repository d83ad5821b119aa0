#include "capture/setup_steps.h"

#include <cstdlib>

#include "capture/run.h"
#include "capture/threads.h"
#include "desktop/window_level.h"
#include "util/format.h"

namespace tl::capture {

shell::WindowConfig overlay_window_config() {
  shell::WindowConfig c;
  c.label = "overlay";
  c.url = "overlay.html";
  c.title = "Quorvane Overlay";
  c.width = 420;
  c.height = 480;
  c.visible = false;
  c.focused = false;
  c.focusable = false;
  c.resizable = false;
  c.decorations = false;
  c.transparent = true;
  c.always_on_top = true;
  c.closable = false;  // never closed: only shown and hidden
  c.skip_taskbar = true;
  c.content_protected = true;
  return c;
}

shell::WindowConfig selection_window_config() {
  shell::WindowConfig c = overlay_window_config();
  c.label = "selection";
  c.url = "selection.html";
  c.title = "Quorvane Auswahl";
  c.width = 800;
  c.height = 600;
  c.focusable = true;
  c.transparent = false;
  return c;
}

Result<std::shared_ptr<shell::Window>> create_window(shell::App& app, const shell::WindowConfig& config) {
  return app.create_window(config);
}

Status keep_window_above(shell::App& app, const std::shared_ptr<shell::Window>& window) {
  auto s = desktop::run_on_main_sync(app, window, desktop::level_for_label(window->label()));
  if (!s) return err(tl::format("could not keep '{}' above other windows: {}", window->label(), s.error()));
  return {};
}

void start_screen_check_at_start(shell::App& app) {
  shell::App* handle = &app;
  if (!spawn_detached("screen capture at start", [handle] { check_screen_capture_at_start(*handle); })) std::abort();
}

}  // namespace tl::capture
