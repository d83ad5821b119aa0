// A WindowManager for tests: an active window that tests set, and a record of activations.
#pragma once

#include <mutex>
#include <vector>

#include "platform/window_manager.h"

namespace tl::platform {

class FakeWindowManager : public WindowManager {
 public:
  std::optional<ActiveWindow> active_window() override {
    std::lock_guard lock(mutex);
    return active;
  }
  bool activate(const ActiveWindow& w) override {
    std::lock_guard lock(mutex);
    activations.push_back(w);
    for (const auto& g : gone)
      if (g == w) return false;
    active = w;
    return true;
  }
  bool wait_unmapped(uint64_t window, std::chrono::milliseconds) override {
    std::lock_guard lock(mutex);
    unmap_waits.push_back(window);
    return true;
  }

  bool viewable(uint64_t window) override {
    std::lock_guard lock(mutex);
    for (auto w : on_screen)
      if (w == window) return true;
    return false;
  }

  CompositingManager compositing_manager() override {
    std::lock_guard lock(mutex);
    return compositor;
  }
  bool others_under(const ScreenArea& area, std::span<const uint64_t>) override {
    std::lock_guard lock(mutex);
    for (const auto& o : others)
      if (o.intersects(area)) return true;
    return false;
  }

  std::mutex mutex;
  CompositingManager compositor = CompositingManager::NotRunning;  // what `compositing_manager` reports
  std::vector<ScreenArea> others;  // other clients' viewable top-level windows
  std::vector<uint64_t> on_screen;  // windows that `viewable` reports
  std::optional<ActiveWindow> active;
  std::vector<ActiveWindow> gone;  // windows whose activation fails (quit or changed)
  std::vector<ActiveWindow> activations;
  std::vector<uint64_t> unmap_waits;
};

}  // namespace tl::platform
