/* A bare WebKitGTK window with a trivial page, as the floor of start-up on this
 * machine: one 520 x 600 window, one web view in its own web context with the
 * program's context settings (sandbox on, its cache model), a short page of text.
 * The window shows at once, or with TL_BARE_SHOW_WHEN_LOADED set only once its page
 * has loaded (as the program's main window shows only when its page can paint). */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char* kPage =
    "<!doctype html><html><body style='font-family:sans-serif;background:#1e1e24;color:#eee'>"
    "<h1>Tastenkürzel</h1><ul><li>Vollbild: Strg+Umschalt+1</li><li>Bereich: Strg+Umschalt+2</li>"
    "<li>Overlay: Strg+Umschalt+Leertaste</li></ul></body></html>";

static void show_when_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
  (void)view;
  if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(GTK_WIDGET(window));
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare-webkit");
  gtk_window_set_default_size(GTK_WINDOW(window), 520, 600);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show(view);
  if (g_getenv("TL_BARE_SHOW_WHEN_LOADED"))
    g_signal_connect(view, "load-changed", G_CALLBACK(show_when_loaded), window);
  else
    gtk_widget_show(window);
  gtk_main();
  return 0;
}
