// What leaving the program's own windows out of its own pictures adds to a
// capture: a full-screen capture press (to the picture stored) in the real GTK
// shell under openbox, once with none of the program's windows on screen and once
// with the overlay and `main` shown over the bare root (they leave the screen for
// the grab, which needs no repaint wait: the X server paints the root itself), and
// once with them shown over another program's window (the grab waits until the
// uncovered area is repainted).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "capture/own_windows.h"
#include "capture/run.h"
#include "capture/setup_steps.h"
#include "capture/state.h"
#include "capture/threads.h"
#include "context/app_context.h"
#include "foreground/foreground.h"
#include "selection/state.h"
#include "shell/application.h"
#include "shell/log.h"
#include "test_pages.h"

#include <xcb/xcb.h>

using namespace tl;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string size = argc > 1 ? argv[1] : "?";
  tl::log::set_observer(nullptr);
  const char* page = "<!doctype html><html><head><meta charset=\"UTF-8\"></head>"
                     "<body style=\"background:#345\"><h1>Antwort</h1><p>Text</p></body></html>";
  testing::TestPages pages;
  pages.add("/index.html", page).add("/overlay.html", page).add("/selection.html", page);
  auto context = std::make_shared<const context::AppContext>(context::generated_context(pages.table()));
  shell::ApplicationBuilder builder;
  builder.command_handler([](shell::CommandCall, shell::App&) { return false; });
  builder.manage(std::make_shared<capture::CaptureState>());
  builder.manage(std::make_shared<selection::SelectionState>());
  builder.manage(std::make_shared<foreground::OverlayForeground>());
  auto built = builder.build(context);
  if (!built) return std::fprintf(stderr, "%s\n", built.error().c_str()), 1;
  auto& application = **built;
  auto& app = application.app();
  capture::thread_hooks().spawn = [](std::function<void()>) {};
  for (auto config : {capture::overlay_window_config(), capture::selection_window_config()}) {
    auto w = capture::create_window(app, config);
    if (!w) return std::fprintf(stderr, "%s\n", w.error().c_str()), 1;
    if (!capture::keep_window_above(app, *w)) return 1;
  }
  auto overlay = app.window("overlay");
  auto main = app.window("main");
  auto pause = [&](int ms) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    application.run_until([&] { return Clock::now() > until; });
  };

  // One press to the picture stored, the main loop running meanwhile.
  auto press = [&] {
    std::atomic<bool> done{false};
    const auto t0 = Clock::now();
    std::thread t([&] {
      capture::trigger_capture(app, capture::CaptureMode::Fullscreen);
      done = true;
    });
    application.run_until([&] { return done.load(); }, std::chrono::seconds(30));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    t.join();
    return ms;
  };
  const int runs = 15;
  std::vector<double> none, shown, over_other;
  main->hide();
  overlay->hide();
  pause(500);
  press();  // warms the shared-memory segment
  for (int i = 0; i < runs; ++i) {
    pause(100);
    none.push_back(press());
  }
  overlay->show();
  overlay->set_position(100, 100);
  main->show();
  pause(1500);
  for (int i = 0; i < runs; ++i) {
    pause(300);  // the windows are back and painted
    shown.push_back(press());
  }
  // Another program's window under ours: the grab waits for its repaint.
  main->hide();
  overlay->hide();
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t other = xcb_generate_id(c);
  const uint32_t grey = 0x808080;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, other, screen->root, 0, 0, screen->width_in_pixels,
                    screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                    &grey);
  xcb_map_window(c, other);
  xcb_flush(c);
  pause(500);
  overlay->show();
  main->show();
  pause(1500);
  for (int i = 0; i < runs; ++i) {
    pause(300);
    over_other.push_back(press());
  }
  xcb_disconnect(c);
  std::printf("capture %s, own windows out of the picture (median of %d, under openbox)\n", size.c_str(), runs);
  std::printf("  full-screen press to picture stored, none of ours on screen: %.1f ms\n", median(none));
  std::printf("  full-screen press to picture stored, overlay + main shown:   %.1f ms\n", median(shown));
  std::printf("  full-screen press to picture stored, both over another window: %.1f ms\n", median(over_other));
  std::printf("  added by taking them off the screen, bare root beneath: %.1f ms (goal: the unmap round trips only, "
              "no repaint wait)\n",
              median(shown) - median(none));
  std::printf("  added by taking them off the screen, another window beneath: %.1f ms (goal: at most %lld ms, the "
              "repaint wait's limit, plus the unmap round trips)\n",
              median(over_other) - median(none), static_cast<long long>(capture::kRepaintWaitLimit.count()));
  std::fflush(stdout);
  ::_exit(0);
}
