// The settings window `main`: closing it only hides it; a second launch brings it back.
//
// Thread safety: `show_main_window` and `on_second_instance` are safe from any thread
// (window calls go to the main thread); `on_window_event` runs on the main thread.
#pragma once

#include <string>
#include <vector>

namespace tl::shell {
class App;
class Window;
struct WindowEvent;
}  // namespace tl::shell

namespace tl::core {

inline constexpr const char* kMainWindowLabel = "main";

// Unminimizes, shows and focuses `main`; failures are logged, never passed on.
void show_main_window(shell::App& app);

// A close request of `main` is refused and the window hidden; other events pass.
void on_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event);

// The single-instance guard's callback: the arguments and the folder are ignored.
void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string& cwd);

// X11 has no accessory activation policy: `main` stays out of the taskbar and the pager.
void apply_accessory_policy(shell::App& app);

}  // namespace tl::core
