// An in-memory credential store for tests, with failures on request.
// Safe from any thread.
#pragma once

#include <map>
#include <mutex>
#include <utility>

#include "platform/credential_store.h"

namespace tl::platform {

class MemoryCredentialStore : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(const std::string& service, const std::string& account) override {
    std::lock_guard lock(mutex_);
    ++reads_;
    if (!failure.empty()) return err(failure);
    auto it = items_.find({service, account});
    if (it == items_.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
  }
  Status set(const std::string& service, const std::string& account, const std::string& secret) override {
    std::lock_guard lock(mutex_);
    if (!failure.empty()) return err(failure);
    items_[{service, account}] = secret;
    return {};
  }
  Result<bool> remove(const std::string& service, const std::string& account) override {
    std::lock_guard lock(mutex_);
    if (!failure.empty()) return err(failure);
    return items_.erase({service, account}) != 0;
  }
  // Every call fails with this text while it is not empty.
  void fail_with(std::string text) {
    std::lock_guard lock(mutex_);
    failure = std::move(text);
  }
  // The stored secret, read without counting as a read.
  std::optional<std::string> item(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    auto it = items_.find({service, account});
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  // How often `get` was called.
  int reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  std::mutex mutex_;
  std::string failure;
  int reads_ = 0;
  std::map<std::pair<std::string, std::string>, std::string> items_;
};

}  // namespace tl::platform
