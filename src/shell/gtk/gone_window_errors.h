// Internal to the GTK shell: X errors of requests that met a window another client had
// destroyed. Any client may destroy any window (window tools and scripts do); requests
// GTK and the web views sent before the DestroyNotify came back fail with BadWindow or
// BadDrawable, which GDK's own handler ends the process for. These are logged and
// survived; the shell builds such a window again (see GtkShellWindow). Every other error
// goes on to GDK's handler.
#pragma once

namespace tl::shell::gtk {

// Installs the handler in front of GDK's (main thread, once, after GTK is initialised).
void survive_gone_window_errors();

}  // namespace tl::shell::gtk
