// The application context is built once at start on a thread of its own with an
// 8 MiB stack. A build that throws ends the process with status 101, as a panic
// of the start would; so does a thread that cannot be created (status 1).
// Call from the main thread before the event loop runs.
#pragma once

#include <functional>
#include <memory>

#include "context/app_context.h"

namespace tl::core {

std::shared_ptr<const context::AppContext> build_context_on_large_stack(std::function<context::AppContext()> make);

}  // namespace tl::core
