// The window manager's view of the desktop: which window is active (with its
// process id), handing the activation back to a remembered window, whether a
// window is on screen or its unmap has reached the server, and who paints an
// area of the screen besides the X server (other clients' windows, a compositor).
//
// The X11 implementation uses an X connection of its own (never GTK's), so
// every call is safe from any thread; calls are serialised inside.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace tl::platform {

// A rectangle in root coordinates, device pixels.
struct ScreenArea {
  int64_t x = 0, y = 0;
  int64_t width = 0, height = 0;
  bool intersects(const ScreenArea& o) const {
    return width > 0 && height > 0 && o.width > 0 && o.height > 0 && x < o.x + o.width && o.x < x + width &&
           y < o.y + o.height && o.y < y + height;
  }
};

// Whether a compositing manager runs on the screen (the `_NET_WM_CM_S<screen>` selection has
// an owner), or why that could not be told.
enum class CompositingManager {
  Runs,
  NotRunning,
  NoConnection,     // not told: no connection to the display
  NoSelectionAtom,  // not told: the display gave no atom for the selection
  RequestFailed,    // not told: the request for the selection's owner failed
};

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
  // Whether a compositing manager runs on the screen (it repaints the screen itself, some time
  // after any change), or why that could not be told.
  virtual CompositingManager compositing_manager() = 0;
  // Whether a viewable top-level window of another client (a window manager's frame counts as
  // its client's) intersects the area: neither the root nor one of `ours` nor a frame around one
  // of them. True when it cannot tell.
  virtual bool others_under(const ScreenArea& area, std::span<const uint64_t> ours) = 0;
};

std::shared_ptr<WindowManager> make_x11_window_manager();

}  // namespace tl::platform
