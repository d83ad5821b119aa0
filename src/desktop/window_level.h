// Lifting a window above others. On X11 the "level" becomes window-manager
// hints: keep-above, skip taskbar and pager, sticky (all workspaces), then a
// raise, so the window raised last (the selection window, level 101) lies above
// the overlay (level 25).
//
// `set_window_level` must run on the main thread; `run_on_main_sync` is safe
// from any thread (on the main thread it runs at once; elsewhere it posts and
// waits at most 5 s).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "util/result.h"

namespace tl::shell {
class App;
class Window;
}  // namespace tl::shell

namespace tl::desktop {

inline constexpr int64_t kOverlayLevel = 25;
inline constexpr int64_t kSelectionLevel = 101;
inline constexpr uint64_t kCollectionBehavior = 337;  // all workspaces, stationary, no cycling, over full screen
inline constexpr std::chrono::seconds kMainThreadLimit{5};

// 101 for exactly "selection", 25 for any other label.
int64_t level_for_label(std::string_view label);

Status set_window_level(shell::Window& window, int64_t level);

// "Hauptthread hat nicht geantwortet: timed out waiting on channel" after the limit;
// "... channel is empty and sending half is closed" when the loop ended first.
Status run_on_main_sync(shell::App& app, std::shared_ptr<shell::Window> window, int64_t level,
                        std::chrono::milliseconds limit = kMainThreadLimit);

}  // namespace tl::desktop
