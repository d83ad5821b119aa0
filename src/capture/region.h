// The region picture for the AI: crop the latest capture, shrink it so its
// longer side is at most 1568 pixels (triangle filter), drop alpha, encode as
// an RGB PNG with only IHDR, IDAT and IEND. Pure functions, safe from any
// thread, meant for the blocking pool; the codec never ends the process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "capture/state.h"
#include "capture/types.h"
#include "selection/types.h"
#include "util/result.h"

namespace tl::capture {

inline constexpr uint32_t kMaxRegionSide = 1568;

// The size a picture of width x height is scaled to (itself when its longer side is ≤ 1568).
std::pair<uint32_t, uint32_t> scaled_size(uint32_t width, uint32_t height);

// Copies the rectangle; "Leerer Bereich {}" / "Bereich {} liegt außerhalb des Bildes {}x{}".
Result<RgbaPicture> crop(const RgbaPicture& picture, const selection::Rect& rect);

// Resamples with the separable triangle filter (vertical pass first, 32-bit float between).
// A big picture is made in bands of rows on up to `threads` threads (0: a few, as the
// machine has them); the result is the same for any number.
RgbaPicture resize_triangle(const RgbaPicture& picture, uint32_t width, uint32_t height, uint32_t threads = 0);

// RGB PNG (colour type 2, depth 8), adaptive filters, fastest deflate; the
// error is the encoder's text.
Result<std::vector<uint8_t>> encode_png_rgb(const RgbaPicture& picture);
// The same from rows handed out on request: `row(y)` answers row y's RGBA pixels
// (width * 4 bytes) and may wait until they are made. It is called from several
// threads at once (each asks for its rows top to bottom), and a row's pointer must
// stay valid until the encoder returns.
Result<std::vector<uint8_t>> encode_png_rgb_rows(uint32_t width, uint32_t height,
                                                 const std::function<const uint8_t*(uint32_t)>& row);

// `encode_png_rgb(resize_triangle(picture, width, height, threads))`, the same bytes, with
// the rows encoded while the later bands are still being made.
Result<std::vector<uint8_t>> scaled_png(const RgbaPicture& picture, uint32_t width, uint32_t height,
                                        uint32_t threads = 0);

// The whole preparation for `capture_ask`; the error is the German text the page sees.
Result<std::vector<uint8_t>> prepare_region_png(const CaptureState& state, uint64_t capture_id,
                                                const std::optional<selection::Rect>& region);
// The same for a picture at hand.
Result<std::vector<uint8_t>> region_png(const RgbaPicture& whole, const std::optional<selection::Rect>& region);

}  // namespace tl::capture
