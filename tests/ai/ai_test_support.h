// Test helpers of the AI tests: a channel that records the exact wire text of
// every message, an in-memory credential store, and an environment guard.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/credential_store.h"
#include "platform/secret/memory_store.h"
#include "shell/channel.h"
#include "ai/key.h"
#include "util/json.h"

namespace tl::testing {

class RecordingChannel : public shell::Channel {
 public:
  Status send(const Json& message) override { return send_text(message.dump()); }
  Status send_text(const std::string& text) override {
    std::lock_guard lock(mutex_);
    if (refuse) return err("the page is gone");
    if (messages_.size() >= gone_after) return err("the page of window overlay has changed");
    messages_.push_back(text);
    cv_.notify_all();
    return {};
  }
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // The "type" of each message, in order.
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (auto& m : messages()) out.push_back(Json::parse(m).at("type").get<std::string>());
    return out;
  }
  Json last() const { return Json::parse(messages().back()); }
  // Waits until `count` messages have arrived (the tests' threads run the request).
  void wait_for(size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return messages_.size() >= count; });
  }
  bool gone() const override {
    std::lock_guard lock(mutex_);
    return messages_.size() >= gone_after;
  }
  bool refuse = false;
  size_t gone_after = SIZE_MAX;  // its page goes after this many messages

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> messages_;
};

using platform::MemoryCredentialStore;

// Sets or unsets an environment variable for one scope.
class EnvGuard {
 public:
  EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvGuard() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace tl::testing

namespace tl::testing {
// Installs `store` as the credential store of the key functions.
inline void use_credential_store(std::shared_ptr<platform::CredentialStore> store) {
  ai::set_credential_store_provider([store]() -> platform::CredentialStore& { return *store; });
}
}  // namespace tl::testing
