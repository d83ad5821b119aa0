// Helper threads that are joined on every way out of the scope that holds them,
// so a band of work can never outlive the buffers it writes into.
#pragma once

#include <thread>
#include <vector>

namespace tl {

struct JoinedThreads {
  std::vector<std::thread> threads;
  JoinedThreads() = default;
  JoinedThreads(const JoinedThreads&) = delete;
  JoinedThreads& operator=(const JoinedThreads&) = delete;
  ~JoinedThreads() {
    for (auto& t : threads)
      if (t.joinable()) t.join();
  }
};

}  // namespace tl
