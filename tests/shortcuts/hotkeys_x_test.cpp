// The X11 hotkey service against a real X server (Xvfb) with key events from
// XTest (xdotool): presses reach the handler, a combination another client
// holds is reported taken, a held key gives one press.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/glib_main_thread.h"
#include "platform/hotkey_service.h"
#include "platform/x11/x11_hotkeys.h"
#include "shortcut_fixture.h"
#include "shortcut_probe/probe.h"
#include "shortcuts/apply.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib.h>
#undef Status

namespace {

using namespace std::chrono_literals;
using tl::shell::Hotkey;
using tl::shell::KeyState;

Hotkey parse(const char* text) { return tl::shell::parse_accelerator(text).value(); }

// Runs the main loop until `done` holds or 20 s pass (a safety net, not a timing check).
template <class F>
bool pump_until(F done) {
  auto limit = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Runs the main loop for a while (lets late events arrive).
void pump_for(std::chrono::milliseconds span) {
  auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
}

void xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

struct Recorder {
  std::mutex mutex;
  std::vector<std::string> events;
  tl::shell::HotkeyHandler handler() {
    return [this](const Hotkey& h, KeyState s) {
      std::lock_guard lock(mutex);
      events.push_back((s == KeyState::Pressed ? "press " : "release ") + h.canonical());
    };
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return events.size();
  }
};

// Xvfb resets itself whenever its last client leaves, and refuses connections
// while it does: one connection held for the whole run keeps it from resetting
// between the tests' own connections (and xdotool's).
class KeepServer : public ::testing::Environment {
 public:
  void SetUp() override { display_ = XOpenDisplay(nullptr); }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

 private:
  Display* display_ = nullptr;
};
const auto* const kKeepServer = ::testing::AddGlobalTestEnvironment(new KeepServer);

class X11Hotkeys : public ::testing::Test {
 protected:
  std::shared_ptr<tl::platform::GlibMainThread> main = std::make_shared<tl::platform::GlibMainThread>();
  tl::platform::GlobalHotkeyService service{tl::platform::make_x11_hotkey_grabber(), main};
};

TEST_F(X11Hotkeys, APressReachesTheHandlerAlsoWithCapsLockOn) {
  Recorder rec;
  Hotkey k = parse("Ctrl+Shift+K");
  ASSERT_TRUE(service.register_hotkey(k, rec.handler()).ok());
  EXPECT_TRUE(service.is_registered(parse("shift+control+keyk")));
  xdotool("key ctrl+shift+k");
  ASSERT_TRUE(pump_until([&] { return rec.count() >= 2; }));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"press shift+control+KeyK", "release shift+control+KeyK"}));

  xdotool("key Caps_Lock");
  xdotool("key ctrl+shift+k");
  xdotool("key Caps_Lock");
  ASSERT_TRUE(pump_until([&] { return rec.count() >= 4; }));

  // Registering again replaces the handler; after the release nothing arrives.
  Recorder second;
  ASSERT_TRUE(service.register_hotkey(k, second.handler()).ok());
  xdotool("key ctrl+shift+k");
  ASSERT_TRUE(pump_until([&] { return second.count() >= 2; }));
  EXPECT_EQ(rec.count(), 4u);
  ASSERT_TRUE(service.unregister_hotkey(k).ok());
  EXPECT_FALSE(service.is_registered(k));
  xdotool("key ctrl+shift+k");
  pump_for(300ms);
  EXPECT_EQ(second.count(), 2u);
}

TEST_F(X11Hotkeys, AHeldKeyGivesOnePress) {
  Recorder rec;
  ASSERT_TRUE(service.register_hotkey(parse("Ctrl+Shift+H"), rec.handler()).ok());
  xdotool("keydown ctrl+shift+h");
  pump_for(1500ms);  // auto-repeat would fire about 25 times here
  xdotool("keyup h");
  xdotool("keyup ctrl+shift");
  ASSERT_TRUE(pump_until([&] { return rec.count() >= 2; }));
  pump_for(200ms);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"press shift+control+KeyH", "release shift+control+KeyH"}));
}

TEST_F(X11Hotkeys, ACombinationHeldByAnotherClientIsTaken) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  Window root = DefaultRootWindow(other);
  KeyCode j = XKeysymToKeycode(other, XK_j);
  // The other client holds the combination only with CapsLock on: our first
  // variant succeeds, the second fails, and the first must be released again.
  XGrabKey(other, j, ControlMask | Mod1Mask | LockMask, root, False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  auto taken = service.register_hotkey(parse("Ctrl+Alt+J"), nullptr);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), "Unable to register hotkey: XGrabKey failed for KeyJ: BadAccess (attempt to access private "
                           "resource denied)");
  EXPECT_FALSE(service.is_registered(parse("Ctrl+Alt+J")));

  // A third client can grab the plain variant: nothing of ours was left behind.
  Display* third = XOpenDisplay(nullptr);
  ASSERT_NE(third, nullptr);
  static int error_code = 0;
  auto previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
    error_code = e->error_code;
    return 0;
  });
  XGrabKey(third, j, ControlMask | Mod1Mask, DefaultRootWindow(third), False, GrabModeAsync, GrabModeAsync);
  XSync(third, False);
  XSetErrorHandler(previous);
  EXPECT_EQ(error_code, 0);
  XCloseDisplay(third);

  XUngrabKey(other, j, ControlMask | Mod1Mask | LockMask, root);
  XSync(other, False);
  XCloseDisplay(other);
  EXPECT_TRUE(service.register_hotkey(parse("Ctrl+Alt+J"), nullptr).ok());
  EXPECT_TRUE(service.unregister_hotkey(parse("Ctrl+Alt+J")).ok());
}

TEST_F(X11Hotkeys, AKeyWithoutKeycodeIsRefusedAndOtherThreadsWaitForTheMainThread) {
  auto f24 = service.register_hotkey(parse("F24"), nullptr);
  ASSERT_FALSE(f24.ok());
  EXPECT_EQ(f24.error(), "Unable to register hotkey: Unknown scancode for F24");

  // From a worker: the grab is posted to the main thread and awaited.
  std::optional<tl::Status> result;
  std::thread worker([&] { result = service.register_hotkey(parse("Alt+Shift+F7"), nullptr); });
  ASSERT_TRUE(pump_until([&] { return service.is_registered(parse("Alt+Shift+F7")); }));
  worker.join();
  ASSERT_TRUE(result && result->ok());
  std::thread releaser([&] { result = service.unregister_hotkey(parse("Alt+Shift+F7")); });
  ASSERT_TRUE(pump_until([&] { return !service.is_registered(parse("Alt+Shift+F7")); }));
  releaser.join();
  EXPECT_TRUE(result->ok());
}

// Grabs `keysym` with `mask` (and its CapsLock variant) from a client of its own.
class OtherClient {
 public:
  OtherClient(KeySym keysym, unsigned mask) : display_(XOpenDisplay(nullptr)), mask_(mask) {
    keycode_ = XKeysymToKeycode(display_, keysym);
    for (unsigned lock : {0u, unsigned(LockMask)})
      XGrabKey(display_, keycode_, mask_ | lock, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
  }
  ~OtherClient() { XCloseDisplay(display_); }

 private:
  Display* display_;
  unsigned mask_;
  KeyCode keycode_ = 0;
};

// The shortcuts with the real X11 service in place of the fake one.
class XShortcutApp : public tl::testing::FakeApp {
 public:
  tl::shell::HotkeyService& hotkeys() override { return service; }
  tl::platform::GlobalHotkeyService service{tl::platform::make_x11_hotkey_grabber(),
                                            std::make_shared<tl::platform::GlibMainThread>()};
};

class XShortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tl-shortcuts.XXXXXX";
    root_ = ::mkdtemp(pattern);
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    app.states().manage(std::make_shared<tl::shortcuts::ShortcutFailures>());
    tl::shortcuts::set_capture_trigger(&tl::testing::CaptureLog::trigger);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  XShortcutApp app;
  std::string root_;
};

TEST_F(XShortcuts, AKeyHeldByAnotherClientFailsItsRowAndProbesTaken) {
  OtherClient other(XK_k, ControlMask | ShiftMask);
  auto failures = tl::shortcuts::apply_shortcuts(app);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].accelerator, "Control+Shift+K");
  EXPECT_EQ(failures[0].message,
            "Unable to register hotkey: XGrabKey failed for KeyK: BadAccess (attempt to access private resource denied)");

  auto taken = tl::shortcut_probe::shortcut_probe(app.hotkeys(), "ctrl+shift+k");
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ(taken->json().dump(),
            R"x({"status":"taken","canonical":"shift+control+KeyK","message":"Unable to register hotkey: XGrabKey failed for KeyK: BadAccess (attempt to access private resource denied)"})x");
  auto owned = tl::shortcut_probe::shortcut_probe(app.hotkeys(), "Shift+CommandOrControl+2");
  EXPECT_EQ(owned->json().dump(), R"({"status":"ownedByApp","canonical":"shift+control+Digit2"})");
  auto free = tl::shortcut_probe::shortcut_probe(app.hotkeys(), "Super+Alt+F9");
  EXPECT_EQ(free->json().dump(), R"({"status":"free","canonical":"alt+super+F9"})");
  {
    // Released again: another client can take it now.
    OtherClient after(XK_F9, Mod1Mask | Mod4Mask);
    auto again = tl::shortcut_probe::shortcut_probe(app.hotkeys(), "Super+Alt+F9");
    EXPECT_EQ(again->json()["status"], "taken");
  }

  // A press of the region shortcut from the keyboard starts one capture.
  size_t before = tl::testing::CaptureLog::get().count();
  xdotool("key ctrl+shift+2");
  ASSERT_TRUE(pump_until([&] { return tl::testing::CaptureLog::get().count() > before; }));
  pump_for(200ms);
  EXPECT_EQ(tl::testing::CaptureLog::get().count(), before + 1);
}

}  // namespace
