// A ScreenSource for tests: fixed monitors and a picture made per grab.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "platform/screen.h"

namespace tl::platform {

class FakeScreen : public ScreenSource {
 public:
  Result<std::vector<ScreenMonitor>> monitors() override {
    std::lock_guard lock(mutex);
    if (!monitors_error.empty()) return err(monitors_error);
    return monitor_list;
  }
  Result<RgbaPicture> grab(int32_t x, int32_t y, uint32_t w, uint32_t h) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex);
      grabs.push_back({x, y, w, h, false});
      if (!grab_error.empty()) return err(grab_error);
      hook = before_grab;
    }
    if (hook) hook();
    RgbaPicture p(w, h);
    for (size_t i = 0; i < p.pixels.size(); i += 4) {
      p.pixels[i] = fill;
      p.pixels[i + 3] = 255;
    }
    return p;
  }

  // With `hold_stills`, stills are "held" (numbered, the window remembered) and their
  // pixels come from `grab` when read.
  Result<HeldStill> hold_still(int32_t x, int32_t y, uint32_t w, uint32_t h, uint64_t window) override {
    std::lock_guard lock(mutex);
    if (!hold_stills) return err("no still on this screen");
    held.push_back({x, y, w, h, false});
    still_windows.push_back(window);
    return HeldStill{1000 + held.size(), 2000 + held.size(), w, h};
  }
  Result<RgbaPicture> read_still(const HeldStill& still) override {
    ScreenMonitor rect;
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex);
      if (still.source < 2001 || still.source > 2000 + held.size()) return err("no such still");
      rect = held[still.source - 2001];
      hook = before_read;
      if (!read_error.empty()) return err(read_error);
    }
    if (hook) hook();
    return grab(rect.x, rect.y, rect.width, rect.height);
  }

  std::mutex mutex;
  bool hold_stills = false;
  std::vector<ScreenMonitor> held;      // rectangles held as stills
  std::vector<uint64_t> still_windows;  // the window of each
  std::string read_error;
  std::function<void()> before_read;    // runs on the reading thread
  std::vector<ScreenMonitor> monitor_list{{0, 0, 64, 32, true}};
  std::vector<ScreenMonitor> grabs;  // rectangles asked for
  std::string monitors_error;
  std::string grab_error;
  uint8_t fill = 7;                 // red value of every grabbed pixel
  std::function<void()> before_grab;  // runs on the grabbing thread
};

}  // namespace tl::platform
