/*
 * Builds the per-user folder paths from the environment on each call; folders are created only
 * when ensure_dir is called.
 */
#include "shell/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tl::shell {
namespace {

Result<std::string> home() {
  const char* h = std::getenv("HOME");
  if (h == nullptr || *h == '\0') return err("HOME is not set");
  return std::string(h);
}

Result<std::string> xdg(const char* var, const char* fallback_under_home) {
  const char* v = std::getenv(var);
  // A relative or empty value counts as unset: with HOME=/home/u and no XDG_DATA_HOME, the data
  // folder is /home/u/.local/share/de.qelvani.tessaloop.
  if (v != nullptr && v[0] == '/') return std::string(v) + "/" + kBundleIdentifier;
  auto h = home();
  if (!h) return h;
  return *h + "/" + fallback_under_home + "/" + kBundleIdentifier;
}

}  // namespace

Result<std::string> app_data_dir() { return xdg("XDG_DATA_HOME", ".local/share"); }
Result<std::string> app_log_dir() { return xdg("XDG_STATE_HOME", ".local/state"); }

Result<std::string> app_runtime_dir() {
  const char* v = std::getenv("XDG_RUNTIME_DIR");
  if (v != nullptr && v[0] == '/') return std::string(v) + "/" + kBundleIdentifier;
  auto state = app_log_dir();
  if (!state) return state;
  return *state + "/run";
}

Status ensure_dir(const std::string& path) {
  if (path.empty()) return err("empty path");
  std::string partial;
  size_t pos = 0;
  // Grows the path one part at a time: for /a/b it makes /a, then, once find answers npos, the
  // whole /a/b.
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
      return err("cannot create " + partial + ": " + std::strerror(errno));
  }
  // EEXIST also covers a plain file of that name, so the full path is checked once more.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return err(path + " is not a folder");
  return {};
}

}  // namespace tl::shell
