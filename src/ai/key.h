// Where the API key comes from: the environment variable OPENAI_API_KEY when it
// is set, else the credential-store item (service de.qelvani.tessaloop, account
// openai-api-key). Resolved anew for every use; the key text is never logged,
// shown or put into an error. Safe from any thread (store calls block).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ai/error.h"
#include "util/result.h"

namespace tl::platform {
class CredentialStore;
}

namespace tl::ai {

enum class KeySource { Environment, Keychain };

// "Environment" / "Keychain" (log lines).
std::string_view source_name(KeySource source);
// "environment" / "keychain" (JSON).
std::string_view source_json_name(KeySource source);

struct ApiKey {
  std::string key;  // trimmed, never empty
  KeySource source;
};

inline constexpr const char* kKeyService = "de.qelvani.tessaloop";
inline constexpr const char* kKeyAccount = "openai-api-key";
inline constexpr const char* kKeyVariable = "OPENAI_API_KEY";

std::variant<ApiKey, AiError> resolve_key();

// The credential store behind the key functions: start-up installs the
// process-wide one (tests install their own). Until one is installed every
// store call fails with "no credential store installed".
void set_credential_store_provider(std::function<platform::CredentialStore&()> provider);

// The installed store, or the error text when none is.
Result<platform::CredentialStore*> credential_store();

struct NoEntry {};
// The stored text, no entry, or the store's error text (in an Error).
std::variant<std::string, NoEntry, Error> read_keychain_key();

// The start-up check: logs only whether an entry exists.
void check_keychain_at_start();

}  // namespace tl::ai
