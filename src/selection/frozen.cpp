#include "selection/frozen.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "desktop/window_level.h"
#include "selection/run.h"
#include "shell/app.h"
#include "shell/log.h"
#include "util/format.h"
#include "util/timeline.h"

namespace tl::selection {

namespace {

constexpr const char* kTarget = "tessaloop_lib::selection";

// RGBA bytes (a little-endian word 0xAABBGGRR) → 0xFFRRGGBB with each channel halved.
void convert_rows(const uint8_t* rgba, uint32_t width, uint32_t from, uint32_t to, uint32_t* out) {
  for (uint32_t y = from; y < to; ++y) {
    const uint8_t* s = rgba + size_t(y) * width * 4;
    uint32_t* d = out + size_t(y) * width;
    for (uint32_t x = 0; x < width; ++x, s += 4)
      d[x] = 0xFF000000u | uint32_t(s[0] >> 1) << 16 | uint32_t(s[1] >> 1) << 8 | uint32_t(s[2] >> 1);
  }
}

}  // namespace

shell::FrozenPicture make_frozen_picture(const capture::RgbaPicture& picture) {
  shell::FrozenPicture out;
  out.width = picture.width;
  out.height = picture.height;
  const size_t count = size_t(picture.width) * picture.height;
  if (count == 0 || picture.pixels.size() < count * 4) {
    out.width = out.height = 0;
    return out;
  }
  out.argb.resize(count);
  // A 4K picture takes some milliseconds on one core: large pictures are split in bands.
  const uint32_t bands = count >= 2'000'000 ? 4 : 1;
  std::vector<std::thread> workers;
  const uint32_t step = (picture.height + bands - 1) / bands;
  for (uint32_t b = 1; b < bands; ++b) {
    uint32_t from = std::min(picture.height, b * step), to = std::min(picture.height, from + step);
    workers.emplace_back(convert_rows, picture.pixels.data(), picture.width, from, to, out.argb.data());
  }
  convert_rows(picture.pixels.data(), picture.width, 0, std::min(picture.height, step), out.argb.data());
  for (auto& w : workers) w.join();
  return out;
}

namespace {

bool show_layer_and_window(shell::App& app, std::shared_ptr<const shell::FrozenPicture> frozen,
                           const capture::MonitorBounds& b, uint64_t capture_id) {
  auto window = app.window("selection");
  if (!window) return false;
  bool shown = false, escape_taken = false;
  // One visit to the main thread: the window calls made there run at once.
  auto done = shell::run_on_main(app.main_thread(), [&]() -> Status {
    timeline::mark("frozen picture: main-thread visit begins");
    if (auto s = shell::show_frozen_layer(app, *window, frozen); !s) {  // no layer: the page shows it
      TL_DEBUG(kTarget, tl::format("no frozen layer: {}", s.error()));
      return {};
    }
    // Esc is taken before the window maps: the X server shows the picture at once, and an
    // Esc pressed from then on must come to us, even when this process runs only later.
    register_escape_shortcut(app, capture_id);
    escape_taken = true;
    if (auto s = place_window(*window, b.x, b.y, b.width, b.height); !s) return s;
    if (auto s = window->show(); !s) return s;
    if (auto s = place_window(*window, b.x, b.y, b.width, b.height); !s) return s;
    shown = true;
    // Above the overlay, which may have come up for this capture already.
    return desktop::run_on_main_sync(app, window, desktop::level_for_label(window->label()));
  });
  timeline::mark("frozen picture: window shown");
  if (!done) TL_WARN(kTarget, tl::format("frozen picture not shown: {}", done.error()));
  else if (!*done) TL_WARN(kTarget, tl::format("frozen picture not shown: {}", done->error()));
  if (escape_taken && !shown) release_escape_shortcut(app);
  return shown;
}

}  // namespace

bool show_frozen_picture(shell::App& app, const capture::RgbaPicture& picture, const capture::MonitorBounds& b,
                         uint64_t capture_id) {
  if (!app.window("selection")) return false;
  auto frozen = std::make_shared<const shell::FrozenPicture>(make_frozen_picture(picture));
  return show_layer_and_window(app, std::move(frozen), b, capture_id);
}

bool show_frozen_still(shell::App& app, const platform::HeldStill& still, const capture::MonitorBounds& b,
                       uint64_t capture_id) {
  shell::FrozenPicture on_server;  // no pixels of ours to dim or upload
  on_server.width = still.width;
  on_server.height = still.height;
  on_server.still = still.background;
  return show_layer_and_window(app, std::make_shared<const shell::FrozenPicture>(std::move(on_server)), b,
                               capture_id);
}

}  // namespace tl::selection
