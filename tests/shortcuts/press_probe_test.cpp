// Presses of the registered shortcuts, the probe's four answers and its
// release, and the two failure commands (waiting, giving up, the apply lock).
#include <gtest/gtest.h>

#include <thread>

#include "fake_responder.h"
#include "core/command_table.h"
#include "shortcut_fixture.h"
#include "shortcut_probe/probe.h"
#include "shortcuts/apply.h"
#include "shortcuts/commands.h"

namespace {

using namespace std::chrono_literals;
using tl::Json;
using tl::shell::KeyState;
using tl::testing::CaptureLog;
using tl::testing::FakeResponder;

tl::shell::Hotkey hk(const char* text) { return tl::shell::parse_accelerator(text).value(); }

class Presses : public tl::testing::ShortcutFixture {};

TEST_F(Presses, EachActionDoesItsOneThingOnPressAndNothingOnRelease) {
  // The stored text has padding and mixed case. The press below uses another spelling and still
  // reaches it, so the match is on the parsed keys, while the log line shows the stored text with
  // the outer spaces trimmed and its case kept.
  write_shortcuts(R"({"region":"  shift+CTRL+digit2 "})");
  ASSERT_TRUE(tl::shortcuts::apply_shortcuts(app).empty());
  // Applying emits an event of its own, so both records are emptied to leave only what the presses
  // produce.
  app.clear_events();
  clear_log();

  // A region press starts exactly one capture; its release does nothing.
  ASSERT_TRUE(app.hotkey_service.press(hk("Ctrl+Shift+2"), KeyState::Pressed));
  ASSERT_TRUE(app.hotkey_service.press(hk("Ctrl+Shift+2"), KeyState::Released));
  ASSERT_TRUE(CaptureLog::get().wait_for(1));
  // The wait above returns at the first capture. This pause gives a wrong second one, started by
  // the release, time to show up before the list is compared.
  std::this_thread::sleep_for(50ms);
  {
    // The list is read directly here, so the log's mutex is held for the comparison and given up
    // at the end of the block.
    std::lock_guard lock(CaptureLog::get().mutex);
    EXPECT_EQ(CaptureLog::get().modes, std::vector<tl::capture::CaptureMode>{tl::capture::CaptureMode::Region});
  }
  EXPECT_EQ(log_lines(), std::vector<std::string>{"tessaloop_lib::shortcuts shortcut shift+CTRL+digit2 -> capture Region"});

  // Two quick full-screen presses start two captures.
  app.hotkey_service.press(hk("Ctrl+Shift+1"));
  // No release comes between the two presses, and each still counts: 1 region capture plus 2
  // full-screen ones gives the 3 awaited next.
  app.hotkey_service.press(hk("Ctrl+Shift+1"));
  ASSERT_TRUE(CaptureLog::get().wait_for(3));

  // One row per overlay shortcut: the keys pressed, the event and payload expected, and the log
  // text after its module prefix. A null payload means the event carries no data.
  struct Case {
    const char* keys;
    const char* event;
    Json payload;
    const char* log;
  };
  const Case cases[] = {
      {"Ctrl+Shift+Space", "overlay://toggle", nullptr,
       "shortcut CommandOrControl+Shift+Space -> overlay://toggle"},
      {"Ctrl+Shift+Enter", "overlay://interact", nullptr,
       "shortcut CommandOrControl+Shift+Enter -> overlay://interact"},
      {"Ctrl+Shift+U", "overlay://corner", "topLeft", "shortcut Control+Shift+U -> corner TopLeft"},
      {"Ctrl+Shift+I", "overlay://corner", "topRight", "shortcut Control+Shift+I -> corner TopRight"},
      {"Ctrl+Shift+J", "overlay://corner", "bottomLeft", "shortcut Control+Shift+J -> corner BottomLeft"},
      {"Ctrl+Shift+K", "overlay://corner", "bottomRight", "shortcut Control+Shift+K -> corner BottomRight"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // Cleared in each round, so the single event and single log line expected below cover both the
    // press and the release of this row's keys.
    app.clear_events();
    clear_log();
    ASSERT_TRUE(app.hotkey_service.press(hk(c.keys), KeyState::Pressed));
    ASSERT_TRUE(app.hotkey_service.press(hk(c.keys), KeyState::Released));
    // Read without waiting, unlike the captures: the overlay event has to be recorded by the time
    // the press call returns.
    auto events = app.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "overlay");
    EXPECT_EQ(events[0].name, c.event);
    EXPECT_EQ(events[0].payload, c.payload);
    EXPECT_EQ(log_lines(), std::vector<std::string>{std::string("tessaloop_lib::shortcuts ") + c.log});
  }
  // Still the 3 captures from before the loop, so none of the overlay shortcuts started one.
  EXPECT_EQ(CaptureLog::get().count(), 3u);

  // An overlay event that cannot be delivered is logged, once per press.
  app.emit_error["overlay"] = "delivery failed";
  clear_log();
  app.hotkey_service.press(hk("Ctrl+Shift+Space"));
  auto lines = log_lines();
  // The ordinary shortcut line is written first and the delivery error follows it, which is why
  // the error is looked up at index 1.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "tessaloop_lib::shortcuts could not send overlay://toggle to 'overlay': delivery failed");
}

class Probe : public tl::testing::ShortcutFixture {
 protected:
  // The probe through the program's command table: the answer as written.
  std::pair<FakeResponder::Kind, std::string> probe(const std::string& accelerator) {
    // The responder is shared with the call, and the test keeps its own reference to read the
    // answer afterwards. The checks here are EXPECT because gtest's ASSERT macros cannot be used
    // in a function that returns a value.
    auto responder = std::make_shared<FakeResponder>();
    Json body{{"accelerator", accelerator}};
    EXPECT_TRUE(tl::core::invoke_handler(tl::testing::make_call("shortcut_probe", body.dump(), "main", responder), app));
    EXPECT_TRUE(responder->wait());
    return {responder->kind(), responder->text()};
  }
};

TEST_F(Probe, AnswersItsFourStatusesAndLeavesNothingRegistered) {
  using Kind = FakeResponder::Kind;
  // Registers the app's own shortcuts first; without them the row for the full-screen keys could
  // not answer ownedByApp.
  ASSERT_TRUE(tl::shortcuts::apply_shortcuts(app).empty());
  // The fake refuses keys by their canonical form, so the entry has to be written that way and not
  // as "Alt+T".
  app.hotkey_service.taken.insert("alt+KeyT");
  struct Case {
    const char* accelerator;
    Kind kind;
    const char* answer;
  };
  // The first row appears twice on purpose: had the first probe kept its registration, the second
  // would answer ownedByApp. The two rows for the digit 1 show that CommandOrControl becomes
  // control here while Cmd becomes super, so one combination is owned and the other is free.
  const Case cases[] = {
      {"Ctrl+Alt+L", Kind::Ordered, R"({"status":"free","canonical":"control+alt+KeyL"})"},
      {"Ctrl+Alt+L", Kind::Ordered, R"({"status":"free","canonical":"control+alt+KeyL"})"},
      {" shift + commandorcontrol + 1 ", Kind::Ordered, R"({"status":"ownedByApp","canonical":"shift+control+Digit1"})"},
      {"Cmd+Shift+1", Kind::Ordered, R"({"status":"free","canonical":"shift+super+Digit1"})"},
      {"Alt+T", Kind::Ordered,
       R"({"status":"taken","canonical":"alt+KeyT","message":"Unable to register hotkey: taken by another program"})"},
      {"Escape", Kind::Ordered,
       R"({"status":"invalid","message":"Esc bricht die Bereichsauswahl ab und ist reserviert"})"},
      {"Cmd+Foo", Kind::Ordered,
       R"({"status":"invalid","message":"\"Foo\" is not a valid key for a hotkey; if it should be one, please report the key to the developers of tessaloop"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accelerator);
    auto [kind, text] = probe(c.accelerator);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(text, c.answer);
  }
  EXPECT_FALSE(app.hotkey_service.is_registered(hk("Ctrl+Alt+L")));
  EXPECT_FALSE(app.hotkey_service.is_registered(hk("Cmd+Shift+1")));
  // The log keeps the accelerator exactly as it was sent, so the double space in the expected line
  // comes from the leading blank of the input.
  auto lines = log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "tessaloop_lib::shortcut_probe shortcut probe  shift + commandorcontrol + 1 : OwnedByApp { "
                      "canonical: \"shift+control+Digit1\" }"),
            lines.end());
}

TEST_F(Probe, AReleaseThatFailsRejectsAndLeavesTheKeysOwned) {
  // Registering these keys still works and only unregistering fails, so the probe first finds them
  // free and then cannot give them back.
  app.hotkey_service.stuck.insert("control+alt+KeyM");
  auto [kind, text] = probe("Ctrl+Alt+M");
  EXPECT_EQ(kind, FakeResponder::Kind::Rejection);
  EXPECT_EQ(text, R"("Kürzel nach der Prüfung nicht freigegeben: Failed to unregister hotkey: stuck")");
  auto lines = log_lines();
  // The verdict is logged even though the caller gets a rejection, since the release is tried only
  // after the keys were found free.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "tessaloop_lib::shortcut_probe shortcut probe Ctrl+Alt+M: Free { canonical: \"control+alt+KeyM\" }"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "tessaloop_lib::shortcut_probe probe could not release shortcut Ctrl+Alt+M: Failed to unregister "
                      "hotkey: stuck"),
            lines.end());
  // A second probe in another spelling meets the registration left behind, because both spellings
  // have the same canonical form.
  EXPECT_EQ(probe("ctrl+alt+m").second, R"({"status":"ownedByApp","canonical":"control+alt+KeyM"})");
}

// A clock that moves only when the wait is called; each wait lasts `step`
// (never less than 1 ms), or the whole limit when `step` is zero.
class StepClock : public tl::shortcuts::WaitClock {
 public:
  explicit StepClock(std::chrono::nanoseconds step) : step_(step) {}
  time_point now() override { return now_; }
  // Returns at once without touching the condition variable; time passes only by moving now_. The
  // lock must be held on entry and is held again on return, as with a real wait.
  void wait_for(std::condition_variable&, std::unique_lock<std::mutex>& lock, std::chrono::nanoseconds limit) override {
    ++waits;
    // A step is cut to what is left: with 3 s steps and a 10 s limit, the wait that begins at 9 s
    // lasts 1 s.
    auto span = step_.count() ? std::min(step_, limit) : limit;
    // The minimum of 1 ms keeps time moving even for a limit of zero, so a loop that waits once
    // more at exactly 10 s finds itself past the limit afterwards.
    now_ += std::max<std::chrono::nanoseconds>(span, 1ms);
    if (on_wait) {
      // The hook runs unlocked because it may take the same mutex, and locking a std::mutex twice
      // from one thread is undefined behaviour.
      lock.unlock();
      on_wait(waits);
      lock.lock();
    }
  }
  int waits = 0;
  // Optional; it receives the number of the current wait, counting from 1, after the clock has
  // moved.
  std::function<void(int)> on_wait;

 private:
  std::chrono::nanoseconds step_;
  time_point now_{};
};

class Failures : public tl::testing::ShortcutFixture {};

TEST_F(Failures, TheWaitEndsAtThePublicationOrAfterTenSeconds) {
  // Early wake-ups (every 3 s) do not end the wait; the limit is 10 s from the start.
  StepClock spurious(3s);
  EXPECT_FALSE(tl::shortcuts::wait_for_shortcut_failures(state(), spurious).has_value());
  EXPECT_EQ(spurious.waits, 5);  // at 0, 3, 6, 9 (for the last second) and 10 s (for nothing)

  // A time-out of the whole limit lands exactly at 10 s: one more wait of zero.
  StepClock whole(0s);
  EXPECT_FALSE(tl::shortcuts::wait_for_shortcut_failures(state(), whole).has_value());
  EXPECT_EQ(whole.waits, 2);

  // A publication during the wait answers that list.
  StepClock publishing(2s);
  publishing.on_wait = [&](int n) {
    // Publishes in the second wait, at 4 s on the stepped clock. The first wait passes with
    // nothing there, so the loop has to look again after each wake-up.
    if (n != 2) return;
    std::lock_guard lock(state().published_lock);
    state().published = std::vector<tl::shortcuts::ShortcutFailure>{{"fullscreen", "x"}};
  };
  auto got = tl::shortcuts::wait_for_shortcut_failures(state(), publishing);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), 1u);
  EXPECT_EQ(publishing.waits, 2);
}

TEST_F(Failures, ACallBeforeTheFirstApplyAnswersWhenItPublishes) {
  auto responder = std::make_shared<FakeResponder>();
  ASSERT_TRUE(tl::core::invoke_handler(tl::testing::make_call("shortcut_failures", "{}", "main", responder), app));
  // The command has returned but its answer is still open. The wait must not block this thread,
  // since the apply that ends it is called from here.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(responder->answered());
  // A null in place of text gives one known failure, so the answer can be told apart from an empty
  // list.
  write_shortcuts(R"({"fullscreen":null})");
  auto failures = tl::shortcuts::apply_shortcuts(app);
  ASSERT_TRUE(responder->wait(5s));
  EXPECT_EQ(responder->text(), R"([{"accelerator":"fullscreen","message":"fullscreen ist kein Text: null"}])");

  // shortcuts_apply answers the same array the event carried.
  auto apply = std::make_shared<FakeResponder>();
  ASSERT_TRUE(tl::core::invoke_handler(tl::testing::make_call("shortcuts_apply", "{}", "main", apply), app));
  // Read without waiting: this command has to answer before invoke_handler returns.
  EXPECT_EQ(apply->text(), responder->text());
  EXPECT_EQ(app.events().back().payload.dump(), apply->text());
}

// A hotkey service whose registrations wait for the test: an apply then
// stands still inside its registration pass, holding the apply lock.
class GatedHotkeys : public tl::testing::FakeHotkeys {
 public:
  tl::Status register_hotkey(const tl::shell::Hotkey& hotkey, tl::shell::HotkeyHandler handler) override {
    {
      std::unique_lock lock(gate_mutex);
      // Counted under the gate's mutex before blocking, so a test that sees the count above zero
      // knows a registration has arrived. The count is not lowered again.
      ++waiting;
      gate_cv.notify_all();
      // Waiting gives up the mutex, which lets the test lock it to inspect the count and open the
      // gate.
      gate_cv.wait(lock, [&] { return open; });
    }
    // The real work of the fake runs after the gate's mutex is released.
    return FakeHotkeys::register_hotkey(hotkey, std::move(handler));
  }
  std::mutex gate_mutex;
  std::condition_variable gate_cv;
  // Starts open so that a first apply can run through undisturbed.
  bool open = true;
  int waiting = 0;
};

class GatedApp : public tl::testing::FakeApp {
 public:
  tl::shell::HotkeyService& hotkeys() override { return gated; }
  GatedHotkeys gated;
};

TEST(FailuresDuringAnApply, AnswerThePreviousListAtOnce) {
  char pattern[] = "/tmp/tl-shortcuts.XXXXXX";
  std::string root = ::mkdtemp(pattern);
  ::setenv("XDG_DATA_HOME", root.c_str(), 1);
  GatedApp app;
  app.states().manage(std::make_shared<tl::shortcuts::ShortcutFailures>());
  ASSERT_TRUE(tl::shortcuts::apply_shortcuts(app).empty());

  {
    // The first apply has already raised the count. Without the reset, the wait below could end
    // before the second apply has reached the gate.
    std::lock_guard lock(app.gated.gate_mutex);
    app.gated.open = false;
    app.gated.waiting = 0;
  }
  std::thread second([&] { tl::shortcuts::apply_shortcuts(app); });
  {
    std::unique_lock lock(app.gated.gate_mutex);
    app.gated.gate_cv.wait(lock, [&] { return app.gated.waiting > 0; });
  }
  // The apply lock is held now; the published list of the first apply answers.
  EXPECT_FALSE(app.state<tl::shortcuts::ShortcutFailures>().apply_lock.try_lock());
  auto responder = std::make_shared<FakeResponder>();
  ASSERT_TRUE(tl::core::invoke_handler(tl::testing::make_call("shortcut_failures", "{}", "main", responder), app));
  // A command that needed the apply lock would hang here, because the gate opens only after this
  // answer has arrived.
  ASSERT_TRUE(responder->wait(5s));
  EXPECT_EQ(responder->text(), "[]");
  {
    // Changed under the mutex so that a registration about to wait cannot miss the change and the
    // wake-up that follows.
    std::lock_guard lock(app.gated.gate_mutex);
    app.gated.open = true;
  }
  app.gated.gate_cv.notify_all();
  // The thread uses the local app by reference, so it must end before the app is destroyed.
  second.join();
  std::filesystem::remove_all(root);
}

// The one real-time wait: nothing is ever published.
TEST(FailuresWithoutAnApply, GiveUpAfterTenSeconds) {
  tl::testing::FakeApp app;
  app.states().manage(std::make_shared<tl::shortcuts::ShortcutFailures>());
  auto responder = std::make_shared<FakeResponder>();
  // Taken before the command is sent, so the measured span contains the whole wait. The 60 s below
  // only bound a hang; the lower limit of 10 s is the actual check.
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(tl::core::invoke_handler(tl::testing::make_call("shortcut_failures", "{}", "main", responder), app));
  ASSERT_TRUE(responder->wait(60s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(responder->kind(), FakeResponder::Kind::Rejection);
  EXPECT_EQ(responder->text(), R"("Registrierung nach 10 s nicht abgeschlossen")");
}

}  // namespace
