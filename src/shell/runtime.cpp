/*
 * Runs submitted closures on two thread pools, with at most 8 threads for workers and 128 for
 * blocking work. submit queues a task under the pool's mutex and starts or notifies a thread; loop
 * takes the oldest task, runs it unlocked and logs what it throws. The threads are detached and
 * keep using the pool, so it must outlive them, which Runtime::global ensures by never deleting
 * the runtime.
 */
#include "shell/runtime.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "shell/log.h"

namespace tl::shell {

// A pool that starts threads on demand up to `max_threads`; idle threads beyond
// `keep_threads` end after a while.
class ThreadPool {
 public:
  ThreadPool(const char* name, size_t keep_threads, size_t max_threads)
      : name_(name), keep_(keep_threads), max_(max_threads) {}

  void submit(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ == 0 && threads_ < max_) {
      ++threads_;
      std::thread([this] { loop(); }).detach();
    } else {
      cv_.notify_one();
    }
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      bool woke = cv_.wait_for(lock, std::chrono::seconds(30), [&] { return !queue_.empty(); });
      --idle_;
      // A false woke means the queue was empty under the lock, so a thread that ends here strands
      // no task.
      if (!woke && threads_ > keep_) {
        --threads_;
        return;
      }
      if (queue_.empty()) continue;
      auto task = std::move(queue_.front());
      queue_.pop_front();
      // A task may submit to this same pool, which would deadlock if the mutex were still held.
      lock.unlock();
      try {
        task();
      } catch (const std::exception& e) {
        TL_ERROR("tessaloop_lib", std::string("a ") + name_ + " task failed: " + e.what());
      } catch (...) {
        TL_ERROR("tessaloop_lib", std::string("a ") + name_ + " task failed");
      }
      lock.lock();
    }
  }

  const char* name_;
  size_t keep_;
  size_t max_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  size_t threads_ = 0;
  size_t idle_ = 0;
};

Runtime::Runtime()
    : workers_(std::make_unique<ThreadPool>("worker", 2, 8)),
      blocking_(std::make_unique<ThreadPool>("blocking", 0, 128)) {}

Runtime& Runtime::global() {
  static Runtime* runtime = new Runtime();  // lives until the process ends
  return *runtime;
}

void Runtime::spawn(std::function<void()> task) { workers_->submit(std::move(task)); }
void Runtime::spawn_blocking(std::function<void()> task) { blocking_->submit(std::move(task)); }

}  // namespace tl::shell
