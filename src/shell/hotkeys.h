// Global hotkeys: a parsed accelerator and the service that holds system-wide
// key grabs for it.
//
// Thread safety: `register_hotkey`, `unregister_hotkey` and `is_registered`
// are safe from any thread; the grabs themselves happen on the main thread
// (posted and awaited without a time limit when called elsewhere). Handlers
// run on the main thread, for presses and releases; a key held down gives one
// press (auto-repeat is dropped).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tl::shell {

enum Modifier : uint32_t {
  kShift = 1u << 0,
  kControl = 1u << 1,
  kAlt = 1u << 2,
  kSuper = 1u << 3,
};

struct Hotkey {
  uint32_t modifiers = 0;  // Modifier bits
  std::string code;        // key code name: "Digit2", "KeyU", "Space", "Enter", "Escape", "F5", ...

  // "shift+control+Digit2": modifiers in the order shift, control, alt, super, then the code.
  std::string canonical() const;
  // A stable 32-bit id of the combination.
  uint32_t id() const;
  bool operator==(const Hotkey& other) const { return modifiers == other.modifiers && code == other.code; }
};

// The text without white space (any Unicode white space) at both ends.
std::string_view trim_white_space(std::string_view text);

// Parses an accelerator text ("CommandOrControl+Shift+2"); the error is the parser's message.
Result<Hotkey> parse_accelerator(std::string_view text);

enum class KeyState { Pressed, Released };
using HotkeyHandler = std::function<void(const Hotkey& hotkey, KeyState state)>;

class HotkeyService {
 public:
  virtual ~HotkeyService() = default;
  // Grabs the combination system-wide; the error tells why (taken by another program, unknown key).
  // An empty handler registers the key without anything listening.
  virtual Status register_hotkey(const Hotkey& hotkey, HotkeyHandler handler) = 0;
  virtual Status unregister_hotkey(const Hotkey& hotkey) = 0;
  // Whether this program holds the combination now.
  virtual bool is_registered(const Hotkey& hotkey) = 0;
};

}  // namespace tl::shell
