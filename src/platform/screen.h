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
  // Like `grab`, and the same pixels with every channel halved are kept on the X
  // server as a pixmap that becomes the background of the X window `window`: mapping
  // the window then paints that still at once, before any drawing of its own. The
  // pixmap's id lands in `*still` and belongs to the caller from then on (it frees it
  // and takes it off the window); 0 when no still could be made (the grab counts).
  virtual Result<RgbaPicture> grab_with_still(int32_t x, int32_t y, uint32_t width, uint32_t height,
                                              uint64_t window, uint64_t* still) {
    *still = 0;
    return grab(x, y, width, height);
  }
};

// Connects to $DISPLAY on first use. Without shared memory every grab is a plain GetImage.
std::shared_ptr<ScreenSource> make_x11_screen_source(bool use_shared_memory = true);

}  // namespace tl::platform
