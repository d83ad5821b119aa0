// The setup step's window steps and the warm-up capture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "capture/run.h"
#include "capture/setup_steps.h"
#include "core/rebuilt_windows.h"
#include "shell/application.h"
#include "shell/services/window_state.h"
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

// A window that another client destroyed comes back from the shell built anew and hidden;
// the program puts back what the start gave it beyond its configuration, shows none of them,
// and ends a selection whose window went.
TEST_F(SetupSteps, AWindowBuiltAgainGetsBackWhatTheStartGaveItAndStaysHidden) {
  const std::string folder = (std::filesystem::temp_directory_path() / "tl-rebuilt-XXXXXX").string();
  std::string made = folder;
  ASSERT_NE(::mkdtemp(made.data()), nullptr);
  {
    std::ofstream out(made + "/" + shell::services::kWindowStateFile);
    out << R"({"main":{"width":700,"height":500,"x":40,"y":30,"maximized":false,"visible":true,)"
           R"("decorated":true,"fullscreen":false}})";
  }
  shell::services::WindowStateStore window_state(made);
  const std::vector<std::string> lifted = {"set_keep_above true", "set_skip_taskbar true", "set_sticky true", "raise"};
  const foreground::Previous writing_from{4711, 77};  // the overlay took the focus from it
  struct Case {
    const char* label;
    bool selection_open;
    bool overlay_writing;
    std::vector<std::string> calls;
  } cases[] = {
      {"main", false, true, {"set_skip_taskbar true", "set_size 700x500", "set_position 40,30"}},
      {"selection", false, true, lifted},
      {"overlay", false, false, lifted},
      {"overlay", false, true, lifted},
      {"selection", true, false, lifted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + (c.selection_open ? " with a selection open" : "") +
                 (c.overlay_writing ? " with the overlay writing" : ""));
    app.clear_events();
    wm->activations.clear();
    auto& overlay_focus = app.state<foreground::OverlayForeground>().slot;
    overlay_focus.take();
    if (c.overlay_writing) overlay_focus.put(writing_from);
    auto window = app.fake_window(c.label);
    window->clear_calls();
    if (c.selection_open) {
      capture::trigger_capture(app, capture::CaptureMode::Region);
      drop_spawned();  // not the watchdog
      ASSERT_TRUE(capture_state().selecting_capture_id().has_value());
      app.clear_events();
      window->clear_calls();
    }
    shell::WindowEvent rebuilt{shell::WindowEvent::Kind::Rebuilt};
    core::on_window_rebuilt(app, *window, rebuilt, &window_state);
    EXPECT_EQ(window->calls(), c.calls);
    EXPECT_FALSE(window->visible);
    // Only an overlay built again hands back the focus it had taken.
    const bool handed_back = c.overlay_writing && std::string(c.label) == "overlay";
    EXPECT_EQ(wm->activations, std::vector<platform::ActiveWindow>(handed_back ? 1 : 0, {77, 4711}));
    EXPECT_EQ(overlay_focus.peek().has_value(), c.overlay_writing && !handed_back);
    if (!c.selection_open) {
      EXPECT_EQ(spawned(), 0u);
      EXPECT_TRUE(app.events().empty());
      continue;
    }
    // The open selection ends cancelled, as a close request ends it.
    const uint64_t id = capture_state().last_capture_id();
    run_spawned();
    EXPECT_FALSE(capture_state().selecting_capture_id().has_value());
    const std::string end = R"(selection://end {"captureId":)" + std::to_string(id) + R"(,"result":{"kind":"cancelled"}})";
    EXPECT_EQ(event_lines(), (std::vector<std::string>{"overlay " + end, "selection " + end}));
    EXPECT_TRUE(logged("selection window built again -> cancel selection " + std::to_string(id)));
  }
  // Other events and windows are no business of this hook.
  auto main = app.fake_window("main");
  main->clear_calls();
  shell::WindowEvent shown{shell::WindowEvent::Kind::Shown};
  core::on_window_rebuilt(app, *main, shown, &window_state);
  FakeWindow other("other");
  shell::WindowEvent rebuilt{shell::WindowEvent::Kind::Rebuilt};
  core::on_window_rebuilt(app, other, rebuilt, &window_state);
  EXPECT_TRUE(main->calls().empty());
  EXPECT_TRUE(other.calls().empty());
  std::filesystem::remove_all(made);
}

}  // namespace
}  // namespace tl::testing
