// Window placement, sizes, stacking and focus under a window manager (openbox).
#include <gtest/gtest.h>

#include <cstdlib>

#include "x_fixture.h"
// X headers last: their macros (Status, None) clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

using tl::testing::ShellEnv;

namespace {

bool inner_is(tl::shell::Window& w, double width, double height) {
  auto r = w.inner_rect();
  return r && r->width == width && r->height == height;
}

}  // namespace

TEST(ShellWm, MainOpensAt520x600CentredWithItsMinimum) {
  auto& env = ShellEnv::get();
  auto main = env.app().window("main");
  ASSERT_TRUE(main);
  // The window maps once its page asks to be shown (this test page never does) or at the
  // latest a few seconds after it was created; before that it has no place on the screen.
  auto centred = [&] {
    auto r = main->inner_rect();
    return r.ok() && std::abs(r->x + r->width / 2 - 960) <= 20 && std::abs(r->y + r->height / 2 - 540) <= 30;
  };
  // Placed by the window manager: until its frame shows, a window that GTK already counts as
  // mapped can still read its origin at the frame's first place (the screen's corner).
  auto viewable = [&] {
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XWindowAttributes a;
    return main->native_id() != 0 && XGetWindowAttributes(dpy, static_cast<::Window>(main->native_id()), &a) &&
           a.map_state == IsViewable;
  };
  ASSERT_TRUE(env.wait([&] {
    return inner_is(*main, 520, 600) && env.shell_app().shell_window("main")->page_loaded() && viewable() &&
           centred();
  }));
  auto inner = main->inner_rect();
  ASSERT_TRUE(inner.ok());
  // Centred on the 1920 x 1080 screen, give or take the frame of the decorations.
  EXPECT_NEAR(inner->x + inner->width / 2, 960, 20);
  EXPECT_NEAR(inner->y + inner->height / 2, 540, 30);
  EXPECT_EQ(main->is_visible().value(), true);

  ASSERT_TRUE(main->set_size(100, 100));
  ASSERT_TRUE(env.wait([&] { return inner_is(*main, 360, 240); }));  // the minimum holds
  ASSERT_TRUE(main->set_size(1500, 900));
  EXPECT_TRUE(env.wait([&] { return inner_is(*main, 1500, 900); }));  // no upper limit
  ASSERT_TRUE(main->set_size(520, 600));
}

TEST(ShellWm, NonResizableWindowLandsAtTheAskedSizeAndPlace) {
  auto& env = ShellEnv::get();
  auto w = env.open("fixed", "overlay.html", [](tl::shell::WindowConfig& c) {
    c.resizable = false;
    c.decorations = false;
    c.width = 300;
    c.height = 200;
  });
  ASSERT_TRUE(w);
  ASSERT_TRUE(env.wait([&] { return inner_is(*w, 300, 200); }));
  ASSERT_TRUE(w->set_size(420, 480));
  ASSERT_TRUE(w->set_position(100, 50));
  EXPECT_TRUE(env.wait([&] {
    auto r = w->inner_rect();
    return r && r->width == 420 && r->height == 480 && r->x == 100 && r->y == 50;
  }));
  ASSERT_TRUE(w->set_size(200, 150));
  EXPECT_TRUE(env.wait([&] { return inner_is(*w, 200, 150); }));  // smaller again
}

TEST(ShellWm, KeepAboveSurvivesHideAndShow) {
  auto& env = ShellEnv::get();
  auto w = env.open("above", "overlay.html", [](tl::shell::WindowConfig& c) { c.decorations = false; });
  ASSERT_TRUE(w);
  // The window manager's view: _NET_WM_STATE of the window.
  auto above = [&] {
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Atom state = XInternAtom(dpy, "_NET_WM_STATE", False), above_atom = XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
    Atom type;
    int format;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(dpy, static_cast<::Window>(w->native_id()), state, 0, 64, False, XA_ATOM, &type, &format, &n,
                           &rest, &data) == Success && data) {
      for (unsigned long i = 0; i < n; ++i) found |= reinterpret_cast<Atom*>(data)[i] == above_atom;
      XFree(data);
    }
    return found;
  };
  auto visible = [&] { return w->is_visible().value(); };
  ASSERT_TRUE(w->set_keep_above(true));
  ASSERT_TRUE(env.wait([&] { return above(); }));
  ASSERT_TRUE(w->hide());
  ASSERT_TRUE(env.wait([&] { return !visible(); }));
  ASSERT_TRUE(w->show());
  EXPECT_TRUE(env.wait([&] { return visible() && above(); }));
  ASSERT_TRUE(w->set_keep_above(false));
  EXPECT_TRUE(env.wait([&] { return !above(); }));
}

TEST(ShellWm, SetFocusTakesTheFocusBackFromAnotherWindow) {
  auto& env = ShellEnv::get();
  auto a = env.open("focus_a");
  auto b = env.open("focus_b");
  ASSERT_TRUE(a && b);
  auto active = [&](const char* label) {
    return gtk_window_is_active(GTK_WINDOW(env.shell_app().shell_window(label)->widget())) != FALSE;
  };
  ASSERT_TRUE(b->set_focus());
  ASSERT_TRUE(env.wait([&] { return active("focus_b"); }));
  ASSERT_TRUE(a->set_focus());
  EXPECT_TRUE(env.wait([&] { return active("focus_a") && !active("focus_b"); }));
}

TEST(ShellWm, ClickThroughEmptiesTheInputShape) {
  auto& env = ShellEnv::get();
  auto w = env.open("through", "overlay.html", [](tl::shell::WindowConfig& c) { c.decorations = false; });
  ASSERT_TRUE(w);
  auto input_rects = [&] {
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    int count = -1, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(dpy, static_cast<::Window>(w->native_id()), ShapeInput, &count, &ordering);
    if (rects) XFree(rects);
    return count;
  };
  ASSERT_TRUE(w->set_ignore_cursor_events(true));
  EXPECT_EQ(input_rects(), 0);
  ASSERT_TRUE(w->set_ignore_cursor_events(false));
  EXPECT_GT(input_rects(), 0);
}

TEST(ShellWm, CloseRequestCanBePrevented) {
  auto& env = ShellEnv::get();
  auto w = env.open("closing");
  ASSERT_TRUE(w);
  env.prevent_close("closing");
  gtk_window_close(GTK_WINDOW(env.shell_app().shell_window("closing")->widget()));
  ASSERT_TRUE(env.wait([&] {
    auto c = env.close_requests();
    return std::count(c.begin(), c.end(), "closing") == 1;
  }));
  EXPECT_TRUE(env.app().window("closing"));
  EXPECT_EQ(w->is_visible().value(), true);

  auto other = env.open("closed");
  ASSERT_TRUE(other);
  gtk_window_close(GTK_WINDOW(env.shell_app().shell_window("closed")->widget()));
  EXPECT_TRUE(env.wait([&] { return env.app().window("closed") == nullptr; }));
  EXPECT_FALSE(other->show());  // a window that is gone fails instead of crashing
}

TEST(ShellWm, MaximizedFullscreenAndDecorationsAreReadBack) {
  auto& env = ShellEnv::get();
  auto w = env.open("states", "index.html", [](tl::shell::WindowConfig&) {});
  ASSERT_TRUE(w);
  ASSERT_TRUE(env.wait([&] { return w->is_visible().value(); }));
  EXPECT_TRUE(w->is_decorated().value());
  ASSERT_TRUE(w->set_maximized(true));
  EXPECT_TRUE(env.wait([&] { return w->is_maximized().value(); }));
  ASSERT_TRUE(w->set_maximized(false));
  EXPECT_TRUE(env.wait([&] { return !w->is_maximized().value(); }));
  ASSERT_TRUE(w->set_fullscreen(true));
  EXPECT_TRUE(env.wait([&] { return w->is_fullscreen().value(); }));
  ASSERT_TRUE(w->set_fullscreen(false));
  EXPECT_TRUE(env.wait([&] { return !w->is_fullscreen().value(); }));
  ASSERT_TRUE(w->set_decorations(false));
  EXPECT_FALSE(w->is_decorated().value());
}
