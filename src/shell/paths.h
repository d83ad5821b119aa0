// Per-user folders of the program, from the XDG variables.
#pragma once

#include <string>

#include "util/result.h"

namespace tl::shell {

inline constexpr const char* kBundleIdentifier = "de.qelvani.tessaloop";

// $XDG_DATA_HOME/de.qelvani.tessaloop (default ~/.local/share/...): settings.json, .window-state.json.
Result<std::string> app_data_dir();
// $XDG_STATE_HOME/de.qelvani.tessaloop (default ~/.local/state/...): the log file.
Result<std::string> app_log_dir();
// $XDG_RUNTIME_DIR/de.qelvani.tessaloop, or a 0700 folder under the state folder when unset.
Result<std::string> app_runtime_dir();

// Creates the folder and its parents (mode 0700 for the ones created).
Status ensure_dir(const std::string& path);

}  // namespace tl::shell
