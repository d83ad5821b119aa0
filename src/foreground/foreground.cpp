/*
 * Keeps one remembered window and hands the focus back to it. `remember_frontmost_app` has to run
 * before our own window is focused, since afterwards the active window is ours and the slot is
 * left as it was. `restore_foreground` empties the slot even when activation fails, so a second
 * restore answers false.
 */
#include "foreground/foreground.h"

#include <unistd.h>

#include "shell/log.h"
#include "shell/window.h"
#include "util/format.h"

namespace tl::foreground {

std::string Previous::debug() const { return tl::format("Previous({})", pid); }

void ForegroundSlot::put(Previous p) {
  std::lock_guard lock(mutex_);
  value_ = p;
}

std::optional<Previous> ForegroundSlot::take() {
  std::lock_guard lock(mutex_);
  // Copying and clearing under one lock keeps two concurrent callers from both receiving the
  // value.
  auto v = value_;
  value_.reset();
  return v;
}

std::optional<Previous> ForegroundSlot::peek() const {
  std::lock_guard lock(mutex_);
  return value_;
}

void remember_frontmost_app(ForegroundSlot& slot, platform::WindowManager& wm, int64_t own_pid) {
  auto active = wm.active_window();
  if (!active) return;
  if (own_pid < 0) own_pid = int64_t(::getpid());
  if (active->pid == own_pid) return;
  slot.put(Previous{active->pid, active->window});
}

bool restore_foreground(ForegroundSlot& slot, platform::WindowManager& wm) {
  auto previous = slot.take();
  if (!previous) return false;
  // The range test comes first, so a process id that does not fit 32 bits never reaches the window
  // manager.
  bool ok = previous->pid >= INT32_MIN && previous->pid <= INT32_MAX &&
            wm.activate(platform::ActiveWindow{previous->window, previous->pid});
  if (!ok)
    TL_WARN("tessaloop_lib::foreground", tl::format("could not give the foreground back to {}", previous->debug()));
  return ok;
}

Result<bool> take_foreground(shell::Window& window) {
  if (auto s = window.set_focus(); !s) return err(s.error());
  return true;
}

}  // namespace tl::foreground
