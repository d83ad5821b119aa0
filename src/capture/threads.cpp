#include "capture/threads.h"

#include <exception>
#include <mutex>
#include <thread>

#include "shell/log.h"
#include "util/format.h"

namespace tl::capture {

namespace {
ThreadHooks defaults() {
  return ThreadHooks{
      [](std::function<void()> body) { std::thread(std::move(body)).detach(); },
      [](std::chrono::milliseconds d) {
        auto until = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
      },
      [] { return std::chrono::steady_clock::now(); },
  };
}
}  // namespace

ThreadHooks& thread_hooks() {
  static ThreadHooks hooks = defaults();
  return hooks;
}

void reset_thread_hooks() { thread_hooks() = defaults(); }

bool spawn_detached(const std::string& what, std::function<void()> body) {
  auto guarded = [what, body = std::move(body)]() {
    try {
      body();
    } catch (const std::exception& e) {
      TL_ERROR("tessaloop_lib::capture", tl::format("{} failed: {}", what, e.what()));
    } catch (...) {
      TL_ERROR("tessaloop_lib::capture", tl::format("{} failed: unknown exception", what));
    }
  };
  try {
    thread_hooks().spawn(std::move(guarded));
    return true;
  } catch (const std::exception& e) {
    TL_ERROR("tessaloop_lib::capture", tl::format("could not start a thread for {}: {}", what, e.what()));
    return false;
  }
}

void sleep_for(std::chrono::milliseconds duration) { thread_hooks().sleep(duration); }

std::chrono::steady_clock::time_point now() { return thread_hooks().now(); }

}  // namespace tl::capture
