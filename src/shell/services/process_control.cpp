/*
 * Ends the process or replaces it in place for the `plugin:process` commands. An image read from
 * /proc at start passes through `environment_of` and `exec_image` into execve, while
 * `SystemProcessControl` runs the hooks around that step and `ProcessService` checks the arguments
 * before it. The start environment kept for images without one of their own is shared by all
 * threads and guarded by its own mutex.
 */
#include "shell/services/process_control.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "shell/log.h"
#include "shell/services/file_io.h"
#include "shell/services/service_args.h"
#include "util/format.h"

namespace tl::shell::services {
namespace {
constexpr const char* kTarget = "tessaloop_lib";
// The launcher's startup notification (its "launching" feedback): GTK completes it at start
// and takes the variable out of the environment. A new image must not get it again.
constexpr const char* kStartupId = "DESKTOP_STARTUP_ID=";

std::mutex g_start_mutex;
std::optional<std::vector<std::string>> g_start_environment;

// The "NAME=value" entries `image` executes with: its environment, or the start environment
// kept, with `restored_env` over same-named entries. None without either environment.
std::optional<std::vector<std::string>> environment_of(const ProgramImage& image) {
  std::optional<std::vector<std::string>> base = image.environment;
  if (!base) {
    std::lock_guard lock(g_start_mutex);
    base = g_start_environment;
  }
  if (!base) return std::nullopt;
  // Names are compared up to the '=', so a restored "LANG=de" replaces "LANG=en" but leaves
  // "LANGUAGE=en" alone.
  auto restored = [&image](const std::string& entry) {
    const size_t name_end = entry.find('=');
    for (const auto& r : image.restored_env)
      if (r.compare(0, r.find('='), entry, 0, name_end) == 0) return true;
    return false;
  };
  std::vector<std::string> out;
  for (auto& e : *base)
    if (!restored(e)) out.push_back(std::move(e));
  out.insert(out.end(), image.restored_env.begin(), image.restored_env.end());
  return out;
}
}  // namespace

Result<ProgramImage> ProgramImage::current() {
  ProgramImage image;
  char buffer[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return err(std::string("cannot read /proc/self/exe: ") + std::strerror(errno));
  image.path.assign(buffer, static_cast<size_t>(n));
  auto cmdline = read_file("/proc/self/cmdline");
  if (!cmdline) return Error{cmdline.error()};
  // Each argument ends with a NUL: "app\0--x\0" gives "app" (start moves to 4), then "--x" (start
  // moves to 8, the size). Two NULs in a row keep an empty argument.
  size_t start = 0;
  while (start < cmdline->size()) {
    size_t end = cmdline->find('\0', start);
    if (end == std::string::npos) end = cmdline->size();
    image.argv.push_back(cmdline->substr(start, end - start));
    start = end + 1;
  }
  if (image.argv.empty()) image.argv.push_back(image.path);
  // Made present before the loop, so an empty environment still counts as given and `exec_image`
  // does not refuse it.
  image.environment.emplace();
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, kStartupId, std::strlen(kStartupId)) != 0) image.environment->emplace_back(*e);
  return image;
}

// The merge runs before the lock is taken, because `environment_of` may lock the same
// non-recursive mutex. An image without an environment, when none is kept either, changes nothing.
void keep_start_environment(const ProgramImage& image) {
  auto environment = environment_of(image);
  std::lock_guard lock(g_start_mutex);
  if (environment) g_start_environment = std::move(environment);
}

void close_descriptors_on_exec() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) {
    for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // no /proc: every number
    return;
  }
  int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    // "." and ".." fail the number test. Descriptors 0 to 2 stay open for the new image, and the
    // directory's own one is closed below.
    if (*end != '\0' || fd <= 2 || fd == own) continue;
    int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

Status exec_image(const ProgramImage& image) {
  auto environment = environment_of(image);
  if (!environment) return err(image.path + ": no environment for the new image (none given, none kept at start)");
  // Marked only once the environment is certain, and not closed, so after a failed execve the
  // process goes on with its descriptors open.
  close_descriptors_on_exec();
  // Both arrays only borrow their strings, so `image` and `environment` must outlive the call;
  // execve needs a null pointer at the end of each.
  std::vector<char*> argv;
  for (const auto& a : image.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : *environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  ::execve(image.path.c_str(), argv.data(), envp.data());
  return err(tl::format("{}: {}", image.path, std::strerror(errno)));
}

void SystemProcessControl::exit(int code) {
  TL_INFO(kTarget, tl::format("exit requested ({})", code));
  if (hooks_.save_state) hooks_.save_state();
  if (hooks_.exit) hooks_.exit(code);
  std::exit(code);  // only when no application exit is wired
}

Status SystemProcessControl::restart() {
  TL_INFO(kTarget, "restart requested");
  if (hooks_.save_state) hooks_.save_state();
  // The new image must find the guard free, so it is released before the exec. Code after a
  // successful exec never runs; the lines below serve the failure alone.
  if (hooks_.release_guard) hooks_.release_guard();
  Status failed = exec_image(image_);
  TL_ERROR(kTarget, tl::format("restart failed: {}", failed.error()));
  if (hooks_.reacquire_guard) hooks_.reacquire_guard();
  return err("Neustart fehlgeschlagen: " + failed.error());
}

bool ProcessService::handle(const std::string& command, CommandCall& call, App& app) {
  if (command != "exit" && command != "restart") return false;
  auto& responder = *call.responder;
  auto args = parse_args(call);
  if (!args) return responder.reject(args.error()), true;
  if (command == "exit") {
    auto code = arg_opt_i64(*args, "plugin:process|exit", "code");
    if (!code) return responder.reject(code.error()), true;
    int64_t c = code->value_or(0);
    // Checked before the narrowing cast: 3000000000 fits an int64_t but not an int, and would
    // become another exit code.
    if (c < INT_MIN || c > INT_MAX) return responder.reject("invalid args `code` for command `plugin:process|exit`: out of range"), true;
    // Answered first, since no answer can follow once the process ends.
    responder.resolve(nullptr);
    control_->exit(static_cast<int>(c));
    return true;
  }
  Status s = control_->restart();  // returns only on failure
  responder.reject(s.error());
  return true;
}

}  // namespace tl::shell::services
