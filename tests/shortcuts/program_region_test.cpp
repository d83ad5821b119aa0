// The program itself under a private X server with openbox: the default region
// shortcut (Ctrl+Shift+2 on Linux) opens the selection window over the frozen
// picture, and Escape closes it again as a cancelled selection.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "program_env.h"

// Xlib last: its macros (None, Bool, Status) clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
  Window viewable_window(const std::string& title) { return find(DefaultRootWindow(d_), title); }

 private:
  Window find(Window w, const std::string& title) {
    char* name = nullptr;
    bool match = false;
    if (XFetchName(d_, w, &name) && name) {
      XWindowAttributes a{};
      match = std::string(name) == title && XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable;
      XFree(name);
    }
    if (match) return w;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d_, w, &root, &parent, &children, &n)) {
      for (unsigned int i = 0; i < n && !found; ++i) found = find(children[i], title);
      if (children) XFree(children);
    }
    return found;
  }
  ::Display* d_;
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

 private:
  pid_t pid_;
};

TEST(ProgramShortcuts, RegionShortcutOpensTheSelectionAndEscapeCancelsIt) {
  if (!TL_PAGES_BUILT) GTEST_SKIP() << "the pages are not built (ui/dist): no selection page to show";
  XServer x;
  ASSERT_NE(x.get(), nullptr);
  std::filesystem::remove(tl::testing::program_log_path());
  Program program;
  ASSERT_TRUE(eventually([] { return logged("shortcuts applied, 0 failure(s)"); })) << read_log();

  // The selection page subscribes once its web view has loaded, which may be
  // after the shortcuts are in place: a press before that ends as failed (the
  // window never showed), so press again until one selection shows.
  bool shown = false;
  for (int attempt = 0; attempt < 6 && !shown; ++attempt) {
    size_t failed_before = count("ended: Failed");
    ASSERT_EQ(std::system("xdotool key ctrl+shift+2"), 0);
    ASSERT_TRUE(eventually([&] {
      shown = x.viewable_window("Quorvane Auswahl") != 0;
      return shown || count("ended: Failed") > failed_before;
    })) << read_log();
  }
  ASSERT_TRUE(shown) << read_log();
  EXPECT_TRUE(logged("shortcut CommandOrControl+Shift+2 -> capture Region"));

  ASSERT_EQ(std::system("xdotool key Escape"), 0);
  ASSERT_TRUE(eventually([] { return logged("ended: Cancelled"); })) << read_log();
  EXPECT_TRUE(eventually([&] { return x.viewable_window("Quorvane Auswahl") == 0; }));
}

}  // namespace
