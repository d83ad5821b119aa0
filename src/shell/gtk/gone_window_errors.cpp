#include "shell/gtk/gone_window_errors.h"

#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; Status is this program's result type

#include <cstdio>

#include "shell/log.h"

namespace tl::shell::gtk {
namespace {

constexpr const char* kTarget = "tessaloop_lib::shell::window";

XErrorHandler g_gdk_handler = nullptr;
Display* g_gdk_display = nullptr;  // GTK's connection: only its errors are looked at here

// Runs on whichever thread read the error; makes no X request (Xlib forbids it here).
int on_x_error(Display* display, XErrorEvent* event) {
  if (display == g_gdk_display && (event->error_code == BadWindow || event->error_code == BadDrawable)) {
    char line[160];
    std::snprintf(line, sizeof line, "X request %u (%u) on window 0x%lx failed: the window is gone; ignored",
                  static_cast<unsigned>(event->request_code), static_cast<unsigned>(event->minor_code),
                  static_cast<unsigned long>(event->resourceid));
    TL_WARN(kTarget, line);
    return 0;
  }
  return g_gdk_handler ? g_gdk_handler(display, event) : 0;
}

}  // namespace

void survive_gone_window_errors() {
  if (g_gdk_display) return;
  g_gdk_display = gdk_x11_get_default_xdisplay();
  XErrorHandler previous = XSetErrorHandler(on_x_error);
  g_gdk_handler = previous == on_x_error ? nullptr : previous;
}

}  // namespace tl::shell::gtk
