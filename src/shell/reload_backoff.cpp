/*
 * Repeated quick ends wait 500, 1000, 2000 ms and so on, capped at 60000; a settled page resets to
 * 0.
 */
#include "shell/reload_backoff.h"

#include <algorithm>

namespace tl::shell {

std::chrono::milliseconds ReloadBackoff::ended(Clock::time_point now) {
  if (now - last_load_ >= kSettled) {
    wait_ = std::chrono::milliseconds{0};
  } else {
    wait_ = wait_.count() == 0 ? kFirstWait : std::min(wait_ * 2, kLongest);
  }
  return wait_;
}

}  // namespace tl::shell
