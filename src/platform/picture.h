// A picture of screen pixels as the platform hands it over. Plain value; safe
// to share between threads once no longer changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tl::platform {

// 8-bit red, green, blue, alpha; rows top to bottom, no padding.
struct RgbaPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes

  RgbaPicture() = default;
  RgbaPicture(uint32_t w, uint32_t h) : width(w), height(h), pixels(size_t(w) * size_t(h) * 4) {}
  const uint8_t* pixel(uint32_t x, uint32_t y) const { return pixels.data() + (size_t(y) * width + x) * 4; }
};

// A still of a screen rectangle held on the X server (see `ScreenSource::hold_still`).
struct HeldStill {
  uint64_t background = 0;  // the dimmed pixmap, now the window's background; the caller frees it
  uint64_t source = 0;      // the undimmed copy, freed by `ScreenSource::read_still`
  uint32_t width = 0;
  uint32_t height = 0;
};

}  // namespace tl::platform
