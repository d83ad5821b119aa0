// Remembering the application in front before one of our windows takes the
// keyboard focus, and giving the focus back to it once.
//
// On X11 the "application" is the active window with its process id; it is
// handed back only while that window still exists and still carries that id.
// Without a window manager nothing is remembered and a restore answers false.
// Every call is safe from any thread; the slot's mutex is held only to read or
// write the value.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/window_manager.h"
#include "util/result.h"

namespace tl::shell {
class Window;
}

namespace tl::foreground {

struct Previous {
  int64_t pid = 0;
  uint64_t window = 0;
  // "Previous(4711)"
  std::string debug() const;
  bool operator==(const Previous&) const = default;
};

class ForegroundSlot {
 public:
  void put(Previous p);
  std::optional<Previous> take();
  std::optional<Previous> peek() const;

 private:
  mutable std::mutex mutex_;
  std::optional<Previous> value_;
};

// The overlay's slot (shared state, registered at start).
struct OverlayForeground {
  ForegroundSlot slot;
};

// Records the active window unless there is none or it belongs to this process
// (`own_pid`, getpid() by default); then the slot keeps what it held.
void remember_frontmost_app(ForegroundSlot& slot, platform::WindowManager& wm, int64_t own_pid = -1);

// Takes the slot's value first (so it is given back at most once) and activates it.
// Warns "could not give the foreground back to Previous(…)" when that fails.
bool restore_foreground(ForegroundSlot& slot, platform::WindowManager& wm);

// Asks the shell to focus the window; true once the request was delivered.
Result<bool> take_foreground(shell::Window& window);

}  // namespace tl::foreground
