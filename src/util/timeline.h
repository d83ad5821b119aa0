// Time marks for measuring where a press spends its time. Off unless the
// environment variable TL_TIMELINE is set; then each mark is one line on standard
// error: "timeline <monotonic ms> <what>" (CLOCK_MONOTONIC, the clock of the
// benchmarks and of the test server's arrival times). Safe from any thread; a mark
// costs one relaxed load when off.
#pragma once

#include <string_view>

namespace tl::timeline {

bool enabled();
void write_mark(std::string_view what);

inline void mark(std::string_view what) {
  if (enabled()) write_mark(what);
}

}  // namespace tl::timeline
