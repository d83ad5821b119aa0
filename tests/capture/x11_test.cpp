// The X11 screen source and window manager against a real X server with openbox.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "desktop/capture_monitor.h"
#include "platform/screen.h"
#include "platform/window_manager.h"
#include "xcb_client.h"

namespace tl::platform {
namespace {

bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return check();
}

// A test client on its own connection that draws plain coloured windows.
class Client : public tl::testing::XcbClient {
 public:
  xcb_window_t window(int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t rgb, bool managed, uint32_t pid = 0) {
    xcb_window_t id = xcb_generate_id(c);
    uint32_t values[] = {rgb, managed ? 0u : 1u};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    if (pid) {
      xcb_atom_t atom = intern("_NET_WM_PID");
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    xcb_map_window(c, id);
    xcb_flush(c);
    return id;
  }
  // A window the window manager frames, asking to be placed where the user put it.
  xcb_window_t managed_at(int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t rgb) {
    xcb_window_t id = xcb_generate_id(c);
    uint32_t values[] = {rgb};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, values);
    uint32_t hints[18] = {1 | 2, uint32_t(x), uint32_t(y), w, h};  // USPosition | USSize
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    xcb_map_window(c, id);
    xcb_flush(c);
    return id;
  }
  xcb_window_t input_only(int16_t x, int16_t y, uint16_t w, uint16_t h) {
    xcb_window_t id = xcb_generate_id(c);
    uint32_t values[] = {1};
    xcb_create_window(c, 0, id, screen->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, id);
    xcb_flush(c);
    return id;
  }
  // The area of the window's top-level ancestor (its frame under a window manager).
  ScreenArea frame_of(xcb_window_t w) {
    for (int depth = 0; depth < 16; ++depth) {
      auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
      if (!tree) return {};
      const xcb_window_t parent = tree->parent;
      std::free(tree);
      if (parent == screen->root) break;
      w = parent;
    }
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (!g) return {};
    ScreenArea a{g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
    std::free(g);
    return a;
  }
};

void expect_pixel(const capture::RgbaPicture& p, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
  const uint8_t* px = p.pixel(x, y);
  EXPECT_EQ(px[0], r) << x << "," << y;
  EXPECT_EQ(px[1], g) << x << "," << y;
  EXPECT_EQ(px[2], b) << x << "," << y;
  EXPECT_EQ(px[3], 255) << x << "," << y;
}

TEST(X11Screen, GrabsPixelsAsRgbaWithAndWithoutSharedMemory) {
  Client client;
  auto w = client.window(100, 50, 40, 30, 0xFF8040, false);
  ASSERT_TRUE(eventually([&] { return client.viewable(w); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (bool shm : {true, false}) {
    SCOPED_TRACE(shm ? "shared memory" : "plain");
    auto screen = make_x11_screen_source(shm);
    for (int round = 0; round < 2; ++round) {  // the kept segment serves the second grab too
      auto p = screen->grab(90, 40, 60, 50);
      ASSERT_TRUE(p.ok()) << p.error();
      EXPECT_EQ(p->width, 60u);
      EXPECT_EQ(p->height, 50u);
      expect_pixel(*p, 10, 10, 0xFF, 0x80, 0x40);
      expect_pixel(*p, 49, 39, 0xFF, 0x80, 0x40);
      const uint8_t* outside = p->pixel(5, 5);
      EXPECT_FALSE(outside[0] == 0xFF && outside[1] == 0x80 && outside[2] == 0x40);
    }
  }
  client.destroy(w);
}

// A window that never draws: before mapping it, the held still becomes its background,
// so on screen it shows the screen beneath as it was, every channel halved; the
// program reads the undimmed pixels afterwards.
// A visual of the depth other than `except` (0 when the server has none).
xcb_visualid_t other_visual(xcb_screen_t* screen, uint8_t depth, xcb_visualid_t except) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    if (d.data->depth != depth) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id != except && v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return v.data->visual_id;
  }
  return 0;
}

// The still lands dimmed as the window's background whatever visual the window has: the
// root's, another one of the root's depth (GTK may pick one; a plain copy), or a 32-bit one
// (a converting composite). The second still is written into the first one's pixmaps and
// shows only the screen as it is then, never a pixel of the first.
TEST(X11Screen, HeldStillIsTheBackgroundOfAWindowThatNeverDraws) {
  Client client;
  auto coloured = client.window(100, 50, 40, 30, 0xF0A050, false);
  ASSERT_TRUE(eventually([&] { return client.viewable(coloured); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto near = [](uint8_t v, int want) { return std::abs(int(v) - want) <= 1; };
  auto paint = [&](uint32_t rgb) {
    xcb_change_window_attributes(client.c, coloured, XCB_CW_BACK_PIXEL, &rgb);
    xcb_clear_area(client.c, 0, coloured, 0, 0, 0, 0);
    client.sync();
  };
  struct Target {
    const char* what;
    uint8_t depth;
    xcb_visualid_t visual;
  };
  const xcb_visualid_t root_visual = client.screen->root_visual;
  std::vector<Target> targets = {{"root visual", client.screen->root_depth, root_visual}};
  if (auto v = other_visual(client.screen, client.screen->root_depth, root_visual))
    targets.push_back({"another visual of the root's depth", client.screen->root_depth, v});
  if (auto v = other_visual(client.screen, 32, 0)) targets.push_back({"32-bit visual", 32, v});
  for (const auto& t : targets)
    for (bool shm : {true, false}) {
      SCOPED_TRACE(::testing::Message() << t.what << (shm ? ", shared memory" : ", plain"));
      auto screen = make_x11_screen_source(shm);
      xcb_window_t target = xcb_generate_id(client.c);
      xcb_colormap_t colormap = xcb_generate_id(client.c);
      xcb_create_colormap(client.c, XCB_COLORMAP_ALLOC_NONE, colormap, client.screen->root, t.visual);
      const uint32_t values[] = {0, 1, colormap};  // border pixel, override redirect, colormap
      xcb_create_window(client.c, t.depth, target, client.screen->root, 90, 40, 60, 50, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, t.visual,
                        XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP, values);
      xcb_flush(client.c);
      HeldStill first;
      for (uint32_t rgb : {0xF0A050u, 0x3070D0u}) {
        SCOPED_TRACE(::testing::Message() << std::hex << rgb);
        paint(rgb);
        const int r = int(rgb >> 16), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
        auto held = screen->hold_still(90, 40, 60, 50, target);
        ASSERT_TRUE(held.ok()) << held.error();
        EXPECT_NE(held->background, 0u);
        EXPECT_EQ(held->width, 60u);
        EXPECT_EQ(held->height, 50u);
        if (first.background) {  // the same pixmaps, written over
          EXPECT_EQ(held->background, first.background);
          EXPECT_EQ(held->source, first.source);
        }
        first = *held;

        xcb_map_window(client.c, target);
        xcb_flush(client.c);
        ASSERT_TRUE(eventually([&] { return client.viewable(target); }));
        ASSERT_TRUE(eventually([&] {
          auto seen = screen->grab(90, 40, 60, 50);
          if (!seen) return false;
          const uint8_t* p = seen->pixel(10, 10);
          return near(p[0], r / 2) && near(p[1], g / 2) && near(p[2], b / 2);
        })) << "the still is not on screen";
        auto seen = screen->grab(90, 40, 60, 50);
        ASSERT_TRUE(seen.ok());
        const uint8_t* outside = seen->pixel(5, 5);
        EXPECT_FALSE(near(outside[0], r / 2) && near(outside[1], g / 2) && near(outside[2], b / 2));

        auto pixels = screen->read_still(*held);  // as the screen was when the still was taken
        ASSERT_TRUE(pixels.ok()) << pixels.error();
        expect_pixel(*pixels, 10, 10, uint8_t(r), uint8_t(g), uint8_t(b));
        expect_pixel(*pixels, 49, 39, uint8_t(r), uint8_t(g), uint8_t(b));

        // Taken off the window as the window's layer does, and the window hidden.
        const uint32_t none = XCB_BACK_PIXMAP_NONE;
        xcb_change_window_attributes(client.c, target, XCB_CW_BACK_PIXMAP, &none);
        xcb_unmap_window(client.c, target);
        client.sync();
        ASSERT_TRUE(eventually([&] { return !client.viewable(target); }));
      }
      client.destroy(target);
      xcb_free_colormap(client.c, colormap);
    }
  client.destroy(coloured);
}

TEST(X11Screen, MonitorsFromRandrAndTheDisplayUnderAPoint) {
  auto screen = make_x11_screen_source();
  auto monitors = screen->monitors();
  ASSERT_TRUE(monitors.ok()) << monitors.error();
  ASSERT_FALSE(monitors->empty());
  EXPECT_EQ(monitors->front().x, 0);
  EXPECT_EQ(monitors->front().width, 1920u);
  // Split the screen into two monitors for this test.
  ASSERT_EQ(std::system("xrandr --setmonitor tl-left 960/254x1080/286+0+0 none >/dev/null 2>&1 && "
                        "xrandr --setmonitor tl-right 960/254x1080/286+960+0 none >/dev/null 2>&1"),
            0);
  auto split = screen->monitors();
  ASSERT_TRUE(split.ok());
  bool right_seen = false;
  for (const auto& m : *split) right_seen |= (m.x == 960 && m.width == 960);
  EXPECT_TRUE(right_seen);
  auto captured = desktop::capture_monitor_at(*screen, 1.0, 960, 0);  // the left edge belongs to the right monitor
  ASSERT_TRUE(captured.ok()) << captured.error();
  EXPECT_EQ(captured->bounds, (capture::MonitorBounds{960, 0, 960, 1080}));
  EXPECT_EQ(captured->image->width, 960u);
  auto none = desktop::capture_monitor_at(*screen, 1.0, 1920, 10);
  EXPECT_EQ(none.error(), "kein Monitor unter dem Mauszeiger (1920, 10): Monitor not found");
  std::system("xrandr --delmonitor tl-left >/dev/null 2>&1; xrandr --delmonitor tl-right >/dev/null 2>&1");
}

TEST(X11WindowManager, ActiveWindowAndHandBackUnderOpenbox) {
  Client client;
  auto wm = make_x11_window_manager();
  auto a = client.window(10, 10, 200, 100, 0x202020, true, 4242);
  ASSERT_TRUE(eventually([&] { return client.active() == a; }));
  auto active = wm->active_window();
  ASSERT_TRUE(active.has_value());
  EXPECT_EQ(*active, (ActiveWindow{a, 4242}));
  auto b = client.window(300, 10, 200, 100, 0x404040, true, 4343);
  ASSERT_TRUE(eventually([&] { return client.active() == b; }));
  // A changed process id is not handed back; the remembered one is.
  EXPECT_FALSE(wm->activate(ActiveWindow{a, 9999}));
  EXPECT_TRUE(wm->activate(ActiveWindow{a, 4242}));
  EXPECT_TRUE(eventually([&] { return client.active() == a; }));
  // A window that went away is not handed back.
  client.destroy(b);
  EXPECT_TRUE(eventually([&] { return !client.viewable(b); }));
  EXPECT_FALSE(wm->activate(ActiveWindow{b, 4343}));
  // Unmap reaching the server.
  client.unmap(a);
  EXPECT_TRUE(wm->wait_unmapped(a, std::chrono::seconds(5)));
  client.destroy(a);
}

// What repaints an area after our windows left it: other clients' windows (with the frames
// the window manager put around them) and a compositing manager. The root, our own windows
// with their frames, and input-only windows paint nothing there.
TEST(X11WindowManager, OtherClientsWindowsUnderAnAreaAndACompositingManager) {
  Client client;
  auto wm = make_x11_window_manager();
  const auto ours = client.managed_at(100, 100, 300, 200, 0x303030);
  const auto theirs = client.managed_at(1000, 500, 300, 200, 0x606060);
  ASSERT_TRUE(eventually([&] { return client.viewable(ours) && client.viewable(theirs); }));
  ASSERT_TRUE(eventually([&] { return client.frame_of(ours).x != 100 || client.frame_of(ours).width != 300; }))
      << "openbox put no frame around the window";
  const ScreenArea our_frame = client.frame_of(ours), their_frame = client.frame_of(theirs);
  const uint64_t our_ids[] = {ours};
  ASSERT_FALSE(our_frame.intersects(their_frame));

  EXPECT_FALSE(wm->others_under(our_frame, our_ids)) << "only the root lies beneath our own window";
  EXPECT_TRUE(wm->others_under(our_frame, {})) << "a window not named ours is someone else's";
  EXPECT_TRUE(wm->others_under(their_frame, our_ids));
  const int64_t right = their_frame.x + their_frame.width, bottom = their_frame.y + their_frame.height;
  EXPECT_TRUE(wm->others_under({right - 1, bottom - 1, 50, 50}, our_ids)) << "the frame's last pixel";
  EXPECT_FALSE(wm->others_under({right, bottom, 50, 50}, our_ids)) << "just beyond the frame";

  const auto catcher = client.input_only(0, 0, 1920, 1080);
  const auto dot = client.window(int16_t(our_frame.x + 5), int16_t(our_frame.y + 5), 1, 1, 0xFF0000, false);
  ASSERT_TRUE(eventually([&] { return client.viewable(catcher) && client.viewable(dot); }));
  EXPECT_TRUE(wm->others_under(our_frame, our_ids)) << "a window of another client above ours";
  client.unmap(dot);
  EXPECT_FALSE(wm->others_under(our_frame, our_ids)) << "an unmapped window or an input-only one paints nothing";
  client.destroy(dot);
  client.destroy(catcher);

  EXPECT_EQ(wm->compositing_manager(), CompositingManager::NotRunning);
  pid_t compositor = 0;
  char program[] = "xcompmgr";
  char* argv[] = {program, nullptr};
  ASSERT_EQ(posix_spawnp(&compositor, program, nullptr, nullptr, argv, environ), 0);
  EXPECT_TRUE(eventually([&] { return wm->compositing_manager() == CompositingManager::Runs; }))
      << "xcompmgr took no selection";
  kill(compositor, SIGTERM);
  waitpid(compositor, nullptr, 0);
  EXPECT_TRUE(eventually([&] { return wm->compositing_manager() == CompositingManager::NotRunning; }));
  client.destroy(ours);
  client.destroy(theirs);
}

// Without a display to ask, the window manager says so rather than that a compositing manager runs.
TEST(X11WindowManager, WithoutADisplayItCannotTellWhetherACompositingManagerRuns) {
  const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ::setenv("DISPLAY", ":4095", 1);  // no server there
  auto wm = make_x11_window_manager();
  const CompositingManager answer = wm->compositing_manager();
  ::setenv("DISPLAY", display.c_str(), 1);
  EXPECT_EQ(answer, CompositingManager::NoConnection);
}

}  // namespace
}  // namespace tl::platform
