// One native window with its web view, addressed by label.
//
// Thread safety: every call is safe from any thread. Off the main thread the
// call is posted to the main thread and awaited without a time limit; on the
// main thread it runs at once.
#pragma once

#include <cstdint>
#include <string>

#include "shell/geometry.h"
#include "util/result.h"

namespace tl::shell {

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual Status show() = 0;
  // Shows the window without giving it the focus (the window manager is told not to).
  virtual Status show_without_focus() { return show(); }
  virtual Status hide() = 0;
  virtual Status unminimize() = 0;
  // Gives the window the keyboard focus (present with the X server's time).
  virtual Status set_focus() = 0;
  virtual Result<bool> is_visible() = 0;

  // Position of the window's outer frame and size of its client area, in logical points.
  virtual Status set_position(int32_t x, int32_t y) = 0;
  virtual Status set_size(uint32_t width, uint32_t height) = 0;
  virtual Result<LogicalPoint> position() = 0;
  virtual Result<LogicalRect> inner_rect() = 0;  // client area in global logical coordinates
  virtual Result<double> scale_factor() = 0;

  virtual Status set_focusable(bool focusable) = 0;
  // Click-through: an empty input shape lets pointer events pass to what lies below.
  virtual Status set_ignore_cursor_events(bool ignore) = 0;

  // Stacking and window-manager hints. Keep-above is re-asserted after every show.
  virtual Status set_keep_above(bool above) = 0;
  virtual Status raise() = 0;
  virtual Status set_skip_taskbar(bool skip) = 0;  // taskbar and pager
  virtual Status set_sticky(bool sticky) = 0;      // on every workspace
  virtual Status set_fullscreen(bool fullscreen) = 0;

  // The X11 window id of the toplevel, 0 while it has none.
  virtual uint64_t native_id() = 0;

  // States the window-state service saves and restores. A shell that cannot tell
  // answers an error; the service then leaves that state alone.
  virtual Result<bool> is_maximized() { return err("maximized state not available"); }
  virtual Status set_maximized(bool maximized) { return err("maximized state not available"); }
  virtual Result<bool> is_fullscreen() { return err("fullscreen state not available"); }
  virtual Result<bool> is_decorated() { return err("decorations not available"); }
  virtual Status set_decorations(bool decorated) { return err("decorations not available"); }
};

}  // namespace tl::shell
