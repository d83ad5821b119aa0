// Large pictures the program draws into X windows leave no shared-memory pool behind:
// cairo is kept off MIT-SHM on the program's Xlib connections (core/process_tuning.cpp).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include "core/process_tuning.h"
#include "platform/window_manager.h"

namespace {

// Resident kilobytes of this process's System V shared-memory mappings.
long shared_segment_kb() {
  // The kernel writes smaps afresh on opening, so each call sees the mappings of that moment.
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool in_segment = false;
  long kb = 0;
  while (std::getline(smaps, line)) {
    // A mapping's header line comes before its Rss line, and System V segments carry SYSV in the
    // header. The flag therefore holds from that header to the next Rss line, which counts and
    // clears it.
    if (line.find("SYSV") != std::string::npos) in_segment = true;
    else if (line.rfind("Rss:", 0) == 0) {
      // substr(4) drops "Rss:"; stol skips the padding and stops at " kB".
      if (in_segment) kb += std::stol(line.substr(4));
      in_segment = false;
    }
  }
  return kb;
}

TEST(CairoOnX, FullScreenPicturesGoOverTheConnectionWithoutASharedPool) {
  // The tuning comes before XOpenDisplay, so the connection under test belongs to an already tuned
  // process.
  tl::core::apply_process_tuning(*tl::platform::make_x11_window_manager());
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const int screen = DefaultScreen(display);
  const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);
  // Taken once the window is mapped and synced, so the difference below covers only the drawing.
  const long before = shared_segment_kb();

  cairo_surface_t* target = cairo_xlib_surface_create(display, window, DefaultVisual(display, screen), width, height);
  cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  // The last round leaves red at 0.2 * 2 = 0.4, the value the pixel check expects.
  for (int round = 0; round < 3; ++round) {  // repaints, as the selection window's
    cairo_t* fill = cairo_create(picture);
    cairo_set_source_rgb(fill, 0.2 * round, 0.5, 0.8);
    cairo_paint(fill);
    cairo_destroy(fill);
    cairo_surface_mark_dirty(picture);
    cairo_t* cr = cairo_create(target);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
  }
  XSync(display, False);
  EXPECT_EQ(cairo_surface_status(target), CAIRO_STATUS_SUCCESS);
  // One 1920x1080 picture at 4 bytes a pixel is 8100 kB, so a pool that stayed mapped and touched
  // would far exceed 64.
  EXPECT_LT(shared_segment_kb() - before, 64) << "kB of shared memory kept after the repaints";

  // The picture arrived.
  XImage* seen = XGetImage(display, window, width / 2, height / 2, 1, 1, AllPlanes, ZPixmap);
  ASSERT_NE(seen, nullptr);
  const unsigned long pixel = XGetPixel(seen, 0, 0);
  XDestroyImage(seen);
  // The tolerance absorbs rounding: 0.5 * 255 is 127.5, cut to 127 here but possibly drawn as 128.
  EXPECT_NEAR(int((pixel >> 16) & 0xFF), int(0.4 * 255), 2);
  EXPECT_NEAR(int((pixel >> 8) & 0xFF), int(0.5 * 255), 2);
  EXPECT_NEAR(int(pixel & 0xFF), int(0.8 * 255), 2);

  cairo_surface_destroy(picture);
  cairo_surface_destroy(target);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
}

}  // namespace
