/*
 * Reads files whole and replaces them whole, following symbolic links by hand so that a link
 * survives a write. write_file_atomic resolves the path with link_target, fills a temporary file
 * in the same folder and renames it over the target. remove_left_over_temp_files recognises those
 * temporary files by their name pattern, so the two must change together. Apart from the counter
 * for temporary names, the calls share no state in memory.
 */
#include "shell/services/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "shell/paths.h"
#include "util/format.h"
#include "util/write_all.h"

namespace tl::shell::services {
namespace {

std::string os_error(const std::string& path, int code) { return path + ": " + std::strerror(code); }

// A link chain longer than this is a loop (the system's own limit for path lookups).
constexpr int kMaxLinkHops = 40;

std::string base_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Decimal digits only, at least one, no sign.
bool all_digits(std::string_view s) {
  // 20 digits are enough for the largest uint64_t counter, 18446744073709551615.
  if (s.empty() || s.size() > 20) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The writer's process of a left-over "<pid>-<n>" ended, or is this process.
bool writer_gone(std::string_view pid_text) {
  if (pid_text.size() > 9) return false;  // past any pid the system hands out
  pid_t pid = 0;
  for (char c : pid_text) pid = pid * 10 + (c - '0');
  if (pid <= 0) return false;
  if (pid == ::getpid()) return true;
  // Signal 0 sends nothing and only asks whether the process exists; EPERM means it runs but
  // belongs to someone else, so only ESRCH counts as gone.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string parent_dir(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Result<std::string> read_file(const std::string& path, bool* missing) {
  if (missing) *missing = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int code = errno;
    if (code == ENOENT && missing) *missing = true;
    return err(os_error(path, code));
  }
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return err(os_error(path, code));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::string> read_own_file(const std::string& path, ReadProblem* problem, size_t cap) {
  ReadProblem local;
  ReadProblem& p = problem ? *problem : local;
  p = {};
  auto fail = [&](ReadProblem::Kind kind, int code, const std::string& reason) {
    p.kind = kind;
    p.os_error = code;
    return err(path + ": " + reason);
  };
  auto system_fail = [&](int code) {
    return fail(code == ENOENT ? ReadProblem::Kind::Missing : ReadProblem::Kind::System, code, std::strerror(code));
  };
  auto not_regular = [&] { return fail(ReadProblem::Kind::NotRegular, 0, "not a regular file"); };
  auto too_large = [&] { return fail(ReadProblem::Kind::TooLarge, 0, tl::format("larger than {} bytes", cap)); };

  // Look before opening: opening a FIFO waits for a writer, and opening a device can
  // act on it. The descriptor is checked again, for a file swapped in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return system_fail(errno);
  if (S_ISDIR(st.st_mode)) return system_fail(EISDIR);  // what reading a folder tells
  if (!S_ISREG(st.st_mode)) return not_regular();
  if (static_cast<uint64_t>(st.st_size) > cap) return too_large();
  // O_NONBLOCK keeps this open from waiting should the path have become a FIFO since the stat.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return system_fail(errno);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return not_regular();
  }
  std::string out;
  char buffer[65536];
  // One byte past the cap tells a file that grew while it was read.
  while (out.size() <= cap) {
    // With a cap of 10 and nothing read yet this asks for 11 bytes; an 11th byte ends the loop and
    // the file is refused below.
    size_t want = std::min(sizeof buffer, cap + 1 - out.size());
    ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return system_fail(code);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (out.size() > cap) return too_large();
  return out;
}

Result<std::string> link_target(const std::string& path) {
  std::string current = path;
  // Pass 0 looks at the path itself, so a chain of 40 links still reaches its file on pass 40; a
  // 41st link ends in ELOOP.
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return current;  // nothing there yet: a write creates it
      return err(os_error(current, errno));
    }
    if (!S_ISLNK(st.st_mode)) return current;
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer);
    if (n < 0) return err(os_error(current, errno));
    // readlink cuts a long target silently, so a full buffer cannot be told from a cut one.
    if (static_cast<size_t>(n) >= sizeof buffer) return err(os_error(current, ENAMETOOLONG));
    std::string target(buffer, static_cast<size_t>(n));
    if (target.empty()) return err(os_error(current, ENOENT));
    // A link /a/cur to v2/s.json becomes /a/v2/s.json.
    current = target.front() == '/' ? target : parent_dir(current) + "/" + target;
  }
  return err(os_error(path, ELOOP));
}

Status write_file_atomic(const std::string& path, const std::string& bytes, mode_t mode) {
  static std::atomic<uint64_t> counter{0};
  // Through a link, the file it points to is replaced and the link stays.
  auto target = link_target(path);
  if (!target) return Error{target.error()};
  const std::string& file = *target;
  std::string dir = parent_dir(file);
  // file equals path only when path is no link. The folder behind a link is not created, so a link
  // into a missing folder fails at the open below.
  if (file == path && dir != "." && dir != "/") {
    if (auto s = ensure_dir(dir); !s) return s;
  }
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return err(file + ": not a regular file");
  // The pid keeps processes apart and the counter keeps threads apart, so two writers of one path
  // get different temporary files. Lying beside the target keeps the rename within one folder.
  std::string temp = file + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return err(os_error(file, errno));
  ::fchmod(fd, mode);  // the mode asked for, whatever the umask
  // The bytes must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (!write_all(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0) {
    // Saved first, because close and unlink may overwrite errno.
    int code = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return err(os_error(file, code));
  }
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    return err(os_error(file, code));
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    return err(os_error(file, code));
  }
  // The new file is already in place, so a folder that cannot be opened does not turn the write
  // into an error.
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);  // the rename itself is durable only once the folder is
    ::close(dir_fd);
  }
  return {};
}

// Temporary files with this process's own pid count as left over too, so call this before the
// process starts writing the same path; a write in progress would lose its file and fail at the
// rename.
size_t remove_left_over_temp_files(const std::string& path) {
  auto target = link_target(path);
  if (!target) return 0;
  const std::string prefix = base_name(*target) + ".tmp-";
  DIR* dir = ::opendir(parent_dir(*target).c_str());
  if (dir == nullptr) return 0;
  size_t removed = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
    // For settings.json, the name settings.json.tmp-812-3 leaves 812-3 here: pid 812, counter 3.
    std::string_view rest = name.substr(prefix.size());
    auto dash = rest.find('-');
    if (dash == std::string_view::npos || !all_digits(rest.substr(0, dash)) || !all_digits(rest.substr(dash + 1)))
      continue;
    if (!writer_gone(rest.substr(0, dash))) continue;
    struct stat st {};
    // The entry itself is examined, so a symbolic link with a matching name stays.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace tl::shell::services
