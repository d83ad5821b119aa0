// Until the accelerator module is in the library, the fake hotkey table of the
// test support needs a canonical text; the library's definition wins once linked.
#include "shell/hotkeys.h"

namespace tl::shell {
__attribute__((weak)) std::string Hotkey::canonical() const { return std::to_string(modifiers) + "+" + code; }
}  // namespace tl::shell
