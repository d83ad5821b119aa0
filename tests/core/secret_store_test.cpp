// The credential store against a real gnome-keyring-daemon, started unlocked in
// this test's own D-Bus session (scripts/with-x.sh --keyring).
#include "platform/secret/secret_service_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace tl::platform {
namespace {

constexpr const char* kService = "de.qelvani.tessaloop";
constexpr const char* kAccount = "openai-api-key";

// Collects the command's standard output in pieces of up to 255 characters. A failed start gives
// an empty string and the exit status is dropped, so a command that fails shows up as a text
// mismatch in the caller's check.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    ::pclose(p);
  }
  return out;
}

TEST(SecretServiceStore, StoresReadsReplacesAndDeletes) {
  SecretServiceStore store;
  // The outer result says whether the store could answer, the inner optional whether an entry
  // exists. A missing entry is therefore a success without a value, and removing it a success that
  // holds false.
  auto none = store.get(kService, kAccount);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none->has_value());
  auto nothing_removed = store.remove(kService, kAccount);
  ASSERT_TRUE(nothing_removed.ok()) << nothing_removed.error();
  EXPECT_FALSE(*nothing_removed);

  ASSERT_TRUE(store.set(kService, kAccount, "sk-first").ok());
  EXPECT_EQ(**store.get(kService, kAccount), "sk-first");
  ASSERT_TRUE(store.set(kService, kAccount, "sk-zweite-Größe").ok());  // replaces, never a second item
  EXPECT_EQ(**store.get(kService, kAccount), "sk-zweite-Größe");
  // Other programs see one item under the service and account attributes.
  EXPECT_EQ(run("secret-tool lookup service de.qelvani.tessaloop account openai-api-key"), "sk-zweite-Größe");
  // Grep counts the lines that begin with "[/" and ends its count with a newline, hence "1\n".
  EXPECT_EQ(run("secret-tool search --all service de.qelvani.tessaloop 2>&1 | grep -c '^\\[/'"), "1\n");

  // Another account is another entry.
  EXPECT_FALSE(store.get(kService, "other")->has_value());
  // The length 3 keeps the NUL inside the string. The refused value must leave the stored one as
  // it was.
  EXPECT_FALSE(store.set(kService, kAccount, std::string("a\0b", 3)).ok());
  EXPECT_EQ(**store.get(kService, kAccount), "sk-zweite-Größe");

  EXPECT_TRUE(*store.remove(kService, kAccount));
  EXPECT_FALSE(store.get(kService, kAccount)->has_value());
  EXPECT_FALSE(*store.remove(kService, kAccount));
}

TEST(SecretServiceStore, IsTheProcessDefaultUntilReplaced) {
  EXPECT_NE(dynamic_cast<SecretServiceStore*>(&default_credential_store()), nullptr);
  // Other derives from the built-in store, so the check after the swap has to cast to Other: a
  // cast to the base would succeed before and after it.
  class Other : public SecretServiceStore {};
  set_default_credential_store(std::make_shared<Other>());
  EXPECT_NE(dynamic_cast<Other*>(&default_credential_store()), nullptr);
}

}  // namespace
}  // namespace tl::platform
