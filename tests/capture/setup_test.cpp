// The setup step's window steps and the warm-up capture.
#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/setup.h"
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
  ASSERT_TRUE(lib::setup(app).ok());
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

TEST_F(SetupSteps, FailuresStopTheStart) {
  app.remove_window("overlay");
  app.remove_window("selection");
  app.create_error = "Fenster nicht erzeugt";
  EXPECT_EQ(lib::setup(app).error(), "Fenster nicht erzeugt");
  EXPECT_TRUE(app.created.empty());
  EXPECT_EQ(spawned(), 0u);
}

}  // namespace
}  // namespace tl::testing
