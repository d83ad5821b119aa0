// Per-window permissions of the shell's own commands ("plugin:<service>|<command>"),
// resolved once from the grants of each window. Immutable after construction;
// safe from any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tl::context {

struct GrantEntry {
  bool local = true;                        // only the program's own pages
  std::vector<std::string> windows;         // exact window labels
  std::vector<std::string> webviews;        // always empty
};

struct CommandAuthority {
  // Command identifier -> grant entries, ordered by identifier.
  std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed;
  std::map<std::string, std::vector<GrantEntry>, std::less<>> denied;  // empty
  bool app_commands_have_permissions = false;

  // True when the identifier is granted to the window with this label.
  bool allows(std::string_view identifier, std::string_view window) const;
  size_t entry_count() const;
};

// The window -> grants list of the configuration, resolved.
CommandAuthority resolve_command_authority();

// The grants per window, as written in the configuration.
struct WindowGrants {
  std::string window;
  std::vector<std::string> permissions;  // "core:default", "store:allow-get", ...
};
const std::vector<WindowGrants>& configured_grants();

// Resolves one permission identifier to command identifiers; empty for an unknown one.
std::vector<std::string> commands_of_permission(std::string_view permission);

}  // namespace tl::context
