// Building and running the GTK application: services, hooks and the event loop.
// Everything here is called on the main thread.
//
//   shell::ApplicationBuilder builder;
//   builder.service("store", store).hotkeys(hotkeys).manage(std::make_shared<AiState>(...))
//       .command_handler(invoke_handler).setup(setup).window_event(on_window_event);
//   auto context = std::make_shared<const context::AppContext>(
//       context::generated_context(context::embedded_page_table()));   // context/app_context.h
//   auto application = builder.build(context);   // GTK on X11, the configured `main` window
//   if (!application) { /* fatal: building the application failed */ }
//   (*application)->run();   // never returns
//
// Shell commands "plugin:<service>|<command>" pass the permission table, then go
// to the built-in `event`, `window` and `app` services or to the registered
// service of that name; every other name goes to the command handler.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/command.h"
#include "shell/service.h"
#include "util/result.h"

namespace tl::context {
struct AppContext;
}

namespace tl::shell {

struct WindowEvent {
  // Rebuilt: another client destroyed the native window and the shell built it again, under
  // the same label and handle, from its configuration: hidden, its page loading afresh.
  enum class Kind { CloseRequested, Moved, Resized, Shown, Hidden, Focused, Unfocused, Rebuilt };
  Kind kind;
  // For CloseRequested: set to keep the window open.
  bool prevent_close = false;
};

// Program command handler: takes the call; false when the name is not one of its commands
// (the bridge then rejects with "Command <name> not found").
using CommandHandler = std::function<bool(CommandCall call, App& app)>;
using SetupHook = std::function<Status(App& app)>;
using WindowEventHook = std::function<void(App& app, Window& window, WindowEvent& event)>;
// An event sent to window `label` (of capture `run`, 0: none) is given up: its page does not
// listen for it once it has set its start listeners (or it was the oldest of too many held for
// a page not ready yet). Called with no lock held, on the thread that sent the event or on the
// main thread (the page's ready sign).
using GivenUpEventHook = std::function<void(App& app, const std::string& label, const std::string& event, uint64_t run)>;

class Application {
 public:
  virtual ~Application() = default;
  virtual App& app() = 0;
  // Runs the GTK main loop on the calling (main) thread; never returns.
  [[noreturn]] virtual void run() = 0;
  // Ends the loop and the process with this exit code (after the exit hooks ran).
  virtual void exit(int code) = 0;
  // Called on the main thread before the process exits (saving window state, for one).
  virtual void on_exit(std::function<void()> hook) = 0;
  // Runs the loop until `done` answers true (checked after each loop iteration)
  // or `limit` passed; the setup hook runs first if it has not yet. True when done.
  // For tests and benchmarks; `run` is the program's way.
  virtual bool run_until(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(60)) = 0;
};

class ApplicationBuilder {
 public:
  ApplicationBuilder();
  ~ApplicationBuilder();
  // Shell services by their short name ("store", "updater", "process", "window-state").
  ApplicationBuilder& service(std::string name, ShellServicePtr service);
  ApplicationBuilder& command_handler(CommandHandler handler);
  // Called once when the loop is ready, after the configured windows exist. An error is fatal.
  ApplicationBuilder& setup(SetupHook hook);
  ApplicationBuilder& window_event(WindowEventHook hook);
  ApplicationBuilder& given_up_event(GivenUpEventHook hook);
  ApplicationBuilder& hotkeys(std::shared_ptr<HotkeyService> service);
  // Registers shared state before the application exists.
  template <class T>
  ApplicationBuilder& manage(std::shared_ptr<T> value) {
    pending_states_.push_back([value](StateRegistry& r) { r.manage<T>(value); });
    return *this;
  }
  // Initialises GTK (X11 backend) and creates the application from the context.
  Result<std::unique_ptr<Application>> build(std::shared_ptr<const context::AppContext> context);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<std::function<void(StateRegistry&)>> pending_states_;
};

}  // namespace tl::shell
