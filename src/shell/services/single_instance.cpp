#include "shell/services/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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
constexpr size_t kMaxClients = 64;  // connections served at once
constexpr size_t kMaxPending = 16;  // hand-overs waiting for the handler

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
  std::condition_variable wake_handler;
  std::string dir;
  std::string socket_path;
  int lock_fd = -1;
  int wake_fd = -1;  // an eventfd written by release(): the listener stops
  bool released = false;
  Handler handler;
  std::deque<HandOver> pending;
  dev_t socket_dev = 0;
  ino_t socket_ino = 0;

  ~State() {
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // A hand-over goes to the handler thread; the listener never waits for the handler.
  void deliver(HandOver h) {
    std::lock_guard lock(mutex);
    if (released) return;
    if (!handler) pending.clear();  // before a handler exists only the latest one is kept
    if (pending.size() >= kMaxPending) pending.pop_front();
    pending.push_back(std::move(h));
    wake_handler.notify_all();
  }
};

namespace {

// One connection of the listener: what it sent so far and when it must have finished.
struct Client {
  int fd = -1;
  std::string received;
  std::chrono::steady_clock::time_point deadline;
};

// The hand-over in one received line, or nullopt when the line is none.
std::optional<HandOver> hand_over_of(const std::string& line) {
  auto read = read_json(line);
  if (!read || !read->is_object()) return std::nullopt;
  const Json& message = *read;
  HandOver h;
  if (auto a = message.find("args"); a != message.end() && a->is_array())
    for (auto& v : *a)
      if (v.is_string()) h.args.push_back(v.get<std::string>());
  if (auto c = message.find("cwd"); c != message.end() && c->is_string()) h.cwd = c->get<std::string>();
  return h;
}

// Serves every connection at once from one poll loop: each has its own deadline, so idle
// or slow clients only ever cost their own slot and never hold up a real hand-over.
void listen_loop(const std::shared_ptr<SingleInstanceGuard::State>& state, int listen_fd) {
  std::vector<Client> clients;
  auto drop = [&](size_t i) {
    ::close(clients[i].fd);
    clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
  };
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    for (size_t i = clients.size(); i-- > 0;)
      if (clients[i].deadline <= now) drop(i);
    std::vector<pollfd> fds{{state->wake_fd, POLLIN, 0}, {listen_fd, POLLIN, 0}};
    int timeout = -1;
    for (auto& c : clients) {
      fds.push_back({c.fd, POLLIN, 0});
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count() + 1;
      if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
    }
    int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0 && errno != EINTR) {
      TL_WARN(kTarget, tl::format("single-instance listener stopped: {}", std::strerror(errno)));
      break;
    }
    if (n <= 0) continue;
    if (fds[0].revents != 0) break;  // released
    // Reads first (the vector of clients still matches fds), then new connections.
    for (size_t i = clients.size(); i-- > 0;) {
      if (fds[i + 2].revents == 0) continue;
      char buffer[4096];
      ssize_t got = ::recv(clients[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        drop(i);
        continue;
      }
      clients[i].received.append(buffer, static_cast<size_t>(got));
      auto nl = clients[i].received.find('\n');
      if (nl == std::string::npos) {
        if (clients[i].received.size() > kMaxMessage) drop(i);
        continue;
      }
      auto h = hand_over_of(clients[i].received.substr(0, nl));
      // The new launch may end now; showing the window is ours. Two bytes always fit.
      if (h) (void)::send(clients[i].fd, "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
      drop(i);
      if (h) state->deliver(std::move(*h));
    }
    if (fds[1].revents & POLLIN) {
      for (;;) {
        int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) break;  // EAGAIN: none left (or a connection that vanished meanwhile)
        auto uid = peer_uid(client);
        if (!uid || *uid != ::geteuid()) {
          TL_WARN(kTarget, tl::format("refused a hand-over from another user (uid {})", uid ? std::to_string(*uid) : "?"));
          ::close(client);
          continue;
        }
        if (clients.size() >= kMaxClients) drop(0);  // the oldest gives way to the newest
        clients.push_back({client, {}, std::chrono::steady_clock::now() + kIoLimit});
      }
    } else if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      TL_WARN(kTarget, "single-instance listener stopped: the socket failed");
      break;
    }
  }
  for (auto& c : clients) ::close(c.fd);
  ::close(listen_fd);
}

// Runs the handler for each hand-over, one after the other, until the guard is released.
void handler_loop(const std::shared_ptr<SingleInstanceGuard::State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->wake_handler.wait(lock, [&] { return state->released || (state->handler && !state->pending.empty()); });
    if (state->released) return;
    HandOver h = std::move(state->pending.front());
    state->pending.pop_front();
    auto run = state->handler;
    lock.unlock();
    run(h);
    lock.lock();
  }
}

// Hands `mine` over on a connected socket; true when the instance confirmed it.
bool hand_over(int fd, const HandOver& mine, std::chrono::steady_clock::time_point deadline) {
  auto uid = peer_uid(fd);
  Json message = {{"args", mine.args}, {"cwd", mine.cwd}};
  return uid && *uid == ::geteuid() &&
         send_all(fd, message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n", deadline) &&
         read_line(fd, deadline) == std::optional<std::string>("ok");
}

}  // namespace

Result<std::string> single_instance_dir() { return app_runtime_dir(); }

Result<SingleInstanceGuard::Outcome> SingleInstanceGuard::acquire(const std::string& dir, const HandOver& mine,
                                                                  std::shared_ptr<SingleInstanceGuard>* primary,
                                                                  std::chrono::milliseconds answer_wait) {
  if (auto s = make_private_dir(dir); !s) return Error{s.error()};
  std::string lock_path = dir + "/instance.lock";
  std::string socket_path = dir + "/instance.sock";
  auto addr = address_of(socket_path);
  if (!addr) return Error{addr.error()};

  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return err(os_text(lock_path, errno));

  // The lock tells whether an instance runs: the system frees it when its holder ends, so a
  // held lock is a live instance, and this launch never becomes a second one.
  auto give_up = std::chrono::steady_clock::now() + answer_wait;
  for (;;) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) break;  // nobody runs: we are the instance
    if (errno != EWOULDBLOCK && errno != EINTR) {
      int code = errno;
      ::close(lock_fd);
      return err(os_text(lock_path, code));
    }
    // Hand over once its socket answers; it may still be starting. A full backlog
    // refuses at once (non-blocking) instead of stalling here.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) {
      // Each try gets up to 5 s, but not much beyond the whole wait.
      auto now = std::chrono::steady_clock::now();
      auto deadline = std::clamp(give_up, now + std::chrono::seconds(1), now + kIoLimit);
      bool ok = hand_over(fd, mine, deadline);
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
      return Outcome::NotAnswered;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // A socket file left by an instance that died is stale: replace it.
  ::unlink(socket_path.c_str());
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int wake_fd = -1;
  if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
      ::listen(listen_fd, 64) != 0 || (wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) {
    int code = errno;
    if (listen_fd >= 0) ::close(listen_fd);
    ::close(lock_fd);
    return err(os_text(socket_path, code));
  }
  auto state = std::make_shared<State>();
  state->dir = dir;
  state->socket_path = socket_path;
  state->lock_fd = lock_fd;
  state->wake_fd = wake_fd;
  struct stat st {};
  if (::stat(socket_path.c_str(), &st) == 0) {
    state->socket_dev = st.st_dev;
    state->socket_ino = st.st_ino;
  }
  // Both threads own the state they use; they end when the guard is released.
  std::thread([state, listen_fd] { listen_loop(state, listen_fd); }).detach();
  std::thread([state] { handler_loop(state); }).detach();
  *primary = std::shared_ptr<SingleInstanceGuard>(new SingleInstanceGuard(state));
  return Outcome::Primary;
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

const std::string& SingleInstanceGuard::socket_path() const { return state_->socket_path; }

void SingleInstanceGuard::set_handler(Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->handler = std::move(handler);
  state_->wake_handler.notify_all();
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
  // Wakes the listener, which closes the socket and its connections and ends.
  uint64_t one = 1;
  (void)::write(state_->wake_fd, &one, sizeof one);
  ::close(state_->lock_fd);
  state_->wake_handler.notify_all();
}

}  // namespace tl::shell::services
