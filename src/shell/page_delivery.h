// The script that carries a window's gathered messages to its page, and what the page's
// answer to it tells of message handlers that threw. Plain functions, safe from any thread.
//
// The injected bridge script (bridge_script.js) hands each message to its handler on its own:
// a handler that throws loses only its message, and the page notes it. The script returns
// those notes, and the window logs them, since a page's console reaches no log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tl::shell {

// One message of a script: `d(<handler>,<json>);`, appended to `calls`.
void add_delivery(std::string& calls, uint32_t handler, std::string_view json);

// The whole script for the calls of add_delivery: it runs them in order and evaluates to
// the page's notes of handlers that threw meanwhile (null when none did).
std::string delivery_script(std::string_view calls);

// Logs the notes that a delivery script evaluated to, given as JSON text, for the page of
// window `label`: one line for each noted handler, and one for those past the noted few.
// Nothing for null; a note it cannot read is logged as such.
void log_handler_failures(std::string_view label, std::string_view notes_json);

}  // namespace tl::shell
