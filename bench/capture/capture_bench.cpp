// Capture figures on the real X server: press to "selection://start" sent,
// the selection JPEG and the full-screen region preparation. Prints medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/jpeg.h"
#include "capture/region.h"
#include "capture/run.h"
#include "capture/state.h"
#include "capture/threads.h"
#include "desktop/platform.h"
#include "fake_app.h"
#include "foreground/foreground.h"
#include "selection/run.h"
#include "selection/state.h"
#include "shell/log.h"

#include <xcb/xcb.h>

using Clock = std::chrono::steady_clock;

namespace {

// Stamps the moment the start event is handed over, on both the JSON and the text path, and then
// forwards to FakeApp. The stamp comes first, so FakeApp's own handling is not part of the press
// figure.
class TimedApp : public tl::testing::FakeApp {
 public:
  tl::Status emit_to(std::string_view label, std::string_view event, const tl::Json& payload) override {
    if (event == "selection://start") start_sent = Clock::now();
    return FakeApp::emit_to(label, event, payload);
  }
  tl::Status emit_text_to(std::string_view label, std::string_view event, const std::string& payload,
                          uint64_t run = 0) override {
    if (event == "selection://start") start_sent = Clock::now();
    return FakeApp::emit_text_to(label, event, payload, run);
  }
  // Overwritten by each start event; main reads it after trigger_capture has returned and before
  // the next press.
  Clock::time_point start_sent;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy, so the caller's samples keep their order. The list must not be empty; 15 samples
// give index 7, the true middle.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Just a label for the printout; the measured size is read from the captured picture.
  const std::string size = argc > 1 ? argv[1] : "?";
  tl::log::set_observer(nullptr);
  TimedApp app;
  // The three states are registered before the reference to CaptureState is fetched below and
  // before the first press uses them.
  app.states().manage(std::make_shared<tl::capture::CaptureState>());
  app.states().manage(std::make_shared<tl::selection::SelectionState>());
  app.states().manage(std::make_shared<tl::foreground::OverlayForeground>());
  tl::desktop::desktop_platform(app);  // the X11 screen and window manager
  tl::capture::thread_hooks().spawn = [](std::function<void()>) {};  // no watchdogs in the benchmark
  app.cursor = {10, 10};
  auto& state = app.state<tl::capture::CaptureState>();

  const int runs = 15;
  std::vector<double> press, jpeg_ms, region_ms;
  size_t jpeg_bytes = 0, png_bytes = 0;
  uint32_t w = 0, h = 0;
  for (int i = 0; i < runs + 1; ++i) {  // the first run warms the segment and buffers
    auto t0 = Clock::now();
    tl::capture::trigger_capture(app, tl::capture::CaptureMode::Region);
    // The id is read back from the state after the press, and the lookup by that id is what shows
    // whether the capture succeeded.
    uint64_t id = state.last_capture_id();
    auto found = state.find_capture(id);
    if (!found) {
      std::fprintf(stderr, "capture failed: %s\n", found.error().c_str());
      return 1;
    }
    w = found->image->width;
    h = found->image->height;
    // Taken after the lookup, so the JPEG time covers the encoding call alone.
    auto t1 = Clock::now();
    auto jpeg = tl::capture::encode_selection_jpeg(state, id);
    auto t2 = Clock::now();
    auto png = tl::capture::prepare_region_png(state, id, std::nullopt);
    auto t3 = Clock::now();
    // Ends the selection outside the timed spans, so the next press does not meet one still open.
    // The recorded events are dropped too, or they would pile up over the rounds.
    tl::selection::finish_selection(app, id, tl::selection::Cancelled{});
    app.clear_events();
    // Skipping comes after the cleanup, so the warm-up round is closed like the others.
    if (i == 0) continue;
    // Measures up to the event, not to the return of trigger_capture, which may do more work
    // afterwards.
    press.push_back(ms(app.start_sent - t0));
    jpeg_ms.push_back(ms(t2 - t1));
    region_ms.push_back(ms(t3 - t2));
    // The sizes are those of the last round; a failed encode shows as 0 bytes.
    jpeg_bytes = jpeg ? jpeg->size() : 0;
    png_bytes = png ? png->size() : 0;
  }
  std::printf("capture %s (%ux%u picture, median of %d)\n", size.c_str(), w, h, runs);
  std::printf("  press to selection://start sent: %.1f ms\n", median(press));
  std::printf("  selection_image JPEG encode:      %.1f ms, %zu bytes\n", median(jpeg_ms), jpeg_bytes);
  std::printf("  region preparation (crop, scale, PNG) of the full screen: %.1f ms, %zu bytes\n", median(region_ms),
              png_bytes);

  // The still a region capture holds on the X server (copied and dimmed there, laid as a
  // window's background: the root window stands in here), then its pixels read.
  auto& screen = *tl::desktop::desktop_platform(app).screen;
  xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
  // A failed connection leaves root at 0, which skips the whole still measurement through the loop
  // condition.
  const uint64_t root = xcb_connection_has_error(conn) ? 0 : xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
  std::vector<double> hold_ms, read_ms;
  for (int i = 0; i < runs + 1 && root; ++i) {
    auto t0 = Clock::now();
    auto held = screen.hold_still(0, 0, w, h, root);
    auto t1 = Clock::now();
    if (!held) {
      std::printf("  still on the X server: %s\n", held.error().c_str());
      break;
    }
    auto pixels = screen.read_still(*held);
    auto t2 = Clock::now();
    // Taken off the window, as the window's layer does when it is dropped.
    const uint32_t none = XCB_BACK_PIXMAP_NONE;
    xcb_change_window_attributes(conn, xcb_window_t(root), XCB_CW_BACK_PIXMAP, &none);
    // Waiting for a reply makes sure the server has handled the background change before the next
    // round starts its clock. The reply is owned by the caller, hence the free.
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    if (i == 0) continue;
    hold_ms.push_back(ms(t1 - t0));
    read_ms.push_back(ms(t2 - t1));
  }
  // With no samples, after a failed connection or a failed first hold, median would have no
  // element to return.
  if (!hold_ms.empty())
    std::printf("  still copied and dimmed on the X server: %.1f ms; its pixels read: %.1f ms\n", median(hold_ms),
                median(read_ms));
  xcb_disconnect(conn);
  return 0;
}
