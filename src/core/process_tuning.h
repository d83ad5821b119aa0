// Process-wide settings made first thing at start, before GTK, WebKit or any
// thread exists: they change how the web engine draws and how memory is returned.
#pragma once

namespace tl::core {

// - Accelerated compositing off for the web views unless a compositing manager draws the
//   screen (and the environment does not already say otherwise): on software GL it costs
//   memory and start-up time, and only a see-through window needs it (each view chooses,
//   see shell/gtk/view_drawing.h). The web processes inherit the setting.
// - With compositing off, no GL driver in this process (GTK and WebKit's own display
//   would load one at start for nothing); the web processes keep theirs. With it on,
//   composited layers are painted on the CPU.
// - A fixed malloc mmap threshold, so that large freed buffers (screen pictures of
//   several MB) go back to the system instead of staying at the top of the
//   thread arenas.
// (process_tuning.cpp also keeps cairo off MIT-SHM for the process's Xlib connections.)
void apply_process_tuning();

}  // namespace tl::core
