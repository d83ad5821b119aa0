// The key sources and key commands against a real Secret Service
// (gnome-keyring started unlocked in a private D-Bus session).
#include <gtest/gtest.h>

#include "ai/commands.h"
#include "ai/key.h"
#include "ai_test_support.h"
#include "fake_app.h"
#include "log_observer.h"
#include "platform/credential_store.h"
#include "shell/log.h"

namespace tl::ai {
namespace {

TEST(AiKeyring, KeySourcesAndCommandsAgainstTheSecretService) {
  set_credential_store_provider([]() -> platform::CredentialStore& { return platform::default_credential_store(); });
  std::vector<std::string> lines;
  testing::LogObserver observer([&](const log::Record& r) { lines.push_back(std::string(r.message)); });
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  tl::testing::FakeApp app;
  tl::testing::EnvGuard env("OPENAI_API_KEY", std::nullopt);

  check_keychain_at_start();
  EXPECT_TRUE(has("no keychain entry yet"));
  EXPECT_EQ(std::get<AiError>(key_source()).kind, AiErrorKind::MissingKey);

  ASSERT_EQ(std::get<KeySource>(set_key(app, "  sk-real-123  ")), KeySource::Keychain);
  auto stored = platform::default_credential_store().get(kKeyService, kKeyAccount);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->value_or(""), "sk-real-123");
  auto key = resolve_key();
  ASSERT_TRUE(std::holds_alternative<ApiKey>(key));
  EXPECT_EQ(std::get<ApiKey>(key).key, "sk-real-123");
  EXPECT_EQ(std::get<ApiKey>(key).source, KeySource::Keychain);

  // Storing again replaces the secret.
  ASSERT_EQ(std::get<KeySource>(set_key(app, "sk-second")), KeySource::Keychain);
  EXPECT_EQ(std::get<ApiKey>(resolve_key()).key, "sk-second");
  {
    // A set but blank variable wins over the stored key: stored all the same, and the
    // command fails with the variable's error.
    tl::testing::EnvGuard blank("OPENAI_API_KEY", " ");
    auto refused = set_key(app, "sk-third");
    ASSERT_TRUE(std::holds_alternative<AiError>(refused));
    EXPECT_EQ(std::get<AiError>(refused).kind, AiErrorKind::MissingKey);
    EXPECT_EQ(std::get<AiError>(refused).message, "Die Umgebungsvariable OPENAI_API_KEY ist gesetzt, aber leer.");
    EXPECT_EQ(app.events().back().payload, Json({{"source", nullptr}}));
  }
  EXPECT_EQ(std::get<ApiKey>(resolve_key()).key, "sk-third");
  check_keychain_at_start();
  EXPECT_TRUE(has("keychain entry present"));
  {
    tl::testing::EnvGuard set("OPENAI_API_KEY", "sk-env");
    EXPECT_EQ(std::get<KeySource>(key_source()), KeySource::Environment);
  }

  EXPECT_FALSE(delete_key(app));
  EXPECT_EQ(std::get<AiError>(key_source()).message, "Kein OpenAI-API-Schlüssel hinterlegt. Bitte in den Einstellungen eingeben.");
  EXPECT_FALSE(delete_key(app));  // nothing left: still a success
  ASSERT_EQ(app.events().size(), 5u);
  EXPECT_EQ(app.events()[0].payload, Json({{"source", "keychain"}}));
  EXPECT_EQ(app.events()[4].payload, Json({{"source", nullptr}}));
  for (auto& l : lines) EXPECT_EQ(l.find("sk-"), std::string::npos) << l;
}

}  // namespace
}  // namespace tl::ai
