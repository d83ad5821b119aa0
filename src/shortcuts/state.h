// The shared state of the global shortcuts and the failure record.
//
// Lock order: `apply_lock` first, for a whole apply; inside it `registered`
// and `published` are each taken for a short step, never both at once, and
// neither is held across a call into the hotkey service or the event system.
// `shortcut_failures` waits on `applied` with `published_lock` and never takes
// `apply_lock`. All members are safe to use from any thread under their locks.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/hotkeys.h"
#include "util/json.h"

namespace tl::shortcuts {

// One shortcut that is not in effect after an apply, with the reason.
struct ShortcutFailure {
  std::string accelerator;  // the text as read, the settings key, or an old hotkey's canonical text
  std::string message;
  bool operator==(const ShortcutFailure&) const = default;
};

// [{"accelerator":…,"message":…},…] (keys in this order; compact when dumped).
Json failures_json(const std::vector<ShortcutFailure>& failures);

struct ShortcutFailures {
  // Woken (all waiters) each time an apply has published its failures.
  std::condition_variable applied;
  // Held by an apply from its first step to its last; guards no data.
  std::mutex apply_lock;
  // The failures of the latest finished apply; absent until the first one.
  std::mutex published_lock;
  std::optional<std::vector<ShortcutFailure>> published;
  // The hotkeys the last apply registered, then the old ones it could not release.
  std::mutex registered_lock;
  std::vector<shell::Hotkey> registered;
};

}  // namespace tl::shortcuts
