// The user's credential store (the Secret Service on Linux): one secret per
// (service, account). Calls block; safe from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "util/result.h"

namespace tl::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored secret; nullopt when there is no entry; an error text when the store fails.
  virtual Result<std::optional<std::string>> get(const std::string& service, const std::string& account) = 0;
  // Stores or replaces the secret.
  virtual Status set(const std::string& service, const std::string& account, const std::string& secret) = 0;
  // Removes the entry; true when one was removed, false when there was none.
  virtual Result<bool> remove(const std::string& service, const std::string& account) = 0;
};

// The process-wide store, created at first use (Secret Service through libsecret).
CredentialStore& default_credential_store();
// Replaces the process-wide store (tests).
void set_default_credential_store(std::shared_ptr<CredentialStore> store);

}  // namespace tl::platform
