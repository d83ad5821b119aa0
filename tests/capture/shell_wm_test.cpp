// The capture, selection and overlay commands against the real GTK shell, a
// real X server and openbox: the pages call the program's command table, the
// results are read back from the X server by a second client.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "ai/mod.h"
#include "capture/own_windows.h"
#include "capture/run.h"
#include "capture/setup_steps.h"
#include "capture/state.h"
#include "foreground/foreground.h"
#include "core/close_requests.h"
#include "core/command_table.h"
#include "net/http_client.h"
#include "platform/screen.h"
#include "selection/run.h"
#include "selection/stacking.h"
#include "selection/state.h"
#include "test_server.h"
#include "util/format.h"
#include "x_fixture.h"
#include "xcb_client.h"
// X headers last: their macros (Status, None) clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace {

using tl::Json;
using tl::capture::CaptureMode;
using tl::testing::ShellEnv;

struct Rect {
  int x, y, width, height;
  bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

struct Rgb {
  uint8_t r, g, b;
  uint32_t pixel() const { return uint32_t(r) << 16 | uint32_t(g) << 8 | b; }
};
constexpr Rgb kColourA{200, 40, 40};
constexpr Rgb kColourB{40, 60, 210};

// A second X client: paints the root, makes plain windows, reads what the
// window manager did with ours.
class Client : public tl::testing::XcbClient {
 public:
  void paint_root(Rgb colour) {
    uint32_t value = colour.pixel();
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXEL, &value);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    sync();
  }
  // A normal (managed) window that reports button presses.
  xcb_window_t window(int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t pid) {
    xcb_window_t id = xcb_generate_id(c);
    uint32_t values[] = {0x808080, XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, intern("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    // The asked position and size (USPosition | USSize), or openbox places the window itself.
    uint32_t hints[18] = {1 | 2, uint32_t(x), uint32_t(y), w, h};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    xcb_map_window(c, id);
    sync();
    return id;
  }
  bool above(xcb_window_t w) {
    auto states = property(w, "_NET_WM_STATE", XCB_ATOM_ATOM);
    xcb_atom_t want = intern("_NET_WM_STATE_ABOVE");
    for (auto s : states)
      if (s == want) return true;
    return false;
  }
  // Position on the root and size of the window itself (not of its frame).
  Rect geometry(xcb_window_t w) {
    Rect out{-1, -1, 0, 0};
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, screen->root, 0, 0), nullptr);
    if (g && t) out = {t->dst_x, t->dst_y, g->width, g->height};
    std::free(g);
    std::free(t);
    return out;
  }
  // The child of the root that holds `w` (its frame under a window manager).
  xcb_window_t top_level(xcb_window_t w) {
    while (true) {
      auto* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
      if (!t) return 0;
      xcb_window_t parent = t->parent;
      std::free(t);
      if (parent == screen->root || parent == 0) return w;
      w = parent;
    }
  }
  // Index in the root's stacking order (bottom first), -1 when not found.
  int stacking_index(xcb_window_t w) {
    xcb_window_t top = top_level(w);
    auto* t = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr);
    int index = -1;
    if (t) {
      auto* children = xcb_query_tree_children(t);
      for (int i = 0; i < xcb_query_tree_children_length(t); ++i)
        if (children[i] == top) index = i;
    }
    std::free(t);
    return index;
  }
  // What the window manager's close action sends: WM_PROTOCOLS with WM_DELETE_WINDOW.
  void request_close(xcb_window_t w) {
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = intern("WM_PROTOCOLS");
    ev.data.data32[0] = intern("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    sync();
  }
  // Button presses that reached `w` since the last call.
  int button_presses(xcb_window_t w) {
    int n = 0;
    while (auto* e = xcb_poll_for_event(c)) {
      if ((e->response_type & 0x7f) == XCB_BUTTON_PRESS && reinterpret_cast<xcb_button_press_event_t*>(e)->event == w)
        ++n;
      std::free(e);
    }
    return n;
  }
};

bool near(const uint8_t* px, Rgb colour, int tolerance) {
  return std::abs(px[0] - colour.r) <= tolerance && std::abs(px[1] - colour.g) <= tolerance &&
         std::abs(px[2] - colour.b) <= tolerance;
}

// Pixels of the picture that are not `colour` (within `tolerance`).
size_t pixels_other_than(const tl::capture::RgbaPicture& p, Rgb colour, int tolerance = 0) {
  size_t n = 0;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) n += !near(p.pixel(x, y), colour, tolerance);
  return n;
}

// Rectangles of the window's input shape as the X server has it (0: no input at all).
int input_rects(uint32_t window) {
  Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  int count = -1, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(dpy, static_cast<::Window>(window), ShapeInput, &count, &ordering);
  if (rects) XFree(rects);
  return count;
}

void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// The shell of these tests: the program's states and command table, `overlay`
// and `selection` made from their real configurations around test pages.
class CaptureShell : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto& env = ShellEnv::get();
    auto& app = env.app();
    if (app.states().has<tl::capture::CaptureState>()) return;
    // The tests show the selection themselves, in their own time: on a busy machine that can
    // take longer than the program's watchdog waits, which would end the selection first.
    tl::capture::set_selection_show_limit(std::chrono::minutes(10));
    app.states().manage(std::make_shared<tl::capture::CaptureState>());
    app.states().manage(std::make_shared<tl::selection::SelectionState>());
    app.states().manage(std::make_shared<tl::foreground::OverlayForeground>());
    // Answers come from the loopback server; the request's model names its fixture.
    static auto* server = new tl::testing::AiTestServer();
    auto client = std::make_shared<tl::net::HttpClient>(
        tl::net::ClientSettings{std::chrono::seconds(5), std::chrono::seconds(10)});
    app.states().manage(std::make_shared<tl::ai::AiState>(server->base("by-model"), client, true));
    setenv("OPENAI_API_KEY", "test-key", 1);
    env.extra_window_event = [](tl::shell::App& a, tl::shell::Window& w, tl::shell::WindowEvent& e) {
      tl::core::on_close_requested(a, w, e);
      tl::selection::on_stacking_event(a, w, e);
    };
    env.extra = [](tl::shell::CommandCall& call, tl::shell::App& a) {
      auto name = call.name;
      if (name == "ready" || name == "report") return false;
      return tl::core::invoke_handler(std::move(call), a);
    };
    for (auto config : {tl::capture::overlay_window_config(), tl::capture::selection_window_config()}) {
      std::string label = config.label;
      ASSERT_TRUE(env.open(label, label == "overlay" ? "overlay.html" : "index.html",
                           [&](tl::shell::WindowConfig& c) {
                             c = config;
                             c.url = label == "overlay" ? "overlay.html" : "index.html";
                           }));
      ASSERT_TRUE(tl::capture::keep_window_above(app, app.window(label)));
    }
    ASSERT_TRUE(app.window("main")->hide());
  }

  ShellEnv& env = ShellEnv::get();
  tl::shell::App& app = env.app();
  tl::capture::CaptureState& captures() { return app.state<tl::capture::CaptureState>(); }
  std::shared_ptr<tl::shell::Window> window(const char* label) { return app.window(label); }

  // A capture press on its own thread while the test keeps the main loop running.
  void press(CaptureMode mode) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      tl::capture::trigger_capture(app, mode);
      done = true;
    });
    bool ended = env.wait([&] { return done.load(); });
    t.join();
    ASSERT_TRUE(ended);
  }
  // Our windows leave the screen and come back, as around a grab, on a thread of their own:
  // whether the grab would have waited for a repaint of the area they left.
  bool away_waits_for_repaint() {
    std::atomic<bool> done{false}, waited{false};
    std::thread t([&] {
      {
        tl::capture::OwnWindowsAway away(app);
        waited = away.waited_for_repaint();
      }
      done = true;
    });
    bool ended = env.wait([&] { return done.load(); });
    t.join();
    EXPECT_TRUE(ended);
    return waited;
  }
  // Runs a command from a window's page: {"ok": answer} or {"err": rejection}.
  Json invoke(const std::string& label, const std::string& name, const Json& args = Json::object()) {
    return env.run_js(label, "(async () => { try { tl.report({ ok: await tl.invoke(" + Json(name).dump() + ", " +
                                 args.dump() + ") }); } catch (e) { tl.report({ err: e.value ?? String(e) }); } })()");
  }
  // A region capture whose selection window the page shows; answers the capture id.
  uint64_t open_selection() {
    press(CaptureMode::Region);
    const uint64_t id = captures().last_capture_id();
    EXPECT_EQ(captures().selecting_capture_id(), id);
    Json shown = env.run_js("selection", "(async () => { try { await tl.listen('selection://end'); tl.report({ ok: "
                                         "await tl.invoke('selection_show', { captureId: " + std::to_string(id) +
                                         " }) }); } catch (e) { tl.report({ err: e.value ?? String(e) }); } })()");
    EXPECT_EQ(shown, (Json{{"ok", nullptr}}));
    return id;
  }
  // The overlay page asks about a region of a capture; answers the channel's messages.
  Json ask_from_overlay(uint64_t id) {
    return env.run_js("overlay", R"JS((async () => {
      const messages = [];
      const handler = window.__TL_IPC__.register((m) => messages.push(m.type));
      const request = { captureId: )JS" + std::to_string(id) + R"JS(, region: { x: 10, y: 10, width: 200, height: 100 },
                        model: "plain", reasoningEffort: "low", instructions: "", webSearch: false };
      try { await tl.invoke("capture_ask", { request, onEvent: "__CHANNEL__:" + handler }); }
      catch (e) { messages.push({ rejected: e.value ?? String(e) }); }
      const until = Date.now() + 30000;
      while (!messages.some((m) => m === "done" || m === "error" || m.rejected) && Date.now() < until)
        await new Promise((r) => setTimeout(r, 20));
      tl.report(messages.filter((m) => m !== "delta"));
    })())JS");
  }
  tl::capture::RgbaPicture screen_pixels() {
    static auto source = tl::platform::make_x11_screen_source();
    auto p = source->grab(0, 0, 1920, 1080);
    EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error());
    return p ? std::move(*p) : tl::capture::RgbaPicture();
  }
};

// Our own windows are in every X11 capture: a press that ends an open selection
// must read the pixels only after the selection window has left the screen.
TEST_F(CaptureShell, PressDuringASelectionCapturesNoPartOfTheFrozenPicture) {
  Client x;
  run("xdotool mousemove 300 300");
  x.paint_root(kColourA);
  press(CaptureMode::Region);
  const uint64_t first = captures().last_capture_id();
  ASSERT_EQ(captures().selecting_capture_id(), first);
  auto picture = captures().find_capture(first);
  ASSERT_TRUE(picture.ok()) << picture.error();
  EXPECT_EQ(pixels_other_than(*picture->image, kColourA), 0u);

  // The page shows the frozen picture the way the selection page does, then asks to be shown.
  Json shown = env.run_js("selection", R"JS((async () => {
    try {
      const id = )JS" + std::to_string(first) + R"JS(;
      const bytes = await tl.invoke("selection_image", { captureId: id });
      const img = new Image();
      img.src = URL.createObjectURL(new Blob([bytes], { type: "image/jpeg" }));
      await img.decode();
      Object.assign(img.style, { position: "fixed", left: "0", top: "0", width: "100vw", height: "100vh", zIndex: "10" });
      document.body.append(img);
      await tl.listen("selection://start");  // as the selection page does: both of its events
      await tl.listen("selection://end");
      tl.report({ ok: await tl.invoke("selection_show", { captureId: id }) });
    } catch (e) { tl.report({ err: e.value ?? String(e) }); }
  })())JS");
  ASSERT_EQ(shown, (Json{{"ok", nullptr}}));

  // The screen changes beneath; the selection window still shows picture A over all of it.
  x.paint_root(kColourB);
  ASSERT_TRUE(env.wait([&] { return pixels_other_than(screen_pixels(), kColourA, 8) == 0; }, std::chrono::seconds(20)))
      << pixels_other_than(screen_pixels(), kColourA, 8) << " pixels are not the frozen picture";

  press(CaptureMode::Fullscreen);
  const uint64_t second = captures().last_capture_id();
  ASSERT_EQ(second, first + 1);
  EXPECT_FALSE(captures().selecting_capture_id().has_value());
  auto now = captures().find_capture(second);
  ASSERT_TRUE(now.ok()) << now.error();
  EXPECT_EQ(now->image->width, 1920u);
  EXPECT_EQ(pixels_other_than(*now->image, kColourB), 0u) << "the new picture holds part of the frozen one";
  EXPECT_FALSE(window("selection")->is_visible().value());

  // The selection page heard of its end (the event reaches it on its own time), members in
  // their fixed order.
  Json received;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       received.empty() && std::chrono::steady_clock::now() < until;) {
    received = env.run_js(
        "selection",
        "tl.report(tl.received.filter((m) => m.event === 'selection://end').map((m) => JSON.stringify(m.payload)))");
  }
  EXPECT_EQ(received, Json::array({tl::format(R"({{"captureId":{},"result":{{"kind":"cancelled"}}}})", first)}));
}

// The selection page's part of a region capture, as the real page does it: fetch the
// picture, decode it, put it in the page, let its frame be painted, ask to be shown.
// Started without waiting for it (it reports when `selection_show` answered).
void start_page_flow(ShellEnv& env, uint64_t id) {
  std::string script = R"JS((async () => {
    try {
      const id = )JS" + std::to_string(id) + R"JS(;
      window.flowFor = id;
      const bytes = await tl.invoke("selection_image", { captureId: id });
      const img = new Image();
      img.src = URL.createObjectURL(new Blob([bytes], { type: "image/jpeg" }));
      await img.decode();
      Object.assign(img.style, { position: "fixed", left: "0", top: "0", width: "100vw", height: "100vh", zIndex: "10" });
      document.querySelectorAll("img").forEach((old) => old.remove());
      document.body.append(img);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      if (window.flowFor !== id) return;  // given up while its window was hidden
      tl.report({ ok: await tl.invoke("selection_show", { captureId: id }) });
    } catch (e) { tl.report({ err: e.value ?? String(e) }); }
  })())JS";
  auto w = env.shell_app().shell_window("selection");
  ASSERT_TRUE(w);
  webkit_web_view_evaluate_javascript(w->view(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

constexpr Rgb dimmed(Rgb c) { return {uint8_t(c.r / 2), uint8_t(c.g / 2), uint8_t(c.b / 2)}; }

// The selection window comes up with the frozen picture, dimmed as the page dims it,
// as soon as the capture is taken: even a page that never answers leaves no gap.
TEST_F(CaptureShell, SelectionWindowShowsTheFrozenPictureBeforeThePageAnswers) {
  Client x;
  run("xdotool mousemove 300 300");
  x.paint_root(kColourA);
  press(CaptureMode::Region);  // the test page hears "selection://start" and does nothing
  const uint64_t id = captures().last_capture_id();
  ASSERT_EQ(captures().selecting_capture_id(), id);
  EXPECT_TRUE(window("selection")->is_visible().value());
  x.paint_root(kColourB);  // what is on screen now can only be the frozen picture
  ASSERT_TRUE(env.wait([&] { return pixels_other_than(screen_pixels(), dimmed(kColourA), 3) == 0; },
                       std::chrono::seconds(20)))
      << pixels_other_than(screen_pixels(), dimmed(kColourA), 3) << " pixels are not the dimmed frozen picture";
  EXPECT_FALSE(app.state<tl::selection::SelectionState>().shown().has_value()) << "the page never asked to be shown";

  ASSERT_TRUE(tl::selection::finish_selection(app, id, tl::selection::Cancelled{}));
  ASSERT_TRUE(env.wait([&] { return pixels_other_than(screen_pixels(), kColourB) == 0; }, std::chrono::seconds(20)));
}

// After a selection was used, the next one never shows a pixel of the earlier
// picture: not from the native layer, not from the page's last frame.
TEST_F(CaptureShell, NextSelectionNeverShowsThePreviousPicture) {
  Client x;
  run("xdotool mousemove 300 300");
  x.paint_root(kColourA);
  press(CaptureMode::Region);
  const uint64_t first = captures().last_capture_id();
  const size_t reports = env.calls("report").size();
  start_page_flow(env, first);
  // The page has been shown (a mapped window not yet painted would also leave picture A
  // on the screen, so the pixels alone do not tell).
  ASSERT_TRUE(env.wait([&] { return env.calls("report").size() > reports; }));
  EXPECT_EQ(Json::parse(env.calls("report").back().body).value("value", Json()), (Json{{"ok", nullptr}}));
  x.paint_root(kColourB);
  // The page's own frame of picture A (undimmed) is on screen.
  ASSERT_TRUE(env.wait([&] { return pixels_other_than(screen_pixels(), kColourA, 8) == 0; }, std::chrono::seconds(20)));
  ASSERT_TRUE(tl::selection::finish_selection(app, first, tl::selection::Cancelled{}));
  ASSERT_TRUE(env.wait([&] { return pixels_other_than(screen_pixels(), kColourB) == 0; }, std::chrono::seconds(20)));

  press(CaptureMode::Region);  // picture B
  const uint64_t second = captures().last_capture_id();
  ASSERT_EQ(second, first + 1);
  const size_t reports_before_second = env.calls("report").size();
  start_page_flow(env, second);
  x.paint_root(Rgb{10, 200, 10});
  size_t readbacks = 0, stale = 0;
  auto read_back = [&] {
    auto p = screen_pixels();
    ++readbacks;
    stale += p.width * p.height - pixels_other_than(p, kColourA, 8) +
             (p.width * p.height - pixels_other_than(p, dimmed(kColourA), 8));
    return p;
  };
  // Every frame until the page has been shown, then until its frame of picture B is up. The
  // reads of the whole screen keep the main loop busy: on a busy machine the page can take
  // half a minute to show (the suite gives the watchdog room for that).
  bool page_shown = env.wait(
      [&] {
        read_back();
        return env.calls("report").size() > reports_before_second;
      },
      std::chrono::seconds(180));
  EXPECT_TRUE(page_shown);
  if (page_shown) {
    auto frame_up = [&](int seconds) {
      return env.wait([&] { return pixels_other_than(read_back(), kColourB, 8) == 0; }, std::chrono::seconds(seconds));
    };
    // On a loaded machine the engine may not deliver the first frame after its window was hidden
    // and shown until the page draws again (the real page does at the first move of the pointer,
    // and until then the frozen picture is what its frame shows).
    if (!frame_up(5)) {
      env.run_js("selection", "document.body.style.outline = '1px solid transparent'; tl.report(null)");
      EXPECT_TRUE(frame_up(60));
    }
  }
  EXPECT_EQ(stale, 0u) << "pixels of the earlier picture over " << readbacks << " readbacks";
  tl::selection::finish_selection(app, second, tl::selection::Cancelled{});
  EXPECT_TRUE(env.wait([&] { return !window("selection")->is_visible().value(); }));
  // When the second selection ended before its page was shown, the page's flow may still wait for an
  // answer (its report must arrive here, not as a later test's answer) or for a frame, which a
  // hidden window never draws: that flow is given up.
  if (!env.wait([&] { return env.calls("report").size() > reports_before_second; }, std::chrono::seconds(10)))
    env.run_js("selection", "window.flowFor = null; tl.report(null)");
}

TEST_F(CaptureShell, OverlayBoundsLandExactlyAndTheAreasComeFromTheMonitor) {
  Client x;
  auto overlay = window("overlay");
  ASSERT_TRUE(overlay->show());
  const auto id = xcb_window_t(overlay->native_id());
  ASSERT_NE(id, 0u);
  const Rect cases[] = {{100, 120, 420, 300}, {1400, 600, 500, 460}, {0, 0, 320, 200}};
  for (auto c : cases) {
    SCOPED_TRACE(::testing::Message() << c);
    EXPECT_EQ(invoke("overlay", "overlay_set_bounds", {{"x", c.x}, {"y", c.y}, {"width", c.width}, {"height", c.height}}),
              (Json{{"ok", nullptr}}));
    EXPECT_TRUE(env.wait([&] { return x.geometry(id) == c; }, std::chrono::seconds(10))) << x.geometry(id);
  }
  EXPECT_EQ(invoke("overlay", "overlay_capture_affinity"), (Json{{"ok", {{"kind", "unverifiable"}}}}));

  // The areas of the monitor under the pointer and of the overlay's monitor, from the
  // shell's monitor list (Xvfb has one output; GTK lists no monitor without one).
  auto area = Json{{"ok", {{"workArea", {{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}}}, {"scaleFactor", 1}}}};
  for (const char* pointer : {"0 0", "1919 1079", "960 540"}) {
    SCOPED_TRACE(pointer);
    run(std::string("xdotool mousemove ") + pointer);
    EXPECT_EQ(invoke("overlay", "overlay_cursor_area"), area);
  }
  invoke("overlay", "overlay_set_bounds", {{"x", 1500}, {"y", 700}, {"width", 420}, {"height", 300}});
  EXPECT_TRUE(env.wait([&] { return x.geometry(id).x == 1500; }, std::chrono::seconds(10)));
  EXPECT_EQ(invoke("overlay", "overlay_window_area"), area);
  ASSERT_TRUE(overlay->hide());
}

TEST_F(CaptureShell, OverlayStaysAboveAfterHideAndShowAndClicksPassThrough) {
  Client x;
  auto overlay = window("overlay");
  const auto id = xcb_window_t(overlay->native_id());
  // A normal window, and the overlay over a part of it.
  auto below = x.window(100, 100, 700, 500, 4242);
  ASSERT_TRUE(env.wait([&] { return x.viewable(below); }, std::chrono::seconds(10)));
  const Rect under = x.geometry(below);
  ASSERT_TRUE(overlay->show());
  invoke("overlay", "overlay_set_bounds", {{"x", under.x + 100}, {"y", under.y + 100}, {"width", 420}, {"height", 300}});
  ASSERT_TRUE(env.wait([&] { return x.geometry(id).x == under.x + 100 && x.viewable(id); }, std::chrono::seconds(10)));
  const std::string on_overlay = std::to_string(under.x + 200) + " " + std::to_string(under.y + 200);
  const std::string beside_overlay = std::to_string(under.x + 20) + " " + std::to_string(under.y + 20);

  // The window below, raised, stays beneath the overlay.
  const uint32_t raise_below[] = {XCB_STACK_MODE_ABOVE};
  xcb_configure_window(x.c, below, XCB_CONFIG_WINDOW_STACK_MODE, raise_below);
  x.sync();
  auto overlay_on_top = [&] {
    return x.viewable(below) && x.above(id) && x.stacking_index(id) > x.stacking_index(below);
  };
  EXPECT_TRUE(env.wait(overlay_on_top, std::chrono::seconds(10))) << "overlay not above a normal window";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(overlay->hide());
    ASSERT_TRUE(env.wait([&] { return !x.viewable(id); }, std::chrono::seconds(10)));
    ASSERT_TRUE(overlay->show());
    EXPECT_TRUE(env.wait([&] { return x.viewable(id) && overlay_on_top(); }, std::chrono::seconds(10)))
        << "keep-above lost after hide and show";
    EXPECT_EQ(x.geometry(id), (Rect{under.x + 100, under.y + 100, 420, 300})) << "not back where it was hidden";
  }
  // Forcing it on top again keeps it there, also after the window below was raised.
  const uint32_t raise_it[] = {XCB_STACK_MODE_ABOVE};
  xcb_configure_window(x.c, below, XCB_CONFIG_WINDOW_STACK_MODE, raise_it);
  x.sync();
  EXPECT_EQ(invoke("overlay", "overlay_force_topmost"), (Json{{"ok", nullptr}}));
  EXPECT_TRUE(env.wait(overlay_on_top, std::chrono::seconds(10)));

  // Click-through: a click on the overlay reaches the window beneath; without it, it does not.
  x.button_presses(below);
  run("xdotool mousemove " + on_overlay);
  const xcb_window_t frame = x.top_level(id);
  ASSERT_TRUE(overlay->set_ignore_cursor_events(true));
  ASSERT_TRUE(env.wait([&] { return input_rects(id) == 0; }, std::chrono::seconds(10)));
  // The window manager follows the shape on its own time: click until one passes.
  bool through = false;
  for (int attempt = 0; attempt < 10 && !through; ++attempt) {
    run("xdotool click 1");
    through = env.wait([&] { return x.button_presses(below) > 0; }, std::chrono::seconds(1));
  }
  EXPECT_TRUE(through) << "the click did not pass through the overlay";
  ASSERT_TRUE(overlay->set_ignore_cursor_events(false));
  ASSERT_TRUE(env.wait([&] { return input_rects(id) > 0 && input_rects(frame) > 0; }, std::chrono::seconds(10)));
  env.wait([] { return false; }, std::chrono::seconds(1));
  x.button_presses(below);
  run("xdotool click 1");
  env.wait([] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(x.button_presses(below), 0) << "the overlay let a click through while taking input";
  // Outside the overlay the window below gets its clicks as always.
  run("xdotool mousemove " + beside_overlay + " click 1");
  EXPECT_TRUE(env.wait([&] { return x.button_presses(below) > 0; }, std::chrono::seconds(10)));

  x.destroy(below);
  ASSERT_TRUE(overlay->hide());
}

TEST_F(CaptureShell, OverlayTakesTheForegroundAndHandsItBackToTheAppInFront) {
  Client x;
  auto overlay = window("overlay");
  const auto id = xcb_window_t(overlay->native_id());
  // Shown as the program shows it, not focusable: a focusable window takes the focus on its map
  // once a user has touched the program (earlier tests clicked), and on a busy machine that
  // focus could land after the app in front below took it.
  ASSERT_TRUE(overlay->set_focusable(false));
  ASSERT_TRUE(overlay->show());
  ASSERT_TRUE(env.wait([&] { return x.viewable(id); }, std::chrono::seconds(10)));
  auto front = x.window(700, 100, 400, 300, 4343);
  ASSERT_TRUE(env.wait([&] { return x.active() == front; }, std::chrono::seconds(10)));
  ASSERT_TRUE(overlay->set_focusable(true));  // as the writing mode makes it before it takes the foreground

  EXPECT_EQ(invoke("overlay", "overlay_take_foreground"), (Json{{"ok", true}}));
  EXPECT_TRUE(env.wait([&] { return x.active() == id; }, std::chrono::seconds(10))) << "active: " << x.active();
  EXPECT_EQ(invoke("overlay", "overlay_restore_foreground"), (Json{{"ok", true}}));
  EXPECT_TRUE(env.wait([&] { return x.active() == front; }, std::chrono::seconds(10))) << "active: " << x.active();
  // Handed back once: a second restore has nothing to give back.
  EXPECT_EQ(invoke("overlay", "overlay_restore_foreground"), (Json{{"ok", false}}));

  // An app in front that went away is not brought back.
  EXPECT_EQ(invoke("overlay", "overlay_take_foreground"), (Json{{"ok", true}}));
  x.destroy(front);
  EXPECT_EQ(invoke("overlay", "overlay_restore_foreground"), (Json{{"ok", false}}));

  ASSERT_TRUE(overlay->set_focusable(false));
  ASSERT_TRUE(overlay->hide());
}

// The window manager's close (Alt+F4, WM_DELETE_WINDOW) never destroys the overlay or
// the selection window: on the open selection it cancels the selection as Esc does, on
// the overlay it is refused; region captures and answers go on working afterwards.
TEST_F(CaptureShell, CloseRequestsNeitherDestroyTheSelectionWindowNorTheOverlay) {
  Client x;
  run("xdotool mousemove 300 300");
  x.paint_root(kColourA);
  const uint64_t first = open_selection();
  auto selection = window("selection");
  const auto selection_id = xcb_window_t(selection->native_id());
  ASSERT_TRUE(env.wait([&] { return x.viewable(selection_id); }, std::chrono::seconds(10)));
  x.request_close(selection_id);
  ASSERT_TRUE(env.wait([&] { return !captures().selecting_capture_id() && !x.viewable(selection_id); },
                       std::chrono::seconds(20)))
      << "the close request did not end the selection";
  EXPECT_EQ(app.window("selection"), selection) << "the selection window was destroyed";
  // The page hears of the end as cancelled (the event may arrive a little after the hide).
  const Json cancelled = tl::format(R"({{"captureId":{},"result":{{"kind":"cancelled"}}}})", first);
  bool heard = false;
  for (int attempt = 0; attempt < 20 && !heard; ++attempt) {
    Json received = env.run_js("selection", "tl.report(tl.received.map((m) => JSON.stringify(m.payload)))");
    heard = received.is_array() && std::find(received.begin(), received.end(), cancelled) != received.end();
    if (!heard) env.wait([] { return false; }, std::chrono::seconds(1));
  }
  EXPECT_TRUE(heard) << "no selection://end with " << cancelled;

  // The overlay in writing mode (focusable, taking input) refuses the close.
  auto overlay = window("overlay");
  const auto overlay_id = xcb_window_t(overlay->native_id());
  ASSERT_TRUE(overlay->set_focusable(true));
  ASSERT_TRUE(overlay->show());
  ASSERT_TRUE(env.wait([&] { return x.viewable(overlay_id); }, std::chrono::seconds(10)));
  const auto requests = env.close_requests().size();
  x.request_close(overlay_id);
  ASSERT_TRUE(env.wait([&] { return env.close_requests().size() > requests; }, std::chrono::seconds(10)));
  env.wait([] { return false; }, std::chrono::seconds(1));  // time to destroy it, were it closable
  EXPECT_EQ(app.window("overlay"), overlay) << "the overlay was destroyed";
  EXPECT_TRUE(x.viewable(overlay_id));
  EXPECT_TRUE(overlay->is_visible().value());

  // A close request on the hidden selection window changes nothing either.
  x.request_close(selection_id);
  env.wait([] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(app.window("selection"), selection);

  // A region capture still reaches the selection window, and its answer the overlay.
  const uint64_t second = open_selection();
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(invoke("selection", "selection_finish",
                   {{"captureId", second}, {"result", {{"kind", "selected"}, {"rect", {{"x", 10}, {"y", 10}, {"width", 200}, {"height", 100}}}}}}),
            (Json{{"ok", true}}));
  EXPECT_EQ(ask_from_overlay(second), Json::array({"started", "done"}));

  ASSERT_TRUE(overlay->set_focusable(false));
  ASSERT_TRUE(overlay->hide());
}

// Both windows are keep-above, and in one layer the window raised last wins: showing,
// moving or raising the overlay during an open selection must leave the selection on top.
TEST_F(CaptureShell, TheOpenSelectionStaysAboveTheOverlayWhateverTheOverlayDoes) {
  Client x;
  run("xdotool mousemove 300 300");
  auto overlay = window("overlay");
  const auto overlay_id = xcb_window_t(overlay->native_id());
  ASSERT_TRUE(overlay->hide());
  const uint64_t id = open_selection();
  const auto selection_id = xcb_window_t(window("selection")->native_id());
  ASSERT_TRUE(env.wait([&] { return x.viewable(selection_id); }, std::chrono::seconds(10)));
  auto selection_on_top = [&] {
    return x.viewable(overlay_id) && x.stacking_index(selection_id) > x.stacking_index(overlay_id);
  };
  // Read twice with a pause: a later restack by the window manager would show in the second read.
  auto stays_on_top = [&] {
    if (!env.wait(selection_on_top, std::chrono::seconds(10))) return false;
    env.wait([] { return false; }, std::chrono::seconds(1));
    return selection_on_top();
  };
  // In writing mode the overlay takes the focus when it is shown, and the window manager
  // raises what gets the focus.
  ASSERT_TRUE(overlay->set_focusable(true));
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"shown", [&] { ASSERT_TRUE(overlay->show()); }},
      {"given the focus", [&] { EXPECT_EQ(invoke("overlay", "overlay_take_foreground"), (Json{{"ok", true}})); }},
      {"moved", [&] { invoke("overlay", "overlay_set_bounds", {{"x", 200}, {"y", 150}, {"width", 420}, {"height", 300}}); }},
      {"forced on top", [&] { EXPECT_EQ(invoke("overlay", "overlay_force_topmost"), (Json{{"ok", nullptr}})); }},
      {"hidden and shown", [&] {
         ASSERT_TRUE(overlay->hide());
         ASSERT_TRUE(env.wait([&] { return !x.viewable(overlay_id); }, std::chrono::seconds(10)));
         ASSERT_TRUE(overlay->show());
       }},
  };
  for (const auto& [what, step] : steps) {
    SCOPED_TRACE(what);
    step();
    EXPECT_TRUE(stays_on_top()) << "overlay " << x.stacking_index(overlay_id) << ", selection "
                                << x.stacking_index(selection_id);
  }
  EXPECT_TRUE(tl::selection::finish_selection(app, id, tl::selection::Cancelled{}));
  ASSERT_TRUE(overlay->set_focusable(false));
  ASSERT_TRUE(overlay->hide());
}

// The program's windows are not in its own pictures: the overlay and `main` shown over a
// known root picture leave no pixel in a full-screen or a region capture, come back where
// they were afterwards, and the window the user works in keeps the focus.
TEST_F(CaptureShell, OwnWindowsAreNotInTheProgramsOwnPictures) {
  Client x;
  x.paint_root(kColourA);
  auto overlay = window("overlay");
  auto main = window("main");
  const auto overlay_id = xcb_window_t(overlay->native_id());
  const auto main_id = xcb_window_t(main->native_id());
  ASSERT_TRUE(overlay->show());
  invoke("overlay", "overlay_set_bounds", {{"x", 100}, {"y", 120}, {"width", 420}, {"height", 300}});
  ASSERT_TRUE(main->show());
  ASSERT_TRUE(env.wait([&] { return x.viewable(overlay_id) && x.viewable(main_id) && x.geometry(overlay_id).x == 100; },
                       std::chrono::seconds(10)));
  // The user works in a window of another program, away from ours.
  auto front = x.window(1500, 60, 300, 200, 4646);
  ASSERT_TRUE(env.wait([&] { return x.active() == front; }, std::chrono::seconds(10)));
  run("xdotool mousemove 1600 900");
  // The frames as the window manager drew them: the areas that must hold only the root's colour.
  auto frame_of = [&](xcb_window_t w) { return x.geometry(x.top_level(w)); };
  const Rect overlay_at = x.geometry(overlay_id), main_at = x.geometry(main_id);
  const Rect areas[] = {frame_of(overlay_id), frame_of(main_id)};
  // The screen shows our windows before each capture (once their pages have painted).
  ASSERT_TRUE(env.wait([&] { return pixels_other_than(screen_pixels(), kColourA) > size_t(areas[1].width) * areas[1].height / 2; },
                       std::chrono::seconds(20)))
      << pixels_other_than(screen_pixels(), kColourA) << " pixels show something other than the root";

  for (CaptureMode mode : {CaptureMode::Fullscreen, CaptureMode::Region}) {
    SCOPED_TRACE(mode == CaptureMode::Region ? "region" : "full screen");
    ASSERT_TRUE(env.wait([&] { return x.viewable(overlay_id) && x.viewable(main_id); }, std::chrono::seconds(10)));
    press(mode);
    const uint64_t id = captures().last_capture_id();
    auto picture = captures().find_capture(id);
    ASSERT_TRUE(picture.ok()) << picture.error();
    const auto& image = *picture->image;
    ASSERT_EQ(image.width, 1920u);
    for (const Rect& area : areas) {
      SCOPED_TRACE(::testing::Message() << area);
      size_t ours = 0;
      for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, 1080); ++y)
        for (int px = std::max(area.x, 0); px < std::min(area.x + area.width, 1920); ++px)
          ours += !near(image.pixel(px, y), kColourA, 0);
      EXPECT_EQ(ours, 0u) << "pixels of our own windows in the picture";
    }
    if (mode == CaptureMode::Region) EXPECT_TRUE(tl::selection::finish_selection(app, id, tl::selection::Cancelled{}));
    // Back where and as they were; the user's window kept the focus.
    EXPECT_TRUE(env.wait([&] { return x.viewable(overlay_id) && x.viewable(main_id); }, std::chrono::seconds(10)));
    EXPECT_TRUE(env.wait([&] { return x.geometry(overlay_id) == overlay_at && x.geometry(main_id) == main_at; },
                         std::chrono::seconds(10)))
        << x.geometry(overlay_id) << " / " << x.geometry(main_id);
    // The window manager writes the kept-above state back a moment after it maps the window.
    EXPECT_TRUE(env.wait([&] { return x.above(overlay_id); }, std::chrono::seconds(10)));
    env.wait([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(x.active(), front) << "a window of ours took the focus";
  }
  x.destroy(front);
  ASSERT_TRUE(main->hide());
  ASSERT_TRUE(overlay->hide());
}

// The X server paints the root itself while our windows leave; the grab waits for a repaint
// only when another client's window lies beneath them or a compositing manager runs.
TEST_F(CaptureShell, TheGrabWaitsForARepaintOnlyWhenOthersPaintBeneathOurWindows) {
  Client x;
  x.paint_root(kColourA);
  auto overlay = window("overlay");
  const auto overlay_id = xcb_window_t(overlay->native_id());
  ASSERT_TRUE(overlay->show());
  invoke("overlay", "overlay_set_bounds", {{"x", 100}, {"y", 120}, {"width", 420}, {"height", 300}});
  auto overlay_back = [&] {
    return env.wait([&] { return x.viewable(overlay_id) && x.geometry(overlay_id).x == 100; },
                    std::chrono::seconds(10));
  };
  ASSERT_TRUE(overlay_back());
  EXPECT_FALSE(away_waits_for_repaint()) << "only the root lies beneath the overlay";

  ASSERT_TRUE(overlay_back());
  const auto elsewhere = x.window(1300, 600, 300, 200, 4646);
  ASSERT_TRUE(env.wait([&] { return x.viewable(elsewhere); }, std::chrono::seconds(10)));
  ASSERT_TRUE(overlay_back());
  EXPECT_FALSE(away_waits_for_repaint()) << "a window away from the overlay";

  ASSERT_TRUE(overlay_back());
  const auto beneath = x.window(400, 300, 300, 200, 4747);  // the overlay is kept above it
  ASSERT_TRUE(env.wait([&] { return x.viewable(beneath); }, std::chrono::seconds(10)));
  ASSERT_TRUE(overlay_back());
  EXPECT_TRUE(away_waits_for_repaint()) << "a window beneath the overlay";
  x.destroy(beneath);
  x.destroy(elsewhere);

  ASSERT_TRUE(overlay_back());
  pid_t compositor = 0;
  char program[] = "xcompmgr";
  char* argv[] = {program, nullptr};
  ASSERT_EQ(posix_spawnp(&compositor, program, nullptr, nullptr, argv, environ), 0);
  const xcb_atom_t cm = x.intern("_NET_WM_CM_S0");
  auto compositing = [&] {
    auto* r = xcb_get_selection_owner_reply(x.c, xcb_get_selection_owner(x.c, cm), nullptr);
    const bool owned = r && r->owner != 0;
    std::free(r);
    return owned;
  };
  EXPECT_TRUE(env.wait(compositing, std::chrono::seconds(10)));
  EXPECT_TRUE(away_waits_for_repaint()) << "a compositing manager";
  kill(compositor, SIGTERM);
  waitpid(compositor, nullptr, 0);
  EXPECT_TRUE(env.wait([&] { return !compositing(); }, std::chrono::seconds(10)));
  ASSERT_TRUE(overlay_back());
  ASSERT_TRUE(overlay->hide());
}

}  // namespace
