// Values that travel with a capture: its mode, the captured display's bounds
// and the picture itself. Plain values; safe to share between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/picture.h"

namespace tl::capture {

enum class CaptureMode { Fullscreen = 0, Region = 1 };

// "Fullscreen" / "Region" (log lines).
std::string_view debug_name(CaptureMode mode);
// "fullscreen" / "region" (the `mode` of "capture://started").
std::string_view json_name(CaptureMode mode);

// The captured display's rectangle in logical points of the global desktop space.
struct MonitorBounds {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;

  // Truncates toward zero with saturation; NaN gives 0, negative sizes 0.
  static MonitorBounds from_logical(double x, double y, double width, double height);
  // "MonitorBounds { x: 0, y: 0, width: 1512, height: 982 }"
  std::string debug() const;
  bool operator==(const MonitorBounds&) const = default;
};

// One display's picture, as the screen source grabbed it. Never changed once shared.
using RgbaPicture = platform::RgbaPicture;

using SharedPicture = std::shared_ptr<const RgbaPicture>;
using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

struct CapturedMonitor {
  SharedPicture image;
  MonitorBounds bounds;
  // With a still asked for and made: the picture held on the X server, dimmed as the
  // window's background; `image` stays empty until the held pixels are read.
  platform::HeldStill still;
};

}  // namespace tl::capture
