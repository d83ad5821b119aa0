// A FakeApp with the shortcuts' shared state, a private settings folder, a
// recorder for capture presses and one for log lines.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "fake_app.h"
#include "shell/log.h"
#include "shortcuts/press.h"
#include "shortcuts/state.h"

namespace tl::shortcuts {
// Gives each shortcut test a FakeApp holding a ShortcutFailures state, a new folder under /tmp and
// recorders for captures and log lines. SetUp points XDG_DATA_HOME at that folder, then installs
// the capture trigger and the log observer, and the test reads what they caught through wait_for,
// count and log_lines. The capture recorder is one object for the whole process, so SetUp empties
// it, while the log lines belong to the fixture.
inline void PrintTo(const ShortcutFailure& f, std::ostream* os) {
  *os << "{" << f.accelerator << " | " << f.message << "}";
}
}  // namespace tl::shortcuts

namespace tl::testing {

// Capture presses seen by the test's capture entry.
struct CaptureLog {
  // One shared instance, because trigger is a static function and has no object to record into.
  static CaptureLog& get() {
    static CaptureLog log;
    return log;
  }
  static void trigger(shell::App&, capture::CaptureMode mode) {
    auto& self = get();
    std::lock_guard lock(self.mutex);
    self.modes.push_back(mode);
    self.cv.notify_all();
  }
  // Waits (up to 10 s) until `n` captures have started.
  bool wait_for(size_t n) {
    std::unique_lock lock(mutex);
    // The predicate is checked before the first wait, so captures that started earlier count too;
    // the result is false on a timeout.
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return modes.size() >= n; });
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return modes.size();
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<capture::CaptureMode> modes;
};

class ShortcutFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/tl-shortcuts.XXXXXX";
    root_ = ::mkdtemp(pattern);
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    folder_ = root_ + "/de.qelvani.tessaloop";
    std::filesystem::create_directories(folder_);
    app.states().manage(std::make_shared<shortcuts::ShortcutFailures>());
    {
      std::lock_guard lock(CaptureLog::get().mutex);
      CaptureLog::get().modes.clear();
    }
    shortcuts::set_capture_trigger(&CaptureLog::trigger);
    log::set_observer([this](const log::Record& r) {
      std::lock_guard lock(log_mutex_);
      log_lines_.push_back(std::string(r.target) + " " + std::string(r.message));
    });
  }
  void TearDown() override {
    // Removed first: the observer holds `this`, and a later log line would reach a destroyed
    // fixture.
    log::set_observer(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::string settings_path() const { return folder_ + "/settings.json"; }
  void write_settings(const std::string& bytes) {
    std::ofstream out(settings_path(), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // A settings document holding this `shortcuts` member (JSON text).
  void write_shortcuts(const std::string& shortcuts_json) {
    // For example, "{}" gives {"settings":{"version":3,"shortcuts":{}}}; the text goes in
    // unchecked, so broken JSON can be written too.
    write_settings(R"({"settings":{"version":3,"shortcuts":)" + shortcuts_json + "}}");
  }
  std::vector<std::string> log_lines() {
    std::lock_guard lock(log_mutex_);
    return log_lines_;
  }
  void clear_log() {
    std::lock_guard lock(log_mutex_);
    log_lines_.clear();
  }
  shortcuts::ShortcutFailures& state() { return app.state<shortcuts::ShortcutFailures>(); }

  FakeApp app;

 private:
  std::string root_;
  std::string folder_;
  std::mutex log_mutex_;
  std::vector<std::string> log_lines_;
};

}  // namespace tl::testing
