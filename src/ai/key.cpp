#include "ai/key.h"

#include <cstdlib>
#include <mutex>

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
}  // namespace

void set_credential_store_provider(std::function<platform::CredentialStore&()> provider) {
  std::lock_guard lock(g_provider_mutex);
  g_provider = std::move(provider);
}

Result<platform::CredentialStore*> credential_store() {
  std::function<platform::CredentialStore&()> provider;
  {
    std::lock_guard lock(g_provider_mutex);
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
  if (!got->has_value()) return NoEntry{};
  return std::move(**got);
}

std::variant<ApiKey, AiError> resolve_key() {
  if (const char* value = std::getenv(kKeyVariable)) {
    std::string_view text(value);
    if (!utf8_error(text).empty())
      return AiError{AiErrorKind::MissingKey, tl::format("Die Umgebungsvariable {} ist gesetzt, aber kein gültiger Text.", kKeyVariable)};
    auto trimmed = trim_unicode(text);
    if (trimmed.empty())
      return AiError{AiErrorKind::MissingKey, tl::format("Die Umgebungsvariable {} ist gesetzt, aber leer.", kKeyVariable)};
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
    TL_INFO(kTarget, "keychain entry present");
  }
}

}  // namespace tl::ai
