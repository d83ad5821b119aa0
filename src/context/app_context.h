// The application context: the constant description from which the window
// shell builds the application (configuration, permissions, page table,
// package information, default icon). Built once before the shell starts, then
// shared read-only; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "context/csp.h"
#include "context/page_table.h"
#include "context/permissions.h"
#include "shell/app.h"

namespace tl::context {

struct Identity {
  std::string product_name;     // "Quorvane"
  std::string executable_name;  // "tessaloop"
  std::string version;          // "0.2.3"
  std::string identifier;       // "de.qelvani.tessaloop"
};

struct SemanticVersion {
  uint64_t major = 0, minor = 0, patch = 0;
  bool operator==(const SemanticVersion&) const = default;
};

struct SecurityConfig {
  std::vector<CspDirective> csp;           // in insertion order
  std::vector<std::string> exempt_directives;  // never given hashes or nonces
  bool freeze_prototype = false;
  bool asset_protocol = false;
  std::string ipc_pattern = "plain";
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // HTTPS URLs of latest.json
  std::string pubkey;                  // Base64 of the minisign public-key file
};

struct AppConfig {
  Identity identity;
  std::vector<shell::WindowConfig> windows;  // created by the shell at start
  SecurityConfig security;
  bool private_api = true;
  bool global_scripting_object = false;
  bool tray_icon = false;
  std::string frontend_dist = "../dist";
  std::string dev_url = "http://localhost:1420";
  UpdaterConfig updater;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  AppConfig config;
  PageTable pages;
  std::vector<uint8_t> default_window_icon;  // 32 x 32 RGBA, rows from the top
  PackageInfo package;
  CommandAuthority authority;
};

// Parses "major.minor.patch"; an error text for anything else.
Result<SemanticVersion> parse_semver(std::string_view text);

// Builds the context from constant data and the given page table. Cannot fail
// except by running out of memory.
AppContext generated_context(PageTable pages);

// The shell's IPC origin as it appears in connect-src.
inline constexpr const char* kIpcOrigin = "ipc://localhost";
inline constexpr const char* kPageOrigin = "app://localhost";

}  // namespace tl::context
