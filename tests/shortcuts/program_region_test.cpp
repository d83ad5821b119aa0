// The program itself under a private X server with openbox: the default region
// shortcut (Ctrl+Shift+2 on Linux) opens the selection window over the frozen
// picture, and Escape closes it again as a cancelled selection, also when it is
// pressed the moment the window maps; a drag or right click made on the frozen
// picture before the page has shown it still counts, and the focus then goes back to
// the window that was active at the press.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_env.h"

// Xlib last: its macros (None, Bool, Status) clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using tl::testing::eventually;
std::string read_log() { return tl::testing::read_all(tl::testing::program_log_path()); }

bool logged(const std::string& text) { return read_log().find(text) != std::string::npos; }

size_t count(const std::string& text) {
  std::string log = read_log();
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// Also keeps the X server from resetting between the other clients' connections.
class XServer {
 public:
  // Windows may go away while the tree is walked: their errors are expected.
  XServer() : d_(XOpenDisplay(nullptr)) { XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; }); }
  ~XServer() {
    if (d_) XCloseDisplay(d_);
  }
  ::Display* get() { return d_; }

  // The viewable top-level client window with this title, or 0.
  Window viewable_window(const std::string& title) { return find(DefaultRootWindow(d_), title, true); }
  // The same, mapped or not.
  Window any_window(const std::string& title) { return find(DefaultRootWindow(d_), title, false); }

  // Presses (down and up) the keys of `keysyms` through XTest, at once.
  void press_keys(std::initializer_list<KeySym> keysyms) {
    for (KeySym k : keysyms) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, k), True, CurrentTime);
    for (auto k = std::rbegin(keysyms); k != std::rend(keysyms); ++k)
      XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, *k), False, CurrentTime);
    XFlush(d_);
  }

  // Moves the pointer to (x, y) on the screen, then presses or releases `button` there
  // (none: only the move).
  void pointer(int x, int y, unsigned int button = 0, bool press = true) {
    XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
    if (button) XTestFakeButtonEvent(d_, button, press ? True : False, CurrentTime);
    XFlush(d_);
  }

  // An ordinary top-level window of another program (process id `pid`) at (x, y).
  Window client_window(const std::string& title, long pid, int x, int y, unsigned width, unsigned height) {
    Window w = XCreateSimpleWindow(d_, DefaultRootWindow(d_), x, y, width, height, 0, 0, 0x808080);
    XStoreName(d_, w, title.c_str());
    XChangeProperty(d_, w, XInternAtom(d_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(d_, w, &hints);
    XMapWindow(d_, w);
    XSync(d_, False);
    return w;
  }
  // Asks the window manager to make `w` the active window, as a pager does.
  void request_activation(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d_, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, DefaultRootWindow(d_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d_, False);
  }
  // The window manager's active window (0 without one).
  Window active() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window w = 0;
    if (XGetWindowProperty(d_, DefaultRootWindow(d_), XInternAtom(d_, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
      w = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return w;
  }

  // Waits for the MapNotify of `w` (its StructureNotify selected before).
  bool wait_mapped(Window w, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == MapNotify && e.xmap.window == w) return true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }

 private:
  Window find(Window w, const std::string& title, bool viewable_only) {
    char* name = nullptr;
    bool match = false;
    if (XFetchName(d_, w, &name) && name) {
      XWindowAttributes a{};
      match = std::string(name) == title &&
              (!viewable_only || (XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable));
      XFree(name);
    }
    if (match) return w;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d_, w, &root, &parent, &children, &n)) {
      for (unsigned int i = 0; i < n && !found; ++i) found = find(children[i], title, viewable_only);
      if (children) XFree(children);
    }
    return found;
  }
  ::Display* d_;
};

// The requests to activate a window that reach the window manager (through the root
// window) from its creation on, on a connection of its own. Whoever makes them: the
// window manager, giving the focus to a window of its own accord, makes none.
class ActivationRequests {
 public:
  ActivationRequests() : d_(XOpenDisplay(nullptr)) {
    if (!d_) return;
    type_ = XInternAtom(d_, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
    XSync(d_, False);
  }
  ~ActivationRequests() {
    if (d_) XCloseDisplay(d_);
  }
  // Whether a request named `w` since the start.
  bool named(Window w) {
    if (!d_) return false;
    while (XPending(d_)) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type == ClientMessage && e.xclient.message_type == type_) named_.push_back(e.xclient.window);
    }
    return std::find(named_.begin(), named_.end(), w) != named_.end();
  }

 private:
  ::Display* d_;
  Atom type_ = 0;
  std::vector<Window> named_;
};

class Program {
 public:
  Program() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(TL_PROGRAM, TL_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Program() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

// The program gives up a selection whose page has not shown it 5 s after it began (it ends
// as failed with this text). A busy machine can keep a page that long, above all a page that
// has just loaded: a round of a test that ended so says nothing about what the test checks,
// and is made again, up to `kRounds` times.
const char* const kNotShown = "ended: Failed { message: \"Auswahlfenster hat sich nach 5 s nicht gezeigt\" }";
constexpr int kRounds = 6;

// Presses the region shortcut until the selection page has shown a selection. The window
// maps with the frozen picture at once, but the page subscribes once its web view has loaded,
// which may be after the shortcuts are in place: a press before that, or while the freshly
// loaded page is still slow, ends as failed (the page never showed it), so it presses again.
// Afterwards the page is loaded and has drawn a picture once, as for a user's later presses.
bool open_a_selection(XServer& x) {
  for (int attempt = 0; attempt < kRounds; ++attempt) {
    size_t failed_before = count("ended: Failed"), shown_before = count(" shown on ");
    bool shown = false;
    if (std::system("xdotool key ctrl+shift+2") != 0) return false;
    if (!eventually([&] {
          shown = count(" shown on ") > shown_before;
          return shown || count("ended: Failed") > failed_before;
        }))
      return false;
    if (shown) return eventually([&] { return x.viewable_window("Quorvane Auswahl") != 0; });
    if (!eventually([&] { return x.viewable_window("Quorvane Auswahl") == 0; })) return false;
  }
  return false;
}

// The program started, its shortcuts in place and one selection open.
class ProgramShortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TL_PAGES_BUILT) GTEST_SKIP() << "the pages are not built (ui/dist): no selection page to show";
    ASSERT_NE(x.get(), nullptr);
    std::filesystem::remove(tl::testing::program_log_path());
    program.emplace();
    ASSERT_TRUE(eventually([] { return logged("shortcuts applied, 0 failure(s)"); })) << read_log();
    ASSERT_TRUE(open_a_selection(x)) << read_log();
  }

  XServer x;
  std::optional<Program> program;  // ends before the connection above
};

TEST_F(ProgramShortcuts, RegionShortcutOpensTheSelectionAndEscapeCancelsIt) {
  EXPECT_TRUE(logged("shortcut CommandOrControl+Shift+2 -> capture Region"));
  ASSERT_EQ(std::system("xdotool key Escape"), 0);
  ASSERT_TRUE(eventually([] { return logged("ended: Cancelled"); })) << read_log();
  EXPECT_TRUE(eventually([&] { return x.viewable_window("Quorvane Auswahl") == 0; }));
}

// The X server shows the frozen picture as soon as it maps the window, whatever the
// program's threads are doing by then: an Escape pressed at that moment ends the
// selection instead of going to the window that had the focus. The program is stopped
// from the map until the X server has the key, as a busy machine may stop it.
TEST_F(ProgramShortcuts, EscapeTheMomentTheSelectionMapsCancelsIt) {
  ASSERT_EQ(std::system("xdotool key Escape"), 0);
  ASSERT_TRUE(eventually([&] { return x.viewable_window("Quorvane Auswahl") == 0; })) << read_log();

  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Window selection = x.any_window("Quorvane Auswahl");
    ASSERT_NE(selection, 0u);
    XSelectInput(x.get(), selection, StructureNotifyMask);
    const size_t cancelled = count("ended: Cancelled");
    x.press_keys({XK_Control_L, XK_Shift_L, XK_2});
    ASSERT_TRUE(x.wait_mapped(selection, std::chrono::seconds(20))) << read_log();
    ::kill(program->pid(), SIGSTOP);
    x.press_keys({XK_Escape});
    XSync(x.get(), False);
    ::kill(program->pid(), SIGCONT);
    ASSERT_TRUE(eventually([&] { return count("ended: Cancelled") > cancelled; }, 20)) << read_log();
    EXPECT_TRUE(eventually([&] { return x.viewable_window("Quorvane Auswahl") == 0; })) << read_log();
  }
}

// The window maps with the frozen picture long before its page has shown its own and
// can take a drag (the page needs the program for that, and the program is stopped
// here from the map until the X server has what the user did): what the user did on
// the picture reaches the page once it shows, also a drag that goes on from there.
TEST_F(ProgramShortcuts, PointerInputOnTheFrozenPictureBeforeThePageShowsCounts) {
  using Gesture = std::function<void(XServer&)>;
  struct Case {
    const char* name;
    Gesture on_the_picture;     // while the program is stopped
    Gesture once_page_shows;    // after the page showed, or nothing
    const char* ended;
  };
  const char* const selected = "ended: Selected { rect: Rect { x: 100, y: 100, width: 300, height: 200 } }";
  const Case cases[] = {
      {"drag",
       [](XServer& x) {
         x.pointer(100, 100, 1, true);
         x.pointer(250, 180);
         x.pointer(400, 300);
         x.pointer(400, 300, 1, false);
       },
       nullptr, selected},
      {"drag released after the page showed",
       [](XServer& x) {
         x.pointer(100, 100, 1, true);
         x.pointer(250, 180);
       },
       [](XServer& x) {
         x.pointer(420, 330);
         x.pointer(400, 300, 1, false);
       },
       selected},
      {"right click",
       [](XServer& x) {
         x.pointer(300, 300, 3, true);
         x.pointer(300, 300, 3, false);
       },
       nullptr, "ended: Cancelled"},
  };
  ASSERT_EQ(std::system("xdotool key Escape"), 0);
  ASSERT_TRUE(eventually([&] { return x.viewable_window("Quorvane Auswahl") == 0; })) << read_log();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool given_up = true;
    for (int round = 0; round < kRounds && given_up; ++round) {
      const Window selection = x.any_window("Quorvane Auswahl");
      ASSERT_NE(selection, 0u);
      XSelectInput(x.get(), selection, StructureNotifyMask);
      const size_t ended = count(c.ended), shown = count(" shown on "), not_shown = count(kNotShown);
      auto gave_up = [&] { return count(kNotShown) > not_shown; };
      x.pointer(960, 540);  // the capture takes the monitor under the pointer
      x.press_keys({XK_Control_L, XK_Shift_L, XK_2});
      ASSERT_TRUE(x.wait_mapped(selection, std::chrono::seconds(20))) << read_log();
      ::kill(program->pid(), SIGSTOP);
      c.on_the_picture(x);
      XSync(x.get(), False);
      ::kill(program->pid(), SIGCONT);
      if (c.once_page_shows) {
        ASSERT_TRUE(eventually([&] { return count(" shown on ") > shown || gave_up(); }, 20)) << read_log();
        c.once_page_shows(x);  // after a selection given up it only lets the button go
      }
      ASSERT_TRUE(eventually([&] { return count(c.ended) > ended || gave_up(); }, 20)) << read_log();
      given_up = count(c.ended) == ended;
      EXPECT_TRUE(eventually([&] { return x.viewable_window("Quorvane Auswahl") == 0; })) << read_log();
    }
    EXPECT_FALSE(given_up) << "each selection was given up before its page showed it\n" << read_log();
  }
}

// The window that was active at the press gets the focus back when the selection ends,
// also after a drag made on the frozen picture before the page showed it, which makes the
// selection window the active one first. The program itself asks for that window (the
// window manager, focusing the window it focused last when ours goes, would make no such
// request), and that window is the active one afterwards.
TEST_F(ProgramShortcuts, AfterADragOnTheFrozenPictureTheFocusGoesBackToTheWindowActiveAtThePress) {
  const char* const selected = "ended: Selected { rect: Rect { x: 100, y: 100, width: 300, height: 200 } }";
  ASSERT_EQ(std::system("xdotool key Escape"), 0);
  ASSERT_TRUE(eventually([&] { return x.viewable_window("Quorvane Auswahl") == 0; })) << read_log();

  const Window other = x.client_window("Anderes Programm", long(::getpid()), 1300, 700, 400, 300);
  ASSERT_TRUE(eventually([&] { return x.viewable_window("Anderes Programm") != 0; }));
  std::optional<ActivationRequests> requests;

  bool given_up = true;
  for (int round = 0; round < kRounds && given_up; ++round) {
    x.request_activation(other);
    ASSERT_TRUE(eventually([&] { return x.active() == other; })) << "the window manager did not activate the window";
    requests.emplace();  // only this round's requests count

    const Window selection = x.any_window("Quorvane Auswahl");
    ASSERT_NE(selection, 0u);
    XSelectInput(x.get(), selection, StructureNotifyMask);
    const size_t ended = count(selected), not_shown = count(kNotShown);
    x.pointer(960, 540);  // the capture takes the monitor under the pointer
    x.press_keys({XK_Control_L, XK_Shift_L, XK_2});
    ASSERT_TRUE(x.wait_mapped(selection, std::chrono::seconds(20))) << read_log();
    // The drag is made while the program cannot run: the page shows the picture only later.
    ::kill(program->pid(), SIGSTOP);
    x.pointer(100, 100, 1, true);
    x.pointer(250, 180);
    x.pointer(400, 300);
    x.pointer(400, 300, 1, false);
    XSync(x.get(), False);
    ::kill(program->pid(), SIGCONT);
    ASSERT_TRUE(eventually([&] { return count(selected) > ended || count(kNotShown) > not_shown; }, 20)) << read_log();
    given_up = count(selected) == ended;
    EXPECT_TRUE(eventually([&] { return x.viewable_window("Quorvane Auswahl") == 0; })) << read_log();
  }
  ASSERT_FALSE(given_up) << "each selection was given up before its page showed it\n" << read_log();

  EXPECT_TRUE(eventually([&] { return requests->named(other); }, 10))
      << "the program did not hand the focus back to the window active at the press\n" << read_log();
  EXPECT_TRUE(eventually([&] { return x.active() == other; }, 10)) << "active: " << x.active();
}

}  // namespace
