// The operating-system side of the global hotkey service: grabbing and
// releasing one key combination system-wide, and reporting the key events of
// the grabbed combinations.
//
// Thread safety: every call, and every call of the sink, happens on the main
// thread; the service posts its calls there.
#pragma once

#include <functional>

#include "shell/hotkeys.h"
#include "util/result.h"

namespace tl::platform {

class HotkeyGrabber {
 public:
  using Sink = std::function<void(const shell::Hotkey& hotkey, shell::KeyState state)>;
  virtual ~HotkeyGrabber() = default;
  // Where key events go; set once before the first grab. Presses of a key held
  // down may repeat; the service drops the repeats.
  virtual void set_sink(Sink sink) = 0;
  // The error is the system's reason alone ("Unknown scancode for F24").
  virtual Status grab(const shell::Hotkey& hotkey) = 0;
  virtual Status ungrab(const shell::Hotkey& hotkey) = 0;
};

}  // namespace tl::platform
