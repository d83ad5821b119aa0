/*
 * Chooses a window's level from its label and lifts the window, either directly or through a task
 * on the main thread. The hints are applied one after another and the first failure ends the
 * sequence before the raise.
 */
#include "desktop/window_level.h"

#include "shell/app.h"

namespace tl::desktop {

int64_t level_for_label(std::string_view label) { return label == "selection" ? kSelectionLevel : kOverlayLevel; }

Status set_window_level(shell::Window& window, int64_t level) {
  (void)level;  // X11 has one "above" layer; the order inside it comes from the raise below
  if (auto s = window.set_keep_above(true); !s) return s;
  if (auto s = window.set_skip_taskbar(true); !s) return s;
  if (auto s = window.set_sticky(true); !s) return s;
  return window.raise();
}

Status run_on_main_sync(shell::App& app, std::shared_ptr<shell::Window> window, int64_t level,
                        std::chrono::milliseconds limit) {
  // The task owns a share of the window, so the window stays alive for it even if the caller stops
  // waiting at the limit.
  auto result = shell::run_on_main(
      app.main_thread(), [window, level]() -> Status { return set_window_level(*window, level); }, limit);
  if (result.ok()) return *result;
  if (result.error() == shell::kMainThreadTimedOut)
    return err("Hauptthread hat nicht geantwortet: timed out waiting on channel");
  if (result.error() == shell::kMainThreadGone)
    return err("Hauptthread hat nicht geantwortet: channel is empty and sending half is closed");
  return err(result.error());
}

}  // namespace tl::desktop
