#include "core/process_tuning.h"

#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <EGL/egl.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include "platform/window_manager.h"
#include "util/quoted.h"

// Cairo draws every large picture into an X window through MIT-SHM segments taken from
// pools it keeps for as long as the connection lives: the full-screen repaints of the
// selection window leave a 64 MB pool behind with 15-30 MB of it resident for good (and
// shared with the X server, which keeps it too). Answering libXext's question for the
// extension with "no" on this process's Xlib connections makes cairo send those pictures
// over the connection instead (a few milliseconds for a full-HD repaint). The executable
// exports this definition (see CMakeLists.txt), so it is the one the libraries call. The
// screen grabs use MIT-SHM on their own XCB connection, untouched by this.
extern "C" Bool XShmQueryExtension(Display* display) {
  (void)display;
  return False;
}

namespace tl::core {

namespace {
// Blocks of this size and larger are mapped on their own and unmapped when freed.
// Fixing it also stops glibc from raising it after the first large free.
constexpr int kMmapThreshold = 256 * 1024;

// Whether the web views may draw through the engine's compositing: only a see-through window
// needs it (see shell/gtk/view_drawing.h), and a window is see-through only where a compositing
// manager draws the screen. Where the screen cannot tell, the overlay draws composited all the
// same: it stays see-through should one run. A user's own WEBKIT_DISABLE_COMPOSITING_MODE
// (other than "0") keeps it off everywhere.
ProcessTuning compositing_choice(platform::WindowManager& screen) {
  using platform::CompositingManager;
  if (const char* off = ::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"); off && ::strcmp(off, "0") != 0)
    return {OverlayCompositing::OffByUser, off};
  switch (const CompositingManager answer = screen.compositing_manager()) {
    case CompositingManager::Runs:
      return {OverlayCompositing::On, {}, answer};
    case CompositingManager::NotRunning:
      return {OverlayCompositing::NoCompositingManager, {}, answer};
    case CompositingManager::NoConnection:
    case CompositingManager::NoSelectionAtom:
    case CompositingManager::RequestFailed:
      return {OverlayCompositing::OnUntold, {}, answer};
  }
  return {OverlayCompositing::On, {}};
}

// Why the screen could not tell whether a compositing manager runs, for the log.
const char* why_untold(platform::CompositingManager answer) {
  switch (answer) {
    case platform::CompositingManager::NoConnection:
      return "no connection to the display";
    case platform::CompositingManager::NoSelectionAtom:
      return "the display gave no atom for the compositing manager's selection";
    case platform::CompositingManager::RequestFailed:
      return "the request for the owner of the compositing manager's selection failed";
    case platform::CompositingManager::Runs:
    case platform::CompositingManager::NotRunning:
      break;
  }
  return "no reason given";
}

// With compositing off, this process draws its windows with cairo alone; only the web
// process renders with GL. Loading the GL driver here anyway (GTK's GLX probe at start,
// WebKit's EGL display) costs a software rasteriser with its 100 MB code generator: about
// 150 ms of the start and 20-30 MB. GTK is told not to use GL. For EGL, the vendor library
// list is read once per process, at the first EGL call: that call is made here while the list
// is empty, and the variable is gone again before any web process is started, so they load
// their GL driver as usual.
void keep_gl_drivers_out() {
  ::setenv("GDK_GL", "disable", /*overwrite=*/0);
  if (::getenv("__EGL_VENDOR_LIBRARY_FILENAMES") || ::getenv("__EGL_VENDOR_LIBRARY_DIRS")) return;
  ::setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null", 1);
  (void)eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  ::unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
}

// The web process inherits these. The pages are small and run briefly, on events: the
// optimising JIT tiers never pay for themselves there, but their compiler thread, code and
// profiling data stay resident. The baseline JIT stays (without any JIT the pages start
// later and answers render slower). One marking thread is enough for heaps of a few
// megabytes. Measured: 7 MB less in the web process at start, 20-25 MB less after forty
// asks; start-up unchanged. A value the user set stays.
constexpr const char* kScriptEngineOptions[][2] = {
    {"JSC_useDFGJIT", "0"},
    {"JSC_useFTLJIT", "0"},
    {"JSC_useConcurrentJIT", "0"},
    {"JSC_numberOfGCMarkers", "1"},
};
}  // namespace

ProcessTuning apply_process_tuning(platform::WindowManager& screen) {
  for (const auto& [name, value] : kScriptEngineOptions) ::setenv(name, value, /*overwrite=*/0);
  ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  ProcessTuning tuning = compositing_choice(screen);
  if (tuning.compositing == OverlayCompositing::NoCompositingManager ||
      tuning.compositing == OverlayCompositing::OffByUser) {
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", /*overwrite=*/0);
    keep_gl_drivers_out();
    return tuning;
  }
  // The engine checks at its start that this process can draw with GL before it lets any view
  // composite, so the drivers stay in. Composited layers are painted on the CPU: the see-through
  // panel is small, and painting with GL keeps a cache of about 150 MB (software GL) in the web
  // process after some answers.
  ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", /*overwrite=*/0);
  return tuning;
}

std::string describe(const ProcessTuning& tuning) {
  switch (tuning.compositing) {
    case OverlayCompositing::On:
      return "overlay drawn composited (see-through): a compositing manager runs";
    case OverlayCompositing::OnUntold:
      return std::string("overlay drawn composited: whether a compositing manager runs, "
                         "and so whether it is see-through, could not be told (") +
             why_untold(tuning.screen) + ")";
    case OverlayCompositing::NoCompositingManager:
      return "overlay drawn without compositing (opaque): no compositing manager was running at start; "
             "start one, then restart the program";
    case OverlayCompositing::OffByUser:
      return "overlay drawn without compositing (opaque): the environment sets WEBKIT_DISABLE_COMPOSITING_MODE=" +
             quoted_literal(tuning.user_setting);
  }
  return {};
}

}  // namespace tl::core
