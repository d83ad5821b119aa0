// Screen pixels and monitors of the X display, in device pixels.
//
// The X11 implementation holds an X connection of its own (never GTK's) and
// keeps one shared-memory segment between grabs. Every call is safe from any
// thread; calls are serialised inside.
#pragma once

#include <cstdint>
#include <cstring>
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
  // A digest of the rectangle's pixels, to notice whether it changed between two calls.
  // The X11 screen reads into its kept segment and keeps no copy.
  virtual Result<uint64_t> fingerprint(int32_t x, int32_t y, uint32_t width, uint32_t height) {
    auto picture = grab(x, y, width, height);
    if (!picture) return err(picture.error());
    return digest(picture->pixels.data(), picture->pixels.size());
  }
  // FNV-1a over the bytes, eight at a time.
  static uint64_t digest(const uint8_t* bytes, size_t size) {
    uint64_t h = 1469598103934665603ull;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      h = (h ^ word) * 1099511628211ull;
    }
    for (; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
  }
  // Copies the rectangle as it is now on the X server, and the same with every
  // channel halved into a pixmap that becomes the background of the X window
  // `window`: mapping the window then paints that still at once, before any drawing
  // of its own. The pixels come to this process later, through `read_still`. An error
  // when the server cannot do it (the caller grabs as usual).
  virtual Result<HeldStill> hold_still(int32_t x, int32_t y, uint32_t width, uint32_t height, uint64_t window) {
    (void)x, (void)y, (void)width, (void)height, (void)window;
    return err("no still on this screen");
  }
  // The pixels of a held still as `grab` gives them. Valid until the next `hold_still`,
  // which writes over both of its pixmaps.
  virtual Result<RgbaPicture> read_still(const HeldStill& still) {
    (void)still;
    return err("no still on this screen");
  }
};

// Connects to $DISPLAY on first use. Without shared memory every grab is a plain GetImage.
std::shared_ptr<ScreenSource> make_x11_screen_source(bool use_shared_memory = true);

}  // namespace tl::platform
