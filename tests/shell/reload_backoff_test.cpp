// A web process that keeps ending right after its page loads is restarted ever more slowly;
// one that ran for a while is restarted at once.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "shell/reload_backoff.h"

namespace {

using tl::shell::ReloadBackoff;
using namespace std::chrono_literals;

TEST(ReloadBackoff, QuickEndsWaitEverLongerAndASettledPageReloadsAtOnce) {
  struct Step {
    std::chrono::milliseconds ran;   // how long the page ran since its last load before it ended
    std::chrono::milliseconds wait;  // the wait asked before the next load
  };
  // The first end after a long run reloads at once; ends right after a load double the
  // wait up to a minute; a page that then runs half a minute starts over.
  const std::vector<Step> steps = {
      {120s, 0ms},     {200ms, 500ms}, {200ms, 1000ms}, {1s, 2000ms},     {50ms, 4000ms},
      {50ms, 8000ms},  {50ms, 16000ms}, {50ms, 32000ms}, {50ms, 60000ms}, {50ms, 60000ms},
      {30s, 0ms},      {10ms, 500ms},
  };
  ReloadBackoff backoff;
  auto now = ReloadBackoff::Clock::time_point{} + 1h;
  backoff.loading(now);
  int index = 0;
  for (const Step& step : steps) {
    now += step.ran;
    EXPECT_EQ(backoff.ended(now), step.wait) << "step " << index;
    now += step.wait;
    backoff.loading(now);
    ++index;
  }
}

}  // namespace
