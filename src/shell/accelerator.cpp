// The accelerator parser of the global hotkey service and the hotkey's
// canonical text and id. Pure functions: safe from any thread.
//
// On Linux "CommandOrControl" and its short forms mean the Control key, and
// "Super", "Cmd" and "Command" mean the Super (Windows) key.
#include <array>
#include <cctype>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/hotkeys.h"
#include "util/format.h"

namespace tl::shell {

namespace {

// Both members only view their text, so it must outlive the table: string literals, or the static
// arrays in key_table.
struct KeyName {
  std::string_view code;                      // W3C key-code name
  std::vector<std::string_view> short_forms;  // upper case
};

// Every key the service knows, by its code name and its short forms.
const std::vector<KeyName>& key_table() {
  // Built once, on the first call; C++ makes that initialisation safe between threads. The order
  // of entries matters, because Hotkey::id uses the index: letters take 0 to 25, digits 26 to 35,
  // F1 to F24 36 to 59, numpad digits 60 to 69 and the named keys follow. A key put in the middle
  // shifts the ids of those after it.
  static const std::vector<KeyName> table = [] {
    std::vector<KeyName> t;
    // This array and those below are static because the table views their strings; as plain locals
    // they would be gone once the lambda returns.
    static const std::array<std::string, 26> letters = [] {
      std::array<std::string, 26> a;
      for (int i = 0; i < 26; ++i) a[i] = std::string(1, static_cast<char>('A' + i));
      return a;
    }();
    static const std::array<std::string, 26> letter_codes = [] {
      std::array<std::string, 26> a;
      for (int i = 0; i < 26; ++i) a[i] = "Key" + letters[i];
      return a;
    }();
    static const std::array<std::string, 10> digits = [] {
      std::array<std::string, 10> a;
      for (int i = 0; i < 10; ++i) a[i] = std::string(1, static_cast<char>('0' + i));
      return a;
    }();
    static const std::array<std::string, 10> digit_codes = [] {
      std::array<std::string, 10> a;
      for (int i = 0; i < 10; ++i) a[i] = "Digit" + digits[i];
      return a;
    }();
    static const std::array<std::string, 10> numpad_codes = [] {
      std::array<std::string, 10> a;
      for (int i = 0; i < 10; ++i) a[i] = "Numpad" + digits[i];
      return a;
    }();
    static const std::array<std::string, 10> numpad_short = [] {
      std::array<std::string, 10> a;
      for (int i = 0; i < 10; ++i) a[i] = "NUM" + digits[i];
      return a;
    }();
    static const std::array<std::string, 24> function_codes = [] {
      std::array<std::string, 24> a;
      for (int i = 0; i < 24; ++i) a[i] = "F" + std::to_string(i + 1);
      return a;
    }();
    for (int i = 0; i < 26; ++i) t.push_back({letter_codes[i], {letters[i]}});
    for (int i = 0; i < 10; ++i) t.push_back({digit_codes[i], {digits[i]}});
    for (int i = 0; i < 24; ++i) t.push_back({function_codes[i], {}});
    for (int i = 0; i < 10; ++i) t.push_back({numpad_codes[i], {numpad_short[i]}});
    // This list may be a local: its entries are copied into the table and their views point at
    // string literals.
    const std::vector<KeyName> named = {
        {"Backquote", {"`"}},
        {"Backslash", {"\\"}},
        {"BracketLeft", {"["}},
        {"BracketRight", {"]"}},
        {"Comma", {","}},
        {"Equal", {"="}},
        {"Minus", {"-"}},
        {"Period", {"."}},
        {"Quote", {"'"}},
        {"Semicolon", {";"}},
        {"Slash", {"/"}},
        {"Backspace", {}},
        {"CapsLock", {}},
        {"Enter", {"RETURN"}},
        {"Space", {}},
        {"Tab", {}},
        {"Delete", {"DEL"}},
        {"End", {}},
        {"Home", {}},
        {"Insert", {}},
        {"PageDown", {}},
        {"PageUp", {}},
        {"PrintScreen", {}},
        {"ScrollLock", {}},
        {"NumLock", {}},
        {"Pause", {}},
        {"ContextMenu", {}},
        {"ArrowDown", {"DOWN"}},
        {"ArrowLeft", {"LEFT"}},
        {"ArrowRight", {"RIGHT"}},
        {"ArrowUp", {"UP"}},
        {"Escape", {"ESC"}},
        {"NumpadAdd", {"NUMADD", "NUMPADPLUS", "NUMPLUS"}},
        {"NumpadDecimal", {"NUMDECIMAL"}},
        {"NumpadDivide", {"NUMDIVIDE"}},
        {"NumpadEnter", {"NUMENTER"}},
        {"NumpadEqual", {"NUMEQUAL"}},
        {"NumpadMultiply", {"NUMMULTIPLY"}},
        {"NumpadSubtract", {"NUMSUBTRACT"}},
        {"AudioVolumeDown", {"VOLUMEDOWN"}},
        {"AudioVolumeUp", {"VOLUMEUP"}},
        {"AudioVolumeMute", {"VOLUMEMUTE"}},
        {"MediaPlayPause", {}},
        {"MediaStop", {}},
        {"MediaTrackNext", {}},
        {"MediaTrackPrevious", {}},
    };
    t.insert(t.end(), named.begin(), named.end());
    return t;
  }();
  return table;
}

std::string upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because std::toupper is undefined for the negative values
  // that bytes above 0x7F give where char is signed.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Length of the Unicode white-space character at the start / end of `s`, 0 if none.
size_t space_at_start(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = s[0];
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  // Near the end of the text substr returns fewer bytes, so a cut-off sequence just fails to
  // match.
  auto is = [&](std::string_view seq) { return s.substr(0, seq.size()) == seq ? seq.size() : 0; };
  for (std::string_view seq : {"\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf",
                               "\xe2\x81\x9f", "\xe3\x80\x80"})
    if (size_t n = is(seq)) return n;
  // U+2000 .. U+200A
  if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xe2 && static_cast<unsigned char>(s[1]) == 0x80 &&
      static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8a)
    return 3;
  return 0;
}

// Steps back over continuation bytes to the start of the last character, at most three bytes, the
// longest white space known here. That character counts only if it fills all `n` bytes, so a space
// followed by a stray continuation byte gives 0.
size_t space_at_end(std::string_view s) {
  for (size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    // The last character starts at a byte that is no continuation byte.
    unsigned char lead = s[s.size() - n];
    if ((lead & 0xc0) == 0x80) continue;
    return space_at_start(s.substr(s.size() - n)) == n ? n : 0;
  }
  return 0;
}

// Cuts one character per pass until neither end has white space. The result views the caller's
// text and is valid only as long as that is.
std::string_view trim(std::string_view s) {
  while (size_t n = space_at_start(s)) s.remove_prefix(n);
  while (size_t n = space_at_end(s)) s.remove_suffix(n);
  return s;
}

// Expects the name in upper case. No value means "not a modifier", and parse_accelerator then
// tries the piece as a key.
std::optional<uint32_t> modifier_of(const std::string& name) {
  if (name == "SHIFT") return kShift;
  if (name == "CONTROL" || name == "CTRL" || name == "COMMANDORCONTROL" || name == "COMMANDORCTRL" ||
      name == "CMDORCTRL" || name == "CMDORCONTROL")
    return kControl;
  if (name == "ALT" || name == "OPTION") return kAlt;
  if (name == "SUPER" || name == "CMD" || name == "COMMAND") return kSuper;
  return std::nullopt;
}

// The index of a key in the table, by code name or short form (any case).
std::optional<size_t> key_index(std::string_view piece) {
  const std::string name = upper(piece);
  const auto& table = key_table();
  for (size_t i = 0; i < table.size(); ++i) {
    // The code name is raised to upper case for the comparison, but short forms are compared as
    // they stand, so a lower-case one in the table would never match. "esc" becomes "ESC" and
    // finds Escape.
    if (upper(table[i].code) == name) return i;
    for (auto s : table[i].short_forms)
      if (s == name) return i;
  }
  return std::nullopt;
}

std::string unsupported_key(std::string_view piece) {
  return format("\"{}\" is not a valid key for a hotkey; if it should be one, please report the key to the developers "
                "of tessaloop",
                piece);
}

}  // namespace

std::string_view trim_white_space(std::string_view text) { return trim(text); }

// The modifiers come out in one fixed order however they were typed: "Alt+Shift+k" and "shift +
// alt + K" both give "shift+alt+KeyK".
std::string Hotkey::canonical() const {
  std::string out;
  if (modifiers & kShift) out += "shift+";
  if (modifiers & kControl) out += "control+";
  if (modifiers & kAlt) out += "alt+";
  if (modifiers & kSuper) out += "super+";
  return out + code;
}

uint32_t Hotkey::id() const {
  // Known keys: their table index; anything else: a hash of the name above them.
  uint32_t key;
  // key_index also accepts short forms and any case, so the exact comparison is needed: a code of
  // "ESC" is hashed, while "Escape" uses its index. Parsed hotkeys hold the exact table name.
  if (auto index = key_index(code); index && key_table()[*index].code == code) {
    key = static_cast<uint32_t>(*index);
  } else {
    uint32_t h = 2166136261u;
    for (unsigned char c : code) h = (h ^ c) * 16777619u;
    // Keeps 20 bits of the hash, so the value lies between 0x1000 and 0x100fff: above the table's
    // indexes and below the modifier bits.
    key = 0x1000u + (h & 0x0fffffu);
  }
  // The low four modifier bits go to bits 24 to 27, above any key number. KeyA without modifiers
  // has index 0 and so the id 0, which therefore cannot stand for "no hotkey".
  return (modifiers & 0xfu) << 24 | key;
}

Result<Hotkey> parse_accelerator(std::string_view input) {
  const std::string_view text = trim(input);
  Hotkey hotkey;
  // Without a plus the whole text must be a key, so a lone "Shift" or an empty text is refused as
  // an unsupported key.
  if (text.find('+') == std::string_view::npos) {
    auto index = key_index(text);
    if (!index) return err(unsupported_key(text));
    hotkey.code = std::string(key_table()[*index].code);
    return hotkey;
  }
  const std::string invalid_format =
      format("Invalid hotkey format: \"{}\", an hotkey should have the modifiers first and only one main key, for "
             "example: \"Shift + Alt + K\"",
             text);
  bool have_key = false;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    std::string_view piece = trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    // Catches "+K", "Ctrl++K" and "Ctrl+"; in the last, `start` equals the text's length, for
    // which substr gives an empty piece. The plus sign itself can thus not be typed as a key;
    // "NumPlus" names the numpad one.
    if (piece.empty()) return err(format("Found empty token while parsing hotkey: {}", text));
    // Nothing may follow the main key, not even a modifier: "A+B" and "K+Shift" both end here.
    if (have_key) return err(invalid_format);
    if (auto modifier = modifier_of(upper(piece))) {
      // A repeated modifier changes nothing, as its bit is already set.
      hotkey.modifiers |= *modifier;
    } else {
      auto index = key_index(piece);
      if (!index) return err(unsupported_key(piece));
      hotkey.code = std::string(key_table()[*index].code);
      have_key = true;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Reached with modifiers only, such as "Ctrl+Shift".
  if (!have_key) return err(invalid_format);
  return hotkey;
}

}  // namespace tl::shell
