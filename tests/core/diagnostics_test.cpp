/*
 * Checks how a store file name becomes a JSON answer: the path when something of that name exists,
 * null when nothing does, and an error when the name is not one plain component or the lookup
 * itself fails. Most cases pass a temporary folder to existing_store_file_in, while one goes
 * through existing_store_file and finds its folder by XDG_DATA_HOME. The last test pins the
 * answers about screen capture and a legacy install.
 */
#include "core/diagnostics.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "temp_dir.h"

namespace tl::core {
namespace {

TEST(ExistingStoreFile, RefusesNamesThatAreNotOnePlainFileName) {
  struct Case {
    // A std::string, not a char pointer, so that the name with a NUL inside keeps all its 14
    // characters.
    std::string name;
    std::string text;
  };
  // The texts are raw strings holding the escaped form: the single backslash in a\b appears
  // doubled, U+200B is escaped, and ü stays as it is.
  const Case cases[] = {
      {"", R"(kein einfacher Dateiname: "")"},
      {".", R"(kein einfacher Dateiname: ".")"},
      {"..", R"(kein einfacher Dateiname: "..")"},
      {"a/b", R"(kein einfacher Dateiname: "a/b")"},
      {"a:b", R"(kein einfacher Dateiname: "a:b")"},
      {"a\\b", R"(kein einfacher Dateiname: "a\\b")"},
      // C++ would cut the path at a NUL: such a name is refused as well.
      {std::string("set\0tings.json", 14), R"(kein einfacher Dateiname: "set\0tings.json")"},
      {"x/\"\t\r\n\x01\u200b\u00fc", R"(kein einfacher Dateiname: "x/\"\t\r\n\u{1}\u{200b}ü")"},
  };
  // Nothing is created in the folder, yet "." and ".." would resolve in it; their refusal rests on
  // the name alone.
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = existing_store_file_in(dir.path(), c.name);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.text);
  }
}

TEST(ExistingStoreFile, AnswersThePathOfWhatExistsAndNullOtherwise) {
  testing::TempDir dir;
  testing::write_bytes(dir / "settings.json", "{}");
  testing::write_bytes(dir / "...", "x");
  std::filesystem::create_directory(dir / ".x");
  // The link itself exists but its target is never created, so the null expected below shows that
  // links are followed.
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");

  EXPECT_EQ(*existing_store_file_in(dir.path(), "settings.json"), Json(dir / "settings.json"));
  EXPECT_EQ(*existing_store_file_in(dir.path(), "..."), Json(dir / "..."));
  EXPECT_EQ(*existing_store_file_in(dir.path(), ".x"), Json(dir / ".x"));  // a folder answers its path
  EXPECT_EQ(*existing_store_file_in(dir.path(), "missing.json"), Json(nullptr));
  EXPECT_EQ(*existing_store_file_in(dir.path(), "dangling"), Json(nullptr));
  // A missing folder counts as a missing file, not as an error.
  EXPECT_EQ(*existing_store_file_in(dir.path() + "/no-such-folder", "settings.json"), Json(nullptr));
  // A file on the way instead of a folder is an error of its own, with the system's text.
  auto r = existing_store_file_in(dir / "settings.json", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Not a directory");
}

TEST(ExistingStoreFile, UsesTheApplicationDataFolder) {
  testing::TempDir dir;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  std::filesystem::create_directories(dir / "de.qelvani.tessaloop");
  testing::write_bytes(dir / "de.qelvani.tessaloop/settings.json", "{}");
  EXPECT_EQ(*existing_store_file("settings.json"), Json(dir / "de.qelvani.tessaloop/settings.json"));
}

TEST(Diagnostics, ScreenCaptureNeedsNoPermissionAndThereIsNoLegacyInstall) {
  // Compares the serialized text, so the key, the spelling and the spacing all count.
  EXPECT_EQ(screen_capture_access().dump(), R"({"status":"notRequired"})");
  EXPECT_EQ(legacy_install_present(), Json(false));
}

}  // namespace
}  // namespace tl::core
