// Putting the eight global shortcuts into effect: release the previous ones,
// read the texts from settings.json (the embedded defaults fill what is
// missing), validate, refuse repeats, register, then publish the failures and
// send them to `main` with "shortcuts://applied".
//
// Runs on the main thread (the setup step and `shortcuts_apply`); it holds the
// apply lock of ShortcutFailures for its whole run. Never fails as a whole:
// every problem is an entry of the answered list.
#pragma once

#include <string>
#include <vector>

#include "shell/app.h"
#include "shortcuts/state.h"
#include "util/json.h"

namespace tl::shortcuts {

std::vector<ShortcutFailure> apply_shortcuts(shell::App& app);

// What the settings file gives for the shortcuts.
struct SettingsOutcome {
  enum class Kind { Value, UseDefaults, Unreadable } kind = Kind::UseDefaults;
  Json value;          // Value: the `shortcuts` member, any JSON type
  std::string detail;  // Unreadable: path, colon, blank and the reason
};

// Reads settings.json at `path` (key `settings`, member `shortcuts`).
SettingsOutcome read_shortcut_settings(const std::string& path);

}  // namespace tl::shortcuts
