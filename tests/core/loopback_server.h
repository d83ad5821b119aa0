// A small HTTP/1.1 server on 127.0.0.1 for tests: fixed answers by path, each
// optionally held back (a stalled server), cut short or without a length; everything
// ends with the object.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tl::testing {

// One thread accepts connections and gives each its own worker, which sends one answer and closes.
// The mutex guards what these threads share with the test: the answers, the hit counts, the worker
// list and the stop flag.
class LoopbackServer {
 public:
  struct Response {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
    // The Content-Length announced instead of the body's size (a body cut short in transit).
    std::optional<size_t> announced_length = std::nullopt;
    // No Content-Length at all: the body ends when the connection closes.
    bool close_delimited = false;
  };

  LoopbackServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    // The address was bound with port 0, so the kernel picked a free port; getsockname reads it
    // back for url().
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started in the body, not in an initializer, because the loop uses members declared after
    // acceptor_.
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~LoopbackServer() {
    {
      std::lock_guard lock(mutex_);
      // Set under the lock so that a worker about to wait out its delay cannot miss the wake-up.
      stopping_ = true;
    }
    cv_.notify_all();
    ::shutdown(fd_, SHUT_RDWR);
    // The shutdown makes accept4 fail, which ends the loop. Joining before the close keeps the
    // descriptor valid for it, and afterwards nothing adds to workers_.
    acceptor_.join();
    ::close(fd_);
    // A worker reads until its client closes, so clients must let go of their connections for this
    // to finish.
    for (auto& t : workers_) t.join();
  }

  void set(const std::string& path, Response response) {
    std::lock_guard lock(mutex_);
    responses_[path] = std::move(response);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Hits are counted before the delay, so a request still held back is already included; an
  // unknown path gives 0.
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }

 private:
  void accept_loop() {
    for (;;) {
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, client] { serve(client); });
    }
  }

  void serve(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    std::string path;
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so two characters from index 4 give "/a". A
    // query string stays part of the key.
    if (auto sp = request.find(' '); sp != std::string::npos)
      path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
    Response response{404, "not found", {}};
    {
      std::unique_lock lock(mutex_);
      ++hits_[path];
      // The answer is copied, so a later set() does not change a request already being served.
      if (auto it = responses_.find(path); it != responses_.end()) response = it->second;
      // Waiting releases the mutex, so other requests proceed meanwhile.
      if (response.delay.count() > 0) cv_.wait_for(lock, response.delay, [&] { return stopping_; });
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " X\r\nConnection: close\r\n";
    // With body "abc" and an announced length of 10, the client gets 3 bytes and then the end of
    // the stream.
    if (response.status != 204 && !response.close_delimited)
      head += "Content-Length: " + std::to_string(response.announced_length.value_or(response.body.size())) + "\r\n";
    std::string out = head + "\r\n" + (response.status == 204 ? "" : response.body);
    ::send(client, out.data(), out.size(), MSG_NOSIGNAL);
    ::shutdown(client, SHUT_WR);
    // Reads on until the client closes, because closing with unread input can reset the connection
    // and lose the answer.
    while (::recv(client, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(client);
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::map<std::string, Response> responses_;
  std::map<std::string, int> hits_;
};

}  // namespace tl::testing
