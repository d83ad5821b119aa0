// What the program does first of all at start, before any thread, GTK or WebKit exists,
// in this order: the API key leaves the environment; the program image is read, with the
// environment as the user gave it (the key goes back into it for a restart only), and kept
// as the environment a restart gets when its image names none; then
// the process tuning changes the environment for this process and its web processes.
// Reading the image before the tuning keeps what the program set for itself out of a
// restarted image, which decides for itself anew (a compositing manager started since
// makes the overlay see-through after a restart).
#pragma once

#include "core/process_tuning.h"
#include "shell/services/process_control.h"
#include "util/result.h"

namespace tl::platform {
class WindowManager;
}

namespace tl::core {

struct ProcessStart {
  shell::services::ProgramImage image;  // what a restart executes
  ProcessTuning tuning;                 // for the start's log, once it runs
};

// `screen` answers whether a compositing manager runs. Not thread-safe: it changes the
// environment. An image that cannot be read is an error, after the key left the
// environment and before the tuning.
Result<ProcessStart> start_process(platform::WindowManager& screen);

}  // namespace tl::core
