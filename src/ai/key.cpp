/*
 * Finds the API key for a request: resolve_key asks environment_key first and turns to the
 * credential store only when the variable is not set. take_environment_key moves the variable into
 * g_env_value once, and from then on environment_key answers from that copy. The store is reached
 * through a provider that has to be installed first. Two mutexes guard the two pieces of shared
 * state separately, and neither is held during a store call.
 */
#include "ai/key.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <vector>

#include "ai/text.h"
#include "platform/credential_store.h"
#include "shell/log.h"
#include "util/format.h"

namespace tl::ai {

std::string_view source_name(KeySource source) { return source == KeySource::Environment ? "Environment" : "Keychain"; }
std::string_view source_json_name(KeySource source) { return source == KeySource::Environment ? "environment" : "keychain"; }

namespace {
std::mutex g_provider_mutex;
std::function<platform::CredentialStore&()> g_provider;

std::mutex g_env_mutex;
// Separates "taken, but it was not set" from "not taken yet"; only in the second case does
// environment_key read the live variable.
bool g_env_taken = false;
std::optional<std::string> g_env_value;

// The process's initial environment block [start, end) as the kernel shows it in
// /proc/<pid>/environ (fields 50 and 51 of /proc/self/stat); {0, 0} when unknown.
std::pair<uintptr_t, uintptr_t> initial_environment_block() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may itself hold spaces or ')', so counting fields
  // starts after the last ')'.
  auto close = stat.rfind(')');
  if (close == std::string::npos) return {0, 0};
  std::istringstream fields(stat.substr(close + 1));
  uintptr_t start = 0, end = 0;
  std::string field;
  for (int n = 3; fields >> field; ++n) {  // the first field after the name is number 3
    if (n == 50) start = std::strtoull(field.c_str(), nullptr, 10);
    if (n == 51) {
      end = std::strtoull(field.c_str(), nullptr, 10);
      break;
    }
  }
  return start < end ? std::make_pair(start, end) : std::make_pair(uintptr_t{0}, uintptr_t{0});
}
}  // namespace

void take_environment_key() {
  std::lock_guard lock(g_env_mutex);
  if (g_env_taken) return;
  // Set before the variable is looked at, so an unset variable counts as taken too and a later
  // setenv does not change the key source.
  g_env_taken = true;
  // getenv points into the environment entry itself, so the value is copied before that entry is
  // wiped below.
  if (const char* value = std::getenv(kKeyVariable)) g_env_value = std::string(value);
  if (!g_env_value) return;
  // Every entry of the variable (an environment may repeat a name), before unsetenv drops them.
  std::string prefix = std::string(kKeyVariable) + "=";
  std::vector<char*> entries;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) == 0) entries.push_back(*e);
  ::unsetenv(kKeyVariable);
  // The kernel shows the initial block, not `environ`: overwrite the entries that live there.
  // Entries elsewhere belong to the C library's setenv and are left alone.
  auto [start, end] = initial_environment_block();
  for (char* entry : entries) {
    auto at = reinterpret_cast<uintptr_t>(entry);
    size_t length = std::strlen(entry);
    // The strict comparison keeps the terminating zero inside the block as well: in a block [1000,
    // 1100) an entry at 1080 of length 19 ends at 1099 and is wiped. With an unknown block {0, 0}
    // nothing matches. explicit_bzero is used because a plain memset may be optimized away.
    if (at >= start && at + length < end) ::explicit_bzero(entry, length);
  }
}

std::optional<std::string> environment_key() {
  {
    std::lock_guard lock(g_env_mutex);
    if (g_env_taken) return g_env_value;
  }
  if (const char* value = std::getenv(kKeyVariable)) return std::string(value);
  return std::nullopt;
}

void set_credential_store_provider(std::function<platform::CredentialStore&()> provider) {
  std::lock_guard lock(g_provider_mutex);
  g_provider = std::move(provider);
}

Result<platform::CredentialStore*> credential_store() {
  std::function<platform::CredentialStore&()> provider;
  {
    std::lock_guard lock(g_provider_mutex);
    // Copied out so that the provider runs without the lock; a provider that calls
    // set_credential_store_provider would otherwise deadlock.
    provider = g_provider;
  }
  if (!provider) return err("no credential store installed");
  return &provider();
}

std::variant<std::string, NoEntry, Error> read_keychain_key() {
  auto store = credential_store();
  if (!store) return err(store.error());
  auto got = (*store)->get(kKeyService, kKeyAccount);
  if (!got) return err(got.error());
  // Two layers: a failed result is the store's error, while a successful one with an empty
  // optional means there is no entry.
  if (!got->has_value()) return NoEntry{};
  return std::move(**got);
}

std::variant<ApiKey, AiError> resolve_key() {
  // A variable that is set decides the outcome alone: if it is blank or not UTF-8 the result is an
  // error, not a fall back to the stored key.
  if (auto value = environment_key()) {
    std::string_view text(*value);
    if (!utf8_error(text).empty())
      return AiError{AiErrorKind::MissingKey, tl::format("Die Umgebungsvariable {} ist gesetzt, aber kein gültiger Text.", kKeyVariable)};
    auto trimmed = trim_unicode(text);
    if (trimmed.empty())
      return AiError{AiErrorKind::MissingKey, tl::format("Die Umgebungsvariable {} ist gesetzt, aber leer.", kKeyVariable)};
    // `trimmed` is only a view into `value`, so the key is copied before `value` goes out of
    // scope.
    return ApiKey{std::string(trimmed), KeySource::Environment};
  }
  auto stored = read_keychain_key();
  if (auto* e = std::get_if<Error>(&stored))
    return AiError{AiErrorKind::Keychain, "Der Schlüsselbund des Systems ist nicht erreichbar: " + e->message};
  if (std::holds_alternative<NoEntry>(stored))
    return AiError{AiErrorKind::MissingKey, "Kein OpenAI-API-Schlüssel hinterlegt. Bitte in den Einstellungen eingeben."};
  auto trimmed = trim_unicode(std::get<std::string>(stored));
  if (trimmed.empty())
    return AiError{AiErrorKind::MissingKey,
                   "Der API-Schlüssel im Schlüsselbund ist leer. Bitte in den Einstellungen neu eingeben."};
  return ApiKey{std::string(trimmed), KeySource::Keychain};
}

void check_keychain_at_start() {
  constexpr const char* kTarget = "tessaloop_lib::ai::key";
  auto stored = read_keychain_key();
  if (auto* e = std::get_if<Error>(&stored)) {
    TL_ERROR(kTarget, "keychain not readable at start: " + e->message);
  } else if (std::holds_alternative<NoEntry>(stored)) {
    TL_INFO(kTarget, "no keychain entry yet");
  } else {
    // Presence is all this tells: a blank entry is logged as present too, although resolve_key
    // refuses it.
    TL_INFO(kTarget, "keychain entry present");
  }
}

}  // namespace tl::ai
