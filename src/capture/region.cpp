#include "capture/region.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/spare_picture.h"
#include "util/format.h"
#include "util/joined_threads.h"

namespace tl::capture {

std::pair<uint32_t, uint32_t> scaled_size(uint32_t width, uint32_t height) {
  uint32_t m = std::max(width, height);
  if (m <= kMaxRegionSide) return {width, height};
  double f = double(kMaxRegionSide) / double(m);
  auto side = [f](uint32_t s) {
    double v = std::round(double(s) * f);  // halves away from zero
    return uint32_t(std::clamp(v, 1.0, double(kMaxRegionSide)));
  };
  return {side(width), side(height)};
}

namespace {

// Fails unless the rectangle is non-empty and lies inside the picture.
Status check_inside(const RgbaPicture& picture, const selection::Rect& r) {
  if (r.width == 0 || r.height == 0) return err(tl::format("Leerer Bereich {}", selection::debug(r)));
  uint64_t right = uint64_t(r.x) + r.width;
  uint64_t bottom = uint64_t(r.y) + r.height;
  if (right > 0xFFFFFFFFull || right > picture.width || bottom > 0xFFFFFFFFull || bottom > picture.height)
    return err(tl::format("Bereich {} liegt außerhalb des Bildes {}x{}", selection::debug(r), picture.width,
                          picture.height));
  return {};
}

}  // namespace

Result<RgbaPicture> crop(const RgbaPicture& picture, const selection::Rect& r) {
  if (auto inside = check_inside(picture, r); !inside) return err(inside.error());
  RgbaPicture out(r.width, r.height);
  const size_t row_bytes = size_t(r.width) * 4;
  for (uint32_t row = 0; row < r.height; ++row) {
    const uint8_t* src = picture.pixels.data() + ((size_t(r.y) + row) * picture.width + r.x) * 4;
    std::memcpy(out.pixels.data() + size_t(row) * row_bytes, src, row_bytes);
  }
  return out;
}

namespace {

// Contributions of the source samples to each output sample along one axis.
struct Taps {
  std::vector<uint32_t> start;   // first source index per output sample
  std::vector<uint32_t> count;   // number of source samples
  std::vector<uint32_t> offset;  // into weights
  std::vector<float> weights;
};

Taps make_taps(uint32_t n, uint32_t k) {
  Taps t;
  t.start.resize(k);
  t.count.resize(k);
  t.offset.resize(k);
  const float ratio = float(n) / float(k);
  const float s = std::max(1.0f, ratio);
  for (uint32_t j = 0; j < k; ++j) {
    const float c = (float(j) + 0.5f) * ratio;
    int64_t left = int64_t(std::floor(c - s));
    left = std::clamp<int64_t>(left, 0, int64_t(n) - 1);
    int64_t right = int64_t(std::ceil(c + s));
    right = std::clamp<int64_t>(right, left + 1, int64_t(n));
    const float centre = c - 0.5f;
    t.start[j] = uint32_t(left);
    t.count[j] = uint32_t(right - left);
    t.offset[j] = uint32_t(t.weights.size());
    float sum = 0;
    for (int64_t i = left; i < right; ++i) {
      float x = std::fabs((float(i) - centre) / s);
      float w = x < 1.0f ? 1.0f - x : 0.0f;
      t.weights.push_back(w);
      sum += w;
    }
    for (uint32_t i = 0; i < t.count[j]; ++i) t.weights[t.offset[j] + i] /= sum;
  }
  return t;
}

inline uint8_t to_byte(float v) {
  v = std::clamp(v, 0.0f, 255.0f);
  const uint32_t whole = uint32_t(v);  // v is non-negative: truncation is floor
  return uint8_t(whole + ((v - float(whole)) >= 0.5f ? 1u : 0u));  // nearest, halves away from zero
}

// Threads for resizing one big picture, and the output size below which one thread does it.
constexpr uint32_t kResizeThreads = 4;
constexpr size_t kRowsBandMinPixels = 256 * 1024;

// Output rows [first, last): each row depends only on the source, so bands of rows
// can be made on several threads with the same result.
// `made`, when given, counts the rows finished (as the index after the last one).
void resize_rows(const RgbaPicture& picture, const Taps& vt, const Taps& ht, RgbaPicture& out, uint32_t first,
                 uint32_t last, std::atomic<uint32_t>* made = nullptr) {
  const uint32_t width = out.width;
  // Row by row: the vertical pass makes one float row, the horizontal pass turns it
  // into the output row (the same arithmetic as two whole passes, without a whole
  // float picture in between).
  const size_t row_len = size_t(picture.width) * 4;
  std::vector<float> mid(row_len);
  for (uint32_t y = first; y < last; ++y) {
    float* __restrict acc = mid.data();
    std::fill(mid.begin(), mid.end(), 0.0f);
    for (uint32_t t = 0; t < vt.count[y]; ++t) {
      const float w = vt.weights[vt.offset[y] + t];
      const uint8_t* __restrict src = picture.pixels.data() + size_t(vt.start[y] + t) * row_len;
      for (size_t i = 0; i < row_len; ++i) acc[i] += float(src[i]) * w;
    }
    uint8_t* __restrict dst = out.pixels.data() + size_t(y) * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      float r = 0, g = 0, b = 0, a = 0;
      for (uint32_t t = 0; t < ht.count[x]; ++t) {
        const float w = ht.weights[ht.offset[x] + t];
        const float* p = acc + size_t(ht.start[x] + t) * 4;
        r += p[0] * w;
        g += p[1] * w;
        b += p[2] * w;
        a += p[3] * w;
      }
      dst[x * 4 + 0] = to_byte(r);
      dst[x * 4 + 1] = to_byte(g);
      dst[x * 4 + 2] = to_byte(b);
      dst[x * 4 + 3] = to_byte(a);
    }
    if (made) {
      made->store(y + 1, std::memory_order_release);
      made->notify_all();
    }
  }
}

uint32_t band_count(uint32_t width, uint32_t height, uint32_t threads) {
  if (threads == 0) threads = std::clamp<uint32_t>(std::thread::hardware_concurrency(), 1u, kResizeThreads);
  return size_t(width) * height < kRowsBandMinPixels ? 1u : std::min(threads, height);
}

}  // namespace

RgbaPicture resize_triangle(const RgbaPicture& picture, uint32_t width, uint32_t height, uint32_t threads) {
  const Taps vt = make_taps(picture.height, height);
  const Taps ht = make_taps(picture.width, width);
  RgbaPicture out(width, height);
  // A big picture is shared out in bands among a few threads; a small one is not worth it.
  const uint32_t bands = band_count(width, height, threads);
  std::vector<std::thread> helpers;
  uint32_t start = 0;
  for (uint32_t band = 0; band < bands; ++band) {
    const uint32_t end = uint32_t(uint64_t(height) * (band + 1) / bands);
    if (band + 1 == bands) {
      resize_rows(picture, vt, ht, out, start, end);
    } else {
      try {
        helpers.emplace_back([&, start, end] { resize_rows(picture, vt, ht, out, start, end); });
      } catch (const std::system_error&) {
        resize_rows(picture, vt, ht, out, start, end);  // no thread to be had: this one does it
      }
    }
    start = end;
  }
  for (auto& helper : helpers) helper.join();
  return out;
}

Result<std::vector<uint8_t>> scaled_png(const RgbaPicture& picture, uint32_t width, uint32_t height, uint32_t threads) {
  const Taps vt = make_taps(picture.height, height);
  const Taps ht = make_taps(picture.width, width);
  // Made ahead, like the screen picture: its memory would be fresh otherwise, a page fault
  // per 4 KiB on the way to the AI.
  static platform::SparePicture spare;
  RgbaPicture out = spare.take(width, height);
  const uint32_t bands = band_count(width, height, threads);
  if (bands == 1) {
    resize_rows(picture, vt, ht, out, 0, height);
    return encode_png_rgb(out);
  }
  std::vector<uint32_t> first(bands + 1);
  for (uint32_t b = 0; b <= bands; ++b) first[b] = uint32_t(uint64_t(height) * b / bands);
  std::unique_ptr<std::atomic<uint32_t>[]> made(new std::atomic<uint32_t>[bands]);
  std::unique_ptr<std::atomic<uint32_t>[]> last_made(new std::atomic<uint32_t>[bands]);
  for (uint32_t b = 0; b < bands; ++b) {
    made[b].store(first[b]);
    last_made[b].store(0);
  }
  // A band makes its last row first: the encoder of the rows below filters against it,
  // and so need not wait for the whole band above.
  auto make_band = [&](uint32_t b) {
    const uint32_t last = first[b + 1];
    resize_rows(picture, vt, ht, out, last - 1, last);
    last_made[b].store(1, std::memory_order_release);
    last_made[b].notify_all();
    resize_rows(picture, vt, ht, out, first[b], last - 1, &made[b]);
    made[b].store(last, std::memory_order_release);
    made[b].notify_all();
  };
  JoinedThreads helpers;  // declared last: joined before the rows and counters go
  for (uint32_t b = 0; b < bands; ++b) {
    try {
      helpers.threads.emplace_back([&, b] { make_band(b); });
    } catch (const std::system_error&) {
      make_band(b);  // no thread to be had: done here
    }
  }
  // Rows go to the encoder as their bands make them (asked for from several threads).
  return encode_png_rgb_rows(width, height, [&](uint32_t y) {
    const uint32_t band = uint32_t(std::upper_bound(first.begin(), first.end(), y) - first.begin()) - 1;
    if (y + 1 == first[band + 1]) {
      while (last_made[band].load(std::memory_order_acquire) == 0) last_made[band].wait(0, std::memory_order_acquire);
    } else {
      for (uint32_t seen = made[band].load(std::memory_order_acquire); seen <= y;
           seen = made[band].load(std::memory_order_acquire))
        made[band].wait(seen, std::memory_order_acquire);
    }
    return out.pixels.data() + size_t(y) * width * 4;
  });
}

Result<std::vector<uint8_t>> prepare_region_png(const CaptureState& state, uint64_t capture_id,
                                                const std::optional<selection::Rect>& region) {
  auto found = state.find_capture(capture_id);
  if (!found) return err(found.error());
  return region_png(*found->image, region);
}

Result<std::vector<uint8_t>> region_png(const RgbaPicture& whole, const std::optional<selection::Rect>& region) {
  if (region && scaled_size(region->width, region->height) == std::make_pair(region->width, region->height)) {
    // Not scaled: the rows are encoded where they are, without a cropped copy.
    if (auto inside = check_inside(whole, *region); !inside) return err(inside.error());
    const selection::Rect r = *region;
    auto png = encode_png_rgb_rows(r.width, r.height, [&whole, r](uint32_t y) {
      return whole.pixels.data() + ((size_t(r.y) + y) * whole.width + r.x) * 4;
    });
    if (!png) return err("PNG-Kodierung fehlgeschlagen: " + png.error());
    return png;
  }
  RgbaPicture cropped;
  const RgbaPicture* source = &whole;
  if (region) {
    auto c = crop(whole, *region);
    if (!c) return err(c.error());
    cropped = std::move(*c);
    source = &cropped;
  }
  auto [w, h] = scaled_size(source->width, source->height);
  auto png = w != source->width || h != source->height ? scaled_png(*source, w, h) : encode_png_rgb(*source);
  if (!png) return err("PNG-Kodierung fehlgeschlagen: " + png.error());
  return png;
}

}  // namespace tl::capture
