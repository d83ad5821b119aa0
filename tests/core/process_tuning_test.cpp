// The start's choice of how the overlay draws, and its log line saying why: what the screen
// answered about a compositing manager, or the user's own setting.
#include "core/process_tuning.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "child_output.h"
#include "platform/fake_window_manager.h"

namespace tl::core {
namespace {

struct Start {
  std::string line;         // the start's log line about the overlay
  std::string compositing;  // WEBKIT_DISABLE_COMPOSITING_MODE after the tuning, "-" when unset
};

// Tunes a child process (the tuning changes the environment) started with the user's
// WEBKIT_DISABLE_COMPOSITING_MODE (nullptr: none) on a screen that answers `screen`.
Start start_with(const char* user_setting, platform::CompositingManager screen) {
  const std::string out = testing::child_output([&] {
    if (user_setting)
      ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", user_setting, 1);
    else
      ::unsetenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    platform::FakeWindowManager wm;
    wm.compositor = screen;
    const std::string line = describe(apply_process_tuning(wm));
    const char* after = std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    const std::string written = line + "\n" + (after ? after : "-");
    (void)!::write(1, written.data(), written.size());
  });
  const size_t end = out.find('\n');
  if (end == std::string::npos) return {out, ""};
  return {out.substr(0, end), out.substr(end + 1)};
}

// Where the screen cannot tell whether a compositing manager runs, the overlay draws
// composited as where one runs, and the line says that it could not tell and why: it
// calls the overlay see-through only where a compositing manager is known to run.
TEST(ProcessTuning, TheStartsLogLineSaysHowTheOverlayDrawsAndWhy) {
  using enum platform::CompositingManager;
  struct Case {
    const char* what;
    const char* user_setting;
    platform::CompositingManager screen;
    Start expected;
  };
  const std::string untold =
      "overlay drawn composited: whether a compositing manager runs, and so whether it is see-through, could not "
      "be told (";
  const Case cases[] = {
      {"a compositing manager", nullptr, Runs,
       {"overlay drawn composited (see-through): a compositing manager runs", "-"}},
      {"none", nullptr, NotRunning,
       {"overlay drawn without compositing (opaque): no compositing manager was running at start; start one, then "
        "restart the program",
        "1"}},
      {"no display", nullptr, NoConnection, {untold + "no connection to the display)", "-"}},
      {"no atom", nullptr, NoSelectionAtom,
       {untold + "the display gave no atom for the compositing manager's selection)", "-"}},
      {"no answer", nullptr, RequestFailed,
       {untold + "the request for the owner of the compositing manager's selection failed)", "-"}},
      {"no display, compositing allowed by the user", "0", NoConnection,
       {untold + "no connection to the display)", "0"}},
      {"switched off by the user", "1", Runs,
       {"overlay drawn without compositing (opaque): the environment sets WEBKIT_DISABLE_COMPOSITING_MODE=\"1\"", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Start start = start_with(c.user_setting, c.screen);
    EXPECT_EQ(start.line, c.expected.line);
    EXPECT_EQ(start.compositing, c.expected.compositing);
  }
}

}  // namespace
}  // namespace tl::core
