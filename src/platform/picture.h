// A picture of screen pixels as the platform hands it over. Plain value; safe
// to share between threads once no longer changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/mman.h>

namespace tl::platform {

// Asks the kernel to back the whole 2 MiB pages inside a fresh, untouched block with
// huge pages: a screen picture in 4 KiB pages costs thousands of page faults (tens of
// milliseconds) when it is first written. A hint only; small blocks are left alone.
inline void prefer_huge_pages(void* data, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t(2) << 20;
  if (!data || bytes < 2 * kHuge) return;
  const uintptr_t begin = (uintptr_t(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (uintptr_t(data) + bytes) & ~(kHuge - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// 8-bit red, green, blue, alpha; rows top to bottom, no padding.
struct RgbaPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes

  RgbaPicture() = default;
  RgbaPicture(uint32_t w, uint32_t h) : width(w), height(h) {
    const size_t bytes = size_t(w) * size_t(h) * 4;
    pixels.reserve(bytes);
    prefer_huge_pages(pixels.data(), bytes);
    pixels.resize(bytes);
  }
  const uint8_t* pixel(uint32_t x, uint32_t y) const { return pixels.data() + (size_t(y) * width + x) * 4; }
};

// A still of a screen rectangle held on the X server (see `ScreenSource::hold_still`).
struct HeldStill {
  // Both pixmaps stay the screen source's: the next still of the same size is written
  // into them. The caller takes the background off its window when done, never frees it.
  uint64_t background = 0;  // the dimmed copy, now the window's background
  uint64_t source = 0;      // the undimmed copy, read by `ScreenSource::read_still`
  uint32_t width = 0;
  uint32_t height = 0;
};

}  // namespace tl::platform
