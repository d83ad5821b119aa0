// The global hotkey service on X11: key grabs on the root window through a
// connection of its own, watched by the GLib main loop of the main thread.
// Create it on the main thread (it remembers that thread as the main thread).
#pragma once

#include <memory>

#include "platform/hotkey_grabber.h"
#include "shell/hotkeys.h"

namespace tl::platform {

// The grabber alone (tests combine it with their own main thread).
std::shared_ptr<HotkeyGrabber> make_x11_hotkey_grabber();

// The service start-up hands to the application builder.
std::shared_ptr<shell::HotkeyService> make_x11_hotkey_service();

}  // namespace tl::platform
