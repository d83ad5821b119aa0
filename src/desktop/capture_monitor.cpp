/*
 * Finds the pointer and captures the display beneath a logical point. `cursor_position_logical`
 * supplies a position and a scale, and `capture_monitor_at` uses such a scale to bring the screen
 * source's device-pixel rectangles into the same logical space. The result carries either pixels
 * or a held picture; for the latter, `read_held_picture` has to follow before `image` can be used.
 */
#include "desktop/capture_monitor.h"

#include <cmath>
#include <limits>

#include "shell/app.h"
#include "util/format.h"

namespace tl::desktop {

Result<PointerPosition> cursor_position_logical(shell::App& app) {
  auto monitors = app.monitors();
  if (!monitors) return err(monitors.error());
  const shell::Monitor* primary = nullptr;
  for (const auto& m : *monitors)
    if (m.primary) {
      primary = &m;
      break;
    }
  // With no monitor marked primary the first one stands in, so the error below means the list was
  // empty.
  if (!primary && !monitors->empty()) primary = &monitors->front();
  if (!primary) return err("kein Hauptbildschirm");
  // Zero, negative and NaN all fail this test and become 1.0, which keeps later divisions by the
  // scale valid.
  double scale = primary->scale_factor > 0 ? primary->scale_factor : 1.0;
  auto cursor = app.cursor_position();  // already in logical points
  if (!cursor) return err("Mausposition nicht lesbar: " + cursor.error());
  return PointerPosition{cursor->x, cursor->y, scale};
}

int32_t integer_coordinate(double v) {
  // NaN and out-of-range values must be dealt with before the cast, which is undefined for them.
  // 3e9 gives 2147483647, and infinities end at the limits too.
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(r);
}

Result<capture::CapturedMonitor> capture_monitor_at(platform::ScreenSource& screen, double scale, int32_t x, int32_t y,
                                                    uint64_t still_window) {
  auto monitors = screen.monitors();
  if (!monitors) return err(tl::format("kein Monitor unter dem Mauszeiger ({}, {}): {}", x, y, monitors.error()));
  if (!(scale > 0)) scale = 1.0;
  const double px = x, py = y;
  for (const auto& m : *monitors) {
    // With scale 2, a monitor at pixel 3840 and 3840 wide spans 1920 to 3840 in points; x = 1920
    // belongs to it and not to its left neighbour.
    double left = m.x / scale, top = m.y / scale;
    double right = left + m.width / scale, bottom = top + m.height / scale;
    if (!(left <= px && px < right && top <= py && py < bottom)) continue;
    capture::CapturedMonitor out;
    out.bounds = capture::MonitorBounds::from_logical(left, top, m.width / scale, m.height / scale);
    if (still_window) {
      // Holding and grabbing both take the monitor's device pixels, not the logical bounds
      // computed above.
      if (auto held = screen.hold_still(m.x, m.y, m.width, m.height, still_window)) {
        out.still = *held;
        return out;
      }
    }
    auto picture = screen.grab(m.x, m.y, m.width, m.height);
    if (!picture) return err(picture.error());
    out.image = std::make_shared<capture::RgbaPicture>(std::move(*picture));
    return out;
  }
  return err(tl::format("kein Monitor unter dem Mauszeiger ({}, {}): Monitor not found", x, y));
}

Status read_held_picture(platform::ScreenSource& screen, capture::CapturedMonitor& captured) {
  // A picture that was grabbed directly, or already read, is kept, so repeated calls succeed
  // without reading again.
  if (captured.image) return {};
  auto picture = screen.read_still(captured.still);
  if (!picture) return err(picture.error());
  captured.image = std::make_shared<capture::RgbaPicture>(std::move(*picture));
  return {};
}

}  // namespace tl::desktop
