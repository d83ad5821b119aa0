#include "shell/gtk/gone_window_errors.h"

#include <dlfcn.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; Status is this program's result type
#include <X11/extensions/render.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <utility>

#include "shell/log.h"

namespace tl::shell::gtk {
namespace {

constexpr const char* kTarget = "tessaloop_lib::shell::window";

// What is known from the moment the handler is installed (the handler itself may make no
// X request, so the extension's error number is asked for then).
Display* g_gdk_display = nullptr;  // GTK's connection: only its errors are looked at here
int g_bad_picture = -1;            // RENDER's BadPicture on that connection, -1 without RENDER
XErrorHandler g_gdk_handler = nullptr;
XErrorHandler g_xlib_default = nullptr;

// Who else wants the errors. The rest of the process (GDK first of all) sets and restores
// Xlib's handler as it likes: each time GDK traps the errors of a few requests, it puts its
// own handler in place for them and puts back the one it found afterwards. Xlib's own
// setter is replaced in this program (below), so that such a handler is only noted here,
// while `dispatch` stays the one Xlib calls.
std::mutex g_set_mutex;
bool g_installed = false;                        // under g_set_mutex
std::atomic<XErrorHandler> g_wanted{nullptr};    // the handler the rest of the process last set
std::atomic<unsigned long> g_taken_over_at{0};   // GTK's next request when `g_wanted` displaced ours

XErrorHandler xlib_set_error_handler(XErrorHandler handler) {
  using Setter = XErrorHandler (*)(XErrorHandler);
  static const auto setter = reinterpret_cast<Setter>(dlsym(RTLD_NEXT, "XSetErrorHandler"));
  return setter ? setter(handler) : nullptr;
}

// The errors a request meets when its window, or a resource made for drawing into it, is
// gone: another client destroyed the window between the request and GTK's reading of the
// DestroyNotify. The window itself (BadWindow, BadDrawable), the pixmaps, graphics contexts
// and RENDER pictures that GTK and cairo made for it, or tried to make and then freed or
// drew with (BadPixmap, BadGC, BadPicture), fail alike.
bool gone_window_error(Display* display, const XErrorEvent& event) {
  if (display != g_gdk_display) return false;
  switch (event.error_code) {
    case BadWindow:
    case BadDrawable:
    case BadPixmap:
    case BadGC:
      return true;
    default:
      return g_bad_picture >= 0 && event.error_code == g_bad_picture;
  }
}

// A window that goes while the web view sends it frame after frame fails hundreds of requests
// before GTK reads its DestroyNotify, and the log has a size limit: the first lines of such a
// burst are logged, the rest are counted and told in one line once the burst is over.
constexpr int kLinesPerBurst = 12;
constexpr guint kBurstEndMs = 1000;
std::mutex g_burst_mutex;
int g_burst_lines = 0;       // under g_burst_mutex
uint64_t g_burst_unlogged = 0;
bool g_burst_timer = false;

gboolean end_burst(gpointer) {
  uint64_t unlogged = 0;
  {
    std::lock_guard lock(g_burst_mutex);
    unlogged = std::exchange(g_burst_unlogged, 0);
    g_burst_lines = 0;
    g_burst_timer = false;
  }
  if (unlogged > 0) {
    char line[160];
    std::snprintf(line, sizeof line, "%llu more X requests on windows that were gone failed; ignored",
                  static_cast<unsigned long long>(unlogged));
    TL_WARN(kTarget, line);
  }
  return G_SOURCE_REMOVE;
}

// Runs on whichever thread read the error; makes no X request (Xlib forbids it here).
int log_and_survive(const XErrorEvent& event) {
  {
    std::lock_guard lock(g_burst_mutex);
    if (!g_burst_timer) {
      g_burst_timer = true;
      g_timeout_add(kBurstEndMs, end_burst, nullptr);
    }
    if (g_burst_lines >= kLinesPerBurst) {
      ++g_burst_unlogged;
      return 0;
    }
    ++g_burst_lines;
  }
  char line[160];
  std::snprintf(line, sizeof line, "X request %u (%u) on window 0x%lx failed: the window is gone; ignored",
                static_cast<unsigned>(event.request_code), static_cast<unsigned>(event.minor_code),
                static_cast<unsigned long>(event.resourceid));
  TL_WARN(kTarget, line);
  return 0;
}

int pass_on(XErrorHandler handler, Display* display, XErrorEvent* event) {
  if (handler) return handler(display, event);
  return g_xlib_default ? g_xlib_default(display, event) : 0;
}

// The handler this program keeps in front of GDK's default one.
int in_front_of_gdk(Display* display, XErrorEvent* event) {
  if (gone_window_error(display, *event)) return log_and_survive(*event);
  return pass_on(g_gdk_handler, display, event);
}

// The one handler Xlib calls.
int dispatch(Display* display, XErrorEvent* event) {
  const XErrorHandler wanted = g_wanted.load();
  if (wanted == in_front_of_gdk) return in_front_of_gdk(display, event);
  // Another handler holds the errors for now; GDK's own while it traps the errors of a few
  // requests. The errors of the requests made since it took over are its own (GDK reads the
  // trapped error codes). An error of an earlier request, which its reply or a sync made
  // inside the trap only now brought in, is not: GDK's handler would end the program for it.
  if (gone_window_error(display, *event) && event->serial < g_taken_over_at.load()) return log_and_survive(*event);
  return pass_on(wanted, display, event);
}

}  // namespace

void survive_gone_window_errors() {
  std::lock_guard lock(g_set_mutex);
  if (g_installed) return;
  g_gdk_display = gdk_x11_get_default_xdisplay();
  int opcode = 0, first_event = 0, first_error = 0;
  if (XQueryExtension(g_gdk_display, "RENDER", &opcode, &first_event, &first_error))
    g_bad_picture = first_error + BadPicture;
  // Xlib hands out its default handler only as the one that was in place before another.
  XErrorHandler previous = xlib_set_error_handler(nullptr);
  g_xlib_default = xlib_set_error_handler(dispatch);
  g_gdk_handler = previous == dispatch ? nullptr : previous;
  g_wanted = in_front_of_gdk;
  g_installed = true;
}

}  // namespace tl::shell::gtk

// Xlib's setter of the error handler, in place of the library's own for the whole program
// (GDK calls it through the dynamic linker, which finds the program's definition first).
// Before the handler above is installed it is Xlib's; afterwards a handler set by anyone
// only takes over the errors `dispatch` passes on, and the setter answers the handler that
// was set before it, as Xlib's does.
extern "C" __attribute__((visibility("default"))) XErrorHandler XSetErrorHandler(XErrorHandler handler) {
  using namespace tl::shell::gtk;
  std::lock_guard lock(g_set_mutex);
  if (!g_installed) return xlib_set_error_handler(handler);
  XErrorHandler previous = g_wanted.exchange(handler);
  if (previous == in_front_of_gdk && handler != in_front_of_gdk) g_taken_over_at = XNextRequest(g_gdk_display);
  return previous ? previous : g_xlib_default;
}
