// Helpers for tests that run the program itself under scripts/with-x.sh: its files in the
// private XDG folders, and waiting for something to become true.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace tl::testing {

inline std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

inline std::string program_log_path() { return env("XDG_STATE_HOME") + "/de.qelvani.tessaloop/tessaloop.log"; }

inline std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls `check` every 50 ms until it holds or `seconds` pass; answers its last result.
inline bool eventually(const std::function<bool()>& check, int seconds = 60) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return check();
}

}  // namespace tl::testing
