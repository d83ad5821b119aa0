/*
 * Carries out window commands for the overlay window whose label arrives as `caller`. The commands
 * that act on that window look it up first, so a missing window and a failed window call end
 * alike: one log line, then the error handed back. Taking the foreground also records the
 * previously active window in a slot of the app state, and restoring reads that same slot, so the
 * take has to come first.
 */
#include "overlay/commands.h"

#include "desktop/platform.h"
#include "desktop/window_level.h"
#include "foreground/foreground.h"
#include "selection/run.h"
#include "selection/stacking.h"
#include "shell/app.h"
#include "shell/log.h"
#include "util/format.h"

namespace tl::overlay {

namespace {
constexpr const char* kTarget = "tessaloop_lib::overlay";

Result<std::shared_ptr<shell::Window>> calling_window(shell::App& app, const std::string& caller) {
  auto window = app.window(caller);
  if (!window) return err(tl::format("Fenster '{}' fehlt.", caller));
  return window;
}
}  // namespace

Status log_window_op_failure(const char* step, const std::string& label, Status result) {
  if (!result) TL_ERROR(kTarget, tl::format("could not {} '{}': {}", step, label, result.error()));
  return result;
}

Result<Json> overlay_set_bounds(shell::App& app, const std::string& caller, int32_t x, int32_t y, uint32_t width,
                                uint32_t height) {
  auto window = calling_window(app, caller);
  // The first `*` unwraps the result, the second the shared pointer; both are reached only when
  // the lookup succeeded.
  Status s = window ? selection::place_window(**window, x, y, width, height) : Status(err(window.error()));
  if (auto r = log_window_op_failure("place", caller, s); !r) return err(r.error());
  return Json(nullptr);
}

Result<Json> overlay_force_topmost(shell::App& app, const std::string& caller) {
  auto window = calling_window(app, caller);
  // The level is chosen by the caller's label, and the call waits for the main thread, so its
  // outcome is known before the selection is restacked below.
  Status s = window ? desktop::run_on_main_sync(app, *window, desktop::level_for_label(caller))
                    : Status(err(window.error()));
  if (auto r = log_window_op_failure("force topmost", caller, s); !r) return err(r.error());
  if (caller != "selection") selection::keep_selection_above(app);  // an open selection stays on top
  return Json(nullptr);
}

Json overlay_capture_affinity(shell::App& app, const std::string& caller) {
  (void)app;
  TL_INFO(kTarget, tl::format("capture affinity of '{}': {}", caller, "Unverifiable"));
  return Json{{"kind", "unverifiable"}};
}

Result<bool> overlay_take_foreground(shell::App& app, const std::string& caller) {
  auto& slot = app.state<foreground::OverlayForeground>().slot;
  // Must come before the take: afterwards the active window would be the overlay itself, and
  // restoring would have nothing useful to return to.
  foreground::remember_frontmost_app(slot, *desktop::desktop_platform(app).window_manager);
  auto window = calling_window(app, caller);
  Result<bool> taken = window ? foreground::take_foreground(**window) : Result<bool>(err(window.error()));
  if (!taken) {
    log_window_op_failure("take the foreground", caller, err(taken.error()));
    return err(taken.error());
  }
  return true;
}

bool overlay_restore_foreground(shell::App& app) {
  return foreground::restore_foreground(app.state<foreground::OverlayForeground>().slot,
                                        *desktop::desktop_platform(app).window_manager);
}

}  // namespace tl::overlay
