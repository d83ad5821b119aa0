// The capture, selection and overlay rows of the command table, called the way
// the bridge calls them.
#include <gtest/gtest.h>

#include "capture/run.h"
#include "fake_responder.h"
#include "core/command_table.h"
#include "run_fixture.h"

namespace tl::testing {
namespace {

using Kind = FakeResponder::Kind;

// Adds one synchronous helper to CaptureFixture. The tests below go through `call`, so the lookup
// of the name, the reading of the JSON arguments and the answer are checked together.
class CaptureCommands : public CaptureFixture {
 protected:
  // Builds a call with its own responder, runs it and returns once an answer has arrived, so the
  // caller can read kind and text at once. `window` is the label of the window that asks, which
  // some commands check. The checks are EXPECT because gtest's ASSERT can't be used in a function
  // that returns a value.
  std::shared_ptr<FakeResponder> call(const std::string& name, const std::string& body, const std::string& window) {
    auto responder = std::make_shared<FakeResponder>();
    EXPECT_TRUE(core::invoke_handler(make_call(name, body, window, responder), app)) << name;
    EXPECT_TRUE(responder->wait()) << name;
    return responder;
  }
};

// The rows run in order against one running capture, so their order matters. The rejected
// `selection_finish` rows must leave the selection running, because the later "selected" row still
// expects "true"; the cancel after it gets "false", as capture 1's selection has ended by then.
// The "selected" row also passes its result as an array of tag and content, where the other rows
// use an object.
TEST_F(CaptureCommands, AnswersTable) {
  // The work areas differ from the monitor rectangles, so an answer that gave the full monitor
  // would fail. The cursor at x 100 lies on the second monitor, since the first ends before 100.
  app.monitor_list = {{{0, 0, 100, 50}, {0, 20, 100, 30}, 1.0, true}, {{100, 0, 50, 50}, {100, 0, 50, 40}, 1.0, false}};
  app.cursor = {100, 0};
  screen->monitor_list = {{0, 0, 150, 50, true}};
  capture::trigger_capture(app, capture::CaptureMode::Region);
  drop_spawned();
  struct Case {
    const char* name;
    const char* body;
    const char* window;
    Kind kind;
    const char* answer;  // JSON text, or the rejection's text as JSON
  } cases[] = {
      {"selection_show", R"({"captureId":1})", "overlay", Kind::Rejection, R"("nur das Auswahlfenster, nicht 'overlay'")"},
      {"selection_show", R"({"captureId":2})", "selection", Kind::Rejection, R"x("Auswahl 2 läuft nicht (mehr)")x"},
      {"selection_finish", R"({"captureId":1,"result":{"kind":"Selected"}})", "selection", Kind::Rejection,
       R"("invalid args `result` for command `selection_finish`: unknown variant `Selected`, expected one of `selected`, `cancelled`, `failed`")"},
      {"selection_finish", R"({"captureId":1,"result":{"kind":"cancelled"}})", "overlay", Kind::Rejection,
       R"("nur das Auswahlfenster, nicht 'overlay'")"},
      {"selection_image", R"({"captureId":0})", "selection", Kind::Rejection,
       R"x("Aufnahme 0 ist nicht mehr vorhanden (aktuell: 1)")x"},
      {"overlay_cursor_area", "{}", "overlay", Kind::Ordered,
       R"({"workArea":{"x":100.0,"y":0.0,"width":50.0,"height":40.0},"scaleFactor":1.0})"},
      {"overlay_capture_affinity", "{}", "overlay", Kind::Value, R"({"kind":"unverifiable"})"},
      {"overlay_window_area", "{}", "main", Kind::Ordered,
       R"({"workArea":{"x":0.0,"y":20.0,"width":100.0,"height":30.0},"scaleFactor":1.0})"},
      {"overlay_set_bounds", R"({"x":-5,"y":7,"width":0,"height":30})", "overlay", Kind::Value, "null"},
      {"overlay_set_bounds", R"({"x":1,"y":2,"width":12.5,"height":30})", "overlay", Kind::Rejection,
       R"("invalid args `width` for command `overlay_set_bounds`: invalid type: floating point `12.5`, expected u32")"},
      {"overlay_force_topmost", "{}", "selection", Kind::Value, "null"},
      {"overlay_restore_foreground", "{}", "overlay", Kind::Value, "false"},
      {"selection_finish", R"({"captureId":1,"result":["selected",[1,2,3,4]]})", "selection", Kind::Value, "true"},
      {"selection_finish", R"({"captureId":1,"result":{"kind":"cancelled"}})", "selection", Kind::Value, "false"},
  };
  for (const auto& c : cases) {
    // Several rows share a command name, so the body is needed to tell which one failed.
    SCOPED_TRACE(std::string(c.name) + " " + c.body);
    auto r = call(c.name, c.body, c.window);
    EXPECT_EQ(r->kind(), c.kind);
    EXPECT_EQ(r->text(), c.answer);
  }
  // This holds only if no earlier row left a recorded call on the overlay window. The negative x
  // must arrive unchanged.
  EXPECT_EQ(app.fake_window("overlay")->calls().front(), "set_position -5,7");
}

// The picture is answered as raw bytes and not as JSON, which the check of the kind pins down
// before the content is read.
TEST_F(CaptureCommands, SelectionImageAnswersJpegBytes) {
  capture::trigger_capture(app, capture::CaptureMode::Region);
  drop_spawned();
  auto r = call("selection_image", R"({"captureId":1})", "selection");
  ASSERT_EQ(r->kind(), Kind::Bytes);
  std::string bytes = r->text();
  // `substr` throws when its start lies past the end, so the length is settled first.
  ASSERT_GT(bytes.size(), 20u);
  EXPECT_EQ(bytes.substr(0, 4), "\xff\xd8\xff\xe0");
  // Bytes 4 and 5 hold the segment length and are skipped. The explicit length 5 keeps the closing
  // zero, at which a plain C string would stop.
  EXPECT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5));
}

// The steps share one remembered window: a take fills the slot, a restore empties it, and each
// step builds on what the one before left behind.
TEST_F(CaptureCommands, ForegroundTakeAndRestore) {
  wm->active = platform::ActiveWindow{11, 111};
  EXPECT_EQ(call("overlay_take_foreground", "{}", "overlay")->text(), "true");
  wm->active = platform::ActiveWindow{22, int64_t(::getpid())};  // this program in front: 11 stays
  EXPECT_EQ(call("overlay_take_foreground", "{}", "overlay")->text(), "true");
  EXPECT_EQ(call("overlay_restore_foreground", "{}", "overlay")->text(), "true");
  // Exactly one activation, of window 11: the second take must not have stored this program's own
  // window 22.
  EXPECT_EQ(wm->activations, (std::vector<platform::ActiveWindow>{{11, 111}}));
  EXPECT_EQ(call("overlay_restore_foreground", "{}", "overlay")->text(), "false");
  // The remembered window went away: false, one warning, the slot is empty.
  wm->active = platform::ActiveWindow{33, 333};
  wm->gone = {{33, 333}};
  call("overlay_take_foreground", "{}", "overlay");
  EXPECT_EQ(call("overlay_restore_foreground", "{}", "overlay")->text(), "false");
  // The message carries 333, the second member of ActiveWindow, and not the window's 33.
  EXPECT_TRUE(logged("could not give the foreground back to Previous(333)"));
  EXPECT_EQ(call("overlay_restore_foreground", "{}", "overlay")->text(), "false");
  // A refused focus request rejects with the shell's text and keeps the remembered window.
  app.fake_window("overlay")->fail("set_focus", "Fokus verweigert");
  EXPECT_EQ(call("overlay_take_foreground", "{}", "overlay")->text(), R"("Fokus verweigert")");
  EXPECT_TRUE(logged("could not take the foreground 'overlay': Fokus verweigert"));
}

// A monitor includes its left and top edges but not its right and bottom ones: x 99.999 is on the
// first, 100 on the second, 150 on none, and y 50 is below both.
TEST_F(CaptureCommands, CursorAreaEdgesAndFailures) {
  app.monitor_list = {{{0, 0, 100, 50}, {0, 0, 100, 50}, 1.0, true}, {{100, 0, 50, 50}, {100, 0, 50, 50}, 1.0, false}};
  // The refusals print whole coordinates without a fraction (150, 10), while the JSON areas write
  // 100.0.
  struct Case {
    double x, y;
    const char* answer;
  } cases[] = {
      {99.999, 0, R"({"workArea":{"x":0.0,"y":0.0,"width":100.0,"height":50.0},"scaleFactor":1.0})"},
      {100, 49.5, R"({"workArea":{"x":100.0,"y":0.0,"width":50.0,"height":50.0},"scaleFactor":1.0})"},
      {150, 10, R"x("Kein Monitor unter dem Mauszeiger (150, 10).")x"},
      {512.5, -3, R"x("Kein Monitor unter dem Mauszeiger (512.5, -3).")x"},
      {10, 50, R"x("Kein Monitor unter dem Mauszeiger (10, 50).")x"},
  };
  for (const auto& c : cases) {
    app.cursor = {c.x, c.y};
    EXPECT_EQ(call("overlay_cursor_area", "{}", "overlay")->text(), c.answer);
  }
  // The overlay's monitor: the one holding its centre, else the one it overlaps most, else none.
  struct WindowCase {
    // The second rectangle has its centre at x -300 + 210 = -90, on no monitor, so overlap
    // decides: 100 x 40 = 4000 on the first monitor against 20 x 40 = 800 on the second.
    shell::LogicalRect rect;
    const char* answer;
  } window_cases[] = {
      {{120, 10, 20, 20}, R"({"workArea":{"x":100.0,"y":0.0,"width":50.0,"height":50.0},"scaleFactor":1.0})"},
      {{-300, 10, 420, 40}, R"({"workArea":{"x":0.0,"y":0.0,"width":100.0,"height":50.0},"scaleFactor":1.0})"},
      {{5000, 5000, 420, 480}, R"x("Kein Monitor für das Overlay-Fenster gefunden.")x"},
  };
  for (const auto& c : window_cases) {
    app.fake_window("overlay")->rect = c.rect;
    // The question comes from "main", yet the answer is about the overlay's rectangle.
    EXPECT_EQ(call("overlay_window_area", "{}", "main")->text(), c.answer);
  }
  // A missing overlay window has its own refusal, distinct from an overlay that lies on no
  // monitor.
  app.remove_window("overlay");
  EXPECT_EQ(call("overlay_window_area", "{}", "main")->text(), R"("Overlay-Fenster fehlt.")");
}

}  // namespace
}  // namespace tl::testing
