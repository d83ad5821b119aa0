/*
 * Tests how a run_on_main call ends on the main thread, from another thread, past its time limit
 * and with its task dropped. FakeMainThread holds another thread's task until pump runs it; the
 * caller blocks meanwhile, so each such test needs a second thread and reads `got` only after the
 * join.
 */
#include "shell/main_thread.h"

#include <gtest/gtest.h>

#include <thread>

#include "fake_app.h"

using namespace std::chrono_literals;

TEST(RunOnMain, RunsAtOnceOnTheMainThread) {
  tl::testing::FakeMainThread main;
  main.inline_main = false;
  auto r = tl::shell::run_on_main(main, [] { return 7; });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 7);
}

TEST(RunOnMain, OtherThreadWaitsForThePump) {
  tl::testing::FakeMainThread main;
  main.inline_main = false;
  std::optional<tl::Result<int>> got;
  std::thread t([&] { got.emplace(tl::shell::run_on_main(main, [] { return 42; })); });
  while (main.pump() == 0) std::this_thread::sleep_for(1ms);
  t.join();
  ASSERT_TRUE(got->ok());
  EXPECT_EQ(**got, 42);
}

TEST(RunOnMain, TimeLimitThenLateRunIsHarmless) {
  tl::testing::FakeMainThread main;
  main.inline_main = false;
  std::optional<tl::Result<std::monostate>> got;
  std::thread t([&] { got.emplace(tl::shell::run_on_main(main, [] {}, 20ms)); });
  // Nothing has pumped yet, so only the 20 ms limit can end this wait.
  t.join();
  ASSERT_FALSE(got->ok());
  EXPECT_EQ(got->error(), tl::shell::kMainThreadTimedOut);
  EXPECT_EQ(main.pump(), 1u);  // runs after its waiter left: no use-after-free
}

TEST(RunOnMain, DroppedTaskWakesTheWaiter) {
  auto main = std::make_unique<tl::testing::FakeMainThread>();
  main->inline_main = false;
  std::optional<tl::Result<int>> got;
  std::thread t([&] { got.emplace(tl::shell::run_on_main(*main, [] { return 1; })); });
  while (main->pending() == 0) std::this_thread::sleep_for(1ms);
  // The loop above waited until the task was queued; destroyed earlier, the thread would call into
  // a dead object.
  main.reset();  // the loop ends with the task unrun
  t.join();
  ASSERT_FALSE(got->ok());
  EXPECT_EQ(got->error(), tl::shell::kMainThreadGone);
}
