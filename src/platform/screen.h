// Screen pixels and monitors of the X display, in device pixels.
//
// The X11 implementation holds an X connection of its own (never GTK's) and
// keeps one shared-memory segment between grabs. Every call is safe from any
// thread; calls are serialised inside.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/picture.h"
#include "util/result.h"

namespace tl::platform {

struct ScreenMonitor {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool primary = false;
};

class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  // The active monitors in the X server's order (RandR); the whole screen when RandR has none.
  virtual Result<std::vector<ScreenMonitor>> monitors() = 0;
  // The pixels of the rectangle as RGBA with alpha 255.
  virtual Result<RgbaPicture> grab(int32_t x, int32_t y, uint32_t width, uint32_t height) = 0;
};

// Connects to $DISPLAY on first use. Without shared memory every grab is a plain GetImage.
std::shared_ptr<ScreenSource> make_x11_screen_source(bool use_shared_memory = true);

}  // namespace tl::platform
