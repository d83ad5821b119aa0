#include "capture/own_windows.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "capture/threads.h"
#include "desktop/platform.h"
#include "shell/app.h"
#include "shell/log.h"
#include "util/format.h"
#include "util/timeline.h"

namespace tl::capture {
namespace {

constexpr const char* kTarget = "tessaloop_lib::capture";
constexpr const char* kOwnLabels[] = {"main", "overlay", "selection"};

// A rectangle in device pixels.
struct Area {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  void add(const Area& a) {
    if (a.empty()) return;
    if (empty()) {
      *this = a;
      return;
    }
    x0 = std::min(x0, a.x0), y0 = std::min(y0, a.y0), x1 = std::max(x1, a.x1), y1 = std::max(y1, a.y1);
  }
};

// The window with its frame: the frame's origin, the client area, and a frame as wide
// below and to the right as it is on the left.
Area frame_area(shell::Window& window) {
  auto origin = window.position();
  auto inner = window.inner_rect();
  if (!origin || !inner) return {};
  auto factor = window.scale_factor();
  const double scale = factor ? *factor : 1.0;
  const double border = std::max(0.0, inner->x - origin->x);
  auto px = [&](double v) { return static_cast<int64_t>(std::floor(v * scale)); };
  auto px_up = [&](double v) { return static_cast<int64_t>(std::ceil(v * scale)); };
  return {px(std::min(origin->x, inner->x)), px(std::min(origin->y, inner->y)),
          px_up(inner->x + inner->width + border), px_up(inner->y + inner->height + border)};
}

// Whether anything repaints the area after our windows left it. The X server paints the
// root's background itself while it unmaps a window, before it answers anyone; only other
// clients' windows (after their Expose) and a compositing manager paint later. One that may
// run (the display could not tell) counts as one that runs.
bool repaint_to_come(platform::WindowManager& wm, const Area& area, const std::vector<uint64_t>& ours) {
  if (wm.compositing_manager() != platform::CompositingManager::NotRunning) return true;
  return wm.others_under({area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0}, ours);
}

// Reads the area until it stays the same for a few reads in a row: the windows beneath
// have answered their expose. Bounded by `kRepaintWaitLimit` on the capture threads' clock.
void wait_for_repaint(platform::ScreenSource& screen, Area area) {
  area.x0 = std::max<int64_t>(area.x0, 0), area.y0 = std::max<int64_t>(area.y0, 0);
  if (area.empty()) return;
  const auto deadline = now() + kRepaintWaitLimit;
  std::optional<uint64_t> last;
  int quiet = 0;
  // The first read at once: it is the one the later reads are compared with.
  for (bool first = true; first || now() + kRepaintPoll <= deadline; first = false) {
    if (!first) sleep_for(kRepaintPoll);
    // A digest, not a copy: fresh memory for every read would cost more than the read.
    auto read = screen.fingerprint(static_cast<int32_t>(area.x0), static_cast<int32_t>(area.y0),
                                   static_cast<uint32_t>(area.x1 - area.x0), static_cast<uint32_t>(area.y1 - area.y0));
    if (!read) return;  // outside the screen, or no screen: the capture itself will tell
    if (last && *read == *last) {
      if (++quiet >= kRepaintQuietReads) return;
    } else {
      quiet = 0;
      last = *read;
    }
  }
}

}  // namespace

OwnWindowsAway::OwnWindowsAway(shell::App& app) : app_(app) {
  auto& platform = desktop::desktop_platform(app);
  auto& wm = *platform.window_manager;
  Area uncovered;
  for (const char* label : kOwnLabels) {
    auto window = app.window(label);
    if (!window) continue;
    const uint64_t id = window->native_id();
    if (id == 0 || !wm.viewable(id)) continue;  // hidden or minimised: not in the picture
    uncovered.add(frame_area(*window));
    hidden_.push_back({std::move(window), id});
  }
  if (hidden_.empty()) return;
  if (auto active = wm.active_window())
    for (const auto& h : hidden_)
      if (h.id == active->window) focused_ = h.window;
  for (const auto& h : hidden_)
    if (auto s = h.window->hide(); !s)
      TL_ERROR(kTarget, tl::format("could not hide '{}' for the capture: {}", h.window->label(), s.error()));
  timeline::mark("own windows: hide asked");
  for (const auto& h : hidden_)
    if (!wm.wait_unmapped(h.id, kOwnUnmapWaitLimit))
      TL_WARN(kTarget, tl::format("'{}' was still on screen when the capture was taken", h.window->label()));
  timeline::mark("own windows: unmapped");
  std::vector<uint64_t> ours;
  for (const auto& h : hidden_) ours.push_back(h.id);
  if (!repaint_to_come(wm, uncovered, ours)) return;  // the server has painted the root already
  waited_for_repaint_ = true;
  wait_for_repaint(*platform.screen, uncovered);
  timeline::mark("own windows: area beneath repainted");
}

OwnWindowsAway::~OwnWindowsAway() {
  for (const auto& h : hidden_)
    if (auto s = h.window->show_without_focus(); !s)
      TL_ERROR(kTarget, tl::format("could not show '{}' again after the capture: {}", h.window->label(), s.error()));
  timeline::mark("own windows: shown again");
  if (focused_)
    if (auto s = focused_->set_focus(); !s)
      TL_WARN(kTarget, tl::format("could not give '{}' the focus back: {}", focused_->label(), s.error()));
}

}  // namespace tl::capture
