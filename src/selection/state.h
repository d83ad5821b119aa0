// SelectionState: the three separately locked slots of the selection run.
// Shared state, registered at start; safe from any thread. Each slot is locked
// only to read, set or take its value, one slot at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "foreground/foreground.h"

namespace tl::selection {

class SelectionState {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // The application in front before the selection window took the focus.
  foreground::ForegroundSlot foreground;

  void set_shortcut_at(std::optional<Instant> at) {
    std::lock_guard lock(shortcut_mutex_);
    shortcut_at_ = at;
  }
  std::optional<Instant> take_shortcut_at() {
    std::lock_guard lock(shortcut_mutex_);
    auto v = shortcut_at_;
    shortcut_at_.reset();
    return v;
  }

  void set_shown(std::optional<uint64_t> id) {
    std::lock_guard lock(shown_mutex_);
    shown_ = id;
  }
  std::optional<uint64_t> shown() const {
    std::lock_guard lock(shown_mutex_);
    return shown_;
  }

  // Whether the window was made full screen to cover panels a window manager keeps it off.
  std::atomic<bool> made_fullscreen{false};

 private:
  std::mutex shortcut_mutex_;
  std::optional<Instant> shortcut_at_;
  mutable std::mutex shown_mutex_;
  std::optional<uint64_t> shown_;
};

}  // namespace tl::selection
