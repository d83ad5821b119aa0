/*
 * Looks up one name directly inside a folder and answers with its path, null or an error, next to
 * two fixed answers for this platform.
 */
#include "core/diagnostics.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "shell/paths.h"
#include "util/quoted.h"

namespace tl::core {

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == ':' || c == '\\' || c == '\0') return false;
  return true;
}


Result<Json> existing_store_file_in(const std::string& folder, const std::string& name) {
  if (!is_plain_file_name(name)) return err("kein einfacher Dateiname: " + quoted_literal(name));
  std::string path = folder + "/" + name;
  struct stat st {};
  // stat follows symbolic links, so a dangling link counts as absent and gives null.
  if (::stat(path.c_str(), &st) == 0) return Json(path);
  if (errno == ENOENT) return Json(nullptr);
  return err(std::strerror(errno));
}

Result<Json> existing_store_file(const std::string& name) {
  // Checked before the folder lookup, so a bad name is reported even when no folder is available.
  if (!is_plain_file_name(name)) return err("kein einfacher Dateiname: " + quoted_literal(name));
  auto folder = shell::app_data_dir();
  if (!folder) return Error{folder.error()};
  return existing_store_file_in(*folder, name);
}

Json screen_capture_access() { return Json{{"status", "notRequired"}}; }

Json legacy_install_present() { return false; }

}  // namespace tl::core
