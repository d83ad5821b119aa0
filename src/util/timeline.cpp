/*
 * Builds a whole line in memory from the monotonic clock and the caller's text, then hands it to
 * standard error in a single call.
 */
#include "util/timeline.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace tl::timeline {

bool enabled() {
  // Read once, at the first call; even an empty value switches marks on.
  static const bool on = std::getenv("TL_TIMELINE") != nullptr;
  return on;
}

void write_mark(std::string_view what) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const double ms = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
  std::string line = "timeline " + std::to_string(ms) + " ";
  line.append(what);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);  // one write: lines of threads never interleave
}

}  // namespace tl::timeline
