// Internal to the GTK shell: how a window gets its frozen layer (see shell/frozen_layer.h).
#pragma once

typedef struct _GtkWidget GtkWidget;

namespace tl::shell::gtk {

// Wraps the web view in a container that also holds the (hidden) frozen layer;
// the window adds the returned widget as its child (main thread).
GtkWidget* frozen_layer_attach(GtkWidget* window, GtkWidget* view);
// Hides the layer and drops its picture (main thread; a window without a layer: nothing).
void frozen_layer_clear(GtkWidget* window);

}  // namespace tl::shell::gtk
