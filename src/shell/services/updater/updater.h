// The updater (`plugin:updater|…`): asks the configured endpoint for the latest
// release, offers it only when its version is greater than ours, downloads it
// with progress events, verifies its minisign signature before anything is
// written, and installs it atomically over the program file. Nothing unverified
// is ever written or run.
//
// The endpoint answers a JSON document: {"version", "notes", "pub_date",
// "platforms": {"linux-x86_64": {"url", "signature"}}} (or "url" and "signature"
// at the top); 204 means there is no update. Only HTTPS is accepted, plain HTTP
// only for a server on this machine (loopback).
//
// Thread safety: every call is safe from any thread; `check` and `download` block.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "shell/service.h"
#include "util/json.h"
#include "util/result.h"

namespace tl::shell::services {

// The release document is a few kilobytes; anything past this is refused before it is
// read whole (it would otherwise be read, parsed and handed to the page in full).
inline constexpr uint64_t kMaxManifestBytes = 256 * 1024;

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // URLs of the release document; {{current_version}}, {{target}}, {{arch}} filled in
  std::string pubkey;                  // minisign public key (file text or Base64 of it)
  std::string current_version;
  std::string target = "linux-x86_64";
  std::string install_path;  // the program file that an update replaces
  uint64_t max_download_bytes = 512ull * 1024 * 1024;
};

struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::string date;
  std::string body;
  std::string url;
  std::string signature;
  Json raw;
};

// -1, 0 or 1 by semantic-version precedence; nullopt when either is no version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// Reads one release document of the endpoint: the release it offers when its version
// is greater than `config.current_version`, nullopt when it offers none newer, or why
// the document cannot be used (German). Pure apart from its log lines.
Result<std::optional<UpdateInfo>> read_update_manifest(std::string_view body, const UpdaterConfig& config);

class Updater {
 public:
  explicit Updater(UpdaterConfig config, net::ClientSettings client = {});

  // The newer release, or nullopt when there is none; the error text is German. `limit`
  // covers the whole check: every endpoint asked, the reading and the parsing.
  Result<std::optional<UpdateInfo>> check(std::optional<std::chrono::milliseconds> limit);

  // Progress: {"event":"Started","data":{"contentLength"?}} (the announced size, when the server
  // gave one), {"event":"Progress","data":{"chunkLength"}}, {"event":"Finished"}. A download past
  // `max_download_bytes` (announced or counted) or cut short is refused.
  using Progress = std::function<void(const Json& event)>;
  // The downloaded file, verified against the configured key.
  Result<std::string> download(const UpdateInfo& update, const Progress& progress,
                               std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // Writes a verified download beside the program file and renames it over it.
  Status install(const std::string& verified);

  const UpdaterConfig& config() const { return config_; }

 private:
  // The body of `url`, at most `max_bytes` (past it: `too_big`, before more is read).
  Result<std::string> fetch(const std::string& url, std::optional<std::chrono::milliseconds> limit,
                            const Progress* progress, uint16_t* status, uint64_t max_bytes,
                            const std::string& too_big);
  UpdaterConfig config_;
  net::HttpClient client_;
};

class UpdaterService : public ShellService {
 public:
  // Without an updater, calls are refused until `set_updater` (its configuration
  // comes with the application context, after the services are registered).
  explicit UpdaterService(std::shared_ptr<Updater> updater = nullptr) : updater_(std::move(updater)) {}
  void set_updater(std::shared_ptr<Updater> updater) {
    std::lock_guard lock(mutex_);
    updater_ = std::move(updater);
  }
  bool handle(const std::string& command, CommandCall& call, App& app) override;

 private:
  struct Pending {
    UpdateInfo info;
    std::optional<std::string> verified;
  };
  std::shared_ptr<Updater> updater_;
  std::mutex mutex_;
  uint64_t next_rid_ = 1;
  std::map<uint64_t, std::shared_ptr<Pending>> pending_;
};

}  // namespace tl::shell::services
