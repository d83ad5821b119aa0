// Window-state persistence (`plugin:window-state|…`): size, position, maximized,
// visible, decorations and fullscreen of the program's windows in
// `.window-state.json` beside `settings.json`. Windows on the deny list (the
// overlay and the selection window place themselves) are never saved or restored.
//
// Saved when a window is moved, resized, shown or hidden (after a quiet spell) and
// before exit or restart. A missing or broken file is ignored with a log line; a
// saved position that lies on no monitor is dropped (the size is kept).
//
// Thread safety: every call is safe from any thread; window geometry is read on
// the main thread (the debounced save is posted there).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "shell/service.h"
#include "util/json.h"
#include "util/result.h"

namespace tl::shell {
class App;
class Window;
struct WindowEvent;
}  // namespace tl::shell

namespace tl::shell::services {

inline constexpr const char* kWindowStateFile = ".window-state.json";

enum StateFlags : uint32_t {
  kStateSize = 1u << 0,
  kStatePosition = 1u << 1,
  kStateMaximized = 1u << 2,
  kStateVisible = 1u << 3,
  kStateDecorations = 1u << 4,
  kStateFullscreen = 1u << 5,
  kStateAll = 0x3F,
};

struct SavedWindow {
  double width = 0, height = 0;
  double x = 0, y = 0;
  bool maximized = false, visible = true, decorated = true, fullscreen = false;
  bool operator==(const SavedWindow&) const = default;
};

class WindowStateStore {
 public:
  // `folder`: where `.window-state.json` lives (the application-data folder).
  WindowStateStore(Result<std::string> folder, std::set<std::string> deny = {"overlay", "selection"},
                   uint32_t flags = kStateAll, std::chrono::milliseconds quiet = std::chrono::milliseconds(400));
  ~WindowStateStore();

  std::string path() const;
  bool denied(const std::string& label) const { return deny_.count(label) != 0; }

  // Reads the file (once; later calls reuse what was read).
  void load();
  std::optional<SavedWindow> saved(const std::string& label);

  // Applies the saved state of `label` to its window (nothing for a denied label or no entry).
  Status restore(App& app, const std::string& label, uint32_t flags);
  // Reads the state of every tracked window and writes the file. Call on the main thread
  // when you can (it reads window geometry there, or waits for it).
  Status save(App& app, uint32_t flags);
  // The window-event hook: schedules a save after move, resize, show or hide of a tracked window.
  void on_window_event(App& app, Window& window, const WindowEvent& event);
  // Runs a scheduled save now (tests, exit).
  void flush(App& app);

 private:
  void debounce_loop();
  Status write_locked();

  Result<std::string> folder_;
  std::set<std::string> deny_;
  uint32_t flags_;
  std::chrono::milliseconds quiet_;

  std::mutex mutex_;
  bool loaded_ = false;
  std::map<std::string, SavedWindow> windows_;
  std::set<std::string> tracked_{"main"};

  // Debounced saves: the last event's time; a posted save runs on the main thread.
  std::condition_variable cv_;
  std::optional<std::chrono::steady_clock::time_point> due_;
  App* due_app_ = nullptr;
  bool stopping_ = false;
  std::thread debouncer_;
};

class WindowStateService : public ShellService {
 public:
  explicit WindowStateService(std::shared_ptr<WindowStateStore> store) : store_(std::move(store)) {}
  bool handle(const std::string& command, CommandCall& call, App& app) override;

 private:
  std::shared_ptr<WindowStateStore> store_;
};

}  // namespace tl::shell::services
