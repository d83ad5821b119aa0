// Capture press to the selection window painted with the frozen picture, in the
// real GTK shell with the program's command table, under a window manager.
//
//   capture_painted_bench <size> page     the built selection page (embedded table);
//                                         skipped when the pages are not built
//   capture_painted_bench <size> standin  a small stand-in page that loads the
//                                         picture the same way (listens for
//                                         "selection://start", fetches `selection_image`,
//                                         decodes it, lays it over the window, calls
//                                         `selection_show`) without React
//
// End mark: the screen itself. Each round paints the root in one colour, presses,
// and repaints the root in another colour as soon as the picture is stored; a
// thread on its own X connection then watches five points of the screen until
// all of them show the frozen colour again (under the selection page's 50 %
// dimming veil, half of it), which only the selection window can put there.
// Also printed: press to `selection_show` answered.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "capture/run.h"
#include "capture/setup_steps.h"
#include "capture/state.h"
#include "capture/threads.h"
#include "context/app_context.h"
#include "foreground/foreground.h"
#include "core/command_table.h"
#include "platform/screen.h"
#include "selection/run.h"
#include "selection/state.h"
#include "shell/application.h"
#include "shell/log.h"
#include "test_pages.h"

using namespace tl;
using Clock = std::chrono::steady_clock;

namespace {

const char* kSelectionJs = R"JS(
async function invoke(name, args) {
  const r = await fetch("ipc://localhost/" + encodeURIComponent(name), {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(args ?? {}) });
  if (!r.ok) throw await r.json();
  if ((r.headers.get("Content-Type") || "").startsWith("application/octet-stream")) return await r.arrayBuffer();
  return await r.json();
}
let shown = null;
const handler = window.__TL_IPC__.register(async (m) => {
  const id = m.payload.captureId;
  try {
    const bytes = await invoke("selection_image", { captureId: id });
    const url = URL.createObjectURL(new Blob([bytes], { type: "image/jpeg" }));
    const img = new Image();
    img.src = url;
    await img.decode();
    Object.assign(img.style, { position: "fixed", left: "0", top: "0", width: "100vw", height: "100vh" });
    if (shown) { URL.revokeObjectURL(shown.src); shown.remove(); }
    document.body.append(img);
    shown = img;
    await invoke("selection_show", { captureId: id });
  } catch (e) {
    invoke("failed", { text: String(e) });
  }
});
await invoke("plugin:event|listen", { event: "selection://start", target: { kind: "Any" }, handler });
// Like the real page, it takes the end of each selection too: an event a page never takes
// is held for it for a while, and later events wait behind it.
const ended = window.__TL_IPC__.register(() => {});
await invoke("plugin:event|listen", { event: "selection://end", target: { kind: "Any" }, handler: ended });
invoke("ready", {});
)JS";

const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="UTF-8"><script type="module" src="/assets/selection.js"></script></head>
<body style="margin:0;overflow:hidden;background:#000"></body></html>
)HTML";

struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kColours[2] = {{200, 40, 40}, {40, 60, 210}};

void paint_root(xcb_connection_t* c, xcb_window_t root, Rgb colour) {
  uint32_t value = uint32_t(colour.r) << 16 | uint32_t(colour.g) << 8 | colour.b;
  xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXEL, &value);
  xcb_clear_area(c, 0, root, 0, 0, 0, 0);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

Rgb dimmed(Rgb c) { return {uint8_t(c.r / 2), uint8_t(c.g / 2), uint8_t(c.b / 2)}; }

bool shows(platform::ScreenSource& screen, uint32_t w, uint32_t h, Rgb colour) {
  const int32_t points[5][2] = {{8, 8}, {int32_t(w) - 9, 8}, {int32_t(w) / 2, int32_t(h) / 2}, {8, int32_t(h) - 9},
                                {int32_t(w) - 9, int32_t(h) - 9}};
  for (auto& p : points) {
    auto px = screen.grab(p[0], p[1], 1, 1);
    if (!px) return false;
    const uint8_t* v = px->pixel(0, 0);
    if (std::abs(v[0] - colour.r) > 12 || std::abs(v[1] - colour.g) > 12 || std::abs(v[2] - colour.b) > 12)
      return false;
  }
  return true;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string size = argc > 1 ? argv[1] : "?";
  const bool real_page = argc > 2 && std::string(argv[2]) == "page";
  tl::log::set_observer(nullptr);
  const char* blank = "<!doctype html><html><head><meta charset=\"UTF-8\"></head><body></body></html>";
  testing::TestPages pages;
  pages.add("/index.html", blank).add("/overlay.html", blank);
  if (!real_page) pages.add("/selection.html", kPage).add("/assets/selection.js", kSelectionJs);
  context::PageTable table = pages.table();
  if (real_page) {
    // The built selection page and its assets; blank main and overlay pages (their
    // commands are not served here).
    const auto& embedded = context::embedded_page_table();
    bool built = false;
    for (const auto& f : embedded.files) {
      if (f.path == "/index.html" || f.path == "/overlay.html") continue;
      built |= f.path.rfind("/assets/", 0) == 0;
      table.files.push_back(f);
    }
    if (!built) {
      std::printf("capture %s: the pages are not built (ui/dist); selection page figure skipped\n", size.c_str());
      return 0;
    }
    table.page_script_hashes = embedded.page_script_hashes;
    table.page_style_hashes = embedded.page_style_hashes;
  }
  auto context = std::make_shared<const context::AppContext>(context::generated_context(table));

  std::atomic<bool> ready{false};
  std::atomic<Clock::rep> show_answered{0};
  shell::ApplicationBuilder builder;
  builder.command_handler([&](shell::CommandCall call, shell::App& app) {
    if (call.name == "ready") {
      ready = true;
      call.responder->resolve(nullptr);
      return true;
    }
    if (call.name == "failed") {
      std::fprintf(stderr, "selection page: %s\n", call.body.c_str());
      call.responder->resolve(nullptr);
      return true;
    }
    bool show = call.name == "selection_show";
    bool handled = core::invoke_handler(std::move(call), app);
    if (show) show_answered = Clock::now().time_since_epoch().count();
    return handled;
  });
  builder.manage(std::make_shared<capture::CaptureState>());
  builder.manage(std::make_shared<selection::SelectionState>());
  builder.manage(std::make_shared<foreground::OverlayForeground>());
  auto built = builder.build(context);
  if (!built) return std::fprintf(stderr, "%s\n", built.error().c_str()), 1;
  auto& application = **built;
  auto& app = application.app();
  capture::thread_hooks().spawn = [](std::function<void()>) {};  // no watchdogs in the benchmark

  for (auto config : {capture::overlay_window_config(), capture::selection_window_config()}) {
    auto w = capture::create_window(app, config);
    if (!w) return std::fprintf(stderr, "%s\n", w.error().c_str()), 1;
    if (!capture::keep_window_above(app, *w)) return 1;
  }
  if (!real_page && !application.run_until([&] { return ready.load(); }, std::chrono::seconds(60)))
    return std::fprintf(stderr, "the selection page never became ready\n"), 1;
  if (auto main = app.window("main")) main->hide();

  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  auto screen = platform::make_x11_screen_source();
  auto& state = app.state<capture::CaptureState>();

  const int runs = 15;
  std::vector<double> painted, show_ms;
  uint32_t w = 0, h = 0;
  int answered = 0;  // the first round the page answers warms the segment, the page and its decoder
  for (int i = 0; int(painted.size()) < runs; ++i) {
    if (i > 40) return std::fprintf(stderr, "the selection window never showed the picture\n"), 1;
    const Rgb frozen = kColours[i % 2], later = kColours[(i + 1) % 2];
    const Rgb expected = real_page ? dimmed(frozen) : frozen;
    paint_root(x, root, frozen);
    auto settle = Clock::now() + std::chrono::milliseconds(100);
    application.run_until([&] { return Clock::now() > settle; });

    const uint64_t id = state.last_capture_id() + 1;
    std::atomic<bool> seen{false};
    std::atomic<Clock::rep> painted_at{0};
    show_answered = 0;
    const auto t0 = Clock::now();
    std::thread press([&] { capture::trigger_capture(app, capture::CaptureMode::Region); });
    std::thread watch([&] {
      auto limit = Clock::now() + std::chrono::seconds(answered ? 30 : 5);
      while (!state.find_capture(id) && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::microseconds(100));
      auto found = state.find_capture(id);
      if (!found) return (void)(seen = true);
      w = found->image->width;
      h = found->image->height;
      paint_root(x, root, later);  // from here only the selection window can show the frozen colour
      while (!shows(*screen, w, h, expected) && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (Clock::now() < limit) painted_at = Clock::now().time_since_epoch().count();
      seen = true;
    });
    application.run_until([&] { return seen.load(); }, std::chrono::seconds(40));
    press.join();
    watch.join();
    selection::finish_selection(app, id, selection::Cancelled{});
    auto after = Clock::now() + std::chrono::milliseconds(200);
    application.run_until([&] { return Clock::now() > after; });
    if (painted_at == 0) {
      if (answered) return std::fprintf(stderr, "round %d: the frozen picture never showed\n", i), 1;
      continue;  // the page did not listen yet
    }
    if (answered++ == 0) continue;
    painted.push_back(ms(Clock::duration(painted_at.load()) - t0.time_since_epoch()));
    if (show_answered) show_ms.push_back(ms(Clock::duration(show_answered.load()) - t0.time_since_epoch()));
  }
  std::printf("capture %s (%ux%u picture, median of %d, %s, under openbox)\n", size.c_str(), w, h, runs,
              real_page ? "built selection page" : "stand-in selection page");
  if (!show_ms.empty()) std::printf("  press to selection_show answered:           %.1f ms\n", median(show_ms));
  std::printf("  press to selection window painted (screen): %.1f ms\n", median(painted));
  std::fflush(stdout);
  xcb_disconnect(x);
  ::_exit(0);
}
