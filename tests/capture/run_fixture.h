// A FakeApp with the capture states, a fake screen and window manager, and
// thread hooks that keep every spawned thread joinable. Sleeps take no time: they
// are recorded and move the hooks' clock on by their duration, so bounded waits
// end by what they saw, never by how fast the machine ran.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/state.h"
#include "capture/threads.h"
#include "desktop/platform.h"
#include "fake_app.h"
#include "foreground/foreground.h"
#include "platform/fake_screen.h"
#include "platform/fake_window_manager.h"
#include "selection/state.h"
#include "shell/log.h"

namespace tl::testing {

class CaptureFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    app.cursor = {10, 10};  // on the fake screen's 64 x 32 monitor
    app.states().manage(std::make_shared<capture::CaptureState>());
    app.states().manage(std::make_shared<selection::SelectionState>());
    app.states().manage(std::make_shared<foreground::OverlayForeground>());
    app.states().manage(std::make_shared<desktop::DesktopPlatform>(desktop::DesktopPlatform{screen, wm}));
    capture::thread_hooks().spawn = [this](std::function<void()> body) {
      std::lock_guard lock(threads_mutex);
      pending.push_back(std::move(body));
    };
    capture::thread_hooks().sleep = [this](std::chrono::milliseconds d) {
      std::lock_guard lock(threads_mutex);
      sleeps.push_back(d);
      clock += d;
    };
    capture::thread_hooks().now = [this] {
      std::lock_guard lock(threads_mutex);
      return clock;
    };
    log::set_observer([this](const log::Record& r) {
      std::lock_guard lock(log_mutex);
      logs.push_back(std::string(r.message));
    });
  }
  void TearDown() override {
    join_threads();
    log::set_observer(nullptr);
    capture::reset_thread_hooks();
  }
  // Runs what was spawned so far, each body on its own thread, and waits for them.
  void run_spawned() {
    std::vector<std::function<void()>> bodies;
    {
      std::lock_guard lock(threads_mutex);
      bodies.swap(pending);
    }
    std::vector<std::thread> running;
    for (auto& b : bodies) running.emplace_back(std::move(b));
    for (auto& t : running) t.join();
  }
  // Drops what was spawned (watchdogs the test does not want to run).
  void drop_spawned() {
    std::lock_guard lock(threads_mutex);
    pending.clear();
  }
  void join_threads() {
    while (true) {
      std::vector<std::thread> batch;
      {
        std::lock_guard lock(threads_mutex);
        batch.swap(threads);
      }
      if (batch.empty()) return;
      for (auto& t : batch) t.join();
    }
  }
  size_t spawned() {
    std::lock_guard lock(threads_mutex);
    return pending.size();
  }
  bool logged(const std::string& line) {
    std::lock_guard lock(log_mutex);
    for (const auto& l : logs)
      if (l == line) return true;
    return false;
  }
  // "label name payload" lines of every event so far.
  std::vector<std::string> event_lines() {
    std::vector<std::string> out;
    for (const auto& e : app.events()) out.push_back(e.target + " " + e.name + " " + e.text);
    return out;
  }
  capture::CaptureState& capture_state() { return app.state<capture::CaptureState>(); }
  selection::SelectionState& selection_state() { return app.state<selection::SelectionState>(); }

  FakeApp app;
  std::shared_ptr<platform::FakeScreen> screen = std::make_shared<platform::FakeScreen>();
  std::shared_ptr<platform::FakeWindowManager> wm = std::make_shared<platform::FakeWindowManager>();
  std::mutex threads_mutex;
  std::vector<std::thread> threads;               // started at once (real-time tests)
  std::vector<std::function<void()>> pending;     // spawned, not yet run
  std::vector<std::chrono::milliseconds> sleeps;
  std::chrono::steady_clock::time_point clock;  // moved on only by sleeps
  std::mutex log_mutex;
  std::vector<std::string> logs;
};

}  // namespace tl::testing
