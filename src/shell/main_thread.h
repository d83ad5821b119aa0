// Work for the main thread (the GTK event loop).
//
// `post` is safe from any thread. `run_on_main` runs the function at once when
// called on the main thread; elsewhere it posts it and waits, with an optional
// time limit. A posted closure owns everything it touches, so a caller that
// gave up waiting leaves nothing dangling; a closure dropped unrun (the loop
// ended) wakes its waiter with an error instead of leaving it hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <variant>

#include "util/result.h"

namespace tl::shell {

class MainThread {
 public:
  virtual ~MainThread() = default;
  virtual bool is_current() const = 0;
  virtual void post(std::function<void()> task) = 0;
  // Runs the task on the main thread once `delay` has passed (never sooner).
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

inline constexpr const char* kMainThreadTimedOut = "main thread did not answer in time";
inline constexpr const char* kMainThreadGone = "main loop has ended";

namespace detail {
template <class R>
struct MainCall {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::optional<Result<R>> result;
};

// Runs the call once; if destroyed unrun, reports the loop's end.
template <class R, class F>
struct MainTask {
  MainTask(std::shared_ptr<MainCall<R>> c, F f) : call(std::move(c)), fn(std::move(f)) {}
  MainTask(const MainTask&) = delete;
  MainTask& operator=(const MainTask&) = delete;
  std::shared_ptr<MainCall<R>> call;
  F fn;
  bool ran = false;
  void run() {
    ran = true;
    Result<R> r = invoke();
    std::lock_guard lock(call->mutex);
    call->result.emplace(std::move(r));
    call->done = true;
    call->cv.notify_all();
  }
  Result<R> invoke() {
    try {
      if constexpr (std::is_same_v<R, std::monostate>) {
        fn();
        return std::monostate{};
      } else {
        return Result<R>(fn());
      }
    } catch (const std::exception& e) {
      return err(e.what());
    } catch (...) {
      return err("unknown failure on the main thread");
    }
  }
  ~MainTask() {
    if (ran || !call) return;
    std::lock_guard lock(call->mutex);
    if (!call->done) {
      call->result.emplace(err(kMainThreadGone));
      call->done = true;
      call->cv.notify_all();
    }
  }
};
}  // namespace detail

// Runs `fn` (returning R, or void → std::monostate) on the main thread.
template <class F, class R0 = std::invoke_result_t<F>,
          class R = std::conditional_t<std::is_void_v<R0>, std::monostate, R0>>
Result<R> run_on_main(MainThread& main, F fn, std::optional<std::chrono::milliseconds> limit = std::nullopt) {
  auto call = std::make_shared<detail::MainCall<R>>();
  auto task = std::make_shared<detail::MainTask<R, F>>(call, std::move(fn));
  if (main.is_current()) {
    task->run();
    return std::move(*call->result);
  }
  main.post([task]() mutable { task->run(); });
  task.reset();  // the posted closure is now the only owner
  std::unique_lock lock(call->mutex);
  if (limit) {
    if (!call->cv.wait_for(lock, *limit, [&] { return call->done; })) return err(kMainThreadTimedOut);
  } else {
    call->cv.wait(lock, [&] { return call->done; });
  }
  return std::move(*call->result);
}

}  // namespace tl::shell
