// The AI picture of a real-looking full screen (no X server needed): windows with text
// lines, a photo-like area with fine noise, gradients and flat panels, scaled to 1568 px
// and encoded as PNG. Prints the medians of the whole job and of its parts.
//
//   capture_picture_bench [WxH] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "capture/region.h"

using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Works on a copy and needs at least one sample, which the lower limit on the run count in main
// provides.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Paints an opaque rectangle from a 0xRRGGBB colour, so 0x303841 becomes 48, 56, 65. Parts beyond
// the right or bottom edge are cut off.
void fill(tl::capture::RgbaPicture& p, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint32_t rgb) {
  for (uint32_t y = y0; y < std::min(p.height, y0 + h); ++y)
    for (uint32_t x = x0; x < std::min(p.width, x0 + w); ++x) {
      uint8_t* px = p.pixels.data() + (size_t(y) * p.width + x) * 4;
      px[0] = uint8_t(rgb >> 16), px[1] = uint8_t(rgb >> 8), px[2] = uint8_t(rgb), px[3] = 255;
    }
}

// A desktop: a gradient wallpaper, two windows of anti-aliased "text" lines on light and dark
// panels, a toolbar of icons and a photo with noise.
tl::capture::RgbaPicture real_looking(uint32_t width, uint32_t height) {
  tl::capture::RgbaPicture p(width, height);
  // The seed is fixed and all draws come in the same order, so a given size yields the same
  // picture every time.
  std::mt19937 rng(7);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* px = p.pixels.data() + (size_t(y) * width + x) * 4;
      // At 1920x1080 red runs from 40 to 99 across, green from 60 to 149 down, and blue repeats
      // diagonally from 120 to 183.
      px[0] = uint8_t(40 + 60 * x / width), px[1] = uint8_t(60 + 90 * y / height), px[2] = uint8_t(120 + (x + y) % 64);
      px[3] = 255;
    }
  auto text_window = [&](uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint32_t bg, int ink) {
    fill(p, x0, y0, w, h, bg);
    fill(p, x0, y0, w, 28, 0x303841);
    // Lines are 20 rows apart and start below the 28-row title bar; the bound keeps the 11 glyph
    // rows inside the window.
    for (uint32_t line = y0 + 40; line + 14 < y0 + h; line += 20) {
      uint32_t x = x0 + 12;
      // Up to a third of the width is cut off at random, which gives a ragged right edge.
      const uint32_t end = x0 + w - 12 - rng() % (w / 3);
      while (x < end) {
        const uint32_t word = 3 + rng() % 9;
        // Each letter takes 7 columns, 6 for the glyph and one as a gap.
        for (uint32_t c = 0; c < word && x + 7 < end; ++c, x += 7) {
          // A glyph: a few strokes with soft edges.
          const uint32_t glyph = rng();
          for (uint32_t gy = 0; gy < 11; ++gy)
            for (uint32_t gx = 0; gx < 6; ++gx) {
              // The random bits are read three further on per row, so neighbouring rows share
              // shifted bits and form slanted strokes. The index wraps at 32, and every third
              // diagonal stays empty.
              if (!((glyph >> ((gy * 3 + gx) % 32)) & 1) || (gx + gy) % 3 == 0) continue;
              uint8_t* px = p.pixels.data() + (size_t(line + gy) * width + x + gx) * 4;
              const int level = 90 + int(rng() % 160);
              // Moves the background towards the ink by level/255: 250 with ink 20 becomes 169 at
              // level 90 and 26 at level 249.
              for (int k = 0; k < 3; ++k) px[k] = uint8_t(px[k] + (ink - px[k]) * level / 255);
            }
        }
        // The space between words; it also moves x on when no further letter fits, so the loop
        // ends.
        x += 7;
      }
    }
  };
  text_window(width / 20, height / 12, width / 2, height * 3 / 4, 0xFAFAFA, 20);
  // At 1920x1080 this window starts at x = 1008 while the first ends at 1056, so it covers a
  // 48-pixel strip of it.
  text_window(width / 2 + width / 40, height / 6, width * 2 / 5, height / 2, 0x1E1E1E, 220);
  // Photo: smooth colour with grain.
  const uint32_t px0 = width / 2 + width / 40, py0 = height * 2 / 3 + 10, pw = width * 2 / 5, ph = height / 4;
  for (uint32_t y = py0; y < std::min(height, py0 + ph); ++y)
    for (uint32_t x = px0; x < std::min(width, px0 + pw); ++x) {
      uint8_t* px = p.pixels.data() + (size_t(y) * width + x) * 4;
      // One value from -8 to 8 is shared by the three channels, so the grain changes brightness
      // rather than hue. The cast comes before the subtraction to keep it signed.
      const int grain = int(rng() % 17) - 8;
      px[0] = uint8_t(std::clamp(int(120 + 80 * (x - px0) / pw) + grain, 0, 255));
      px[1] = uint8_t(std::clamp(int(90 + 100 * (y - py0) / ph) + grain, 0, 255));
      px[2] = uint8_t(std::clamp(int(60 + 40 * ((x + y) % 97) / 97) + grain, 0, 255));
    }
  // Panel with icons.
  fill(p, 0, height - 40, width, 40, 0x202020);
  // The colour offset stays below 0x9F9F5F, so the sum is at most 0xCFFFFE and fits in 24 bits.
  for (uint32_t x = 10; x + 30 < width; x += 44) fill(p, x, height - 35, 30, 30, 0x3060A0 + (x * 2654435761u >> 8) % 0x9F9F5F);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t width = 1920, height = 1080;
  // A part that does not parse keeps its default: "2560" alone gives 2560x1080.
  if (argc > 1) std::sscanf(argv[1], "%ux%u", &width, &height);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  const tl::capture::RgbaPicture screen = real_looking(width, height);
  const auto [w, h] = tl::capture::scaled_size(width, height);

  std::vector<double> whole, resize, encode;
  size_t bytes = 0;
  uint32_t crc = 0;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    auto png = tl::capture::region_png(screen, std::nullopt);
    whole.push_back(ms(Clock::now() - t0));
    if (!png) {
      std::fprintf(stderr, "encoding failed: %s\n", png.error().c_str());
      return 1;
    }
    bytes = png->size();
    // The input is the same in each run, so a different CRC at the same size tells that the PNG
    // bytes have changed.
    crc = uint32_t(crc32(0, png->data(), uInt(png->size())));
    t0 = Clock::now();
    // The two parts are timed in calls of their own, apart from region_png, so their medians need
    // not add up to the whole.
    const auto scaled = tl::capture::resize_triangle(screen, w, h);
    resize.push_back(ms(Clock::now() - t0));
    t0 = Clock::now();
    (void)tl::capture::encode_png_rgb(scaled);
    encode.push_back(ms(Clock::now() - t0));
  }
  std::printf("AI picture of a real-looking %ux%u screen (scaled to %ux%u, median of %d)\n", width, height, w, h, runs);
  std::printf("  scale + PNG, as the program does it: %6.1f ms, %zu bytes (CRC %08x)   goal <= 40 ms\n", median(whole),
              bytes, crc);
  std::printf("  scale alone:                         %6.1f ms\n", median(resize));
  std::printf("  PNG of the scaled picture alone:     %6.1f ms\n", median(encode));
  return 0;
}
