// The setup step's window and screen steps: create `overlay` and `selection`
// hidden, lift them above other windows, and start the warm-up capture.
// Run on the main thread by the setup step.
#pragma once

#include "shell/app.h"
#include "util/result.h"

namespace tl::capture {

shell::WindowConfig overlay_window_config();
shell::WindowConfig selection_window_config();

// Creates a window from its configuration; the shell's error on failure.
Result<std::shared_ptr<shell::Window>> create_window(shell::App& app, const shell::WindowConfig& config);

// Lifts the window (25, or 101 for `selection`):
// "could not keep '{}' above other windows: {}".
Status keep_window_above(shell::App& app, const std::shared_ptr<shell::Window>& window);

// No screen-recording permission exists on X11: the warm-up capture always runs,
// on its own detached thread.
void start_screen_check_at_start(shell::App& app);

}  // namespace tl::capture
