// Default settings of the sanitizer runtimes for every program of the sanitizer
// build (cmake/sanitize.cmake). The environment (ASAN_OPTIONS, UBSAN_OPTIONS,
// LSAN_OPTIONS) overrides them.
//
// Leaks: our own code is checked. Allocations made inside GLib, GTK, GDK, Pango,
// fontconfig, X and WebKit are suppressed: those libraries keep caches and type
// data for the life of the process on purpose and are not built with the sanitizer.

extern "C" {

const char* __asan_default_options() {
  return "detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:"
         "check_initialization_order=1:strict_string_checks=0:print_summary=1";
}

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libgdk_pixbuf-2.0.so\n"
         "leak:libpango\n"
         "leak:libcairo.so\n"
         "leak:libfontconfig.so\n"
         "leak:libfreetype.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libX11.so\n"
         "leak:libxcb.so\n"
         "leak:libatk\n"
         "leak:libatspi.so\n"
         "leak:libdbus-1.so\n"
         "leak:libsecret-1.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libsoup-3.0.so\n"
         "leak:libEGL\n"
         "leak:libGLX\n"
         "leak:libgallium\n"
         "leak:libp11-kit.so\n"
         "leak:libgnutls.so\n";
}

}  // extern "C"
