// The global hotkey service: a handler table by hotkey id over a grabber.
// Registration and release run on the main thread (at once there, otherwise
// posted and awaited without a time limit); "does this program hold it" is
// answered from the table. Handlers run on the main thread for presses and
// releases; a key held down gives one press until it is released.
//
// Thread safety: all public calls are safe from any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/hotkey_grabber.h"
#include "shell/hotkeys.h"
#include "shell/main_thread.h"

namespace tl::platform {

class GlobalHotkeyService : public shell::HotkeyService {
 public:
  GlobalHotkeyService(std::shared_ptr<HotkeyGrabber> grabber, std::shared_ptr<shell::MainThread> main);

  Status register_hotkey(const shell::Hotkey& hotkey, shell::HotkeyHandler handler) override;
  Status unregister_hotkey(const shell::Hotkey& hotkey) override;
  bool is_registered(const shell::Hotkey& hotkey) override;

 private:
  void on_key(const shell::Hotkey& hotkey, shell::KeyState state);

  std::shared_ptr<HotkeyGrabber> grabber_;
  std::shared_ptr<shell::MainThread> main_;
  std::mutex mutex_;
  std::map<uint32_t, shell::HotkeyHandler> handlers_;  // by hotkey id
  std::set<uint32_t> held_;                            // pressed and not yet released
};

// The hotkey debug form used in release failures: "Hotkey(shift+control+KeyK)".
std::string hotkey_debug(const shell::Hotkey& hotkey);

}  // namespace tl::platform
