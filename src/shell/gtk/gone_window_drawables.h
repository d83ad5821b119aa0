// Internal to the GTK shell: what is made for drawing into a window does not depend on the
// window still being there. Cairo and GDK make pixmaps and graphics contexts "on" the window
// they draw into (the X server takes only the screen and the depth from it), and cairo keeps
// one graphics context per depth for all later drawing of the process. When another client
// has destroyed the window a moment before (GTK reads the DestroyNotify only later), the
// pixmap and the graphics context are never made; cairo would keep that graphics context all
// the same, and from then on every picture drawn through it into any window of that depth
// fails (BadGC): those windows, built again or not, stay black. Here the pixmaps for GTK's
// windows are made on the root window, and their graphics contexts on a drawable of the same
// depth that lives as long as the connection; the server makes both whatever happened to the
// window.
#pragma once

namespace tl::shell::gtk {

// Main thread, once, after GTK is initialised (before its first window): from here on.
void make_window_drawables_on_root();

}  // namespace tl::shell::gtk
