// What a press of a global shortcut does. Handlers run on the main thread,
// inside the hotkey service's dispatch; they never wait: a capture runs on a
// detached thread of its own, an overlay event is only handed to the event system.
#pragma once

#include <memory>
#include <string>

#include "capture/types.h"
#include "shell/app.h"
#include "shell/hotkeys.h"
#include "shortcuts/actions.h"

namespace tl::shortcuts {

struct ShortcutHandler {
  std::string accelerator;  // the text as the apply read it (for log lines)
  const ShortcutRow* row;   // a row of SHORTCUT_ACTIONS
};

// Presses act, releases do nothing.
void on_shortcut_pressed(const ShortcutHandler& handler, shell::App& app, const shell::Hotkey& hotkey,
                         shell::KeyState state);

// The service handler of a registered shortcut.
shell::HotkeyHandler make_hotkey_handler(std::shared_ptr<const ShortcutHandler> handler, shell::App& app);

// What a capture press runs on its own thread (the capture entry; tests put a
// recorder here). Set at start, before any shortcut is registered.
using CaptureTrigger = void (*)(shell::App& app, capture::CaptureMode mode);
void set_capture_trigger(CaptureTrigger trigger);

}  // namespace tl::shortcuts
