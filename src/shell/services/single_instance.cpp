#include "shell/services/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/log.h"
#include "shell/paths.h"
#include "util/format.h"
#include "util/json.h"
#include "util/outside_json.h"

namespace tl::shell::services {

namespace {

constexpr const char* kTarget = "tessaloop_lib";
constexpr size_t kMaxMessage = 64 * 1024;
constexpr auto kIoLimit = std::chrono::seconds(5);
constexpr auto kAnswerWait = std::chrono::seconds(10);

std::string os_text(const std::string& what, int code) { return what + ": " + std::strerror(code); }

// The folder must be ours and closed to everybody else.
Status make_private_dir(const std::string& dir) {
  if (auto s = ensure_dir(dir); !s) return s;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return err(os_text(dir, errno));
  if (!S_ISDIR(st.st_mode)) return err(dir + " is not a folder");
  if (st.st_uid != ::geteuid()) return err(dir + " belongs to another user");
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return err(os_text(dir, errno));
  return {};
}

Result<sockaddr_un> address_of(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return err("socket path too long: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

bool wait_fd(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

bool send_all(int fd, const std::string& data, std::chrono::steady_clock::time_point deadline) {
  size_t done = 0;
  while (done < data.size()) {
    if (!wait_fd(fd, POLLOUT, deadline)) return false;
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads up to the first newline (not included); nullopt on time-out, error, EOF or overflow.
std::optional<std::string> read_line(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string out;
  char buffer[4096];
  for (;;) {
    if (!wait_fd(fd, POLLIN, deadline)) return std::nullopt;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::nullopt;
    }
    if (n == 0) return std::nullopt;
    out.append(buffer, static_cast<size_t>(n));
    if (auto nl = out.find('\n'); nl != std::string::npos) return out.substr(0, nl);
    if (out.size() > kMaxMessage) return std::nullopt;
  }
}

std::optional<uid_t> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred.uid;
}

}  // namespace

struct SingleInstanceGuard::State {
  std::mutex mutex;
  std::string dir;
  std::string socket_path;
  int lock_fd = -1;
  int listen_fd = -1;
  bool released = false;
  Handler handler;
  std::optional<HandOver> pending;
  dev_t socket_dev = 0;
  ino_t socket_ino = 0;

  void serve(int client) {
    auto deadline = std::chrono::steady_clock::now() + kIoLimit;
    auto uid = peer_uid(client);
    if (!uid || *uid != ::geteuid()) {
      TL_WARN(kTarget, tl::format("refused a hand-over from another user (uid {})", uid ? std::to_string(*uid) : "?"));
      return;
    }
    auto line = read_line(client, deadline);
    if (!line) return;
    auto read = read_json(*line);
    if (!read || !read->is_object()) return;
    const Json& message = *read;
    HandOver h;
    if (auto a = message.find("args"); a != message.end() && a->is_array())
      for (auto& v : *a)
        if (v.is_string()) h.args.push_back(v.get<std::string>());
    if (auto c = message.find("cwd"); c != message.end() && c->is_string()) h.cwd = c->get<std::string>();
    send_all(client, "ok\n", deadline);  // the new launch may end now; showing the window is ours
    Handler run;
    {
      std::lock_guard lock(mutex);
      if (released) return;
      if (handler) run = handler;
      else pending = h;
    }
    if (run) run(h);
  }
};

Result<std::string> single_instance_dir() { return app_runtime_dir(); }

Result<SingleInstanceGuard::Outcome> SingleInstanceGuard::acquire(const std::string& dir, const HandOver& mine,
                                                                  std::shared_ptr<SingleInstanceGuard>* primary) {
  if (auto s = make_private_dir(dir); !s) return Error{s.error()};
  std::string lock_path = dir + "/instance.lock";
  std::string socket_path = dir + "/instance.sock";
  auto addr = address_of(socket_path);
  if (!addr) return Error{addr.error()};

  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return err(os_text(lock_path, errno));

  auto give_up = std::chrono::steady_clock::now() + kAnswerWait;
  for (;;) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) break;  // nobody runs: we are the instance
    if (errno != EWOULDBLOCK && errno != EINTR) {
      int code = errno;
      ::close(lock_fd);
      return err(os_text(lock_path, code));
    }
    // Another instance holds the lock: hand over once its socket answers.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) {
      auto uid = peer_uid(fd);
      auto deadline = std::chrono::steady_clock::now() + kIoLimit;
      Json message = {{"args", mine.args}, {"cwd", mine.cwd}};
      bool ok = uid && *uid == ::geteuid() &&
                send_all(fd, message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n", deadline) &&
                read_line(fd, deadline) == std::optional<std::string>("ok");
      ::close(fd);
      if (ok) {
        ::close(lock_fd);
        return Outcome::HandedOver;
      }
    } else if (fd >= 0) {
      ::close(fd);
    }
    if (std::chrono::steady_clock::now() >= give_up) {
      ::close(lock_fd);
      return err("another instance is running but does not answer on " + socket_path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // it may still be starting
  }

  // A socket file left by an instance that died is stale: replace it.
  ::unlink(socket_path.c_str());
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
      ::listen(listen_fd, 8) != 0) {
    int code = errno;
    if (listen_fd >= 0) ::close(listen_fd);
    ::close(lock_fd);
    return err(os_text(socket_path, code));
  }
  auto state = std::make_shared<State>();
  state->dir = dir;
  state->socket_path = socket_path;
  state->lock_fd = lock_fd;
  state->listen_fd = listen_fd;
  struct stat st {};
  if (::stat(socket_path.c_str(), &st) == 0) {
    state->socket_dev = st.st_dev;
    state->socket_ino = st.st_ino;
  }
  // The listener owns the state it uses; it ends when the socket is shut down.
  std::thread([state, listen_fd] {
    for (;;) {
      int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        bool released;
        {
          std::lock_guard lock(state->mutex);
          released = state->released;
        }
        ::close(listen_fd);  // closed here, never while accept may still use the number
        if (released) return;
        TL_WARN(kTarget, tl::format("single-instance listener stopped: {}", std::strerror(errno)));
        return;
      }
      state->serve(client);
      ::close(client);
    }
  }).detach();
  *primary = std::shared_ptr<SingleInstanceGuard>(new SingleInstanceGuard(state));
  return Outcome::Primary;
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

const std::string& SingleInstanceGuard::socket_path() const { return state_->socket_path; }

void SingleInstanceGuard::set_handler(Handler handler) {
  std::optional<HandOver> pending;
  {
    std::lock_guard lock(state_->mutex);
    state_->handler = handler;
    pending.swap(state_->pending);
  }
  if (pending && handler) handler(*pending);
}

void SingleInstanceGuard::release() {
  std::lock_guard lock(state_->mutex);
  if (state_->released) return;
  state_->released = true;
  // Remove the socket only while it is still the one we made.
  struct stat st {};
  if (::stat(state_->socket_path.c_str(), &st) == 0 && st.st_dev == state_->socket_dev &&
      st.st_ino == state_->socket_ino)
    ::unlink(state_->socket_path.c_str());
  ::shutdown(state_->listen_fd, SHUT_RDWR);  // wakes the listener, which closes it and ends
  ::close(state_->lock_fd);
}

}  // namespace tl::shell::services
