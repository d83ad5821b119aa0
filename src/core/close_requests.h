// Close requests for the windows that must never close: `overlay` and
// `selection` live until the process ends. A close request (Alt+F4, the window
// manager's close action, WM_DELETE_WINDOW) on either is refused; on the open
// selection window it ends that selection as Esc does (cancelled).
//
// Runs on the main thread (the window-event hook); the cancel runs on a thread
// of its own, as an Esc press does.
#pragma once

namespace tl::shell {
class App;
class Window;
struct WindowEvent;
}  // namespace tl::shell

namespace tl::core {

void on_close_requested(shell::App& app, shell::Window& window, shell::WindowEvent& event);

}  // namespace tl::core
