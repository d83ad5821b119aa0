#include "shell/services/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fake_app.h"
#include "recording_responder.h"
#include "temp_dir.h"

namespace tl::shell::services {
namespace {

using testing::FakeApp;
using testing::make_call;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

struct StoreFixture : ::testing::Test {
  TempDir dir;
  FakeApp app;
  std::shared_ptr<SettingsStore> store = std::make_shared<SettingsStore>(dir.path(), store_file::serialize_store);
  StoreService service{store};

  // Calls plugin:store|<command> as window `label` would; answers the recorded responder.
  std::shared_ptr<testing::RecordingResponder> call(const std::string& command, const Json& body,
                                                    const std::string& label = "main") {
    auto [c, r] = make_call("plugin:store|" + command, body.dump(), label);
    EXPECT_TRUE(service.handle(command, c, app));
    EXPECT_TRUE(r->answered());
    return r;
  }
  uint64_t load(const std::string& path, const std::string& label = "main") {
    auto r = call("load", {{"path", path}, {"options", {{"autoSave", false}, {"defaults", Json::object()}}}}, label);
    EXPECT_FALSE(r->rejected) << r->value;
    return r->value.get<uint64_t>();
  }
};

TEST_F(StoreFixture, SetInMainReachesEveryWindowAndTheOverlaySeesTheSameStore) {
  uint64_t rid = load("settings.json", "main");
  EXPECT_EQ(load("settings.json", "overlay"), rid);
  EXPECT_EQ(load("./settings.json", "overlay"), rid);  // one id per file, however it is spelled
  EXPECT_NE(load("other.json"), rid);

  auto r = call("set", {{"rid", rid}, {"key", "settings"}, {"value", {{"version", 3}}}});
  EXPECT_FALSE(r->rejected);
  auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "*");
  EXPECT_EQ(events[0].name, "store://change");
  EXPECT_EQ(events[0].payload, (Json{{"path", dir / "settings.json"},
                                     {"resourceId", rid},
                                     {"key", "settings"},
                                     {"value", {{"version", 3}}},
                                     {"exists", true}}));

  auto got = call("get", {{"rid", rid}, {"key", "settings"}}, "overlay");
  EXPECT_EQ(got->value, Json::parse(R"([{"version":3},true])"));
  auto missing = call("get", {{"rid", rid}, {"key", "nothing"}});
  EXPECT_EQ(missing->value, Json::parse("[null,false]"));

  // Nothing is written before save; save writes the file in the writer's form.
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));
  EXPECT_FALSE(call("save", {{"rid", rid}})->rejected);
  EXPECT_EQ(read_bytes(dir / "settings.json"), "{\n  \"settings\": {\n    \"version\": 3\n  }\n}");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "settings.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the file itself remains: no temporary files beside it.
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.path().filename() != "" ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

TEST_F(StoreFixture, DamagedFileOpensEmptyIsNeverOverwrittenAndStaysUntouched) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"bad JSON", "{\"settings\": {"},
      {"not UTF-8", std::string("{\"settings\": \"\xff\xfe\"}")},
      {"root not an object", "[1, 2, 3]"},
      {"zero length", ""},
      // Copying 100k levels used to overflow the stack when the store read the file.
      {"100k nested arrays", "{\"settings\": " + std::string(100000, '[') + std::string(100000, ']') + "}"},
      {"number beyond the double range", "{\"settings\": {\"a\": 1e400}}"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "damaged" + std::to_string(n++) + ".json";
    write_bytes(dir / name, c.bytes);
    uint64_t rid = load(name);  // never a rejection
    EXPECT_EQ(call("length", {{"rid", rid}})->value, 0);
    auto saved = call("save", {{"rid", rid}});
    EXPECT_TRUE(saved->rejected);
    EXPECT_EQ(saved->value, "empty store not written (its file was missing or unreadable when opened)");
    EXPECT_EQ(read_bytes(dir / name), c.bytes);
  }
}

TEST_F(StoreFixture, DeletingEveryKeyKeepsTheOldFile) {
  write_bytes(dir / "settings.json", "{\"settings\": {\"a\": 1}}");
  uint64_t rid = load("settings.json");
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "settings"}})->value, Json::parse(R"([{"a":1},true])"));
  EXPECT_EQ(call("delete", {{"rid", rid}, {"key", "settings"}})->value, true);
  EXPECT_EQ(app.events().back().payload["exists"], false);
  EXPECT_TRUE(call("save", {{"rid", rid}})->rejected);
  EXPECT_EQ(read_bytes(dir / "settings.json"), "{\"settings\": {\"a\": 1}}");
}

TEST_F(StoreFixture, PathsOutsideTheFolderAreRefused) {
  for (std::string path : std::vector<std::string>{"/etc/passwd", "../settings.json", "a/../../x.json", "", "..", "a/",
                                                 std::string("a\0b", 3)}) {
    SCOPED_TRACE(path);
    auto r = call("load", {{"path", path}, {"options", Json::object()}});
    EXPECT_TRUE(r->rejected);
    EXPECT_NE(r->value.get<std::string>().find("Speicherpfad abgelehnt"), std::string::npos);
  }
  // A subfolder inside the data folder is fine and is created on save.
  uint64_t rid = load("sub/inner.json");
  call("set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
  EXPECT_FALSE(call("save", {{"rid", rid}})->rejected);
  EXPECT_EQ(read_bytes(dir / "sub/inner.json"), "{\n  \"k\": 1\n}");
}

TEST_F(StoreFixture, ArgumentsAndUnknownStoresAreRefusedWithClearTexts) {
  EXPECT_TRUE(call("get", {{"key", "x"}})->rejected);                            // no rid
  EXPECT_TRUE(call("get", {{"rid", "1"}, {"key", "x"}})->rejected);              // rid as text
  EXPECT_TRUE(call("set", {{"rid", 99}, {"key", "x"}, {"value", 1}})->rejected);  // not open
  uint64_t rid = load("settings.json");
  EXPECT_TRUE(call("set", {{"rid", rid}, {"key", "x"}})->rejected);  // value missing
  auto [c, r] = make_call("plugin:store|nope", "{}");
  EXPECT_FALSE(service.handle("nope", c, app));
  EXPECT_TRUE(app.events().empty());
}

TEST_F(StoreFixture, ReloadResetAndTheListingCommands) {
  write_bytes(dir / "s.json", R"({"a": 1, "b": 2})");
  auto r = call("load", {{"path", "s.json"}, {"options", {{"defaults", {{"a", 0}, {"d", true}}}}}});
  uint64_t rid = r->value.get<uint64_t>();
  EXPECT_EQ(call("entries", {{"rid", rid}})->value, Json::parse(R"([["a",1],["b",2],["d",true]])"));
  EXPECT_EQ(call("keys", {{"rid", rid}})->value, Json::parse(R"(["a","b","d"])"));
  EXPECT_EQ(call("values", {{"rid", rid}})->value, Json::parse(R"([1,2,true])"));
  EXPECT_EQ(call("has", {{"rid", rid}, {"key", "b"}})->value, true);
  EXPECT_EQ(call("get_store", {{"path", "s.json"}})->value, rid);
  EXPECT_EQ(call("get_store", {{"path", "t.json"}})->value, nullptr);

  EXPECT_FALSE(call("reset", {{"rid", rid}})->rejected);
  EXPECT_EQ(call("entries", {{"rid", rid}})->value, Json::parse(R"([["a",0],["d",true]])"));

  write_bytes(dir / "s.json", R"({"c": 3})");
  EXPECT_FALSE(call("reload", {{"rid", rid}})->rejected);
  EXPECT_EQ(call("entries", {{"rid", rid}})->value, Json::parse(R"([["c",3]])"));
  write_bytes(dir / "s.json", "broken");
  EXPECT_TRUE(call("reload", {{"rid", rid}})->rejected);  // an unreadable file changes nothing
  EXPECT_EQ(call("length", {{"rid", rid}})->value, 1);

  EXPECT_FALSE(call("clear", {{"rid", rid}})->rejected);
  EXPECT_EQ(call("length", {{"rid", rid}})->value, 0);
}

}  // namespace
}  // namespace tl::shell::services
