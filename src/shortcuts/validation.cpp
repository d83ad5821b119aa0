/*
 * Decides whether an accelerator text may be registered. An apply validates each row's text, then
 * passes the hotkey to one DuplicateCheck shared by all rows of that run, so only a hotkey that
 * passed both reaches registration.
 */
#include "shortcuts/validation.h"

#include "util/format.h"

namespace tl::shortcuts {

namespace {

struct Reserved {
  const char* text;
  const char* message;
};

// Escape alone ends a running region selection; the others are the desktop's
// screenshot combinations on the system this program first ran on.
constexpr Reserved kReserved[] = {
    {"Escape", kEscapeReserved},
    {"Super+Shift+Digit3", kScreenshotReserved},
    {"Super+Shift+Digit4", kScreenshotReserved},
    {"Super+Shift+Digit5", kScreenshotReserved},
    {"Super+Shift+Digit6", kScreenshotReserved},
    {"Super+Control+Shift+Digit3", kScreenshotReserved},
    {"Super+Control+Shift+Digit4", kScreenshotReserved},
};

}  // namespace

Result<shell::Hotkey> parse_accelerator(std::string_view text) { return shell::parse_accelerator(text); }

Result<shell::Hotkey> validate_accelerator(std::string_view text) {
  auto hotkey = parse_accelerator(text);
  if (!hotkey) return hotkey;
  for (const auto& reserved : kReserved) {
    // Comparing parsed hotkeys rather than texts also catches other spellings that parse to the
    // same combination.
    auto parsed = parse_accelerator(reserved.text);
    if (parsed && *parsed == *hotkey) return err(reserved.message);
  }
  return hotkey;
}

// If region and interact hold the same hotkey, region joins the list and interact gets the message
// naming region; a refused hotkey is not added.
std::string DuplicateCheck::accept(const shell::Hotkey& hotkey, std::string_view key) {
  for (const auto& [earlier, earlier_key] : accepted_)
    if (earlier == hotkey) return format("dieselbe Taste wie die Einstellung „{}“ dieser App", earlier_key);
  accepted_.emplace_back(hotkey, std::string(key));
  return {};
}

}  // namespace tl::shortcuts
