// The program's own windows leave the screen for its own grab and come back
// without taking the focus; with none on screen nothing changes.
#include "capture/own_windows.h"

#include <gtest/gtest.h>

#include "capture/run.h"
#include "run_fixture.h"

namespace tl::capture {
namespace {

using testing::CaptureFixture;
using Calls = std::vector<std::string>;

class OwnWindows : public CaptureFixture {
 protected:
  std::shared_ptr<testing::FakeWindow> window(const char* label, uint64_t id, bool on_screen) {
    auto w = app.fake_window(label);
    w->native = id;
    w->visible = on_screen;
    if (on_screen) wm->on_screen.push_back(id);
    return w;
  }
};

TEST_F(OwnWindows, VisibleWindowsLeaveForTheGrabAndComeBackWithoutTakingTheFocus) {
  auto main = window("main", 11, true);
  auto overlay = window("overlay", 12, true);
  auto selection = window("selection", 13, false);
  wm->active = platform::ActiveWindow{12, 4242};  // the user writes in the overlay
  std::vector<bool> seen_on_screen;
  screen->before_grab = [&] { seen_on_screen.push_back(main->visible || overlay->visible); };

  trigger_capture(app, CaptureMode::Fullscreen);

  ASSERT_FALSE(seen_on_screen.empty());
  EXPECT_EQ(std::count(seen_on_screen.begin(), seen_on_screen.end(), true), 0) << "a window of ours was in a grab";
  EXPECT_EQ(main->calls(), (Calls{"hide", "show_without_focus"}));
  EXPECT_EQ(overlay->calls(), (Calls{"hide", "show_without_focus", "set_focus"}));  // it had the focus
  EXPECT_TRUE(selection->calls().empty());
  EXPECT_EQ(wm->unmap_waits, (std::vector<uint64_t>{11, 12}));
  EXPECT_TRUE(main->visible && overlay->visible);
  EXPECT_TRUE(capture_state().find_capture(1).ok());
}

TEST_F(OwnWindows, NothingOnScreenMeansNothingHiddenAndOneGrab) {
  auto main = window("main", 11, false);  // hidden, or minimised: not viewable
  auto overlay = window("overlay", 0, true);  // not realised yet
  wm->active = platform::ActiveWindow{99, 1};
  trigger_capture(app, CaptureMode::Fullscreen);
  EXPECT_TRUE(main->calls().empty());
  EXPECT_TRUE(overlay->calls().empty());
  EXPECT_EQ(screen->grabs.size(), 1u);
  EXPECT_TRUE(wm->unmap_waits.empty());
}

// When our windows leave, the X server paints the root itself; the grab waits for the area to
// settle (reads of it before the grab) only when someone else repaints it later. The overlay is
// at 100,50 200x100 logical on a scale of 2: 200,100 to 600,300 in device pixels.
TEST_F(OwnWindows, TheGrabWaitsForARepaintOnlyWhenSomeoneElsePaintsBeneath) {
  struct Case {
    const char* what;
    platform::CompositingManager compositor;
    std::vector<platform::ScreenArea> others;
    bool waits;
  };
  using enum platform::CompositingManager;
  const Case cases[] = {
      {"nothing but the root beneath", NotRunning, {}, false},
      {"another window elsewhere", NotRunning, {{600, 0, 100, 100}, {0, 300, 700, 50}}, false},
      {"another window touching the corner", NotRunning, {{599, 299, 10, 10}}, true},
      {"another window beneath all of it", NotRunning, {{0, 0, 1920, 1080}}, true},
      {"a compositing manager", Runs, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    wm->on_screen.clear();
    auto overlay = window("overlay", 12, true);
    overlay->rect = {100, 50, 200, 100};
    overlay->scale = 2.0;
    wm->compositor = c.compositor;
    wm->others = c.others;
    screen->grabs.clear();
    {
      OwnWindowsAway away(app);
      EXPECT_EQ(away.hidden(), 1u);
      EXPECT_EQ(away.waited_for_repaint(), c.waits);
    }
    // Waiting reads the area until two reads in a row equal the first (the fake never changes).
    ASSERT_EQ(screen->grabs.size(), c.waits ? 3u : 0u);
    for (const auto& read : screen->grabs)
      EXPECT_TRUE(read.x == 200 && read.y == 100 && read.width == 400 && read.height == 200)
          << read.x << "," << read.y << " " << read.width << "x" << read.height;
  }
}

// An area that changes on every read (an animation beneath) holds the grab no longer than the
// limit: a read every poll from the first one on, and none that would end past the limit.
TEST_F(OwnWindows, AnAreaThatKeepsChangingHoldsTheGrabOnlyUntilTheLimit) {
  auto overlay = window("overlay", 12, true);
  overlay->rect = {100, 50, 200, 100};
  wm->compositor = platform::CompositingManager::Runs;
  screen->before_grab = [&] { ++screen->fill; };
  {
    OwnWindowsAway away(app);
    EXPECT_TRUE(away.waited_for_repaint());
  }
  const size_t polls = kRepaintWaitLimit / kRepaintPoll;  // 12 of 4 ms in 50 ms
  EXPECT_EQ(screen->grabs.size(), 1 + polls);
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(polls, kRepaintPoll));
}

TEST_F(OwnWindows, AFailedHideOrShowIsLoggedAndTheCaptureGoesOn) {
  auto main = window("main", 11, true);
  main->fail("show_without_focus", "no display");
  {
    OwnWindowsAway away(app);
    EXPECT_EQ(away.hidden(), 1u);
  }
  EXPECT_TRUE(logged("could not show 'main' again after the capture: no display"));
}

}  // namespace
}  // namespace tl::capture
