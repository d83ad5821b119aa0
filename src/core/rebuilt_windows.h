// Windows that another X client destroyed (a window tool, a script) come back from the
// shell built anew: same label, configuration and page, hidden, the page loading afresh.
// This puts back what the start gave each of them beyond its configuration, and leaves
// showing them to their own way back:
//
// - `main`: out of the taskbar and pager, its saved size and place (not its visibility);
//   it stays hidden until a second launch shows it (X11 has no reopen request);
// - `overlay` and `selection`: lifted above other windows again; the overlay page shows
//   its window when its flow asks, the selection window shows for the next selection;
// - `overlay` in the writing mode: the application it took the focus from gets it back;
// - `selection` while a selection is open: that selection ends cancelled (its page is
//   gone), as a close request ends it.
//
// Runs on the main thread (the window-event hook); the cancel runs on a thread of its own.
#pragma once

namespace tl::shell {
class App;
class Window;
struct WindowEvent;
namespace services {
class WindowStateStore;
}
}  // namespace tl::shell

namespace tl::core {

// `window_state` may be null (no saved state is put back then).
void on_window_rebuilt(shell::App& app, shell::Window& window, shell::WindowEvent& event,
                       shell::services::WindowStateStore* window_state);

}  // namespace tl::core
