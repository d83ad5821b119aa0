/*
 * Creates the shared X11 screen source and window manager on demand; an instance registered
 * earlier is kept.
 */
#include "desktop/platform.h"

#include <mutex>

#include "shell/app.h"

namespace tl::desktop {

DesktopPlatform& desktop_platform(shell::App& app) {
  // Held across check and registration, so two first callers cannot both install.
  static std::mutex install;
  std::lock_guard lock(install);
  if (!app.states().has<DesktopPlatform>())
    app.states().manage(std::make_shared<DesktopPlatform>(
        DesktopPlatform{platform::make_x11_screen_source(), platform::make_x11_window_manager()}));
  return app.state<DesktopPlatform>();
}

}  // namespace tl::desktop
