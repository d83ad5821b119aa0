// Process-wide settings made first thing at start, before GTK, WebKit or any
// thread exists: they change how the web engine draws and how memory is returned.
#pragma once

#include <string>

#include "platform/window_manager.h"

namespace tl::core {

// Whether the see-through overlay draws composited (and so see-through), and why not.
enum class OverlayCompositing {
  On,                    // a compositing manager draws the screen
  OnUntold,              // whether one does could not be told: drawn as if one did
  NoCompositingManager,  // none ran at start: every page draws without compositing, opaque
  OffByUser,             // the user's WEBKIT_DISABLE_COMPOSITING_MODE keeps it off
};

struct ProcessTuning {
  OverlayCompositing compositing = OverlayCompositing::On;
  std::string user_setting;  // the user's WEBKIT_DISABLE_COMPOSITING_MODE, with OffByUser
  // What the screen answered about a compositing manager (not asked with OffByUser); with
  // OnUntold, why it could not tell.
  platform::CompositingManager screen = platform::CompositingManager::Runs;
};

// - Accelerated compositing off for the web views unless a compositing manager draws the
//   screen (`screen` is asked; one that may, as it could not tell, counts) and the
//   environment does not already say otherwise: on
//   software GL it costs memory and start-up time, and only a see-through window needs it
//   (each view chooses, see shell/gtk/view_drawing.h). The web processes inherit the setting.
// - With compositing off, no GL driver in this process (GTK and WebKit's own display
//   would load one at start for nothing); the web processes keep theirs. With it on,
//   composited layers are painted on the CPU.
// - A fixed malloc mmap threshold, so that large freed buffers (screen pictures of
//   several MB) go back to the system instead of staying at the top of the
//   thread arenas.
// The settings go into this process's environment; a restart does not hand them on (see
// core/process_start.h). Answers the decision about compositing, for the start's log.
// (process_tuning.cpp also keeps cairo off MIT-SHM for the process's Xlib connections.)
ProcessTuning apply_process_tuning(platform::WindowManager& screen);

// The start's log line about it: whether the overlay draws composited, and why not.
std::string describe(const ProcessTuning& tuning);

}  // namespace tl::core
