// The key sources and key commands against a real Secret Service
// (gnome-keyring started unlocked in a private D-Bus session).
#include <gtest/gtest.h>

#include "ai/commands.h"
#include "ai/key.h"
#include "ai_test_support.h"
#include "fake_app.h"
#include "platform/credential_store.h"
#include "shell/log.h"

namespace tl::ai {
namespace {

TEST(AiKeyring, KeySourcesAndCommandsAgainstTheSecretService) {
  set_credential_store_provider([]() -> platform::CredentialStore& { return platform::default_credential_store(); });
  std::vector<std::string> lines;
  log::set_observer([&](const log::Record& r) { lines.push_back(std::string(r.message)); });
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  tl::testing::FakeApp app;
  tl::testing::EnvGuard env("OPENAI_API_KEY", std::nullopt);

  check_keychain_at_start();
  EXPECT_TRUE(has("no keychain entry yet"));
  EXPECT_EQ(std::get<AiError>(key_source()).kind, AiErrorKind::MissingKey);

  ASSERT_FALSE(set_key(app, "  sk-real-123  "));
  auto stored = platform::default_credential_store().get(kKeyService, kKeyAccount);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->value_or(""), "sk-real-123");
  auto key = resolve_key();
  ASSERT_TRUE(std::holds_alternative<ApiKey>(key));
  EXPECT_EQ(std::get<ApiKey>(key).key, "sk-real-123");
  EXPECT_EQ(std::get<ApiKey>(key).source, KeySource::Keychain);

  // Storing again replaces the secret.
  ASSERT_FALSE(set_key(app, "sk-second"));
  EXPECT_EQ(std::get<ApiKey>(resolve_key()).key, "sk-second");
  check_keychain_at_start();
  EXPECT_TRUE(has("keychain entry present"));
  {
    tl::testing::EnvGuard set("OPENAI_API_KEY", "sk-env");
    EXPECT_EQ(std::get<KeySource>(key_source()), KeySource::Environment);
  }

  EXPECT_FALSE(delete_key(app));
  EXPECT_EQ(std::get<AiError>(key_source()).message, "Kein OpenAI-API-Schlüssel hinterlegt. Bitte in den Einstellungen eingeben.");
  EXPECT_FALSE(delete_key(app));  // nothing left: still a success
  ASSERT_EQ(app.events().size(), 4u);
  EXPECT_EQ(app.events()[0].payload, Json({{"source", "keychain"}}));
  EXPECT_EQ(app.events()[3].payload, Json({{"source", nullptr}}));
  for (auto& l : lines) EXPECT_EQ(l.find("sk-"), std::string::npos) << l;
  log::set_observer(nullptr);
}

}  // namespace
}  // namespace tl::ai
