// Bodies of the overlay window commands. Each runs on the main thread (called
// by the command table); the window calls they make are safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "util/json.h"
#include "util/result.h"

namespace tl::shell {
class App;
}

namespace tl::overlay {

// Writes "could not {step} '{label}': {error}" when `result` is an error; passes it on.
Status log_window_op_failure(const char* step, const std::string& label, Status result);

Result<Json> overlay_set_bounds(shell::App& app, const std::string& caller, int32_t x, int32_t y, uint32_t width,
                                uint32_t height);
Result<Json> overlay_force_topmost(shell::App& app, const std::string& caller);
// X11 cannot keep a window out of captures: always {"kind":"unverifiable"}.
Json overlay_capture_affinity(shell::App& app, const std::string& caller);
Result<bool> overlay_take_foreground(shell::App& app, const std::string& caller);
bool overlay_restore_foreground(shell::App& app);

}  // namespace tl::overlay
