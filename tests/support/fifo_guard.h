// Runs a step that must never wait on a FIFO. A step that does is set free by
// opening the FIFO's other end (its read then ends at once), so the test fails
// instead of hanging.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace tl::testing {

// True when `step` was still waiting after `patience` and had to be set free.
inline bool blocked_on_fifos(const std::vector<std::string>& fifos, const std::function<void()>& step,
                             std::chrono::seconds patience = std::chrono::seconds(10)) {
  auto done = std::async(std::launch::async, step);
  if (done.wait_for(patience) == std::future_status::ready) {
    done.get();
    return false;
  }
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    for (const auto& fifo : fifos) {
      // A reader waits in its open: opening the writing end and closing it again ends that read.
      int r = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (r >= 0) ::close(r);
      // A writer waits in its open: a reader that comes and goes lets it on.
      r = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (r >= 0) ::close(r);
    }
  }
  done.get();
  return true;
}

}  // namespace tl::testing
