// A responder that records the one answer of a command call, for tests of the
// command table. `wait` blocks until the call is answered (task commands
// answer from a worker thread). A second answer is counted, never kept.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/command.h"

namespace tl::testing {

class FakeResponder : public shell::Responder {
 public:
  enum class Kind { None, Value, Ordered, Bytes, Rejection };

  void resolve(const Json& value) override { answer(Kind::Value, value.dump(), value); }
  void resolve_ordered(const OrderedJson& value) override { answer(Kind::Ordered, value.dump(), Json::parse(value.dump())); }
  void resolve_bytes(std::vector<uint8_t> bytes) override {
    answer(Kind::Bytes, std::string(bytes.begin(), bytes.end()), Json(nullptr));
  }
  void reject(const Json& value) override { answer(Kind::Rejection, value.dump(), value); }
  bool answered() const override {
    std::lock_guard lock(mutex_);
    return kind_ != Kind::None;
  }

  // Waits up to `limit` for the answer; false when none came.
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return kind_ != Kind::None; });
  }

  Kind kind() const {
    std::lock_guard lock(mutex_);
    return kind_;
  }
  // The answer as written: compact JSON text, or the raw bytes.
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  Json value() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  int answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  std::thread::id answered_on() const {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  void answer(Kind kind, std::string text, Json value) {
    std::lock_guard lock(mutex_);
    ++answers_;
    if (kind_ != Kind::None) return;
    kind_ = kind;
    text_ = std::move(text);
    value_ = std::move(value);
    thread_ = std::this_thread::get_id();
    cv_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  Kind kind_ = Kind::None;
  std::string text_;
  Json value_;
  int answers_ = 0;
  std::thread::id thread_;
};

// A command call from `window` with the argument text `body`.
inline shell::CommandCall make_call(std::string name, std::string body, std::string window,
                                    std::shared_ptr<FakeResponder> responder) {
  shell::CommandCall call;
  call.name = std::move(name);
  call.body = std::move(body);
  call.window_label = std::move(window);
  call.responder = std::move(responder);
  return call;
}

}  // namespace tl::testing
