// Internal to the GTK shell: X errors of requests that met a window another client had
// destroyed. Any client may destroy any window (window tools and scripts do); requests
// GTK, cairo and the web views sent before the DestroyNotify came back fail: on the window
// (BadWindow, BadDrawable) and on what was made, or was to be made, for drawing into it
// (BadPixmap, BadGC, RENDER's BadPicture). GDK's own handler ends the process for each of
// them. They are logged and survived, also while GDK traps the errors of other requests;
// the shell builds such a window again (see GtkShellWindow). Every other error goes on to
// the handler that GDK or another part of the process set, as before.
#pragma once

namespace tl::shell::gtk {

// Installs the handler in front of GDK's (main thread, once, after GTK is initialised).
void survive_gone_window_errors();

}  // namespace tl::shell::gtk
