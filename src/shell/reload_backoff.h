// When a page's web process ends, its window loads the page again. A web process that
// ends again right after it started (a broken GL driver, a page that takes it down at
// once) must not turn that into a loop of several starts a second: each quick end doubles
// the wait before the next load, up to `kLongest`; a page that ran for `kSettled` counts
// as healthy again and its next end reloads at once.
//
// Not thread safe: the window calls it on the main thread.
#pragma once

#include <chrono>

namespace tl::shell {

class ReloadBackoff {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFirstWait{500};
  static constexpr std::chrono::milliseconds kLongest{60000};
  static constexpr std::chrono::milliseconds kSettled{30000};

  // The web process ended at `now`: how long to wait before loading the page again.
  std::chrono::milliseconds ended(Clock::time_point now);
  // The page is being loaded at `now` (first load or a reload).
  void loading(Clock::time_point now) { last_load_ = now; }

 private:
  Clock::time_point last_load_{};
  std::chrono::milliseconds wait_{0};
};

}  // namespace tl::shell
