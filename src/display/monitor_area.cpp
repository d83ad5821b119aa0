/*
 * Answers which monitor's work area applies, either for the pointer or for the overlay window, and
 * turns it into JSON. Both queries fetch the current monitor list, pick an entry with `monitor_at`
 * and pass it to `monitor_area_json`; the window query has a second way to choose when the centre
 * lies on no monitor. Errors are logged and returned with the same text.
 */
#include "display/monitor_area.h"

#include <charconv>
#include <cmath>

#include "desktop/capture_monitor.h"
#include "shell/app.h"
#include "shell/log.h"
#include "util/format.h"

namespace tl::display {

namespace {
constexpr const char* kTarget = "tessaloop_lib::display";
}

std::string number_text(double v) {
  // The shortest form of a double needs at most 24 characters, so 64 cannot run out and `ec` needs
  // no check.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

OrderedJson monitor_area_json(const shell::Monitor& m) {
  OrderedJson work = OrderedJson::object();
  work["x"] = m.work_area.x;
  work["y"] = m.work_area.y;
  work["width"] = m.work_area.width;
  work["height"] = m.work_area.height;
  OrderedJson out = OrderedJson::object();
  out["workArea"] = std::move(work);
  // The shell already reports logical points, so the scale is 1.0 here.
  out["scaleFactor"] = 1.0;
  return out;
}

// The result points into `monitors` and is valid only while that vector lives unchanged.
const shell::Monitor* monitor_at(const std::vector<shell::Monitor>& monitors, double x, double y) {
  for (const auto& m : monitors) {
    const auto& b = m.bounds;
    if (b.x <= x && x < b.x + b.width && b.y <= y && y < b.y + b.height) return &m;
  }
  return nullptr;
}

Result<OrderedJson> cursor_area(shell::App& app) {
  // Logs before the text is moved into the error; the other order would log an emptied string.
  auto fail = [](std::string text) -> Result<OrderedJson> {
    TL_ERROR(kTarget, tl::format("cursor area: {}", text));
    return err(std::move(text));
  };
  auto pointer = desktop::cursor_position_logical(app);
  if (!pointer) return fail(pointer.error());
  auto monitors = app.monitors();
  if (!monitors) return fail(monitors.error());
  if (const auto* m = monitor_at(*monitors, pointer->x, pointer->y)) return monitor_area_json(*m);
  return fail(tl::format("Kein Monitor unter dem Mauszeiger ({}, {}).", number_text(pointer->x), number_text(pointer->y)));
}

Result<OrderedJson> window_area(shell::App& app) {
  auto fail = [](std::string text) -> Result<OrderedJson> {
    TL_ERROR(kTarget, tl::format("window area: {}", text));
    return err(std::move(text));
  };
  auto window = app.window("overlay");
  if (!window) return fail("Overlay-Fenster fehlt.");
  auto rect = window->inner_rect();
  if (!rect) return fail(rect.error());
  auto monitors = app.monitors();
  if (!monitors) return fail(monitors.error());
  // The monitor the window is on: the one holding its centre, else the one it overlaps most.
  const double cx = rect->x + rect->width / 2, cy = rect->y + rect->height / 2;
  const shell::Monitor* found = monitor_at(*monitors, cx, cy);
  if (!found) {
    // Starting at 0 with a strict comparison means that touching edges do not count and that the
    // first of two equal overlaps wins.
    double best = 0;
    for (const auto& m : *monitors) {
      // The overlap is the smaller right edge minus the larger left edge. A window from 1800 to
      // 2200 on a monitor from 0 to 1920 gives 1920 - 1800 = 120; a negative result means a gap.
      double w = std::min(rect->x + rect->width, m.bounds.x + m.bounds.width) - std::max(rect->x, m.bounds.x);
      double h = std::min(rect->y + rect->height, m.bounds.y + m.bounds.height) - std::max(rect->y, m.bounds.y);
      // Both sides are tested separately because two negative gaps would multiply to a positive
      // area.
      if (w > 0 && h > 0 && w * h > best) best = w * h, found = &m;
    }
  }
  if (!found) return fail("Kein Monitor für das Overlay-Fenster gefunden.");
  return monitor_area_json(*found);
}

}  // namespace tl::display
