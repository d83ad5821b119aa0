// Single-instance guard: the first launch holds a lock file and listens on a Unix
// socket in a private (0700) folder; a later launch of the same user hands its
// arguments and working folder to it and ends. Hand-overs from another user are
// refused (checked with SO_PEERCRED). A socket left behind by a process that died
// is taken over: the lock, not the socket file, tells whether an instance runs.
// The listener serves all connections at once, each with its own 5 s limit, so
// idle connections cannot keep a real hand-over waiting.
//
// Thread safety: every call is safe from any thread. The handler runs on the
// guard's own handler thread, one hand-over after the other.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/result.h"

namespace tl::shell::services {

struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
};

class SingleInstanceGuard {
 public:
  using Handler = std::function<void(const HandOver&)>;
  // NotAnswered: an instance runs (it holds the lock) but took no hand-over within
  // `answer_wait`; the caller must not start a second instance.
  enum class Outcome { Primary, HandedOver, NotAnswered };
  static constexpr std::chrono::milliseconds kAnswerWait{10000};

  // Takes the role of the running instance in `dir` (created 0700 when missing),
  // or hands `mine` to the instance that runs there. Fails when the folder is not
  // private to this user or cannot be used.
  static Result<Outcome> acquire(const std::string& dir, const HandOver& mine,
                                 std::shared_ptr<SingleInstanceGuard>* primary,
                                 std::chrono::milliseconds answer_wait = kAnswerWait);

  ~SingleInstanceGuard();
  // Hand-overs that arrived before a handler was set are delivered (the latest one) when it is.
  void set_handler(Handler handler);
  // Stops listening, removes the socket and frees the lock, so that a new process can
  // take over (restart). Idempotent.
  void release();

  const std::string& socket_path() const;

  struct State;

 private:
  explicit SingleInstanceGuard(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// This program's folder for the guard: $XDG_RUNTIME_DIR/<bundle id>, or a folder under the state folder.
Result<std::string> single_instance_dir();

}  // namespace tl::shell::services
