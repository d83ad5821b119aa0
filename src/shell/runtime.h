// The process-wide asynchronous runtime: a worker pool for command tasks and a
// blocking pool for work that blocks (image encoding, waits). Created on first
// use; lives until the process ends. Every call is safe from any thread.
//
// A task that throws is caught and logged; it never ends the process. Command
// tasks answer their call in all cases (see the command table).
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace tl::shell {

class ThreadPool;

class Runtime {
 public:
  static Runtime& global();

  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> task);

  // Runs `fn` in the blocking pool; the future carries its value or exception.
  template <class F>
  auto blocking(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    spawn_blocking([promise, fn = std::move(fn)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          promise->set_value();
        } else {
          promise->set_value(fn());
        }
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    return future;
  }

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

 private:
  Runtime();
  std::unique_ptr<ThreadPool> workers_;
  std::unique_ptr<ThreadPool> blocking_;
};

}  // namespace tl::shell
