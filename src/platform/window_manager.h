// The window manager's view of the desktop: which window is active (with its
// process id), handing the activation back to a remembered window, and whether
// a window is on screen or its unmap has reached the server.
//
// The X11 implementation uses an X connection of its own (never GTK's), so
// every call is safe from any thread; calls are serialised inside.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace tl::platform {

struct ActiveWindow {
  uint64_t window = 0;  // the X window the window manager reports as active
  int64_t pid = 0;      // its _NET_WM_PID
  bool operator==(const ActiveWindow&) const = default;
};

class WindowManager {
 public:
  virtual ~WindowManager() = default;
  // None without a window manager, without an active window, or when it carries no process id.
  virtual std::optional<ActiveWindow> active_window() = 0;
  // Asks the window manager to activate the window, after checking that it still exists and
  // still carries the same process id. False when it is gone or changed, or nothing was sent.
  virtual bool activate(const ActiveWindow& window) = 0;
  // Waits until the window is not viewable (or gone), at most `limit`; false on time-out.
  virtual bool wait_unmapped(uint64_t window, std::chrono::milliseconds limit) = 0;
  // Whether the window is on screen now: mapped, and its ancestors too (false when gone).
  virtual bool viewable(uint64_t window) = 0;
};

std::shared_ptr<WindowManager> make_x11_window_manager();

}  // namespace tl::platform
