// The credential store on the Secret Service (gnome-keyring, KWallet, …) through
// libsecret: one item per (service, account), labelled for the user's keyring
// viewer. A locked keyring makes the service ask the user to unlock it.
//
// Thread safety: every call blocks and is safe from any thread.
#pragma once

#include "platform/credential_store.h"

namespace tl::platform {

class SecretServiceStore : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(const std::string& service, const std::string& account) override;
  Status set(const std::string& service, const std::string& account, const std::string& secret) override;
  Result<bool> remove(const std::string& service, const std::string& account) override;
};

}  // namespace tl::platform
