#include "context/permissions.h"

#include <algorithm>
#include <utility>

namespace tl::context {
namespace {

struct ServiceCommands {
  std::string_view service;
  bool core;
  std::vector<std::string_view> defaults;
};

// The `default` set of each service, in the services' own order.
const std::vector<ServiceCommands>& default_sets() {
  static const std::vector<ServiceCommands> sets = {
      {"app", true,
       {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
        "supports_multiple_windows"}},
      {"event", true, {"listen", "unlisten", "emit", "emit_to"}},
      {"image", true, {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu", true,
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
        "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"}},
      {"path", true,
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"resources", true, {"close"}},
      {"tray", true,
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"}},
      {"webview", true, {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"window", true,
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
        "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
        "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
        "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize"}},
      {"store", false,
       {"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys", "values", "entries", "length",
        "reload", "save"}},
      {"updater", false, {"check", "download", "install", "download_and_install"}},
      {"process", false, {"exit", "restart"}},
      {"window-state", false, {"filename", "restore_state", "save_window_state"}},
      {"global-shortcut", false, {}},
      {"log", false, {"log"}},
  };
  return sets;
}

std::string identifier(std::string_view service, std::string_view command) {
  return "plugin:" + std::string(service) + "|" + std::string(command);
}

}  // namespace

// Beside the event system's default set, each page may give its ready sign
// (`plugin:event|ready`): that it has set the listeners it sets at start.
const std::vector<WindowGrants>& configured_grants() {
  static const std::vector<WindowGrants> grants = {
      {"main",
       {"core:default", "core:event:allow-ready", "store:default", "updater:default", "process:default",
        "window-state:default"}},
      {"overlay",
       {"core:event:default", "core:event:allow-ready", "core:window:allow-show", "core:window:allow-hide",
        "core:window:allow-set-focusable", "core:window:allow-set-ignore-cursor-events", "store:allow-get",
        "store:allow-load"}},
      {"selection", {"core:event:default", "core:event:allow-ready"}},
  };
  return grants;
}

std::vector<std::string> commands_of_permission(std::string_view permission) {
  std::vector<std::string> out;
  if (permission == "core:default") {
    for (const auto& s : default_sets())
      if (s.core)
        for (auto c : s.defaults) out.push_back(identifier(s.service, c));
    return out;
  }
  bool core = permission.rfind("core:", 0) == 0;
  std::string_view rest = core ? permission.substr(5) : permission;
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return out;
  std::string_view service = rest.substr(0, colon);
  std::string_view perm = rest.substr(colon + 1);
  auto it = std::find_if(default_sets().begin(), default_sets().end(),
                         [&](const ServiceCommands& s) { return s.service == service && s.core == core; });
  if (it == default_sets().end()) return out;
  if (perm == "default") {
    for (auto c : it->defaults) out.push_back(identifier(service, c));
  } else if (perm.rfind("allow-", 0) == 0) {
    std::string command(perm.substr(6));
    std::replace(command.begin(), command.end(), '-', '_');
    out.push_back(identifier(service, command));
  }
  return out;
}

CommandAuthority resolve_command_authority() {
  CommandAuthority authority;
  for (const auto& grant : configured_grants()) {
    for (const auto& permission : grant.permissions) {
      for (auto& id : commands_of_permission(permission)) {
        auto& entries = authority.allowed[id];
        bool present = std::any_of(entries.begin(), entries.end(), [&](const GrantEntry& e) {
          return e.windows.size() == 1 && e.windows[0] == grant.window;
        });
        if (!present) entries.push_back(GrantEntry{true, {grant.window}, {}});
      }
    }
  }
  return authority;
}

bool CommandAuthority::allows(std::string_view identifier, std::string_view window) const {
  auto it = allowed.find(identifier);
  if (it == allowed.end()) return false;
  for (const auto& e : it->second)
    if (e.local && std::find(e.windows.begin(), e.windows.end(), window) != e.windows.end()) return true;
  return false;
}

size_t CommandAuthority::entry_count() const {
  size_t n = 0;
  for (const auto& [id, entries] : allowed) n += entries.size();
  return n;
}

}  // namespace tl::context
