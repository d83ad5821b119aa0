/*
 * Drives the main window's close, second-launch and show handling against a fake app whose windows
 * record the calls made on them and can be told to fail. A close passes through on_window_event
 * and then on_close_requested with the same event, whose prevent_close carries the outcome.
 * Failures are looked for in the log, through LogCapture.
 */
#include "core/main_window.h"

#include <gtest/gtest.h>

#include "capture/state.h"
#include "fake_app.h"
#include "log_observer.h"
#include "core/close_requests.h"
#include "shell/application.h"
#include "shell/log.h"

namespace tl::core {
namespace {

using shell::WindowEvent;

struct LogCapture {
  std::vector<std::string> lines;
  // Declared after lines, so the vector exists before the first record arrives and outlives the
  // observer. The lambda holds this, so the struct must stay where it was built.
  testing::LogObserver observer{[this](const log::Record& r) { lines.push_back(std::string(r.message)); }};
};

TEST(MainWindow, CloseHidesMainAndRefusesOverlayAndSelection) {
  testing::FakeApp app;
  app.states().manage(std::make_shared<capture::CaptureState>());
  auto main = app.fake_window("main");
  main->visible = true;
  WindowEvent close{WindowEvent::Kind::CloseRequested};
  on_window_event(app, *main, close);
  on_close_requested(app, *main, close);
  EXPECT_TRUE(close.prevent_close);
  EXPECT_FALSE(main->visible);
  // Exactly one hide, although both handlers saw the event.
  EXPECT_EQ(main->calls(), std::vector<std::string>{"hide"});

  // The overlay and the selection window are never closed; with no selection open
  // nothing else happens to them.
  for (const char* label : {"overlay", "selection"}) {
    SCOPED_TRACE(label);
    auto window = app.fake_window(label);
    window->visible = true;
    WindowEvent other{WindowEvent::Kind::CloseRequested};
    on_window_event(app, *window, other);
    on_close_requested(app, *window, other);
    EXPECT_TRUE(other.prevent_close);
    // Unlike main, these windows are not even hidden: the close is refused without any call on
    // them.
    EXPECT_TRUE(window->calls().empty());
    EXPECT_TRUE(window->visible);
  }
  // Other windows are left to the shell.
  testing::FakeWindow other_window("other");
  WindowEvent other{WindowEvent::Kind::CloseRequested};
  on_window_event(app, other_window, other);
  on_close_requested(app, other_window, other);
  EXPECT_FALSE(other.prevent_close);

  WindowEvent moved{WindowEvent::Kind::Moved};
  on_window_event(app, *main, moved);
  // The one call is the earlier hide; a move adds none.
  EXPECT_EQ(main->calls().size(), 1u);
}

TEST(MainWindow, AFailedHideIsLoggedAndTheCloseStillPrevented) {
  LogCapture log;
  testing::FakeApp app;
  auto main = app.fake_window("main");
  main->fail("hide", "no display");
  WindowEvent close{WindowEvent::Kind::CloseRequested};
  on_window_event(app, *main, close);
  // The close must be prevented even so, or a failed hide would let the window be destroyed.
  EXPECT_TRUE(close.prevent_close);
  EXPECT_EQ(log.lines, std::vector<std::string>{"could not hide main window: no display"});
}

TEST(MainWindow, SecondLaunchUnminimizesShowsAndFocusesEvenAfterAFailure) {
  LogCapture log;
  testing::FakeApp app;
  auto main = app.fake_window("main");
  main->fail("unminimize", "first");
  main->fail("set_focus", "second");
  on_second_instance(app, {"--x", "y"}, "/tmp");
  // The failing unminimize is recorded too, and the later steps still run after it.
  EXPECT_EQ(main->calls(), (std::vector<std::string>{"unminimize", "show", "set_focus"}));
  EXPECT_TRUE(main->visible);
  ASSERT_EQ(log.lines.size(), 2u);
  // Two steps fail, but this line reports the first error, not the "second" from set_focus.
  EXPECT_EQ(log.lines[1], "could not show main window: first");

  // With the window gone, showing it ends in a log line.
  app.remove_window("main");
  show_main_window(app);
  EXPECT_EQ(log.lines.back(), "main window 'main' does not exist");
}

}  // namespace
}  // namespace tl::core
