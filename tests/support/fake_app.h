// An in-memory App for unit tests: windows that record their calls, events
// collected in order, a main thread that is whichever thread created the fake
// (work posted from elsewhere runs when the test calls `pump`, or at once when
// `inline_main` is set), and a hotkey table.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/app.h"

namespace tl::testing {

using shell::Hotkey;
using shell::HotkeyHandler;
using shell::KeyState;

// Stands in for the shell in unit tests, without a window system. FakeApp hands out FakeWindows by
// label, a main thread and a hotkey service, and collects the events emitted through it. Window
// setters go through record, which notes the call and then either returns an injected error or
// applies the change. Posted work runs at once or waits for pump, depending on inline_main, while
// delayed work waits for run_delayed. Each object guards its lists with its own mutex, and posted
// tasks and hotkey handlers run with that mutex released, so they can call back into the fake.
class FakeWindow : public shell::Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  Status show() override { return record("show", [&] { visible = true; }); }
  // Leaves the same state as show; only the recorded text tells the two apart.
  Status show_without_focus() override { return record("show_without_focus", [&] { visible = true; }); }
  Status hide() override { return record("hide", [&] { visible = false; }); }
  Status unminimize() override { return record("unminimize", [] {}); }
  // Nothing in the fake sets `focused` back to false, not even hide, so a test that looks for a
  // second focus has to reset it or count the calls.
  Status set_focus() override { return record("set_focus", [&] { focused = true; }); }
  // Queries are not recorded and cannot be made to fail through `fail`.
  Result<bool> is_visible() override { return visible.load(); }
  Status set_position(int32_t x, int32_t y) override {
    return record("set_position " + std::to_string(x) + "," + std::to_string(y), [&] {
      std::lock_guard lock(mutex_);
      rect.x = x;
      rect.y = y;
    });
  }
  Status set_size(uint32_t w, uint32_t h) override {
    return record("set_size " + std::to_string(w) + "x" + std::to_string(h), [&] {
      std::lock_guard lock(mutex_);
      rect.width = w;
      rect.height = h;
    });
  }
  Result<shell::LogicalPoint> position() override {
    std::lock_guard lock(mutex_);
    return shell::LogicalPoint{rect.x, rect.y};
  }
  Result<shell::LogicalRect> inner_rect() override {
    std::lock_guard lock(mutex_);
    return rect;
  }
  Result<double> scale_factor() override { return scale; }
  Status set_focusable(bool f) override { return record(std::string("set_focusable ") + (f ? "true" : "false"), [&] { focusable = f; }); }
  Status set_ignore_cursor_events(bool i) override {
    return record(std::string("set_ignore_cursor_events ") + (i ? "true" : "false"), [&] { ignore_cursor = i; });
  }
  Status set_keep_above(bool a) override { return record(std::string("set_keep_above ") + (a ? "true" : "false"), [&] { keep_above = a; }); }
  Status raise() override { return record("raise", [] {}); }
  Status set_skip_taskbar(bool s) override { return record(std::string("set_skip_taskbar ") + (s ? "true" : "false"), [] {}); }
  Status set_sticky(bool s) override { return record(std::string("set_sticky ") + (s ? "true" : "false"), [] {}); }
  Status set_fullscreen(bool f) override { return record(std::string("set_fullscreen ") + (f ? "true" : "false"), [] {}); }
  uint64_t native_id() override { return native; }

  // Calls in order, e.g. "show", "set_position 10,20".
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  // Makes the next calls whose text starts with `prefix` fail with `message`.
  void fail(const std::string& prefix, const std::string& message) {
    std::lock_guard lock(mutex_);
    // Stays in force for the life of the window; the same prefix given again replaces the message.
    failures_[prefix] = message;
  }

  std::atomic<bool> visible{false};
  std::atomic<bool> focused{false};
  std::atomic<bool> focusable{true};
  std::atomic<bool> ignore_cursor{false};
  std::atomic<bool> keep_above{false};
  // The methods lock the mutex around rect, but read scale and native without it, so set those two
  // before other threads use the window.
  shell::LogicalRect rect{0, 0, 800, 600};
  double scale = 1.0;
  uint64_t native = 0;

 private:
  // Notes the call even when it then fails, so calls() shows attempts, while the state changes
  // only on success. Matching is by prefix: "show" also fails show_without_focus, and
  // "set_position" fails "set_position 10,20" whatever the numbers. If several prefixes match, the
  // first in map order gives the message, so "set" wins over "set_focus".
  template <class F>
  Status record(const std::string& call, F apply) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(call);
      for (auto& [prefix, message] : failures_)
        if (call.rfind(prefix, 0) == 0) return err(message);
    }
    // Runs after the lock above is released: the changes of set_position and set_size lock the
    // same non-recursive mutex and would deadlock inside it.
    apply();
    return {};
  }

  std::string label_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, std::string> failures_;
};

class FakeMainThread : public shell::MainThread {
 public:
  // The owner is the thread that constructed the fake. With inline_main set, a task posted from
  // another thread runs on that thread, so this is false inside it.
  bool is_current() const override { return std::this_thread::get_id() == owner_; }
  void post(std::function<void()> task) override {
    if (inline_main) {
      // Run before the mutex is taken, so a task can itself post more work.
      task();
      return;
    }
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  // Runs what was posted so far (call on the test's thread).
  size_t pump() {
    // The queue is swapped out before anything runs, so work posted to it by these tasks waits for
    // the next pump. If one queued task queues another, this call returns 1 and pending() is then
    // 1.
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(queue_);
    }
    for (auto& t : tasks) t();
    return tasks.size();
  }
  size_t pending() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  // Work posted for later waits here until the test lets the time pass.
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    // inline_main has no effect here: delayed work is kept even when posted work runs at once. The
    // time of posting is stored so that due() can add the delay to it.
    delayed_.push_back({std::chrono::steady_clock::now(), delay, std::move(task)});
  }
  size_t delayed() {
    std::lock_guard lock(mutex_);
    return delayed_.size();
  }
  // How long each piece of work posted for later was to wait, in the order posted.
  std::vector<std::chrono::milliseconds> delays() {
    std::lock_guard lock(mutex_);
    std::vector<std::chrono::milliseconds> out;
    for (const auto& d : delayed_) out.push_back(d.delay);
    return out;
  }
  // When each was due: posted at, plus its delay.
  std::vector<std::chrono::steady_clock::time_point> due() {
    std::lock_guard lock(mutex_);
    std::vector<std::chrono::steady_clock::time_point> out;
    for (const auto& d : delayed_) out.push_back(d.posted + d.delay);
    return out;
  }
  // Runs the work posted for later, as if its time had come.
  size_t run_delayed() {
    // Runs in the order posted, not by due time: a 500 ms task posted before a 100 ms one runs
    // first. A task that posts itself again for later waits for the next call, so a repeating
    // timer advances one step at a time.
    std::vector<Delayed> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(delayed_);
    }
    for (auto& t : tasks) t.task();
    return tasks.size();
  }
  // Drops what was posted unrun, as a main loop that ended would.
  void discard() {
    // Declared before the lock and so destroyed after it is released: whatever the tasks captured
    // may post again from its destructor without a deadlock. Delayed work is not dropped.
    std::deque<std::function<void()>> tasks;
    std::lock_guard lock(mutex_);
    tasks.swap(queue_);
  }
  // When true, posted work runs at once on the posting thread.
  std::atomic<bool> inline_main{true};

 private:
  std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  struct Delayed {
    std::chrono::steady_clock::time_point posted;
    std::chrono::milliseconds delay;
    std::function<void()> task;
  };
  std::vector<Delayed> delayed_;
};

class FakeHotkeys : public shell::HotkeyService {
 public:
  Status register_hotkey(const Hotkey& hotkey, HotkeyHandler handler) override {
    std::lock_guard lock(mutex_);
    // A refused registration leaves no line in `log` and keeps any handler already stored for that
    // hotkey.
    if (taken.count(hotkey.canonical())) return err("Unable to register hotkey: taken by another program");
    // Registering the same hotkey again succeeds and replaces the handler.
    handlers_[hotkey.canonical()] = std::move(handler);
    log.push_back("register " + hotkey.canonical());
    return {};
  }
  Status unregister_hotkey(const Hotkey& hotkey) override {
    std::lock_guard lock(mutex_);
    // Logged before the check for `stuck`, so a failed release shows up as well. The handler then
    // stays, and press still reaches it. Releasing a hotkey that was never registered succeeds.
    log.push_back("unregister " + hotkey.canonical());
    if (stuck.count(hotkey.canonical())) return err("Failed to unregister hotkey: stuck");
    handlers_.erase(hotkey.canonical());
    return {};
  }
  bool is_registered(const Hotkey& hotkey) override {
    std::lock_guard lock(mutex_);
    return handlers_.count(hotkey.canonical()) != 0;
  }
  // Simulates a key event of a registered hotkey; false when none is registered.
  bool press(const Hotkey& hotkey, KeyState state = KeyState::Pressed) {
    HotkeyHandler h;
    {
      std::lock_guard lock(mutex_);
      auto it = handlers_.find(hotkey.canonical());
      if (it == handlers_.end()) return false;
      // Copied so that it can run without the lock: a handler may unregister its own hotkey, which
      // would otherwise deadlock or destroy it while it runs.
      h = it->second;
    }
    // An empty handler is skipped, but the hotkey still counts as registered and the result is
    // true.
    if (h) h(hotkey, state);
    return true;
  }

  std::set<std::string> taken;  // canonical texts another program holds
  std::set<std::string> stuck;  // canonical texts whose release fails
  std::vector<std::string> log;

 private:
  std::mutex mutex_;
  std::map<std::string, HotkeyHandler> handlers_;
};

struct EmittedEvent {
  std::string target;  // window label, or "*" for every window
  std::string name;
  Json payload;
  std::string text;  // the payload as the page receives it (member order kept)
  uint64_t run = 0;  // the capture it was sent for (0: none)
};

class FakeApp : public shell::App {
 public:
  FakeApp() {
    // These three exist from the start, hidden and 800x600, and do not appear in `created`.
    for (const char* label : {"main", "overlay", "selection"}) windows_[label] = std::make_shared<FakeWindow>(label);
  }

  std::shared_ptr<shell::Window> window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }
  std::shared_ptr<FakeWindow> fake_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }
  void remove_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    // Only the entry goes: a caller that still holds the shared pointer keeps a working window,
    // while emit_to for this label fails from now on.
    windows_.erase(std::string(label));
  }
  Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowConfig& config) override {
    std::lock_guard lock(mutex_);
    // A failed creation adds neither a window nor an entry in `created`.
    if (!create_error.empty()) return err(create_error);
    auto w = std::make_shared<FakeWindow>(config.label);
    w->visible = config.visible;
    w->focusable = config.focusable;
    w->rect.width = config.width;
    w->rect.height = config.height;
    // A label already in use now names the new window; the old one lives on only with those who
    // hold it.
    windows_[config.label] = w;
    created.push_back(config);
    return std::shared_ptr<shell::Window>(w);
  }
  Result<std::vector<shell::Monitor>> monitors() override {
    std::lock_guard lock(mutex_);
    if (!monitors_error.empty()) return err(monitors_error);
    return monitor_list;
  }
  Result<shell::LogicalPoint> cursor_position() override {
    std::lock_guard lock(mutex_);
    if (!cursor_error.empty()) return err(cursor_error);
    return cursor;
  }
  Status emit_to(std::string_view label, std::string_view event, const Json& payload) override {
    if (!shell::is_valid_event_name(event)) return err("invalid event name");
    std::lock_guard lock(mutex_);
    // The checks run in order: event name, window, injected error. An event that fails one of them
    // is not added to events().
    if (windows_.find(std::string(label)) == windows_.end()) return err("window " + std::string(label) + " not found");
    if (emit_error.count(std::string(label))) return err(emit_error[std::string(label)]);
    events_.push_back({std::string(label), std::string(event), payload,
                       payload.dump(-1, ' ', false, Json::error_handler_t::replace)});
    return {};
  }
  Status emit_text_to(std::string_view label, std::string_view event, const std::string& payload_json,
                      uint64_t run = 0) override {
    if (!shell::is_valid_event_name(event)) return err("invalid event name");
    // Exceptions are turned off, so malformed text gives a discarded value, which the next line
    // turns into an error.
    Json parsed = Json::parse(payload_json, nullptr, false);
    if (parsed.is_discarded()) return err("event payload is not JSON");
    std::lock_guard lock(mutex_);
    if (windows_.find(std::string(label)) == windows_.end()) return err("window " + std::string(label) + " not found");
    if (emit_error.count(std::string(label))) return err(emit_error[std::string(label)]);
    // The text is kept exactly as passed, so a test can compare member order and spacing that
    // parsing may lose.
    events_.push_back({std::string(label), std::string(event), std::move(parsed), payload_json, run});
    return {};
  }
  Status emit(std::string_view event, const Json& payload) override {
    if (!shell::is_valid_event_name(event)) return err("invalid event name");
    std::lock_guard lock(mutex_);
    // A broadcast is stored once under "*", not once per window, and neither missing windows nor
    // emit_error can make it fail.
    events_.push_back({"*", std::string(event), payload, payload.dump(-1, ' ', false, Json::error_handler_t::replace)});
    return {};
  }
  Status emit_text(std::string_view event, const std::string& payload_json) override {
    if (!shell::is_valid_event_name(event)) return err("invalid event name");
    Json parsed = Json::parse(payload_json, nullptr, false);
    if (parsed.is_discarded()) return err("event payload is not JSON");
    std::lock_guard lock(mutex_);
    events_.push_back({"*", std::string(event), std::move(parsed), payload_json});
    return {};
  }
  shell::MainThread& main_thread() override { return main; }
  shell::HotkeyService& hotkeys() override { return hotkey_service; }

  std::vector<EmittedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  FakeMainThread main;
  FakeHotkeys hotkey_service;
  std::vector<shell::Monitor> monitor_list{{{0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 1.0, true}};
  shell::LogicalPoint cursor{100, 100};
  // While one of these three texts is not empty, the matching call fails with it; clearing the
  // text makes the call work again.
  std::string cursor_error;
  std::string monitors_error;
  std::string create_error;
  std::map<std::string, std::string> emit_error;  // label -> error text of emit_to
  std::vector<shell::WindowConfig> created;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
  std::vector<EmittedEvent> events_;
};

}  // namespace tl::testing
