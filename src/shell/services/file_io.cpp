#include "shell/services/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "shell/paths.h"
#include "util/write_all.h"

namespace tl::shell::services {
namespace {

std::string os_error(const std::string& path, int code) { return path + ": " + std::strerror(code); }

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

Status write_file_atomic(const std::string& path, const std::string& bytes, mode_t mode) {
  static std::atomic<uint64_t> counter{0};
  std::string dir = parent_dir(path);
  if (dir != "." && dir != "/") {
    if (auto s = ensure_dir(dir); !s) return s;
  }
  std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return err(os_error(path, errno));
  ::fchmod(fd, mode);  // the mode asked for, whatever the umask
  if (!write_all(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0) {
    int code = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return err(os_error(path, code));
  }
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    return err(os_error(path, code));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    return err(os_error(path, code));
  }
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);  // the rename itself is durable only once the folder is
    ::close(dir_fd);
  }
  return {};
}

}  // namespace tl::shell::services
