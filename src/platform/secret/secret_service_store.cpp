/*
 * Keeps secrets as text items found by their service and account attributes, through libsecret's
 * blocking calls. Each call reports failure through a GError, which is turned into an error result
 * and freed; a lookup or removal that finds nothing is a normal answer, not an error. The end of
 * the file holds the process-wide store behind a mutex, created on demand unless one was set
 * before.
 */
#include "platform/secret/secret_service_store.h"

#include <libsecret/secret.h>

#include <mutex>

namespace tl::platform {
namespace {

const SecretSchema* schema() {
  // Static, so the one schema outlives every call that is given its address. The entry with a null
  // name ends the attribute list.
  static const SecretSchema s = {
      "de.qelvani.tessaloop.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// The service's own text of a failure.
std::string take_error(GError* error) {
  // The message is copied before the error that owns it is freed; a missing error or message gets
  // a fixed text.
  std::string text = error && error->message ? error->message : "unknown Secret Service failure";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

Result<std::optional<std::string>> SecretServiceStore::get(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  // The attributes are passed as name and value pairs, and the closing nullptr marks their end.
  gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                                             account.c_str(), nullptr);
  if (error) return err(take_error(error));
  // Null without an error means there is no such entry, which is why the error is checked first.
  if (!found) return std::optional<std::string>{};
  std::string secret(found);
  secret_password_free(found);  // wipes the copy libsecret made
  return std::optional<std::string>{std::move(secret)};
}

Status SecretServiceStore::set(const std::string& service, const std::string& account, const std::string& secret) {
  // The service keeps text; a NUL would cut the secret short without a word.
  if (secret.find('\0') != std::string::npos) return err("the secret holds a NUL character");
  // Only the label shown to the user; lookups go by the two attributes.
  std::string label = "Quorvane: " + account;
  GError* error = nullptr;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                           &error, "service", service.c_str(), "account", account.c_str(), nullptr);
  if (!ok || error) return err(take_error(error));
  return {};
}

Result<bool> SecretServiceStore::remove(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                                                account.c_str(), nullptr);
  if (error) return err(take_error(error));
  // FALSE with no error set means that nothing matched.
  return removed == TRUE;
}

namespace {
std::mutex g_mutex;
std::shared_ptr<CredentialStore> g_store;
}  // namespace

CredentialStore& default_credential_store() {
  std::lock_guard lock(g_mutex);
  if (!g_store) g_store = std::make_shared<SecretServiceStore>();
  return *g_store;  // replaced only by tests, which keep the old one alive meanwhile
}

void set_default_credential_store(std::shared_ptr<CredentialStore> store) {
  std::lock_guard lock(g_mutex);
  // Setting null makes the next `default_credential_store` call create a fresh Secret Service
  // store.
  g_store = std::move(store);
}

}  // namespace tl::platform
