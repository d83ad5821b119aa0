#include "shell/gtk/gone_window_drawables.h"

#include <dlfcn.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; Status is this program's result type

#include <atomic>
#include <map>
#include <thread>

namespace tl::shell::gtk {
namespace {

// Set once by the install, on the main thread, before GTK makes its first window.
std::atomic<Display*> g_display{nullptr};  // GTK's connection
GdkDisplay* g_gdk_display = nullptr;
std::thread::id g_main_thread;
std::map<int, Pixmap> g_anchors;  // main thread: a 1 × 1 pixmap per depth other than the root's

using CreatePixmap = Pixmap (*)(Display*, Drawable, unsigned, unsigned, unsigned);
using CreateGc = GC (*)(Display*, Drawable, unsigned long, XGCValues*);

template <class F>
F xlib(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

CreatePixmap real_create_pixmap() {
  static const auto fn = xlib<CreatePixmap>("XCreatePixmap");
  return fn;
}

CreateGc real_create_gc() {
  static const auto fn = xlib<CreateGc>("XCreateGC");
  return fn;
}

// The depth of `drawable` when it is one of GTK's windows, 0 for anything else (pixmaps, which
// are made on the root window here, and windows of other clients), and off the main thread,
// where GDK's windows cannot be looked up. GDK uses one screen only.
int depth_of_gtk_window(Display* display, Drawable drawable) {
  if (!display || display != g_display.load() || std::this_thread::get_id() != g_main_thread ||
      drawable == DefaultRootWindow(display))
    return 0;
  GdkWindow* window = gdk_x11_window_lookup_for_display(g_gdk_display, drawable);
  return window ? gdk_visual_get_depth(gdk_window_get_visual(window)) : 0;
}

// A drawable of the screen with `depth` that lives as long as the connection.
Drawable lasting_drawable(Display* display, int depth) {
  const Drawable root = DefaultRootWindow(display);
  if (depth == DefaultDepth(display, DefaultScreen(display))) return root;
  auto [at, added] = g_anchors.try_emplace(depth, None);
  if (added) at->second = real_create_pixmap()(display, root, 1, 1, static_cast<unsigned>(depth));
  return at->second;
}

}  // namespace

void make_window_drawables_on_root() {
  if (g_display.load()) return;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  g_gdk_display = display;
  g_main_thread = std::this_thread::get_id();
  g_display = GDK_DISPLAY_XDISPLAY(display);
}

}  // namespace tl::shell::gtk

// Xlib's makers of pixmaps and graphics contexts, in place of the library's own for the whole
// program (cairo and GDK call them through the dynamic linker, which finds the program's
// definitions first). The server takes only the screen and the depth from the drawable named:
// a drawable of the same screen and depth that cannot have gone makes the same pixmap or
// graphics context, usable with the same windows.
extern "C" __attribute__((visibility("default"))) Pixmap XCreatePixmap(Display* display, Drawable drawable,
                                                                        unsigned int width, unsigned int height,
                                                                        unsigned int depth) {
  using namespace tl::shell::gtk;
  if (depth_of_gtk_window(display, drawable)) drawable = DefaultRootWindow(display);
  return real_create_pixmap()(display, drawable, width, height, depth);
}

extern "C" __attribute__((visibility("default"))) GC XCreateGC(Display* display, Drawable drawable,
                                                                unsigned long mask, XGCValues* values) {
  using namespace tl::shell::gtk;
  if (const int depth = depth_of_gtk_window(display, drawable)) drawable = lasting_drawable(display, depth);
  return real_create_gc()(display, drawable, mask, values);
}
