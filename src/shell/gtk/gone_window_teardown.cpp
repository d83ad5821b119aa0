#include "shell/gtk/gone_window_teardown.h"

#include <glib.h>

#include <cstring>
#include <initializer_list>

namespace tl::shell::gtk {
namespace {

bool g_tearing_down = false;  // main thread

// The type check of the missing clock warns before the assertion fails.
bool about_the_gone_frame_clock(const char* domain, const char* message) {
  if (!domain || !message) return false;
  if (std::strcmp(domain, "GLib-GObject") == 0)
    return std::strcmp(message, "invalid (NULL) pointer instance") == 0 ||
           std::strcmp(message, "g_signal_handler_disconnect: assertion 'G_TYPE_CHECK_INSTANCE (instance)' failed") == 0;
  return std::strcmp(domain, "Gdk") == 0 &&
         std::strcmp(message, "gdk_frame_clock_end_updating: assertion 'GDK_IS_FRAME_CLOCK (frame_clock)' failed") == 0;
}

void on_report(const char* domain, GLogLevelFlags level, const char* message, gpointer) {
  if (g_tearing_down && about_the_gone_frame_clock(domain, message)) return;
  g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

void quiet_gone_window_teardown() {
  static const bool installed = [] {
    for (const char* domain : {"GLib-GObject", "Gdk"})
      g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING), on_report,
                        nullptr);
    return true;
  }();
  (void)installed;
  if (g_tearing_down) return;
  g_tearing_down = true;
  // GTK destroys the window in the same event; the next turn of the loop is past it.
  g_idle_add_full(G_PRIORITY_HIGH, [](gpointer) -> gboolean {
    g_tearing_down = false;
    return G_SOURCE_REMOVE;
  }, nullptr, nullptr);
}

}  // namespace tl::shell::gtk
