/*
 * Checks that window geometry and visibility survive a restart, using fake windows that record the
 * calls made on them. Tests set a window's state directly, let a WindowStateStore save it to
 * .window-state.json in a temporary folder, or write that file by hand, then restore and compare
 * the recorded calls. Those comparisons are exact, so an extra call or another order fails too.
 * The remaining cases cover unusable files, links, special files and the delayed save after window
 * events.
 */
#include "shell/services/window_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "fake_app.h"
#include "fifo_guard.h"
#include "shell/application.h"
#include "temp_dir.h"

namespace tl::shell::services {
namespace {

using testing::FakeApp;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

void place(FakeApp& app, const std::string& label, double x, double y, double w, double h, bool visible) {
  auto win = app.fake_window(label);
  win->rect = {x, y, w, h};
  win->visible = visible;
  // Drops whatever the window has recorded so far, so a later calls() lists just what the store
  // did.
  win->clear_calls();
}

TEST(WindowState, MainComesBackAfterARestartAndTheOverlayNever) {
  TempDir dir;
  {
    FakeApp app;
    WindowStateStore store(dir.path());
    place(app, "main", 100, 200, 640, 480, true);
    place(app, "overlay", 10, 10, 420, 480, true);
    WindowEvent moved{WindowEvent::Kind::Moved};
    store.on_window_event(app, *app.fake_window("overlay"), moved);
    ASSERT_TRUE(store.save(app, kStateAll).ok());  // as before a restart
  }
  // The whole object is compared, so an "overlay" entry would fail here although that window was
  // visible and had just sent an event.
  Json file = Json::parse(read_bytes(dir / ".window-state.json"));
  EXPECT_EQ(file, Json::parse(R"({"main":{"width":640.0,"height":480.0,"x":100.0,"y":200.0,
      "maximized":false,"visible":true,"decorated":true,"fullscreen":false}})"));

  FakeApp again;  // the restarted program
  WindowStateStore store(dir.path());
  ASSERT_TRUE(store.restore(again, "main", kStateAll).ok());
  // Size comes before position, and showing comes last. The saved maximized, decorated and
  // fullscreen values lead to no call here.
  EXPECT_EQ(again.fake_window("main")->calls(),
            (std::vector<std::string>{"set_size 640x480", "set_position 100,200", "show"}));
  ASSERT_TRUE(store.restore(again, "overlay", kStateAll).ok());
  EXPECT_TRUE(again.fake_window("overlay")->calls().empty());
}

TEST(WindowState, DeniedEntriesInTheFileAndPositionsOffEveryMonitorAreDropped) {
  TempDir dir;
  write_bytes(dir / ".window-state.json", R"({
    "main": {"width": 500, "height": 400, "x": 5000, "y": 10, "visible": false},
    "selection": {"width": 1, "height": 1, "x": 0, "y": 0, "visible": true}})");
  FakeApp app;
  WindowStateStore store(dir.path());
  ASSERT_TRUE(store.restore(app, "main", kStateAll).ok());
  EXPECT_EQ(app.fake_window("main")->calls(), (std::vector<std::string>{"set_size 500x400", "hide"}));
  ASSERT_TRUE(store.restore(app, "selection", kStateAll).ok());
  EXPECT_TRUE(app.fake_window("selection")->calls().empty());

  // A second monitor to the right makes the same position valid.
  app.monitor_list.push_back({{1920, 0, 3840, 2160}, {1920, 0, 3840, 2160}, 2.0, false});
  app.fake_window("main")->clear_calls();
  // The same store still holds x 5000, which the first restore skipped. The added monitor spans x
  // 1920 to 5760, so it now fits. With kStatePosition alone, neither the size nor the hide is
  // repeated.
  ASSERT_TRUE(store.restore(app, "main", kStatePosition).ok());
  EXPECT_EQ(app.fake_window("main")->calls(), std::vector<std::string>{"set_position 5000,10"});
}

TEST(WindowState, ABrokenOrMissingFileIsIgnored) {
  // In turn: no bytes, text that is not JSON, JSON that is not an object, and a member of the
  // wrong type.
  for (std::string bytes : {"", "not json", "[1]", R"({"main": {"width": "wide"}})"}) {
    SCOPED_TRACE(bytes);
    TempDir dir;
    write_bytes(dir / ".window-state.json", bytes);
    FakeApp app;
    WindowStateStore store(dir.path());
    EXPECT_TRUE(store.restore(app, "main", kStateAll).ok());
    EXPECT_TRUE(app.fake_window("main")->calls().empty());
  }
  TempDir empty;
  FakeApp app;
  WindowStateStore store(empty.path());
  EXPECT_TRUE(store.restore(app, "main", kStateAll).ok());
  // Restoring must not create the file as a side effect.
  EXPECT_FALSE(std::filesystem::exists(empty / ".window-state.json"));
}

TEST(WindowState, ALinkedFileIsReadAndWrittenThroughTheLink) {
  TempDir dir, dots;
  write_bytes(dots / "window-state.json",
              R"({"main": {"width": 500, "height": 400, "x": 10, "y": 20, "visible": true}})");
  // A relative target is resolved from the folder holding the link, so this needs both temporary
  // folders to share a parent.
  std::filesystem::create_symlink("../" + std::filesystem::path(dots.path()).filename().string() + "/window-state.json",
                                  dir / ".window-state.json");
  FakeApp app;
  WindowStateStore store(dir.path());
  ASSERT_TRUE(store.restore(app, "main", kStateAll).ok());
  EXPECT_EQ(app.fake_window("main")->calls(), (std::vector<std::string>{"set_size 500x400", "set_position 10,20", "show"}));

  place(app, "main", 30, 40, 600, 500, true);
  ASSERT_TRUE(store.save(app, kStateAll).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / ".window-state.json"));
  EXPECT_EQ(Json::parse(read_bytes(dots / "window-state.json"))["main"]["x"], 30.0);
  // One entry means the save left no temporary file beside the link's target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dots.path()), {}), 1);
}

TEST(WindowState, AFifoOrADeviceInPlaceOfTheFileIsIgnoredWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits for a writer, and /dev/zero never reaches an end, so
  // a plain read of either would hang.
  for (const std::string target : {fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(target);
    // Removes the link itself, not its target; on the first pass there is nothing to remove, which
    // is no error.
    std::filesystem::remove(dir / ".window-state.json");
    std::filesystem::create_symlink(target, dir / ".window-state.json");
    FakeApp app;
    WindowStateStore store(dir.path());
    EXPECT_FALSE(testing::blocked_on_fifos({fifo}, [&] { EXPECT_TRUE(store.restore(app, "main", kStateAll).ok()); }));
    EXPECT_TRUE(app.fake_window("main")->calls().empty());
    // Nor is it replaced: a save fails and leaves it as it is.
    place(app, "main", 30, 40, 600, 500, true);
    EXPECT_FALSE(store.save(app, kStateAll).ok());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / ".window-state.json"));
  }
  // The save must not have replaced the link's target with a regular file either.
  struct stat st {};
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(WindowState, HidingKeepsTheLastGeometryAndEventsSaveAfterAQuietSpell) {
  TempDir dir;
  FakeApp app;
  WindowStateStore store(dir.path(), {"overlay", "selection"}, kStateAll, std::chrono::milliseconds(5));
  place(app, "main", 30, 40, 600, 500, true);
  WindowEvent moved{WindowEvent::Kind::Moved};
  store.on_window_event(app, *app.fake_window("main"), moved);
  // The debounced save is posted to the (fake, inline) main thread; wait for the file.
  std::string path = dir / ".window-state.json";
  // Gives up after about 10 seconds (2000 waits of 5 ms).
  for (int i = 0; i < 2000 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(Json::parse(read_bytes(path))["main"]["x"], 30.0);

  // A hidden window reports no useful geometry: only its visibility changes.
  place(app, "main", 0, 0, 1, 1, false);
  WindowEvent hidden{WindowEvent::Kind::Hidden};
  store.on_window_event(app, *app.fake_window("main"), hidden);
  // The file is read right after this, with no polling, so flush must have written it by the time
  // it returns.
  store.flush(app);
  Json main = Json::parse(read_bytes(path))["main"];
  // Had the hidden window's rectangle been taken over, x would be 0 and the width 1.
  EXPECT_EQ(main["x"], 30.0);
  EXPECT_EQ(main["width"], 600.0);
  EXPECT_EQ(main["visible"], false);
}

}  // namespace
}  // namespace tl::shell::services
