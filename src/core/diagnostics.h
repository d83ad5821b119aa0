// Bodies of the diagnostics commands of the settings page. The command table
// routes the calls and answers with what these return; none of them logs.
//
// Thread safety: no state; safe from any thread (the command table runs them on
// the main thread).
#pragma once

#include <string>
#include <string_view>

#include "util/json.h"
#include "util/result.h"

namespace tl::core {

// `existing_store_file` {name}: the full path (JSON string) of the file or folder
// `name` in the application-data folder, or JSON null when nothing is there.
// Refuses a name that is not one plain file name with "kein einfacher Dateiname: {}".
Result<Json> existing_store_file(const std::string& name);
// The same against a given folder (tests).
Result<Json> existing_store_file_in(const std::string& folder, const std::string& name);

// `screen_capture_access`: X11 has no screen-recording permission: {"status":"notRequired"}.
Json screen_capture_access();

// `legacy_install_present`: there is no earlier installation to look for: false.
Json legacy_install_present();

// Not empty, not "." or "..", and no '/', ':', '\' or NUL.
bool is_plain_file_name(std::string_view name);

}  // namespace tl::core
