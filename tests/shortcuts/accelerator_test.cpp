// The hotkey service's accelerator parser: Linux meaning of the modifier
// names, key names and short forms, canonical text, id and the three messages.
#include <gtest/gtest.h>

#include <set>

#include "shell/hotkeys.h"
#include "shortcuts/validation.h"

namespace {

using tl::shell::parse_accelerator;

// Opens with the quote that closes the user's text, so a row writes the head and the text and
// appends this: for "A+B" the head ends in \"A+B and the tail supplies the rest.
const std::string kFormatTail =
    "\", an hotkey should have the modifiers first and only one main key, for example: \"Shift + Alt + K\"";

// Canonical text lists modifiers in the order shift, control, alt, super, whatever order or case
// the input has, and a repeated one counts once: "Command+Option+Alt+K" becomes "alt+super+KeyK".
TEST(ParseAccelerator, TextsGiveTheirHotkeyOrTheParsersMessage) {
  struct Case {
    std::string text;
    std::string canonical;  // empty: refused
    std::string error;
  };
  // The refused rows separate three causes. A plus sign with nothing on one side is an empty
  // token. Several tokens with no main key, two main keys, or a modifier after the key break the
  // format. A single token is looked up as a key name, so a lone "Shift" is an unknown key and not
  // a format error.
  const std::vector<Case> cases = {
      {"CommandOrControl+Shift+1", "shift+control+Digit1", ""},
      {"cmdorctrl+shift+2", "shift+control+Digit2", ""},
      {"CMDORCONTROL+Shift+Space", "shift+control+Space", ""},
      {"CommandOrCtrl+Shift+Enter", "shift+control+Enter", ""},
      {"Control+Shift+U", "shift+control+KeyU", ""},
      {"Ctrl+Shift+1", "shift+control+Digit1", ""},
      {"Cmd+Shift+3", "shift+super+Digit3", ""},
      {"super + shift + Digit3", "shift+super+Digit3", ""},
      {"Shift+Cmd+3", "shift+super+Digit3", ""},
      {"Command+Option+Alt+K", "alt+super+KeyK", ""},
      {"Shift+Shift+a", "shift+KeyA", ""},
      {"  \t Escape \u00a0", "Escape", ""},
      {"esc", "Escape", ""},
      {"Shift+F5", "shift+F5", ""},
      {"Control+ArrowUp", "control+ArrowUp", ""},
      {"Alt+Return", "alt+Enter", ""},
      {"Ctrl+-", "control+Minus", ""},
      {"F24", "F24", ""},
      {"Cmd++3", "", "Found empty token while parsing hotkey: Cmd++3"},
      {"Shift+", "", "Found empty token while parsing hotkey: Shift+"},
      {"Cmd+Shift", "", "Invalid hotkey format: \"Cmd+Shift" + kFormatTail},
      {"A+B", "", "Invalid hotkey format: \"A+B" + kFormatTail},
      {"A+Shift", "", "Invalid hotkey format: \"A+Shift" + kFormatTail},
      {"Cmd+Foo", "",
       "\"Foo\" is not a valid key for a hotkey; if it should be one, please report the key to the developers of "
       "tessaloop"},
      {"", "",
       "\"\" is not a valid key for a hotkey; if it should be one, please report the key to the developers of "
       "tessaloop"},
      {"   ", "",
       "\"\" is not a valid key for a hotkey; if it should be one, please report the key to the developers of "
       "tessaloop"},
      {"Shift", "",
       "\"Shift\" is not a valid key for a hotkey; if it should be one, please report the key to the developers of "
       "tessaloop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_accelerator(c.text);
    // The empty canonical text selects the refused branch. ASSERT guards the access to error() or
    // the value, and it ends the whole test at the first row of the wrong kind.
    if (c.canonical.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->canonical(), c.canonical);
    }
  }
}

TEST(ParseAccelerator, EqualCombinationsShareTheirIdAndOthersDoNot) {
  // Compared by meaning: CommandOrControl is Control here, so both texts are shift+control+Digit1,
  // while Cmd below is the Super key.
  EXPECT_EQ(parse_accelerator("CommandOrControl+Shift+1")->id(), parse_accelerator("shift+ctrl+digit1")->id());
  EXPECT_NE(parse_accelerator("CommandOrControl+Shift+1")->id(), parse_accelerator("Cmd+Shift+1")->id());
  // Every key with every modifier set has its own id.
  std::set<uint32_t> ids;
  // 26 letters, 10 digits, 24 function keys and 13 named keys make 73 keys. With the six prefixes
  // below that gives 438 texts. Add no second name for a listed key, such as "Return" beside
  // "Enter": both give the same id and the final comparison would fail.
  std::vector<std::string> keys;
  for (char c = 'A'; c <= 'Z'; ++c) keys.push_back(std::string(1, c));
  for (char c = '0'; c <= '9'; ++c) keys.push_back(std::string(1, c));
  for (int i = 1; i <= 24; ++i) keys.push_back("F" + std::to_string(i));
  for (const char* k : {"Space", "Enter", "Escape", "Tab", "Backspace", "Delete", "ArrowUp", "Numpad1", "NumpadAdd",
                        "Comma", "Slash", "PageDown", "MediaStop"})
    keys.push_back(k);
  // Counts the parsed texts, while the set drops repeated ids, so a single collision leaves the
  // set smaller than the count.
  size_t count = 0;
  for (const auto& key : keys)
    for (const char* mods : {"", "Shift+", "Ctrl+", "Alt+", "Super+", "Shift+Ctrl+Alt+Super+"}) {
      auto h = parse_accelerator(std::string(mods) + key);
      ASSERT_TRUE(h.ok()) << key;
      ids.insert(h->id());
      ++count;
    }
  EXPECT_EQ(ids.size(), count);
}

}  // namespace

// Only the exact reserved combinations are refused: one modifier more or less passes.
TEST(ValidateAccelerator, RefusesTheReservedCombinationsOnly) {
  using tl::shortcuts::kEscapeReserved;
  using tl::shortcuts::kScreenshotReserved;
  struct Case {
    const char* text;
    const char* error;  // null: passes
  } cases[] = {
      {"Escape", kEscapeReserved},
      {" esc ", kEscapeReserved},
      {"Shift+Escape", nullptr},
      {"Cmd+Shift+3", kScreenshotReserved},
      {"CommandOrControl+Shift+4", nullptr},  // Control here, not the Super key
      {"Super+Shift+Digit4", kScreenshotReserved},
      {"Cmd+Shift+5", kScreenshotReserved},
      {"Cmd+Shift+6", kScreenshotReserved},
      {"Cmd+3", nullptr},
      {"Cmd+Alt+Shift+3", nullptr},
      {"Cmd+Control+Shift+5", nullptr},
      {"Cmd+Shift+7", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The spelling does not matter, the parsed combination does: " esc " is refused like "Escape",
    // and "Super+Shift+Digit4" like "Cmd+Shift+4".
    auto r = tl::shortcuts::validate_accelerator(c.text);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    } else {
      EXPECT_TRUE(r.ok()) << r.error();
    }
  }
}
