// Accelerator validation: the text must parse and must not name a combination
// the program or the desktop keeps for itself. Pure functions: safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/hotkeys.h"
#include "util/result.h"

namespace tl::shortcuts {

inline constexpr const char* kEscapeReserved = "Esc bricht die Bereichsauswahl ab und ist reserviert";
inline constexpr const char* kScreenshotReserved = "Cmd+Umschalt+3/4/5/6 sind auf macOS die Bildschirmfoto-Kürzel";

// Trims the text (any Unicode white space) and parses it with the hotkey service's parser.
Result<shell::Hotkey> parse_accelerator(std::string_view text);

// A hotkey that may be registered, or the parser's or the reserved-key message.
Result<shell::Hotkey> validate_accelerator(std::string_view text);

// The hotkeys accepted so far in one apply, each with its row's settings key.
class DuplicateCheck {
 public:
  // Empty when the hotkey is new (it joins the list); otherwise the message
  // naming the settings key of the earlier row with the same hotkey.
  std::string accept(const shell::Hotkey& hotkey, std::string_view key);

 private:
  std::vector<std::pair<shell::Hotkey, std::string>> accepted_;
};

}  // namespace tl::shortcuts
