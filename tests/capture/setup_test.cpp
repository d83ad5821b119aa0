// The setup step's window steps and the warm-up capture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "capture/setup_steps.h"
#include "desktop/window_level.h"
#include "core/setup.h"
#include "shortcuts/state.h"
#include "run_fixture.h"

namespace tl::testing {
namespace {

class SetupSteps : public CaptureFixture {
 protected:
  void SetUp() override {
    CaptureFixture::SetUp();
    app.states().manage(std::make_shared<shortcuts::ShortcutFailures>());  // the shortcut step needs it
    ::setenv("OPENAI_API_KEY", "test-key", 1);  // keeps the key-store check of a later step out of these tests
  }
};

TEST_F(SetupSteps, CreatesBothWindowsHiddenAndLiftsThemSelectionLast) {
  app.remove_window("overlay");
  app.remove_window("selection");
  ASSERT_TRUE(core::setup(app).ok());
  ASSERT_GE(app.created.size(), 2u);
  EXPECT_EQ(app.created[0].label, "overlay");
  EXPECT_EQ(app.created[0].url, "overlay.html");
  EXPECT_EQ(app.created[0].title, "Quorvane Overlay");
  EXPECT_FALSE(app.created[0].focusable);
  EXPECT_TRUE(app.created[0].transparent);
  EXPECT_EQ(app.created[1].label, "selection");
  EXPECT_EQ(app.created[1].title, "Quorvane Auswahl");
  EXPECT_TRUE(app.created[1].focusable);
  for (const auto& c : app.created) {
    EXPECT_FALSE(c.visible);
    EXPECT_FALSE(c.decorations);
    EXPECT_FALSE(c.resizable);
    EXPECT_TRUE(c.always_on_top);
    EXPECT_FALSE(c.closable);
  }
  for (const char* label : {"overlay", "selection"}) {
    auto calls = app.fake_window(label)->calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"set_keep_above true", "set_skip_taskbar true", "set_sticky true", "raise"}))
        << label;
  }
  // The warm-up capture runs on its own thread, stores nothing and sends nothing.
  ASSERT_EQ(spawned(), 1u);
  const auto events_before = app.events().size();
  run_spawned();
  EXPECT_EQ(screen->grabs.size(), 1u);
  EXPECT_EQ(app.events().size(), events_before);
  EXPECT_FALSE(capture_state().find_capture(1).ok());
}

TEST_F(SetupSteps, WarmUpCapturesTheMainDisplayWhereverItLies) {
  // Nothing at the origin: the left monitor starts at y 200, the main one to its right.
  app.monitor_list = {{{0, 200, 800, 600}, {0, 200, 800, 600}, 1.0, false},
                      {{800, 0, 1920, 1080}, {800, 0, 1920, 1050}, 1.0, true}};
  screen->monitor_list = {{0, 200, 800, 600, false}, {800, 0, 1920, 1080, true}};
  ASSERT_TRUE(core::setup(app).ok());
  run_spawned();
  ASSERT_EQ(screen->grabs.size(), 1u);
  EXPECT_EQ(screen->grabs[0].x, 800);
  EXPECT_EQ(screen->grabs[0].width, 1920u);
  std::lock_guard lock(log_mutex);
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back().rfind("screen capture checked at start in ", 0), 0u) << logs.back();
}

TEST_F(SetupSteps, ALiftThatFailsNamesTheWindow) {
  auto window = app.fake_window("overlay");
  window->fail("set_sticky", "kein Fenstermanager");
  EXPECT_EQ(capture::keep_window_above(app, window).error(),
            "could not keep 'overlay' above other windows: kein Fenstermanager");
}

TEST_F(SetupSteps, ALiftFromAnotherThreadWaitsForTheMainThreadAtMostItsLimit) {
  using namespace std::chrono_literals;
  app.main.inline_main = false;  // nothing posted runs until the test pumps
  auto window = app.fake_window("selection");
  auto lift = [&](std::chrono::milliseconds limit) {
    return std::async(std::launch::async, [&, limit] { return desktop::run_on_main_sync(app, window, 101, limit); });
  };
  auto timed_out = lift(50ms);
  EXPECT_EQ(timed_out.get().error(), "Hauptthread hat nicht geantwortet: timed out waiting on channel");

  auto gone = lift(30s);
  while (app.main.pending() < 2) std::this_thread::sleep_for(1ms);  // the abandoned lift is still queued
  app.main.discard();  // the loop ends without running them
  EXPECT_EQ(gone.get().error(), "Hauptthread hat nicht geantwortet: channel is empty and sending half is closed");
  EXPECT_TRUE(window->calls().empty());
}

TEST_F(SetupSteps, FailuresStopTheStart) {
  app.remove_window("overlay");
  app.remove_window("selection");
  app.create_error = "Fenster nicht erzeugt";
  EXPECT_EQ(core::setup(app).error(), "Fenster nicht erzeugt");
  EXPECT_TRUE(app.created.empty());
  EXPECT_EQ(spawned(), 0u);
}

}  // namespace
}  // namespace tl::testing
