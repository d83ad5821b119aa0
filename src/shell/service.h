// A service of the window shell that pages reach as "plugin:<name>|<command>"
// (settings store, updater, process control, window state, events, windows).
// The bridge checks the per-window permission table before a service sees a call.
#pragma once

#include <memory>
#include <string>

#include "shell/command.h"

namespace tl::shell {

class App;

class ShellService {
 public:
  virtual ~ShellService() = default;
  // Serves `command` (the part after '|') and answers through call.responder,
  // now or later from any thread. Returns false when the service has no such
  // command; the bridge then rejects with "Command <identifier> not found".
  virtual bool handle(const std::string& command, CommandCall& call, App& app) = 0;
};

using ShellServicePtr = std::shared_ptr<ShellService>;

}  // namespace tl::shell
