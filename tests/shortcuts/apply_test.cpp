// Applying the shortcuts from settings.json: the failure table (one row per
// cause), what stays registered, the event to `main` and the published list.
#include "shortcuts/apply.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fifo_guard.h"
#include "shell/services/file_io.h"
#include "shortcut_fixture.h"
#include "shortcuts/actions.h"
#include "util/outside_json.h"

namespace {

using tl::Json;
using tl::shortcuts::ShortcutFailure;

// Same order as kKeys: entry i is the default of setting i. The tests drop entries by position and
// compare whole vectors, so both lists must change together.
const std::vector<std::string> kDefaultCanonical = {
    "shift+control+Digit1", "shift+control+Digit2", "shift+control+Space", "shift+control+Enter",
    "shift+control+KeyU",   "shift+control+KeyI",   "shift+control+KeyJ",  "shift+control+KeyK",
};
// The order in which settings are applied. It decides the order of failures and registrations, and
// which of two equal shortcuts wins: the earlier one is kept.
const std::vector<std::string> kKeys = {"fullscreen",    "region",         "toggleOverlay",    "interact",
                                        "cornerTopLeft", "cornerTopRight", "cornerBottomLeft", "cornerBottomRight"};

// The parser's message for an unknown key. A blank setting is trimmed first, so its piece is the
// empty string.
std::string unsupported(const std::string& piece) {
  return "\"" + piece +
         "\" is not a valid key for a hotkey; if it should be one, please report the key to the developers of "
         "tessaloop";
}

// Every row fails with the same message.
std::vector<ShortcutFailure> all_rows(const std::string& message) {
  // For files that cannot be used at all: with no accelerator text to quote, each failure carries
  // the setting's name instead.
  std::vector<ShortcutFailure> out;
  for (const auto& key : kKeys) out.push_back({key, message});
  return out;
}

class ApplyShortcuts : public tl::testing::ShortcutFixture {
 protected:
  // Copies the canonical texts in registration order while holding the lock, which is released on
  // return, so a test can apply again right after.
  std::vector<std::string> registered() {
    std::vector<std::string> out;
    std::lock_guard lock(state().registered_lock);
    for (const auto& h : state().registered) out.push_back(h.canonical());
    return out;
  }
  // Checks the published list and the one event to `main` against the answer.
  void expect_published(const std::vector<ShortcutFailure>& answer) {
    {
      // The inner block frees the lock before the events are fetched. An ASSERT that fails in this
      // helper leaves the helper and not the calling test.
      std::lock_guard lock(state().published_lock);
      ASSERT_TRUE(state().published.has_value());
      EXPECT_EQ(*state().published, answer);
    }
    // Events pile up over several applies, so the last one is checked. A test that wants to count
    // them has to clear them first.
    auto events = app.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().target, "main");
    EXPECT_EQ(events.back().name, "shortcuts://applied");
    EXPECT_EQ(events.back().payload, tl::shortcuts::failures_json(answer));
  }
};

TEST_F(ApplyShortcuts, EachCauseGivesItsFailure) {
  const std::string path = settings_path();
  struct Case {
    const char* what;
    // No value and an empty string are different cases: a missing file means the defaults, a
    // zero-length one is a parse error that fails all eight rows and registers nothing.
    std::optional<std::string> file;  // none: no settings file
    std::vector<ShortcutFailure> failures;
    std::vector<std::string> registered;
  };
  std::vector<std::string> without_fullscreen(kDefaultCanonical.begin() + 1, kDefaultCanonical.end());
  std::vector<std::string> without_region = kDefaultCanonical;
  without_region.erase(without_region.begin() + 1);
  // Grows by two characters from "1" to 100001. The expected quote is the opening bracket plus the
  // first 199 of these, which makes the 200 characters a quoted value may have.
  std::string long_list = "1";
  while (long_list.size() < 100000) long_list += ",1";
  // The rows run in order on one app, so each also starts from what the row before left
  // registered. The nesting row's position is counted from 1: 25 characters come before the first
  // bracket and two braces already use two levels, so bracket number kMaxJsonDepth - 1 is the
  // first one too deep, at byte 24 + kMaxJsonDepth.
  const std::vector<Case> cases = {
      {"no settings file", std::nullopt, {}, kDefaultCanonical},
      {"zero-length file", std::string(),
       all_rows("Einstellungen nicht lesbar: " + path +
                ": parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
                "expected '[', '{', or a literal"),
       {}},
      {"bad JSON", std::string("{\n  \"settings\": {\n    \"shortcuts\": ,\n"),
       all_rows("Einstellungen nicht lesbar: " + path +
                ": parse error at line 3, column 18: syntax error while parsing value - unexpected ','; expected '[', "
                "'{', or a literal"),
       {}},
      {"not UTF-8", std::string("{\"settings\":{\"shortcuts\":{\"region\":\"Ctrl+\xff\"}}}"),
       all_rows("Einstellungen nicht lesbar: " + path + ": stream did not contain valid UTF-8"), {}},
      {"an encoded surrogate", std::string("{\"settings\":{\"shortcuts\":{\"region\":\"Ctrl+\xed\xa0\x80\"}}}"),
       all_rows("Einstellungen nicht lesbar: " + path + ": stream did not contain valid UTF-8"), {}},
      {"number beyond the double range", std::string(R"({"settings":{"version":1e400}})"),
       all_rows("Einstellungen nicht lesbar: " + path + ": number overflow parsing '1e400'"), {}},
      {"100k nested arrays",
       "{\"settings\":{\"shortcuts\":" + std::string(100000, '[') + std::string(100000, ']') + "}}",
       all_rows("Einstellungen nicht lesbar: " + path + ": the JSON nests deeper than " + std::to_string(tl::kMaxJsonDepth) +
                " levels at byte " + std::to_string(24 + tl::kMaxJsonDepth)),
       {}},
      {"shortcuts null", std::string(R"({"settings":{"shortcuts":null}})"),
       all_rows("settings.shortcuts ist kein Objekt: null"), {}},
      {"shortcuts a list", std::string(R"({"settings":{"shortcuts":["Ctrl+1"]}})"),
       all_rows(R"(settings.shortcuts ist kein Objekt: ["Ctrl+1"])"), {}},
      // A value from the file is quoted cut to 200 characters and "…".
      {"shortcuts a long text", R"({"settings":{"shortcuts":")" + std::string(200000, '7') + R"("}})",
       all_rows("settings.shortcuts ist kein Objekt: \"" + std::string(199, '7') + "…"), {}},
      {"a member a long list", R"({"settings":{"shortcuts":{"fullscreen":[)" + long_list + "]}}}",
       {{"fullscreen", "fullscreen ist kein Text: [" + long_list.substr(0, 199) + "…"}}, without_fullscreen},
      {"settings missing", std::string(R"({"other":{}})"), {}, kDefaultCanonical},
      {"root not an object", std::string(R"([1,2])"), {}, kDefaultCanonical},
      {"shortcuts empty", std::string(R"({"settings":{"shortcuts":{}}})"), {}, kDefaultCanonical},
      {"a member not a text", std::string(R"({"settings":{"shortcuts":{"fullscreen":null}}})"),
       {{"fullscreen", "fullscreen ist kein Text: null"}}, without_fullscreen},
      {"a member a number", std::string(R"({"settings":{"shortcuts":{"fullscreen":12.5}}})"),
       {{"fullscreen", "fullscreen ist kein Text: 12.5"}}, without_fullscreen},
      {"a blank member", std::string(R"({"settings":{"shortcuts":{"region":"   "}}})"),
       {{"", unsupported("")}}, without_region},
      {"a duplicate, named trimmed",
       std::string(R"({"settings":{"shortcuts":{"fullscreen":"Ctrl+Shift+9","region":"  CommandOrControl+Shift+9 "}}})"),
       {{"CommandOrControl+Shift+9", "dieselbe Taste wie die Einstellung „fullscreen“ dieser App"}},
       {"shift+control+Digit9", "shift+control+Space", "shift+control+Enter", "shift+control+KeyU",
        "shift+control+KeyI", "shift+control+KeyJ", "shift+control+KeyK"}},
      {"Ctrl and Cmd are different keys here",
       std::string(R"({"settings":{"shortcuts":{"fullscreen":"CommandOrControl+Shift+1","region":"Cmd+Shift+1"}}})"),
       {},
       {"shift+control+Digit1", "shift+super+Digit1", "shift+control+Space", "shift+control+Enter",
        "shift+control+KeyU", "shift+control+KeyI", "shift+control+KeyJ", "shift+control+KeyK"}},
      {"reserved keys",
       std::string(
           R"({"settings":{"shortcuts":{"fullscreen":"CommandOrControl+Shift+4","region":"Cmd+Shift+4","toggleOverlay":" esc "}}})"),
       {{"Cmd+Shift+4", "Cmd+Umschalt+3/4/5/6 sind auf macOS die Bildschirmfoto-Kürzel"},
        {"esc", "Esc bricht die Bereichsauswahl ab und ist reserviert"}},
       {"shift+control+Digit4", "shift+control+Enter", "shift+control+KeyU", "shift+control+KeyI",
        "shift+control+KeyJ", "shift+control+KeyK"}},
      {"a text that does not parse", std::string(R"({"settings":{"shortcuts":{"interact":"Cmd++3"}}})"),
       {{"Cmd++3", "Found empty token while parsing hotkey: Cmd++3"}},
       {"shift+control+Digit1", "shift+control+Digit2", "shift+control+Space", "shift+control+KeyU",
        "shift+control+KeyI", "shift+control+KeyJ", "shift+control+KeyK"}},
      // A later row repeating a row that then fails to register still counts as a duplicate.
      {"taken by another program",
       std::string(R"({"settings":{"shortcuts":{"cornerTopLeft":"Alt+F4","cornerTopRight":"alt+f4"}}})"),
       {{"Alt+F4", "Unable to register hotkey: taken by another program"},
        {"alt+f4", "dieselbe Taste wie die Einstellung „cornerTopLeft“ dieser App"}},
       {"shift+control+Digit1", "shift+control+Digit2", "shift+control+Space", "shift+control+Enter",
        "shift+control+KeyJ", "shift+control+KeyK"}},
  };
  // Looked up by canonical text, and set for the whole table; the last row is the one that asks
  // for Alt+F4.
  app.hotkey_service.taken.insert("alt+F4");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.file)
      write_settings(*c.file);
    else
      std::filesystem::remove(settings_path());
    // Without this the count of one at the end of the loop would include the events of earlier
    // rows.
    app.clear_events();
    auto failures = tl::shortcuts::apply_shortcuts(app);
    EXPECT_EQ(failures, c.failures);
    EXPECT_EQ(registered(), c.registered);
    // The app's own list could name a hotkey the service does not hold, so the service is asked as
    // well. The canonical text has to parse again for this.
    for (const auto& canonical : c.registered)
      EXPECT_TRUE(app.hotkey_service.is_registered(tl::shell::parse_accelerator(canonical).value())) << canonical;
    expect_published(failures);
    // One event per apply, also when the list of failures is empty.
    EXPECT_EQ(app.events().size(), 1u);
  }
}

TEST_F(ApplyShortcuts, AnOldHotkeyThatCannotBeReleasedComesFirstAndIsTriedAgain) {
  ASSERT_TRUE(tl::shortcuts::apply_shortcuts(app).empty());
  // This is the default of the last setting, cornerBottomRight, which the next settings move to
  // Ctrl+Alt+K. The apply therefore has to release it and cannot.
  app.hotkey_service.stuck.insert("shift+control+KeyK");
  write_shortcuts(R"({"cornerBottomRight":"Ctrl+Alt+K"})");
  auto failures = tl::shortcuts::apply_shortcuts(app);
  ASSERT_EQ(failures.size(), 1u);
  // The old hotkey is named by its canonical text, since the new settings no longer contain a text
  // for it.
  EXPECT_EQ(failures[0], (ShortcutFailure{"shift+control+KeyK",
                                          "altes Kürzel nicht freigegeben: Failed to unregister hotkey: stuck"}));
  auto held = registered();
  // Eight new hotkeys in setting order, then the stuck one. It has to stay in the list, or a later
  // apply would not know to release it.
  ASSERT_EQ(held.size(), 9u);
  EXPECT_EQ(held.back(), "shift+control+KeyK");
  EXPECT_EQ(held[7], "control+alt+KeyK");
  expect_published(failures);

  // Released on a later apply, once the system lets it go.
  app.hotkey_service.stuck.clear();
  // Cleared so that the search below can only find an unregister made by the next apply.
  app.hotkey_service.log.clear();
  EXPECT_TRUE(tl::shortcuts::apply_shortcuts(app).empty());
  EXPECT_EQ(registered().size(), 8u);
  EXPECT_NE(std::find(app.hotkey_service.log.begin(), app.hotkey_service.log.end(), "unregister shift+control+KeyK"),
            app.hotkey_service.log.end());
}

TEST_F(ApplyShortcuts, ASettingsFileThatCannotBeReadFailsEveryRowWithTheSystemsReason) {
  // A directory in the file's place exists but cannot be read as a file. That is an error and not
  // a first start, so the defaults are not used.
  std::filesystem::create_directories(settings_path());
  auto failures = tl::shortcuts::apply_shortcuts(app);
  EXPECT_EQ(failures, all_rows("Einstellungen nicht lesbar: " + settings_path() + ": Is a directory (os error 21)"));
  EXPECT_TRUE(registered().empty());
}

TEST_F(ApplyShortcuts, OnlyARegularSettingsFileOfSensibleSizeIsReadAndNeverWaitedFor) {
  // Opening a fifo for reading normally waits until a writer appears, and none does here. A plain
  // open would hang the apply.
  const std::string fifo = settings_path() + ".fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Settings that would read well, padded past the size our files may have.
  const std::string big = settings_path() + ".big";
  {
    std::ofstream out(big, std::ios::binary);
    // Trailing blanks are valid JSON, so the size is the one reason to refuse this file. The text
    // before them puts it 41 bytes over the limit.
    out << R"({"settings":{"version":3,"shortcuts":{}}})" << std::string(tl::shell::services::kOwnFileMaxBytes, ' ');
  }
  struct Case {
    std::string target;  // what settings.json is, or links to
    bool link;
    std::string reason;
  };
  const std::string too_large = "larger than " + std::to_string(tl::shell::services::kOwnFileMaxBytes) + " bytes";
  // The fifo and the big file are tried both in place and through a link. /dev/zero is tried
  // through a link alone, as the other way would move the device itself.
  const Case cases[] = {
      {fifo, false, "not a regular file"},
      {fifo, true, "not a regular file"},
      {"/dev/zero", true, "not a regular file"},
      {big, false, too_large},
      {big, true, too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + (c.link ? " (link)" : ""));
    // Takes away the link itself and not its target, which later cases still need.
    std::filesystem::remove(settings_path());
    if (c.link)
      std::filesystem::create_symlink(c.target, settings_path());
    else
      std::filesystem::rename(c.target, settings_path());
    std::vector<ShortcutFailure> failures;
    // Both paths are passed because the fifo sits at settings.json when it was moved there and at
    // its own path when it is linked.
    EXPECT_FALSE(tl::testing::blocked_on_fifos({fifo, settings_path()}, [&] { failures = tl::shortcuts::apply_shortcuts(app); }));
    EXPECT_EQ(failures, all_rows("Einstellungen nicht lesbar: " + settings_path() + ": " + c.reason));
    EXPECT_TRUE(registered().empty());
    // Puts the file back under its own name, or the linked case that follows would point at
    // nothing.
    if (!c.link) std::filesystem::rename(settings_path(), c.target);
  }
  // A link to a file not made yet is a first start: the defaults.
  std::filesystem::remove(settings_path());
  // The link exists while its target does not, so the path counts as missing, unlike the directory
  // case above.
  std::filesystem::create_symlink(settings_path() + ".later", settings_path());
  EXPECT_TRUE(tl::shortcuts::apply_shortcuts(app).empty());
  EXPECT_EQ(registered(), kDefaultCanonical);
}

TEST_F(ApplyShortcuts, FailuresAreLoggedAndTheSummaryCountsThem) {
  // One row of each kind: a value that is no text is logged under its setting's name, a refused
  // text under the text itself.
  write_shortcuts(R"({"fullscreen":null,"region":"Escape"})");
  auto failures = tl::shortcuts::apply_shortcuts(app);
  ASSERT_EQ(failures.size(), 2u);
  auto lines = log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "tessaloop_lib::shortcuts shortcut fullscreen not registered: fullscreen ist kein Text: null"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "tessaloop_lib::shortcuts shortcut Escape not registered: Esc bricht die Bereichsauswahl ab und "
                      "ist reserviert"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "tessaloop_lib::shortcuts shortcuts applied, 2 failure(s)"),
            lines.end());

  // A failure text with quotes and a backslash stays valid JSON in the event.
  write_shortcuts(R"({"fullscreen":"\"a\\b\""})");
  // The setting decodes to the five characters "a\b" with its quotes. That is no key, so the text
  // itself lands in the failure. Dumping the payload and parsing it again shows that it was
  // escaped properly.
  auto odd = tl::shortcuts::apply_shortcuts(app);
  ASSERT_EQ(odd.size(), 1u);
  auto text = app.events().back().payload.dump();
  EXPECT_EQ(Json::parse(text)[0]["accelerator"], "\"a\\b\"");
}

TEST_F(ApplyShortcuts, AnEventThatCannotBeSentIsLoggedAndTheApplyGoesOn) {
  app.emit_error["main"] = "no such webview";
  auto failures = tl::shortcuts::apply_shortcuts(app);
  // A failed send is no shortcut failure: it goes to the log and not into the answer.
  EXPECT_TRUE(failures.empty());
  auto lines = log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "tessaloop_lib::shortcuts could not send shortcuts://applied: no such webview"),
            lines.end());
  // The list is published even though the event was lost, so the result can still be read from the
  // state.
  std::lock_guard lock(state().published_lock);
  EXPECT_TRUE(state().published.has_value());
}

}  // namespace
