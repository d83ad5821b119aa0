// Where the API key comes from: the environment variable OPENAI_API_KEY when it
// is set, else the credential-store item (service de.qelvani.tessaloop, account
// openai-api-key). Start-up takes the variable out of the environment once, so
// that no child process inherits it; resolution then uses the value taken.
// Resolved anew for every use; the key text is never logged, shown or put into
// an error. Safe from any thread (store calls block), except
// `take_environment_key`.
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

// Reads OPENAI_API_KEY once, keeps its value for the key source and removes it
// from the environment, also wiping it from the process's initial environment
// block (what /proc/<pid>/environ shows). Call it first thing at start, before
// any thread or child process exists: changing the environment is not
// thread-safe. Later calls change nothing.
void take_environment_key();

// The raw value of OPENAI_API_KEY (possibly blank or not UTF-8), or nullopt when
// it is not set: the value taken at start, or the live variable before that.
std::optional<std::string> environment_key();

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
