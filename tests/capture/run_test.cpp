// The capture run, the selection run and their races, on a FakeApp.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "capture/run.h"
#include "run_fixture.h"
#include "selection/run.h"
#include "util/format.h"

namespace tl::testing {
namespace {

using capture::CaptureMode;
using capture::PhaseKind;
using selection::Cancelled;
using selection::Failed;
using selection::Selected;

class CaptureRun : public CaptureFixture {
 protected:
  // A region press with the pointer on the second of two monitors: the capture's three
  // events go out in order.
  void region_capture_on_the_second_monitor() {
    screen->monitor_list = {{0, 0, 64, 32, true}, {64, 0, 40, 20, false}};
    app.cursor = {70, 5};
    capture::trigger_capture(app, CaptureMode::Region);
    EXPECT_EQ(event_lines(), (std::vector<std::string>{
                                 R"(overlay capture://started {"captureId":1,"mode":"region"})",
                                 R"(overlay capture://captured {"captureId":1})",
                                 R"(selection selection://start {"captureId":1})",
                             }));
  }
};

TEST_F(CaptureRun, RegionCaptureSendsItsEventsAndOpensTheSelection) {
  region_capture_on_the_second_monitor();
  ASSERT_EQ(screen->grabs.size(), 1u);
  EXPECT_EQ(screen->grabs[0].x, 64);
  EXPECT_EQ(screen->grabs[0].width, 40u);
  EXPECT_EQ(capture_state().selecting_capture_id(), 1u);
  auto found = capture_state().find_capture(1);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->bounds, (capture::MonitorBounds{64, 0, 40, 20}));
  EXPECT_EQ(spawned(), 1u);  // the watchdog
  EXPECT_FALSE(selection_state().shown().has_value());
}

// A region capture holds its picture as a still on the selection window, reads the
// pixels afterwards and goes on as with a plain grab; a failed read ends the capture.
TEST_F(CaptureRun, RegionCaptureHoldsAStillOnTheSelectionWindowThenReadsIt) {
  screen->hold_stills = true;
  app.fake_window("selection")->native = 0x4400012;
  region_capture_on_the_second_monitor();
  ASSERT_EQ(screen->held.size(), 1u);
  EXPECT_EQ(screen->held[0].x, 64);
  EXPECT_EQ(screen->held[0].width, 40u);
  EXPECT_EQ(screen->still_windows, (std::vector<uint64_t>{0x4400012}));
  EXPECT_EQ(capture_state().selecting_capture_id(), 1u);
  auto found = capture_state().find_capture(1);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->image->width, 40u);
  EXPECT_EQ(found->image->pixels[0], screen->fill);
  EXPECT_EQ(found->bounds, (capture::MonitorBounds{64, 0, 40, 20}));
  ASSERT_TRUE(selection::finish_selection(app, 1, Cancelled{}));
  app.clear_events();

  screen->read_error = "X error 9 while reading the screen";
  wm->active = platform::ActiveWindow{77, 4711};
  capture::trigger_capture(app, CaptureMode::Region);
  EXPECT_EQ(event_lines(),
            (std::vector<std::string>{
                R"(overlay capture://started {"captureId":2,"mode":"region"})",
                R"(overlay capture://failed {"captureId":2,"message":"X error 9 while reading the screen"})",
            }));
  EXPECT_EQ(capture_state().phase().kind, PhaseKind::Idle);
  EXPECT_FALSE(app.hotkey_service.is_registered(*shell::parse_accelerator("Escape")));
  // No selection began: the application remembered for the window is not kept for a later one.
  EXPECT_FALSE(selection_state().foreground.peek().has_value());

  // A window without an X window of its own: a plain grab, no still.
  screen->read_error.clear();
  app.fake_window("selection")->native = 0;
  capture::trigger_capture(app, CaptureMode::Region);
  EXPECT_EQ(screen->held.size(), 2u);
  EXPECT_EQ(capture_state().selecting_capture_id(), 3u);
}

TEST_F(CaptureRun, FullscreenCaptureEndsAtCaptured) {
  capture::trigger_capture(app, CaptureMode::Fullscreen);
  EXPECT_EQ(event_lines(), (std::vector<std::string>{
                               R"(overlay capture://started {"captureId":1,"mode":"fullscreen"})",
                               R"(overlay capture://captured {"captureId":1})",
                           }));
  EXPECT_EQ(capture_state().phase().kind, PhaseKind::Idle);
  EXPECT_EQ(spawned(), 0u);
}

TEST_F(CaptureRun, ScaledMonitorsAndPointerEdges) {
  // Monitors in device pixels at scale 2; the pointer in logical points.
  app.monitor_list = {{{0, 0, 50, 25}, {0, 0, 50, 25}, 2.0, true}};
  screen->monitor_list = {{0, 0, 100, 50, true}, {100, 0, 100, 50, false}};
  struct Case {
    double x, y;
    int32_t grabbed_x;  // -1: no monitor
    const char* failure;
  } cases[] = {
      {0, 0, 0, nullptr},
      {49.4, 24.49, 0, nullptr},    // rounds to (49, 24)
      {49.5, 10, 100, nullptr},     // rounds to 50: the right edge belongs to the neighbour
      {99.4, 24, 100, nullptr},
      {99.5, 10, -1, "kein Monitor unter dem Mauszeiger (100, 10): Monitor not found"},
      {10, 25, -1, "kein Monitor unter dem Mauszeiger (10, 25): Monitor not found"},
      {-0.5, 3, -1, "kein Monitor unter dem Mauszeiger (-1, 3): Monitor not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    app.clear_events();
    screen->grabs.clear();
    app.cursor = {c.x, c.y};
    capture::trigger_capture(app, CaptureMode::Fullscreen);
    auto events = app.events();
    ASSERT_EQ(events.size(), 2u);
    if (c.failure) {
      EXPECT_EQ(events[1].name, "capture://failed");
      EXPECT_EQ(events[1].payload["message"], c.failure);
      EXPECT_TRUE(screen->grabs.empty());
    } else {
      EXPECT_EQ(events[1].name, "capture://captured");
      ASSERT_EQ(screen->grabs.size(), 1u);
      EXPECT_EQ(screen->grabs[0].x, c.grabbed_x);
      auto bounds = capture_state().find_capture(events[1].payload["captureId"].get<uint64_t>())->bounds;
      EXPECT_EQ(bounds.width, 50u);  // logical points
    }
  }
}

TEST_F(CaptureRun, FailedCaptureKeepsPictureDropsRegionAndReportsItsText) {
  capture::trigger_capture(app, CaptureMode::Fullscreen);
  capture_state().store_sent_region(1, std::make_shared<std::vector<uint8_t>>(3, 1));
  struct Case {
    std::function<void()> arrange;
    const char* message;
  } cases[] = {
      {[&] { screen->grab_error = "X error 8 while reading the screen"; }, "X error 8 while reading the screen"},
      {[&] { app.cursor_error = "kaputt"; }, "Mausposition nicht lesbar: kaputt"},
      {[&] { app.monitor_list.clear(); }, "kein Hauptbildschirm"},
      {[&] { app.monitors_error = "Monitore nicht lesbar"; }, "Monitore nicht lesbar"},
  };
  wm->active = platform::ActiveWindow{77, 4711};
  uint64_t id = 1;
  for (auto& c : cases) {
    auto saved_monitors = app.monitor_list;
    c.arrange();
    app.clear_events();
    capture::trigger_capture(app, CaptureMode::Region);
    ++id;
    EXPECT_EQ(event_lines(), (std::vector<std::string>{
                                 tl::format(R"(overlay capture://started {"captureId":{},"mode":"region"})", id),
                                 tl::format(R"(overlay capture://failed {"captureId":{},"message":"{}"})", id, c.message),
                             }));
    EXPECT_TRUE(logged(tl::format("capture {} failed: {}", id, c.message)));
    EXPECT_EQ(capture_state().phase().kind, PhaseKind::Idle);
    EXPECT_TRUE(capture_state().find_capture(1).ok());
    EXPECT_FALSE(capture_state().find_sent_region(1).ok());
    // No selection began: the application remembered at the press is not kept for a later one.
    EXPECT_FALSE(selection_state().foreground.peek().has_value());
    screen->grab_error.clear();
    app.cursor_error.clear();
    app.monitors_error.clear();
    app.monitor_list = saved_monitors;
  }
}

TEST_F(CaptureRun, PressDuringCaptureIsIgnoredAndTakesNoId) {
  screen->before_grab = [&] {
    screen->before_grab = nullptr;
    capture::trigger_capture(app, CaptureMode::Region);  // a second press while grabbing
  };
  capture::trigger_capture(app, CaptureMode::Fullscreen);
  EXPECT_TRUE(logged("capture shortcut ignored: a capture is running"));
  EXPECT_EQ(app.events().size(), 2u);
  capture::trigger_capture(app, CaptureMode::Fullscreen);
  EXPECT_EQ(app.events()[2].payload["captureId"], 2);
}

TEST_F(CaptureRun, PressDuringSelectionCancelsItBeforeTheNextCapture) {
  app.fake_window("selection")->native = 4242;
  capture::trigger_capture(app, CaptureMode::Region);
  ASSERT_TRUE(selection::selection_show(app, "selection", 1).ok());
  app.clear_events();
  screen->fill = 99;
  capture::trigger_capture(app, CaptureMode::Region);
  EXPECT_EQ(event_lines(), (std::vector<std::string>{
                               R"(overlay selection://end {"captureId":1,"result":{"kind":"cancelled"}})",
                               R"(selection selection://end {"captureId":1,"result":{"kind":"cancelled"}})",
                               R"(overlay capture://started {"captureId":2,"mode":"region"})",
                               R"(overlay capture://captured {"captureId":2})",
                               R"(selection selection://start {"captureId":2})",
                           }));
  // The pixels were read only after the selection window's unmap reached the server.
  for (const auto& e : app.events()) EXPECT_EQ(e.run, e.payload["captureId"].get<uint64_t>()) << e.target << " " << e.name;
  EXPECT_EQ(wm->unmap_waits, (std::vector<uint64_t>{4242}));
  EXPECT_EQ(sleeps.back(), capture::kUnmapSettle);
  EXPECT_FALSE(app.fake_window("selection")->visible);
  EXPECT_EQ(capture_state().selecting_capture_id(), 2u);
}

// The overlay's page did not take an event of the latest capture: the capture ends once, as a
// failure the overlay shows. An open selection fails first, told to the selection page only
// (the overlay never knew of it). While the picture is being taken nothing is sent: the run
// ends the capture once it has read the picture, which is then not kept.
TEST_F(CaptureRun, ACaptureWhoseEventTheOverlayDidNotTakeFailsOnceAndNeverWhileBeingTaken) {
  // "#" stands for the capture's id.
  const std::string failed = R"({"captureId":#,"message":")" + std::string(capture::kOverlayMissedCapture) + R"("})";
  const std::string selection_failed = R"({"captureId":#,"result":{"kind":"failed","message":")" +
                                       std::string(capture::kOverlayMissedCapture) + R"("}})";
  struct Case {
    const char* what;
    CaptureMode mode;
    bool while_taken;  // given up while the picture is being taken
    std::vector<const char*> given_up;
    std::vector<std::string> expected;  // from the press on
  };
  const Case cases[] = {
      {"a full-screen capture's start and picture", CaptureMode::Fullscreen, false,
       {"capture://started", "capture://captured"},
       {R"(overlay capture://started {"captureId":#,"mode":"fullscreen"})", R"(overlay capture://captured {"captureId":#})",
        "overlay capture://failed " + failed}},
      {"a region capture whose selection is open", CaptureMode::Region, false,
       {"capture://captured", "capture://started"},
       {R"(overlay capture://started {"captureId":#,"mode":"region"})", R"(overlay capture://captured {"captureId":#})",
        R"(selection selection://start {"captureId":#})", "selection selection://end " + selection_failed,
        "overlay capture://failed " + failed}},
      {"a full-screen capture's start while its picture is taken", CaptureMode::Fullscreen, true,
       {"capture://started"},
       {R"(overlay capture://started {"captureId":#,"mode":"fullscreen"})", "overlay capture://failed " + failed}},
      {"a region capture's start while its picture is taken", CaptureMode::Region, true,
       {"capture://started", "capture://started"},
       {R"(overlay capture://started {"captureId":#,"mode":"region"})", "overlay capture://failed " + failed}},
  };
  capture::trigger_capture(app, CaptureMode::Fullscreen);  // an earlier picture
  uint64_t kept = 1;                                       // the capture whose picture is kept
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t id = capture_state().last_capture_id() + 1;
    const std::string n = std::to_string(id);
    auto give_up = [&] {
      for (const char* event : c.given_up) capture::on_event_given_up(app, "overlay", event, id);
    };
    app.clear_events();
    if (c.while_taken) {
      screen->before_grab = [&] {
        screen->before_grab = nullptr;
        give_up();
        EXPECT_EQ(app.events().size(), 1u);  // nothing but the start, while the picture is taken
      };
    }
    capture::trigger_capture(app, c.mode);
    drop_spawned();  // the watchdog
    if (!c.while_taken) give_up();
    std::vector<std::string> expected;
    for (std::string line : c.expected) expected.push_back(line.replace(line.find('#'), 1, n));
    EXPECT_EQ(event_lines(), expected);
    EXPECT_EQ(capture_state().phase().kind, PhaseKind::Idle);
    EXPECT_FALSE(app.fake_window("selection")->visible);
    // Given up once more, later: it has ended already.
    app.clear_events();
    give_up();
    EXPECT_TRUE(app.events().empty());
    if (c.while_taken) {
      EXPECT_TRUE(logged("capture " + n + " failed: " + capture::kOverlayMissedCapture));
      EXPECT_FALSE(capture_state().find_capture(id).ok());  // the picture of a failed capture is not kept
      EXPECT_TRUE(capture_state().find_capture(kept).ok());
    } else {
      kept = id;
      EXPECT_TRUE(logged("capture " + n + " failed: the overlay did not take " + c.given_up[0]));
    }
  }
}

// Only the latest capture ends for an event the overlay did not take, only for its start or
// picture, and only once: not when its run has failed it already.
TEST_F(CaptureRun, AGivenUpEventEndsNoOlderCaptureAndNoCaptureTwice) {
  capture::trigger_capture(app, CaptureMode::Fullscreen);
  capture::trigger_capture(app, CaptureMode::Fullscreen);
  struct Case {
    const char* what;
    const char* label;
    const char* event;
    uint64_t run;
  };
  const Case cases[] = {
      {"an older capture's start", "overlay", "capture://started", 1},
      {"the latest capture's failure: nothing more to tell it with", "overlay", "capture://failed", 2},
      {"its selection's end", "overlay", "selection://end", 2},
      {"an event of another window", "main", "capture://started", 2},
      {"an event of no capture", "overlay", "capture://started", 0},
      {"a capture not yet begun", "overlay", "capture://started", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app.clear_events();
    capture::on_event_given_up(app, c.label, c.event, c.run);
    EXPECT_TRUE(app.events().empty());
  }
  app.cursor_error = "kaputt";
  capture::trigger_capture(app, CaptureMode::Fullscreen);  // capture 3 fails by itself
  app.clear_events();
  capture::on_event_given_up(app, "overlay", "capture://started", 3);
  EXPECT_TRUE(app.events().empty());
  // The events of each capture carry its id.
  app.cursor_error.clear();
  app.clear_events();
  capture::trigger_capture(app, CaptureMode::Region);
  for (const auto& e : app.events()) EXPECT_EQ(e.run, 4u) << e.name;
  EXPECT_EQ(app.events().size(), 3u);
}

TEST_F(CaptureRun, UndeliverableStartFailsTheSelectionWithoutWatchdog) {
  app.emit_error["selection"] = "Fenster weg";
  capture_state().store_sent_region(0, std::make_shared<std::vector<uint8_t>>(1, 1));
  capture::trigger_capture(app, CaptureMode::Region);
  auto events = app.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].target, "overlay");
  EXPECT_EQ(events[2].text,
            R"({"captureId":1,"result":{"kind":"failed","message":"Auswahlfenster nicht erreichbar: Fenster weg"}})");
  EXPECT_TRUE(logged("could not send selection://end to 'selection': Fenster weg"));
  EXPECT_EQ(spawned(), 0u);
  EXPECT_EQ(capture_state().phase().kind, PhaseKind::Idle);
  EXPECT_FALSE(capture_state().find_sent_region(0).ok());
}

TEST_F(CaptureRun, WatchdogCases) {
  struct Case {
    const char* name;
    std::function<void()> during;  // what happens during its 5 s
    bool fails;
  } cases[] = {
      {"not shown", [] {}, true},
      {"shown", [&] { ASSERT_TRUE(selection::selection_show(app, "selection", capture_state().last_capture_id()).ok()); },
       false},
      {"ended by the page", [&] { selection::finish_selection(app, capture_state().last_capture_id(), Cancelled{}); },
       false},
      {"newer capture", [&] { capture::trigger_capture(app, CaptureMode::Region); }, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture::trigger_capture(app, CaptureMode::Region);
    uint64_t id = capture_state().last_capture_id();
    ASSERT_EQ(spawned(), 1u);
    drop_spawned();  // the test runs the watchdog itself
    c.during();
    drop_spawned();
    app.clear_events();
    sleeps.clear();
    capture::selection_watchdog(app, id);
    EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(5)}));
    auto events = app.events();
    if (c.fails) {
      ASSERT_EQ(events.size(), 2u);
      EXPECT_EQ(events[0].payload["result"].dump(),
                R"({"kind":"failed","message":"Auswahlfenster hat sich nach 5 s nicht gezeigt"})");
      EXPECT_EQ(capture_state().phase().kind, PhaseKind::Idle);
    } else {
      EXPECT_TRUE(events.empty());
    }
    if (auto open = capture_state().selecting_capture_id()) selection::finish_selection(app, *open, Cancelled{});
  }
}

TEST_F(CaptureRun, WatchdogRealTimeFailsAnUnshownSelectionAfterFiveSeconds) {
  capture::reset_thread_hooks();
  capture::thread_hooks().spawn = [this](std::function<void()> body) {
    std::lock_guard lock(threads_mutex);
    threads.emplace_back(std::move(body));  // started at once, sleeping for real
  };
  auto start = std::chrono::steady_clock::now();
  capture::trigger_capture(app, CaptureMode::Region);
  join_threads();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(capture_state().phase().kind, PhaseKind::Idle);
  EXPECT_EQ(app.events().back().payload["result"]["message"], "Auswahlfenster hat sich nach 5 s nicht gezeigt");
}

class SelectionRun : public CaptureFixture {
 protected:
  void open_selection() {
    capture::trigger_capture(app, CaptureMode::Region);
    app.clear_events();
  }
};

TEST_F(SelectionRun, ShowPlacesRaisesFocusesAndRegistersEsc) {
  screen->monitor_list = {{0, 0, 64, 32, true}};
  wm->active = platform::ActiveWindow{77, 4711};
  open_selection();
  selection_state().set_shortcut_at(std::nullopt);
  auto shown = selection::selection_show(app, "selection", 1);
  ASSERT_TRUE(shown.ok()) << shown.error();
  EXPECT_TRUE(shown->is_null());
  auto w = app.fake_window("selection");
  EXPECT_EQ(w->calls(), (std::vector<std::string>{"set_position 0,0", "set_size 64x32", "show", "set_position 0,0",
                                                  "set_size 64x32", "set_keep_above true", "set_skip_taskbar true",
                                                  "set_sticky true", "raise", "set_focus"}));
  EXPECT_TRUE(app.hotkey_service.is_registered(*shell::parse_accelerator("Escape")));
  EXPECT_EQ(selection_state().shown(), 1u);
  EXPECT_EQ(selection_state().foreground.peek(), (foreground::Previous{4711, 77}));
  EXPECT_TRUE(logged("selection 1 shown on MonitorBounds { x: 0, y: 0, width: 64, height: 32 }, foreground: true, ? ms "
                     "after the shortcut"));
  // Ending hands the focus back once and releases Esc.
  EXPECT_TRUE(*selection::selection_finish(app, "selection", 1, Selected{{1, 2, 3, 4}}));
  EXPECT_EQ(wm->activations, (std::vector<platform::ActiveWindow>{{77, 4711}}));
  EXPECT_FALSE(app.hotkey_service.is_registered(*shell::parse_accelerator("Escape")));
  EXPECT_FALSE(w->visible);
  EXPECT_EQ(event_lines(),
            (std::vector<std::string>{
                R"(overlay selection://end {"captureId":1,"result":{"kind":"selected","rect":{"x":1,"y":2,"width":3,"height":4}}})",
                R"(selection selection://end {"captureId":1,"result":{"kind":"selected","rect":{"x":1,"y":2,"width":3,"height":4}}})"}));
}

// The application in front at the press gets the focus back when the selection ends,
// also when our own window became the active one before the page asked to be shown (a
// click on the frozen picture does that), whoever ends the selection. It is handed back
// once: a later selection begun with our own window in front hands nothing back.
TEST_F(SelectionRun, TheApplicationInFrontAtThePressIsHandedBackOnce) {
  const platform::ActiveWindow other{77, 4711}, ours{99, int64_t(::getpid())};
  struct Case {
    const char* name;
    std::function<void(uint64_t)> end;  // ends selection `id`, our window in front
    size_t handed_back;                  // activations of `other`
  } cases[] = {
      {"shown by the page, then a drag",
       [&](uint64_t id) {
         ASSERT_TRUE(selection::selection_show(app, "selection", id).ok());
         EXPECT_EQ(selection_state().foreground.peek(), (foreground::Previous{4711, 77}));
         EXPECT_TRUE(*selection::selection_finish(app, "selection", id, Selected{{1, 2, 30, 40}}));
       },
       1},
      {"Esc before the page showed", [&](uint64_t id) { selection::cancel_selection_on_escape(app, id); }, 1},
      {"the watchdog", [&](uint64_t) { run_spawned(); }, 1},
      {"a new press",
       [&](uint64_t) {
         capture::trigger_capture(app, CaptureMode::Region);  // the other application is in front again
         drop_spawned();
         wm->active = ours;
         EXPECT_TRUE(selection::finish_selection(app, capture_state().last_capture_id(), Cancelled{}));
       },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drop_spawned();
    wm->activations.clear();
    wm->active = other;
    capture::trigger_capture(app, CaptureMode::Region);
    const uint64_t id = capture_state().last_capture_id();
    ASSERT_EQ(capture_state().selecting_capture_id(), id);
    wm->active = ours;
    c.end(id);
    EXPECT_FALSE(capture_state().selecting_capture_id().has_value());
    EXPECT_EQ(wm->activations, std::vector<platform::ActiveWindow>(c.handed_back, other));
    EXPECT_FALSE(selection_state().foreground.peek().has_value());

    drop_spawned();
    wm->activations.clear();
    wm->active = ours;
    capture::trigger_capture(app, CaptureMode::Region);
    const uint64_t next = capture_state().last_capture_id();
    ASSERT_TRUE(selection::selection_show(app, "selection", next).ok());
    EXPECT_TRUE(*selection::selection_finish(app, "selection", next, Cancelled{}));
    EXPECT_TRUE(wm->activations.empty()) << "an application handed back twice";
  }
}

TEST_F(SelectionRun, ShowRefusals) {
  open_selection();
  EXPECT_EQ(selection::selection_show(app, "overlay", 1).error(), "nur das Auswahlfenster, nicht 'overlay'");
  EXPECT_EQ(selection::selection_show(app, "selection", 7).error(), "Auswahl 7 läuft nicht (mehr)");
  EXPECT_TRUE(app.fake_window("selection")->calls().empty());
  // A failing window step unwinds: Esc released, window hidden, focus handed back; the selection stays open.
  wm->active = platform::ActiveWindow{5, 55};
  app.fake_window("selection")->fail("raise", "raise refused");
  EXPECT_EQ(selection::selection_show(app, "selection", 1).error(), "raise refused");
  EXPECT_FALSE(app.fake_window("selection")->visible);
  EXPECT_EQ(wm->activations.size(), 1u);
  EXPECT_EQ(capture_state().selecting_capture_id(), 1u);
  EXPECT_FALSE(selection_state().shown().has_value());
}

// A window manager whose answer arrives while the watchdog ends the selection.
class EndingWindowManager : public platform::FakeWindowManager {
 public:
  std::function<void()> during_query;
  std::optional<platform::ActiveWindow> active_window() override {
    if (during_query) during_query();
    return FakeWindowManager::active_window();
  }
};

TEST_F(SelectionRun, ShowRacingAnEndUnwinds) {
  auto ending = std::make_shared<EndingWindowManager>();
  ending->active = platform::ActiveWindow{9, 99};
  app.state<desktop::DesktopPlatform>().window_manager = ending;
  open_selection();
  ending->during_query = [&] {
    ending->during_query = nullptr;
    selection::finish_selection(app, 1, Failed{"Auswahlfenster hat sich nach 5 s nicht gezeigt"});
  };
  EXPECT_EQ(selection::selection_show(app, "selection", 1).error(), "Auswahl 1 endete beim Einblenden");
  EXPECT_FALSE(app.fake_window("selection")->visible);
  EXPECT_FALSE(app.hotkey_service.is_registered(*shell::parse_accelerator("Escape")));
  // The end hands back what the press remembered; the show's own remember, made as the end
  // ran, is handed back by its unwinding. Nothing is left to hand back later.
  EXPECT_EQ(ending->activations, (std::vector<platform::ActiveWindow>{{9, 99}, {9, 99}}));
  EXPECT_FALSE(selection_state().foreground.peek().has_value());
  EXPECT_FALSE(selection_state().shown().has_value());
}

TEST_F(SelectionRun, ManyEndersExactlyOneWins) {
  for (int round = 0; round < 20; ++round) {
    open_selection();
    uint64_t id = capture_state().last_capture_id();
    std::atomic<int> won{0};
    std::vector<std::thread> enders;
    for (int i = 0; i < 8; ++i)
      enders.emplace_back([&, i] {
        if (selection::finish_selection(app, id, i % 2 ? selection::SelectionResult(Cancelled{}) : Failed{"x"})) won++;
      });
    for (auto& t : enders) t.join();
    EXPECT_EQ(won.load(), 1);
    EXPECT_EQ(app.events().size(), 2u);  // one "selection://end" to each window
  }
}

TEST_F(SelectionRun, FinishTwiceAndWhatEachResultKeeps) {
  struct Case {
    selection::SelectionResult result;
    bool keeps_region;
    const char* result_text;  // the "result" member exactly as the pages get it
  } cases[] = {
      {Selected{{5, 6, 70, 4294967295u}}, true, R"({"kind":"selected","rect":{"x":5,"y":6,"width":70,"height":4294967295}})"},
      {Cancelled{}, true, R"({"kind":"cancelled"})"},
      {Failed{"kaputt \"x\"\n"}, false, R"({"kind":"failed","message":"kaputt \"x\"\n"})"},
  };
  for (auto& c : cases) {
    open_selection();
    uint64_t id = capture_state().last_capture_id();
    capture_state().store_sent_region(id, std::make_shared<std::vector<uint8_t>>(1, 1));
    app.clear_events();
    EXPECT_TRUE(*selection::selection_finish(app, "selection", id, c.result));
    EXPECT_EQ(capture_state().find_sent_region(id).ok(), c.keeps_region);
    const std::string text = tl::format(R"({{"captureId":{},"result":{}}})", id, c.result_text);
    ASSERT_EQ(app.events().size(), 2u);
    for (const auto& e : app.events()) EXPECT_EQ(e.text, text) << e.target;
    app.clear_events();
    EXPECT_FALSE(*selection::selection_finish(app, "selection", id, Cancelled{}));
    EXPECT_TRUE(app.events().empty());
    EXPECT_TRUE(logged(tl::format("selection {} already ended, Cancelled dropped", id)));
  }
  EXPECT_EQ(selection::selection_finish(app, "main", 1, Cancelled{}).error(), "nur das Auswahlfenster, nicht 'main'");
}

TEST_F(SelectionRun, EndReachesSelectionWhenOverlayIsGone) {
  open_selection();
  app.remove_window("overlay");
  EXPECT_TRUE(selection::finish_selection(app, 1, Cancelled{}));
  EXPECT_EQ(event_lines(),
            (std::vector<std::string>{R"(selection selection://end {"captureId":1,"result":{"kind":"cancelled"}})"}));
}

// The window is up with the still while the capture still reads the pixels: an Esc
// pressed then ends the selection as soon as it begins.
TEST_F(SelectionRun, EscBeforeTheSelectionBeginsEndsItOnceItBegins) {
  auto id = capture_state().begin_capture();
  ASSERT_TRUE(id);
  std::thread capture([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    capture_state().captured(*id, CaptureMode::Region);
  });
  selection::cancel_selection_on_escape(app, *id);
  capture.join();
  EXPECT_EQ(capture_state().phase().kind, PhaseKind::Idle);
  ASSERT_FALSE(app.events().empty());
  EXPECT_EQ(app.events().back().name, "selection://end");
  EXPECT_EQ(app.events().back().payload["result"]["kind"], "cancelled");
}

TEST_F(SelectionRun, EscapeShortcut) {
  auto esc = *shell::parse_accelerator("Escape");
  open_selection();
  ASSERT_TRUE(selection::selection_show(app, "selection", 1).ok());
  EXPECT_TRUE(app.hotkey_service.press(esc, shell::KeyState::Released));
  EXPECT_EQ(spawned(), 1u);  // only the watchdog; a release does nothing
  drop_spawned();
  EXPECT_TRUE(app.hotkey_service.press(esc));
  EXPECT_TRUE(logged("shortcut Escape -> cancel selection 1"));
  EXPECT_EQ(spawned(), 1u);  // one thread per press
  run_spawned();
  EXPECT_EQ(capture_state().phase().kind, PhaseKind::Idle);
  EXPECT_EQ(app.events().back().payload["result"]["kind"], "cancelled");
  EXPECT_FALSE(app.hotkey_service.is_registered(esc));

  // A registration bound to selection 2 while selection 3 is open: nothing ends, Esc stays.
  open_selection();  // 2
  selection::register_escape_shortcut(app, 2);
  app.hotkey_service.unregister_hotkey(esc);
  selection::finish_selection(app, 2, Cancelled{});
  selection::register_escape_shortcut(app, 2);  // left over: its release "failed"
  open_selection();                            // 3
  app.clear_events();
  drop_spawned();
  app.hotkey_service.press(esc);
  run_spawned();
  EXPECT_TRUE(app.events().empty());
  EXPECT_TRUE(app.hotkey_service.is_registered(esc));
  EXPECT_EQ(capture_state().selecting_capture_id(), 3u);
  // The same left-over registration with no selection open is removed.
  selection::finish_selection(app, 3, Cancelled{});
  selection::register_escape_shortcut(app, 2);
  drop_spawned();
  app.hotkey_service.press(esc);
  run_spawned();
  EXPECT_FALSE(app.hotkey_service.is_registered(esc));
}

TEST(SelectionHelpers, PlaceWindowStopsAfterAFailedPositionAndElapsedText) {
  FakeWindow w("overlay");
  w.fail("set_position", "nope");
  EXPECT_EQ(selection::place_window(w, 1, 2, 3, 4).error(), "nope");
  EXPECT_EQ(w.calls(), (std::vector<std::string>{"set_position 1,2"}));
  EXPECT_EQ(selection::format_elapsed_ms(std::nullopt), "?");
  EXPECT_EQ(selection::format_elapsed_ms(std::chrono::steady_clock::now() + std::chrono::hours(1)), "0");
}

}  // namespace
}  // namespace tl::testing
