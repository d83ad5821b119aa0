// Holding works on GDK's event handler: every event passes through `dispatch`,
// which keeps the pointer events of a holding window and hands all others to GTK
// as GTK's own handler would.
//
// Input that comes while a window is being shown is not always addressed to its
// page: GDK may deliver it to the top-level window itself, and a button pressed
// there keeps its moves and release on that window until it is released. Such
// events are readdressed to the page, in its own coordinates.
#include <gtk/gtk.h>

#include <deque>

#include "shell/gtk/held_pointer_gtk.h"
#include "shell/log.h"
#include "util/format.h"

namespace tl::shell::gtk {
namespace {

constexpr const char* kTarget = "tessaloop_lib::shell";
// Far more than a hand makes before a page shows; a page that never shows ends
// its window within seconds, and the events beyond are not kept.
constexpr size_t kMaxHeld = 64;

struct Held {
  GtkWidget* window = nullptr;  // the top-level window whose input is held or followed
  GtkWidget* page = nullptr;    // its web view
  bool holding = false;         // events wait; after the hand-over they only follow a held button
  unsigned buttons = 0;         // buttons pressed in what the page got, not released yet
  std::deque<GdkEvent*> events;
  size_t dropped = 0;
};

Held& held() {
  static Held h;
  return h;
}

bool is_pointer_event(GdkEventType type) {
  switch (type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_MOTION_NOTIFY:
    case GDK_SCROLL:
      return true;
    default:
      return false;
  }
}

bool belongs_to(const GdkEvent* event, GtkWidget* window) {
  GdkWindow* top = gtk_widget_get_window(window);
  return top && event->any.window && gdk_window_get_toplevel(event->any.window) == top;
}

void track_buttons(Held& h, const GdkEvent* e) {
  if (e->type == GDK_BUTTON_PRESS && e->button.button < 32) h.buttons |= 1u << e->button.button;
  if (e->type == GDK_BUTTON_RELEASE && e->button.button < 32) h.buttons &= ~(1u << e->button.button);
}

// Hands `e` to the page: as it is when GDK addressed it there, else a copy
// readdressed to the page's own window.
void deliver(Held& h, GdkEvent* e) {
  track_buttons(h, e);
  GtkWidget* to = gtk_get_event_widget(e);
  GdkWindow* page_window = gtk_widget_get_window(h.page);
  if (to == h.page || (to && gtk_widget_is_ancestor(to, h.page)) || !page_window) {
    gtk_main_do_event(e);
    return;
  }
  GdkEvent* copy = gdk_event_copy(e);
  gint ox = 0, oy = 0;
  gdk_window_get_origin(page_window, &ox, &oy);
  g_set_object(&copy->any.window, page_window);
  switch (copy->type) {
    case GDK_MOTION_NOTIFY:
      copy->motion.x = copy->motion.x_root - ox;
      copy->motion.y = copy->motion.y_root - oy;
      break;
    case GDK_SCROLL:
      copy->scroll.x = copy->scroll.x_root - ox;
      copy->scroll.y = copy->scroll.y_root - oy;
      break;
    default:
      copy->button.x = copy->button.x_root - ox;
      copy->button.y = copy->button.y_root - oy;
  }
  gtk_main_do_event(copy);
  gdk_event_free(copy);
}

void drop_all(Held& h) {
  for (GdkEvent* e : h.events) gdk_event_free(e);
  h.events.clear();
  h.dropped = 0;
}

void stop(Held& h) {
  drop_all(h);
  h.window = h.page = nullptr;
  h.holding = false;
  h.buttons = 0;
}

void dispatch(GdkEvent* event, gpointer) {
  Held& h = held();
  if (!h.window || !is_pointer_event(event->type) || !belongs_to(event, h.window)) {
    gtk_main_do_event(event);
    return;
  }
  if (!h.holding) {  // following a button pressed while held
    deliver(h, event);
    if (!h.buttons) stop(h);
    return;
  }
  if (event->type == GDK_MOTION_NOTIFY && !h.events.empty() && h.events.back()->type == GDK_MOTION_NOTIFY) {
    gdk_event_free(h.events.back());  // only where the pointer went counts
    h.events.back() = gdk_event_copy(event);
  } else if (h.events.size() < kMaxHeld) {
    h.events.push_back(gdk_event_copy(event));
  } else {
    ++h.dropped;
  }
}

}  // namespace

void hold_pointer(GtkWidget* window, GtkWidget* page) {
  static const bool installed = [] {
    gdk_event_handler_set(dispatch, nullptr, nullptr);
    return true;
  }();
  (void)installed;
  Held& h = held();
  stop(h);  // another window's or capture's input never goes to this one
  h.window = window;
  h.page = page;
  h.holding = true;
}

void release_pointer(GtkWidget* window, bool hand_over) {
  Held& h = held();
  if (!window || h.window != window) return;
  if (!hand_over || !h.holding) {
    stop(h);
    return;
  }
  if (h.dropped) TL_WARN(kTarget, tl::format("{} pointer event(s) on the picture were not kept: too many", h.dropped));
  h.dropped = 0;
  h.holding = false;
  std::deque<GdkEvent*> events;
  events.swap(h.events);
  for (GdkEvent* e : events) {
    if (h.window == window) deliver(h, e);  // (a hide or another hold meanwhile ends it)
    gdk_event_free(e);
  }
  if (h.window == window && !h.buttons) stop(h);
}

}  // namespace tl::shell::gtk
