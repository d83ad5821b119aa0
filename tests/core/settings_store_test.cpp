/*
 * Drives the plugin:store commands through StoreService against a real temporary folder and checks
 * three things: the answer, the change events FakeApp recorded and the bytes left on disk. A test
 * loads a path to get a resource id, passes that id to the later commands, and sees its changes in
 * the file once it calls save. Much of the code guards one rule: a store that is empty is not
 * written, so a file that could not be read keeps its content. Links, FIFOs, oversized files and
 * leftover temporary files are set up with plain system calls, outside the store.
 */
#include "shell/services/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "core/diagnostics.h"
#include "fake_app.h"
#include "fifo_guard.h"
#include "recording_responder.h"
#include "shell/services/file_io.h"
#include "temp_dir.h"

namespace tl::shell::services {
namespace {

using testing::FakeApp;
using testing::make_call;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Returns a set, so that comparisons do not depend on the order in which the folder lists its
// entries.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> out;
  for (auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// Gives the target as it is written in the link, so a relative target stays relative. A regular
// file or a missing path gives "(no link)", which makes a link replaced by a file fail the
// comparison.
std::string link_of(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return "(no link)";
  return std::filesystem::read_symlink(path, ec).string();
}

// A process id that surely runs no more: a child that has ended and been reaped.
pid_t ended_process() {
  // The child leaves through _exit, which skips the exit handlers and the stdio buffers it copied
  // from the test process.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// The order of the members matters: the store takes the path of dir, and the service takes the
// store. Destruction runs the other way round, so the folder is the last to go.
struct StoreFixture : ::testing::Test {
  TempDir dir;
  FakeApp app;
  std::shared_ptr<SettingsStore> store = std::make_shared<SettingsStore>(dir.path(), store_file::serialize_store);
  StoreService service{store};

  // Calls plugin:store|<command> as window `label` would; answers the recorded responder.
  std::shared_ptr<testing::RecordingResponder> call(const std::string& command, const Json& body,
                                                    const std::string& label = "main") {
    // The full name goes into the call, the bare command into handle. The answer must be there
    // when handle returns, since it is checked at once without waiting.
    auto [c, r] = make_call("plugin:store|" + command, body.dump(), label);
    EXPECT_TRUE(service.handle(command, c, app));
    EXPECT_TRUE(r->answered());
    return r;
  }
  // Opens a store with autoSave off and no defaults, so its content comes from the file alone and
  // a test decides itself when to save. A rejection fails the test here, which is why tests that
  // expect one use call("load", ...) directly.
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
  // An assertion that ends the test, because the lines below index the first event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "*");
  EXPECT_EQ(events[0].name, "store://change");
  // The members go out in their documented order, not sorted.
  EXPECT_EQ(events[0].text, "{\"path\":" + Json(dir / "settings.json").dump() + ",\"resourceId\":" +
                                std::to_string(rid) + R"(,"key":"settings","value":{"version":3},"exists":true})");

  // The answer is a pair of value and existence, so a key that is missing ([null,false]) differs
  // from one that holds null. The overlay reads what main has set, before anything was saved.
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
  // The mask keeps the permission bits and drops the file type. Settings must be readable and
  // writable by their owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the file itself remains: no temporary files beside it.
  size_t files = 0;
  // The iterator leaves out "." and "..", so this counts the real entries of the folder, and a
  // forgotten temporary file would make it 2.
  for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.path().filename() != "" ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

// Each case opens as an empty store, and the save that follows is refused because the store is
// empty. Both halves are needed: a rejected load would stop the page, and an accepted save would
// replace what the user might still repair by hand.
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
  // Gives each case a file name of its own. The store keeps one id per file, so a shared name
  // would hand a later case the store opened by an earlier one.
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

// Reading a FIFO can block for ever and /dev/zero has no end, so the store has to judge a file
// before it reads it, also when a link leads there. The big file holds valid settings, so its size
// is the sole reason to refuse it.
TEST_F(StoreFixture, OnlyARegularFileOfSensibleSizeIsReadAndNoOtherIsTouched) {
  // Good settings, padded past the size our files may have.
  const std::string big = R"({"settings": {"version": 3}})" + std::string(kOwnFileMaxBytes, ' ');
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  write_bytes(dir / "big.json", big);
  std::filesystem::create_symlink("fifo.json", dir / "to-fifo.json");
  std::filesystem::create_symlink("/dev/zero", dir / "zero.json");
  // The size limit must hold for the file behind the link, not for the link itself.
  std::filesystem::create_symlink(dir / "big.json", dir / "to-big.json");
  for (const char* name : {"fifo.json", "to-fifo.json", "zero.json", "big.json", "to-big.json"}) {
    SCOPED_TRACE(name);
    uint64_t rid = 0;
    // The load runs inside the guard, which tells whether it got stuck on the FIFO. The id comes
    // out through the reference capture and serves the checks below.
    EXPECT_FALSE(testing::blocked_on_fifos({dir / "fifo.json"}, [&] { rid = load(name); }));
    EXPECT_EQ(call("length", {{"rid", rid}})->value, 0);
    auto saved = call("save", {{"rid", rid}});
    EXPECT_TRUE(saved->rejected);
    EXPECT_EQ(saved->value, store_file::kEmptyStoreError);
    // The page's next question: the file exists, so it shows it as unreadable and writes nothing.
    EXPECT_EQ(*core::existing_store_file_in(dir.path(), name), Json(dir / name));
  }
  // lstat looks at the entry itself and does not follow links, so a save that had put a regular
  // file in the FIFO's place would show here.
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "fifo.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(link_of(dir / "to-fifo.json"), "fifo.json");
  EXPECT_EQ(link_of(dir / "zero.json"), "/dev/zero");
  EXPECT_EQ(link_of(dir / "to-big.json"), dir / "big.json");
  EXPECT_EQ(read_bytes(dir / "big.json"), big);
}

TEST_F(StoreFixture, ASaveWritesThroughALinkedFileAndTheLinkStays) {
  // Dotfiles kept in a folder of their own: an absolute link to a relative link to the file.
  TempDir dots;
  std::filesystem::create_directories(dots / "tessaloop");
  write_bytes(dots / "tessaloop/settings.json", R"({"settings": {"version": 2}})");
  std::filesystem::create_symlink("tessaloop/settings.json", dots / "current");
  std::filesystem::create_symlink(dots / "current", dir / "settings.json");

  uint64_t rid = load("settings.json");
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "settings"}})->value, Json::parse(R"([{"version":2},true])"));
  call("set", {{"rid", rid}, {"key", "settings"}, {"value", {{"version", 3}}}});
  EXPECT_FALSE(call("save", {{"rid", rid}})->rejected);
  EXPECT_EQ(read_bytes(dots / "tessaloop/settings.json"), "{\n  \"settings\": {\n    \"version\": 3\n  }\n}");
  // Both links must survive: writing a new file over the first path would cut the user's dotfiles
  // off from the program without a word.
  EXPECT_EQ(link_of(dir / "settings.json"), dots / "current");
  EXPECT_EQ(link_of(dots / "current"), "tessaloop/settings.json");
  // The folder at the end of the chain must hold no temporary file after the save either.
  EXPECT_EQ(names_in(dots / "tessaloop"), std::set<std::string>{"settings.json"});

  // A link to a file not made yet is a first start: nothing to read, and the first save
  // creates the file the link points to.
  std::filesystem::create_symlink(dots / "later.json", dir / "later.json");
  uint64_t later = load("later.json");
  EXPECT_EQ(call("length", {{"rid", later}})->value, 0);
  // Null means that no file exists, here because the link points to nothing yet. A file that
  // exists but cannot be read gives its path instead, as the test with the FIFO checks.
  EXPECT_EQ(*core::existing_store_file_in(dir.path(), "later.json"), Json(nullptr));
  call("set", {{"rid", later}, {"key", "k"}, {"value", 1}});
  EXPECT_FALSE(call("save", {{"rid", later}})->rejected);
  EXPECT_EQ(read_bytes(dots / "later.json"), "{\n  \"k\": 1\n}");
  EXPECT_EQ(link_of(dir / "later.json"), dots / "later.json");
  // Two links and nothing else: the save left no temporary file beside the link.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"later.json", "settings.json"}));
}

// A temporary file is named after its target, then ".tmp-", a process id, "-" and a number. It may
// go when that process has ended or is this very one. Everything else that merely looks similar
// has to stay, above all the file of a process that still runs and may be in the middle of a save.
TEST_F(StoreFixture, TheTemporaryFilesOfASaveThatWasCutOffGoAtTheNextStart) {
  TempDir dots;
  // The target state.json is never created, so the clean-up must follow the link by name even when
  // nothing is there.
  std::filesystem::create_symlink(dots / "state.json", dir / ".window-state.json");
  const std::string ended = std::to_string(ended_process());
  const std::string own = std::to_string(::getpid());  // a restart runs the new program in this process
  for (const std::string& name : std::vector<std::string>{
           "settings.json", "settings.json.tmp-" + ended + "-1", "settings.json.tmp-" + own + "-7",
        "settings.json.tmp-1-2" /* pid 1 runs */, "settings.json.tmp-" + ended + "-x", "settings.json.tmp-" + ended,
        "other.json.tmp-" + ended + "-1", "xsettings.json.tmp-" + ended + "-1"})
    write_bytes(dir / name, "{}");
  for (const std::string& name : std::vector<std::string>{"state.json.tmp-" + ended + "-4", "notes.txt"}) write_bytes(dots / name, "{}");

  // The two are the "-1" file of the ended process and the "-7" file of this one. Kept are the
  // file of the running pid 1, the names with "x" or nothing in place of the number, and those
  // that belong to other.json and xsettings.json.
  EXPECT_EQ(remove_left_over_temp_files(dir / "settings.json"), 2u);
  // The link leads to dots/state.json, so both the folder to search and the name to match come
  // from the target: state.json.tmp-<pid>-4 goes, notes.txt stays.
  EXPECT_EQ(remove_left_over_temp_files(dir / ".window-state.json"), 1u);
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"settings.json", ".window-state.json", "settings.json.tmp-1-2",
                                   "settings.json.tmp-" + ended + "-x", "settings.json.tmp-" + ended,
                                   "other.json.tmp-" + ended + "-1", "xsettings.json.tmp-" + ended + "-1"}));
  EXPECT_EQ(names_in(dots.path()), std::set<std::string>{"notes.txt"});
}

TEST_F(StoreFixture, ABodyTheJsonReaderRefusesIsRefusedWithItsReason) {
  uint64_t rid = load("settings.json");
  // The valid start of the body. Its length is the base of the byte positions expected below,
  // which therefore hold for any number of digits in the id.
  const std::string head = R"({"rid":)" + std::to_string(rid) + R"(,"key":"k","value":)";
  struct Case {
    std::string body;
    std::string text;
  };
  // Positions count from 1. The opening brace of head is level 1, so the 512th bracket is level
  // 513 and the first one too deep, at head.size() + 512. The NUL follows a quote and an "a", at +
  // 3. In the unfinished string the byte \xff is the ninth after head, at + 9.
  const Case cases[] = {
      {head + std::string(100000, '[') + std::string(100000, ']') + "}",
       "invalid args for command `plugin:store|set`: the JSON nests deeper than 512 levels at byte " +
           std::to_string(head.size() + 512)},
      {head + "1e400}", "invalid args for command `plugin:store|set`: number overflow parsing '1e400'"},
      {head + std::string("\"a\0b\"}", 6), "invalid args for command `plugin:store|set`: the JSON holds a NUL byte at byte " +
                                            std::to_string(head.size() + 3)},
      // A syntax error says where, not what: the library's text would quote the body.
      {head + "\"secret \xff", "invalid args for command `plugin:store|set`: the argument object is no valid JSON (at byte " +
                                  std::to_string(head.size() + 9) + ")"},
      {"[1]", "invalid args for command `plugin:store|set`: the argument is not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The body goes in as raw text, because the fixture's call() dumps a Json value and could not
    // produce these texts.
    auto [command, answer] = make_call("plugin:store|set", c.body);
    // A refused body still counts as handled: the service knows the command and answers it with a
    // rejection.
    EXPECT_TRUE(service.handle("set", command, app));
    ASSERT_TRUE(answer->rejected);
    EXPECT_EQ(answer->value, c.text);
  }
  // No refused set may announce a change to the windows.
  EXPECT_TRUE(app.events().empty());
}

// The rule for empty stores also covers a file that was read well: once its last key is deleted,
// save is refused and the old bytes stay.
TEST_F(StoreFixture, DeletingEveryKeyKeepsTheOldFile) {
  write_bytes(dir / "settings.json", "{\"settings\": {\"a\": 1}}");
  uint64_t rid = load("settings.json");
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "settings"}})->value, Json::parse(R"([{"a":1},true])"));
  EXPECT_EQ(call("delete", {{"rid", rid}, {"key", "settings"}})->value, true);
  // A deletion is announced as a change too, and tells the windows through exists that the key is
  // gone.
  EXPECT_EQ(app.events().back().payload["exists"], false);
  EXPECT_TRUE(call("save", {{"rid", rid}})->rejected);
  EXPECT_EQ(read_bytes(dir / "settings.json"), "{\"settings\": {\"a\": 1}}");
}

TEST_F(StoreFixture, PathsOutsideTheFolderAreRefused) {
  // The strings stand for an absolute path, steps out of the folder at the start and in the
  // middle, an empty path, a bare "..", a path without a file name and a NUL. In "a/../../x.json"
  // the first ".." only cancels "a", the second one leaves the folder. The elements are
  // std::string so that the NUL does not end the text early.
  for (std::string path : std::vector<std::string>{"/etc/passwd", "../settings.json", "a/../../x.json", "", "..", "a/",
                                                 std::string("a\0b", 3)}) {
    SCOPED_TRACE(path);
    auto r = call("load", {{"path", path}, {"options", Json::object()}});
    EXPECT_TRUE(r->rejected);
    // Looks for a part of the message, so the rest of the text may change.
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
  // This test has opened no store yet, so the id 99 belongs to none.
  EXPECT_TRUE(call("set", {{"rid", 99}, {"key", "x"}, {"value", 1}})->rejected);  // not open
  uint64_t rid = load("settings.json");
  EXPECT_TRUE(call("set", {{"rid", rid}, {"key", "x"}})->rejected);  // value missing
  auto [c, r] = make_call("plugin:store|nope", "{}");
  // False means that the service does not know the command. That differs from a known command with
  // bad arguments, which returns true and is rejected through the responder, as call() expects.
  EXPECT_FALSE(service.handle("nope", c, app));
  EXPECT_TRUE(app.events().empty());
}

TEST_F(StoreFixture, ReloadResetAndTheListingCommands) {
  write_bytes(dir / "s.json", R"({"a": 1, "b": 2})");
  auto r = call("load", {{"path", "s.json"}, {"options", {{"defaults", {{"a", 0}, {"d", true}}}}}});
  uint64_t rid = r->value.get<uint64_t>();
  // The file wins over the defaults: a stays 1 although its default is 0, b comes from the file,
  // and d is filled in from the defaults.
  EXPECT_EQ(call("entries", {{"rid", rid}})->value, Json::parse(R"([["a",1],["b",2],["d",true]])"));
  EXPECT_EQ(call("keys", {{"rid", rid}})->value, Json::parse(R"(["a","b","d"])"));
  EXPECT_EQ(call("values", {{"rid", rid}})->value, Json::parse(R"([1,2,true])"));
  EXPECT_EQ(call("has", {{"rid", rid}, {"key", "b"}})->value, true);
  // get_store finds a store that is already open and answers with its id. For a path that is not
  // open it answers null and is not rejected.
  EXPECT_EQ(call("get_store", {{"path", "s.json"}})->value, rid);
  EXPECT_EQ(call("get_store", {{"path", "t.json"}})->value, nullptr);

  EXPECT_FALSE(call("reset", {{"rid", rid}})->rejected);
  // Reset goes back to the defaults alone, so a becomes 0 again and b, which has no default,
  // disappears.
  EXPECT_EQ(call("entries", {{"rid", rid}})->value, Json::parse(R"([["a",0],["d",true]])"));

  write_bytes(dir / "s.json", R"({"c": 3})");
  EXPECT_FALSE(call("reload", {{"rid", rid}})->rejected);
  // Unlike load, this reload does not fill in the defaults: a and d are gone, and c is the whole
  // content.
  EXPECT_EQ(call("entries", {{"rid", rid}})->value, Json::parse(R"([["c",3]])"));
  write_bytes(dir / "s.json", "broken");
  EXPECT_TRUE(call("reload", {{"rid", rid}})->rejected);  // an unreadable file changes nothing
  // The one entry is still c from the reload before.
  EXPECT_EQ(call("length", {{"rid", rid}})->value, 1);

  EXPECT_FALSE(call("clear", {{"rid", rid}})->rejected);
  // Clear leaves nothing at all, where reset would have brought back the two defaults.
  EXPECT_EQ(call("length", {{"rid", rid}})->value, 0);
}

}  // namespace
}  // namespace tl::shell::services
