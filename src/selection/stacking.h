// While a selection is open the selection window lies above the overlay. X11
// window managers put both keep-above windows into one layer, where the window
// raised last wins: after the overlay was shown, moved, resized, focused or
// raised, an open selection's window is raised again.
#pragma once

namespace tl::shell {
class App;
class Window;
struct WindowEvent;
}  // namespace tl::shell

namespace tl::selection {

// Raises the selection window when a selection is open; nothing otherwise. Any thread.
void keep_selection_above(shell::App& app);

// The window-event hook's part: events of the overlay that may have put it on top. Main thread.
void on_stacking_event(shell::App& app, shell::Window& window, shell::WindowEvent& event);

}  // namespace tl::selection
