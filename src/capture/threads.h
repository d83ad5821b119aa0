// How the capture machinery starts its detached threads (one per capture press,
// per delivered "selection://start" watchdog, per Esc press, the warm-up
// capture), how those threads wait, and the clock their bounded waits read.
// Tests replace the hooks before they start anything; production uses the
// defaults. Safe from any thread once set.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tl::capture {

struct ThreadHooks {
  // Starts `body` on a new detached thread. Default: std::thread, detached.
  std::function<void(std::function<void()>)> spawn;
  // Waits the whole duration (an interrupted sleep goes on for the time left).
  std::function<void(std::chrono::milliseconds)> sleep;
  // The time now, for waits bounded by a limit. Default: std::chrono::steady_clock.
  std::function<std::chrono::steady_clock::time_point()> now;
};

ThreadHooks& thread_hooks();
// Restores the defaults.
void reset_thread_hooks();

// Runs `body` on a detached thread; an exception in it is caught and logged
// ("{what} failed: {text}"), never ending the process. A thread that cannot be
// started is logged too; answers false then.
bool spawn_detached(const std::string& what, std::function<void()> body);

void sleep_for(std::chrono::milliseconds duration);
std::chrono::steady_clock::time_point now();

}  // namespace tl::capture
