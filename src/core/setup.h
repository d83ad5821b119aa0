// The setup step: runs once on the main thread when the event loop is ready and
// the window `main` exists. An error stops the start.
#pragma once

#include "util/result.h"

namespace tl::shell {
class App;
}

namespace tl::core {

Status setup(shell::App& app);

}  // namespace tl::core
