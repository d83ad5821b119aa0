// The frozen layer: a drawing area over the web view (in a GtkOverlay) that
// shows a picture until the page has drawn its own. The picture is uploaded to
// the X server once (a surface like the window's) and copied from there on
// every draw, so redraws of the page underneath cost no upload. A picture that
// is on the X server already (a still that is also the window's background) is
// drawn from there; dropping the layer takes it off the window (the still's pixmap
// belongs to the screen source, which writes the next still into it).
#include <cairo-xlib.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; Status is this program's result type

#include "shell/frozen_layer.h"

#include "shell/gtk/frozen_layer_gtk.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/held_pointer_gtk.h"
#include "util/timeline.h"

namespace tl::shell {
namespace gtk {
namespace {

constexpr const char* kLayerKey = "tl-frozen-layer";

// Takes the still off the window's background, on GDK's connection: after any
// drawing from it that GDK still holds in its queue.
void take_still_off(GtkWidget* window) {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* gdk = window ? gtk_widget_get_window(window) : nullptr;
  if (!display || !GDK_IS_X11_DISPLAY(display) || !gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  XSetWindowBackgroundPixmap(xdisplay, gdk_x11_window_get_xid(gdk), None);
  XFlush(xdisplay);
  gdk_x11_display_error_trap_pop_ignored(display);
}

struct Layer {
  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;  // the web view under the layer
  GtkWidget* area = nullptr;
  std::shared_ptr<const FrozenPicture> picture;
  cairo_surface_t* uploaded = nullptr;  // the picture on the X server, made at the first draw
  bool drawn = false;                   // drawn since the picture was laid

  // `reset_background`: false when the next picture's still is the window's background already.
  void drop(bool reset_background = true) {
    if (uploaded) cairo_surface_destroy(uploaded);
    uploaded = nullptr;
    if (picture && picture->still && reset_background) take_still_off(window);
    picture.reset();
    drawn = false;
  }
  ~Layer() {
    drop();
    gtk::release_pointer(window, /*hand_over=*/false);  // no input is held for a window that is gone
  }
};

Layer* layer_of(GtkWidget* window) {
  return window ? static_cast<Layer*>(g_object_get_data(G_OBJECT(window), kLayerKey)) : nullptr;
}

// The window the overlay made to hold the layer (none before the overlay is realized).
GdkWindow* holder_of(const Layer& layer) {
  GdkWindow* holder = gtk_widget_get_parent_window(layer.area);
  return holder && holder != gtk_widget_get_window(layer.window) ? holder : nullptr;
}

void upload(Layer& layer, GdkWindow* target) {
  const FrozenPicture& p = *layer.picture;
  const int w = static_cast<int>(p.width), h = static_cast<int>(p.height);
  if (p.still) {
    GdkWindow* top = gtk_widget_get_window(layer.window);
    layer.uploaded = cairo_xlib_surface_create(GDK_WINDOW_XDISPLAY(top), static_cast<Drawable>(p.still),
                                               GDK_VISUAL_XVISUAL(gdk_window_get_visual(top)), w, h);
    return;
  }
  cairo_surface_t* image = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(p.argb.data())), CAIRO_FORMAT_RGB24, w, h, w * 4);
  layer.uploaded = gdk_window_create_similar_surface(target, CAIRO_CONTENT_COLOR, w, h);
  cairo_t* cr = cairo_create(layer.uploaded);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(image);
}

gboolean on_draw(GtkWidget* area, cairo_t* cr, gpointer data) {
  auto* layer = static_cast<Layer*>(data);
  if (!layer->picture || layer->picture->width == 0 || layer->picture->height == 0) {
    cairo_set_source_rgb(cr, 0, 0, 0);  // never show what lay there before
    cairo_paint(cr);
    return TRUE;
  }
  if (!layer->uploaded) upload(*layer, gtk_widget_get_window(area));
  const double sx = double(gtk_widget_get_allocated_width(area)) / layer->picture->width;
  const double sy = double(gtk_widget_get_allocated_height(area)) / layer->picture->height;
  cairo_save(cr);
  if (sx != 1.0 || sy != 1.0) cairo_scale(cr, sx, sy);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, layer->uploaded, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
  cairo_paint(cr);
  cairo_restore(cr);
  if (!layer->drawn) {
    layer->drawn = true;
    timeline::mark("frozen layer: first draw");
  }
  return TRUE;
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  if (static_cast<Layer*>(data)->picture) timeline::mark("frozen layer: window mapped");
  return FALSE;
}

GtkWidget* gtk_widget_of(App& app, Window& window) {
  auto* shell = dynamic_cast<GtkShellWindow*>(&window);
  return shell ? shell->widget() : nullptr;
}

}  // namespace

GtkWidget* frozen_layer_attach(GtkWidget* window, GtkWidget* view) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), view);
  auto* layer = new Layer;
  layer->window = window;
  layer->view = view;
  layer->area = gtk_drawing_area_new();
  gtk_widget_set_halign(layer->area, GTK_ALIGN_FILL);
  gtk_widget_set_valign(layer->area, GTK_ALIGN_FILL);
  g_signal_connect(layer->area, "draw", G_CALLBACK(on_draw), layer);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), layer->area);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), layer->area, TRUE);
  gtk_widget_set_no_show_all(layer->area, TRUE);  // stays hidden until a picture is laid
  gtk_widget_show(overlay);
  if (timeline::enabled()) g_signal_connect(window, "map-event", G_CALLBACK(on_map), layer);
  g_object_set_data_full(G_OBJECT(window), kLayerKey, layer, [](gpointer p) { delete static_cast<Layer*>(p); });
  return overlay;
}

void frozen_layer_clear(GtkWidget* window) {
  Layer* layer = layer_of(window);
  if (!layer) return;
  gtk_widget_hide(layer->area);
  // The overlay puts the layer in a window of its own, which it hides only at its next size
  // allocation, and not always then: until it is hidden, that empty window covers the page
  // and the page's frames are clipped away.
  if (GdkWindow* holder = holder_of(*layer); holder && gdk_window_is_visible(holder)) gdk_window_hide(holder);
  layer->drop();
  if (layer->view) gtk_widget_queue_draw(layer->view);
}

}  // namespace gtk

Status show_frozen_layer(App& app, Window& window, std::shared_ptr<const FrozenPicture> picture) {
  auto r = run_on_main(app.main_thread(), [&app, &window, picture = std::move(picture)]() mutable -> Status {
    GtkWidget* widget = gtk::gtk_widget_of(app, window);
    gtk::Layer* layer = gtk::layer_of(widget);
    if (!layer) {
      if (picture && picture->still) gtk::take_still_off(widget);
      return err("the window has no frozen layer");
    }
    layer->drop(/*reset_background=*/!picture || !picture->still);
    layer->picture = std::move(picture);
    gtk::hold_pointer(widget, layer->view);  // the page under the picture cannot take a drag yet
    gtk_widget_show(layer->area);
    if (GdkWindow* holder = gtk::holder_of(*layer); holder && gtk_widget_get_mapped(layer->window))
      gdk_window_show(holder);  // above the page again
    gtk_widget_queue_draw(layer->area);
    return {};
  });
  if (!r) return err(r.error());
  return *r;
}

Status reveal_page(App& app, Window& window) {
  auto r = run_on_main(app.main_thread(), [&app, &window]() -> Status {
    GtkWidget* widget = gtk::gtk_widget_of(app, window);
    if (!gtk::layer_of(widget)) return err("the window has no frozen layer");
    gtk::release_pointer(widget, /*hand_over=*/true);  // what the user did on the picture meanwhile
    gtk::frozen_layer_clear(widget);
    return {};
  });
  if (!r) return err(r.error());
  return *r;
}

}  // namespace tl::shell
