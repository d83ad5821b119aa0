// The desktop's platform services used by capture, selection and overlay:
// screen pixels and the window manager. Registered once as shared state (tests
// register fakes); `desktop_platform` installs the X11 ones on first use.
// Safe from any thread.
#pragma once

#include <memory>

#include "platform/screen.h"
#include "platform/window_manager.h"

namespace tl::shell {
class App;
}

namespace tl::desktop {

struct DesktopPlatform {
  std::shared_ptr<platform::ScreenSource> screen;
  std::shared_ptr<platform::WindowManager> window_manager;
};

DesktopPlatform& desktop_platform(shell::App& app);

}  // namespace tl::desktop
