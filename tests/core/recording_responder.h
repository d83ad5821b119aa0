// A responder that keeps the one answer of a command call, and a channel that keeps
// every message sent on it, for tests.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/channel.h"
#include "shell/command.h"

namespace tl::testing {

struct RecordingResponder : shell::Responder {
  void resolve(const Json& v) override { answer(v, false); }
  void resolve_bytes(std::vector<uint8_t> b) override {
    std::lock_guard lock(mutex);
    if (done) return;
    bytes = std::move(b);
    done = true;
    cv.notify_all();
  }
  void reject(const Json& v) override { answer(v, true); }
  bool answered() const override {
    std::lock_guard lock(mutex);
    return done;
  }
  // Waits for the answer (tests of asynchronous commands).
  void wait() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done; });
  }

  mutable std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  bool rejected = false;
  Json value;
  std::optional<std::vector<uint8_t>> bytes;

 private:
  void answer(const Json& v, bool rej) {
    std::lock_guard lock(mutex);
    if (done) return;
    value = v;
    rejected = rej;
    done = true;
    cv.notify_all();
  }
};

struct RecordingChannel : shell::Channel {
  Status send(const Json& message) override {
    std::lock_guard lock(mutex);
    messages.push_back(message);
    return {};
  }
  std::mutex mutex;
  std::vector<Json> messages;
};

// A call of `name` with `body` from window `label`.
inline std::pair<shell::CommandCall, std::shared_ptr<RecordingResponder>> make_call(std::string name, std::string body,
                                                                                   std::string label = "main") {
  auto responder = std::make_shared<RecordingResponder>();
  shell::CommandCall call;
  call.name = std::move(name);
  call.body = std::move(body);
  call.window_label = std::move(label);
  call.responder = responder;
  return {std::move(call), responder};
}

}  // namespace tl::testing
