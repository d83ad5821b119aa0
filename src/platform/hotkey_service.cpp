/*
 * Keeps a table of handlers by hotkey id in step with what the grabber holds. Registering and
 * releasing are run on the main thread, while key events come back through the sink set in the
 * constructor and are matched to a handler there. The mutex guards the table and the set of held
 * keys, and is let go before the grabber or a handler is called.
 */
#include "platform/hotkey_service.h"

#include "util/format.h"

namespace tl::platform {

using shell::Hotkey;
using shell::KeyState;

std::string hotkey_debug(const Hotkey& hotkey) { return format("Hotkey({})", hotkey.canonical()); }

GlobalHotkeyService::GlobalHotkeyService(std::shared_ptr<HotkeyGrabber> grabber,
                                         std::shared_ptr<shell::MainThread> main)
    : grabber_(std::move(grabber)), main_(std::move(main)) {
  grabber_->set_sink([this](const Hotkey& hotkey, KeyState state) { on_key(hotkey, state); });
}

Status GlobalHotkeyService::register_hotkey(const Hotkey& hotkey, shell::HotkeyHandler handler) {
  auto done = shell::run_on_main(*main_, [this, hotkey, handler = std::move(handler)]() mutable -> Status {
    {
      std::lock_guard lock(mutex_);
      auto it = handlers_.find(hotkey.id());
      if (it != handlers_.end()) {  // held already: only the handler changes
        it->second = std::move(handler);
        return {};
      }
    }
    // The handler is stored only after the grab succeeded, so a refused hotkey leaves no entry and
    // `is_registered` stays false.
    if (Status grabbed = grabber_->grab(hotkey); !grabbed)
      return err(format("Unable to register hotkey: {}", grabbed.error()));
    std::lock_guard lock(mutex_);
    handlers_[hotkey.id()] = std::move(handler);
    return {};
  });
  // Two layers of failure: `done` itself fails when the task could not be run, its value carries
  // the task's own status.
  if (!done) return err(done.error());
  return done.value();
}

Status GlobalHotkeyService::unregister_hotkey(const Hotkey& hotkey) {
  auto done = shell::run_on_main(*main_, [this, hotkey]() -> Status {
    // A failed release returns before the table is touched, so the hotkey still counts as
    // registered and its handler keeps getting events.
    if (Status released = grabber_->ungrab(hotkey); !released)
      return err(format("Failed to unregister hotkey: {}", hotkey_debug(hotkey)));
    std::lock_guard lock(mutex_);
    handlers_.erase(hotkey.id());
    // Without this, a hotkey released while pressed and registered again would have its next press
    // dropped as a repeat.
    held_.erase(hotkey.id());
    return {};
  });
  if (!done) return err(done.error());
  return done.value();
}

bool GlobalHotkeyService::is_registered(const Hotkey& hotkey) {
  std::lock_guard lock(mutex_);
  return handlers_.count(hotkey.id()) != 0;
}

void GlobalHotkeyService::on_key(const Hotkey& hotkey, KeyState state) {
  shell::HotkeyHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(hotkey.id());
    if (it == handlers_.end()) return;
    if (state == KeyState::Pressed) {
      // Pressed, Pressed, Released reaches the handler as one press and one release: the second
      // insert finds the id already there.
      if (!held_.insert(hotkey.id()).second) return;  // auto-repeat of a held key
    } else {
      held_.erase(hotkey.id());
    }
    handler = it->second;
  }
  // Called without the table lock, so a handler may use the service itself.
  if (handler) handler(hotkey, state);
}

}  // namespace tl::platform
