// The program itself under a private X server with openbox: a second launch hands
// over and ends with status 0 (also while idle connections sit on the guard's socket), the main window hides on close (the same window and
// page stay) and comes back on the second launch only (not when its page reloads, nor at a start
// after it was saved hidden, nor when another client destroyed it); its place survives a new start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_env.h"
#include "util/json.h"

// Xlib last: its macros (None, Bool, Status) clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using tl::testing::env;
using tl::testing::eventually;
using tl::testing::read_all;
std::string log_path() { return tl::testing::program_log_path(); }
std::string state_path() { return env("XDG_DATA_HOME") + "/de.qelvani.tessaloop/.window-state.json"; }
std::string settings_path() { return env("XDG_DATA_HOME") + "/de.qelvani.tessaloop/settings.json"; }

pid_t start_program() {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(TL_PROGRAM, TL_PROGRAM, "--from-test", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

int run_program_to_end() {
  pid_t pid = start_program();
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stop_program(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// A program started for a test, stopped when it goes: an ASSERT that ends the test early
// leaves no instance behind, to which the next test's start would hand over and end.
class Running {
 public:
  Running() : pid_(start_program()) {}
  ~Running() { stop(); }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  pid_t pid() const { return pid_; }
  void stop() {
    if (pid_ > 0) stop_program(pid_);
    pid_ = 0;
  }

 private:
  pid_t pid_;
};

class XServer {
 public:
  XServer() : d_(XOpenDisplay(nullptr)) {
    // Windows come and go while the tree is walked: a vanished window is no failure.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  }
  ~XServer() {
    if (d_) XCloseDisplay(d_);
  }
  ::Display* get() { return d_; }

  // The program's main window (client window, title "Quorvane", class "Tessaloop"), mapped
  // or not, or 0.
  Window find_main() { return find(DefaultRootWindow(d_)); }

  bool viewable(Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable;
  }

  void close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, w, False, NoEventMask, &e);
    XFlush(d_);
  }

  std::vector<std::string> net_wm_state(Window w) {
    std::vector<std::string> out;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success && data) {
      auto* atoms = reinterpret_cast<Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(d_, atoms[i]);
        out.emplace_back(name);
        XFree(name);
      }
      XFree(data);
    }
    return out;
  }

  // Whether a compositing manager runs on the default screen: the _NET_WM_CM_S<screen>
  // selection has an owner.
  bool compositing_manager_runs() {
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d_));
    return XGetSelectionOwner(d_, XInternAtom(d_, selection.c_str(), False)) != None;
  }

  // Root coordinates of the window's client area.
  std::pair<int, int> origin(Window w) {
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    return {x, y};
  }

 private:
  Window find(Window w) {
    char* name = nullptr;
    XClassHint hint{};
    bool match = false;
    if (XFetchName(d_, w, &name) && name) {
      if (std::string(name) == "Quorvane" && !is_client_leader(w) && XGetClassHint(d_, w, &hint)) {
        match = hint.res_class && std::string(hint.res_class) == "Tessaloop";
        XFree(hint.res_name);
        XFree(hint.res_class);
      }
      XFree(name);
    }
    if (match) return w;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d_, w, &root, &parent, &children, &n)) {
      for (unsigned int i = 0; i < n && !found; ++i) found = find(children[i]);
      if (children) XFree(children);
    }
    return found;
  }
  // GTK's hidden group leader carries the program's name and class too; it leads itself.
  bool is_client_leader(Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool leader = false;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, "WM_CLIENT_LEADER", False), 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success && data) {
      leader = count == 1 && *reinterpret_cast<Window*>(data) == w;
      XFree(data);
    }
    return leader;
  }
  ::Display* d_;
};

// Every test starts without a saved window state: a main window saved hidden by one
// (closed) would start hidden in the next.
class Program : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove(state_path()); }
};

TEST_F(Program, SecondLaunchHandsOverShowsMainAndCloseOnlyHides) {
  XServer x;
  ASSERT_NE(x.get(), nullptr);
  Running first;
  Window main = 0;
  ASSERT_TRUE(eventually([&] { return (main = x.find_main()) != 0 && x.viewable(main); })) << read_all(log_path());

  // No taskbar or pager entry: the program lives in the background. The window manager
  // writes the state after mapping, so wait for it.
  auto has_state = [&](const char* atom) {
    auto state = x.net_wm_state(main);
    return std::find(state.begin(), state.end(), atom) != state.end();
  };
  EXPECT_TRUE(eventually([&] { return has_state("_NET_WM_STATE_SKIP_TASKBAR") && has_state("_NET_WM_STATE_SKIP_PAGER"); }, 10));

  x.close(main);
  ASSERT_TRUE(eventually([&] { return !x.viewable(main); }));
  int status = 0;
  EXPECT_EQ(::waitpid(first.pid(), &status, WNOHANG), 0) << "closing the main window ended the program";

  EXPECT_EQ(run_program_to_end(), 0);
  ASSERT_TRUE(eventually([&] { return x.viewable(main); }));
  EXPECT_EQ(x.find_main(), main);  // the same window (and page) came back, not a new one
  EXPECT_EQ(::waitpid(first.pid(), &status, WNOHANG), 0);

  std::string log = read_all(log_path());
  size_t at = 0;
  for (const char* line : {"service single-instance: running instance", "service log: ready",
                           "service store: registered", "service updater: registered", "service process: registered",
                           "service window-state: registered", "event loop starting",
                           "second launch: showing the main window"}) {
    size_t next = log.find(line, at);
    EXPECT_NE(next, std::string::npos) << "missing or out of order: " << line;
    if (next != std::string::npos) at = next;
  }
  first.stop();
}

TEST_F(Program, TheMainWindowComesBackWhereTheUserLeftIt) {
  XServer x;
  Running first;
  Window main = 0;
  ASSERT_TRUE(eventually([&] { return (main = x.find_main()) != 0 && x.viewable(main); }));
  // The user moves the window; the state file follows after a quiet spell.
  Window frame = main;
  for (;;) {  // openbox's frame is the child of the root that holds the client
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    XQueryTree(x.get(), frame, &root, &parent, &children, &n);
    if (children) XFree(children);
    if (parent == root) break;
    frame = parent;
  }
  XMoveWindow(x.get(), frame, 123, 77);
  XFlush(x.get());
  auto [mx, my] = std::pair<int, int>{};
  ASSERT_TRUE(eventually([&] {
    std::tie(mx, my) = x.origin(main);
    auto doc = tl::Json::parse(read_all(state_path()), nullptr, false);
    return !doc.is_discarded() && doc.contains("main") && doc["main"]["x"] == 123.0;
  })) << read_all(state_path());
  first.stop();

  Running again;
  Window second = 0;
  ASSERT_TRUE(eventually([&] { return (second = x.find_main()) != 0 && x.viewable(second); }));
  EXPECT_TRUE(eventually([&] { return x.origin(second) == std::make_pair(mx, my); }))
      << x.origin(second).first << "," << x.origin(second).second << " instead of " << mx << "," << my;
  auto doc = tl::Json::parse(read_all(state_path()));
  EXPECT_FALSE(doc.contains("overlay"));
  EXPECT_FALSE(doc.contains("selection"));
  again.stop();
}

// Processes whose parent chain leads to `ancestor`, with their command names.
std::vector<std::pair<pid_t, std::string>> descendants(pid_t ancestor) {
  std::vector<std::pair<pid_t, std::string>> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = std::stoi(name);
    std::string comm = read_all("/proc/" + name + "/comm");
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    for (pid_t p = pid; p > 1;) {
      std::string stat = read_all("/proc/" + std::to_string(p) + "/stat");
      size_t close = stat.rfind(')');
      if (close == std::string::npos) break;
      std::istringstream rest(stat.substr(close + 2));
      char state;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == ancestor) {
        out.emplace_back(pid, comm);
        break;
      }
      p = parent;
    }
  }
  return out;
}

TEST_F(Program, NoGlDriverInTheProgramWhileItsPagesRenderWithOneInTheWebProcess) {
  // The program keeps GL drivers out only while it does not composite, and it composites where
  // a compositing manager runs (unless WEBKIT_DISABLE_COMPOSITING_MODE keeps it off): then its
  // windows draw with cairo alone. scripts/with-x.sh starts none (Xvfb and openbox are none);
  // checked here, not assumed.
  XServer x;
  ASSERT_NE(x.get(), nullptr);
  ASSERT_FALSE(x.compositing_manager_runs())
      << "a compositing manager runs on this display: the program composites there and loads GL "
         "drivers; run this test on a display without one (scripts/with-x.sh)";
  Running program;
  Window main = 0;
  ASSERT_TRUE(eventually([&] { return (main = x.find_main()) != 0 && x.viewable(main); })) << read_all(log_path());
  ASSERT_TRUE(eventually([&] { return read_all(log_path()).find("page of main listens for events") != std::string::npos; }));

  // The start names the switch (set by scripts/with-x.sh, as a user would) as the reason the
  // overlay is opaque.
  EXPECT_NE(read_all(log_path()).find("overlay drawn without compositing (opaque): the environment sets "
                                      "WEBKIT_DISABLE_COMPOSITING_MODE=\"1\""),
            std::string::npos);

  const std::string maps = read_all("/proc/" + std::to_string(program.pid()) + "/maps");
  for (const char* driver : {"/dri/", "libLLVM", "libGLX_mesa", "libEGL_mesa"})
    EXPECT_EQ(maps.find(driver), std::string::npos) << driver << " is loaded in the program";

  // The web process got the ordinary environment: its GL display works and the page runs.
  pid_t web = 0;
  for (const auto& [pid, comm] : descendants(program.pid()))
    if (comm.rfind("WebKitWebProces", 0) == 0) web = pid;
  ASSERT_NE(web, 0) << "no web process";
  const std::string environment = read_all("/proc/" + std::to_string(web) + "/environ");
  EXPECT_EQ(environment.find("__EGL_VENDOR_LIBRARY"), std::string::npos);
  EXPECT_NE(read_all("/proc/" + std::to_string(web) + "/maps").find("libEGL_mesa"), std::string::npos)
      << "the web process has no GL driver";
  EXPECT_EQ(read_all(log_path()).find("web process of main ended"), std::string::npos);
  program.stop();
}

TEST_F(Program, ASettingsFileTheJsonReaderRefusesIsReportedUnreadableAndLeftAlone) {
  XServer x;
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;  // what the shortcut rows say after "Einstellungen nicht lesbar: <path>: "
  };
  // The program used to die of a stack overflow once the store read the first file, and
  // to end at start ("setup failed") with the second.
  const Case cases[] = {
      {"100k nested arrays", "{\"settings\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "the JSON nests deeper than 512 levels at byte 524"},
      {"a number beyond the double range", R"({"settings":{"version":3,"shortcuts":{},"x":1e400}})",
       "number overflow parsing '1e400'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(std::filesystem::path(settings_path()).parent_path());
    {
      std::ofstream out(settings_path(), std::ios::binary | std::ios::trunc);
      out << c.bytes;
    }
    size_t log_start = read_all(log_path()).size();
    auto new_log = [&] { return read_all(log_path()).substr(std::min(log_start, read_all(log_path()).size())); };
    Running program;
    Window main = 0;
    ASSERT_TRUE(eventually([&] { return (main = x.find_main()) != 0 && x.viewable(main); })) << new_log();
    // The main page opens the store: an empty store, and the file is unreadable for it,
    // which the page reports as "Einstellungen nicht lesbar" (the store answers no settings
    // while the file exists). The shortcut rows on the page say why.
    EXPECT_TRUE(eventually([&] {
      return new_log().find("store file is unreadable, opened an empty store and left the file untouched: " + settings_path() +
                            ": not UTF-8 JSON") != std::string::npos;
    })) << new_log();
    EXPECT_NE(new_log().find("Einstellungen nicht lesbar: " + settings_path() + ": " + c.reason), std::string::npos)
        << new_log();
    // Well past the moment the old program died, it still runs.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    int status = 0;
    EXPECT_EQ(::waitpid(program.pid(), &status, WNOHANG), 0) << "the program ended: " << new_log();
    EXPECT_TRUE(x.viewable(main));
    EXPECT_EQ(new_log().find("json.exception"), std::string::npos) << new_log();
    program.stop();
    EXPECT_EQ(read_all(settings_path()), c.bytes) << "the settings file was changed";
  }
  std::filesystem::remove(settings_path());
}

// Whether `check` holds at every poll for `seconds` (checked every 50 ms).
bool holds_for(const std::function<bool()>& check, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (!check()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return check();
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A main window the user closed stays hidden when its page is loaded again after its web
// process ended; only a second launch brings it back, with a working page.
TEST_F(Program, AClosedMainWindowStaysHiddenWhenItsPageReloadsAfterItsWebProcessEnded) {
  XServer x;
  size_t log_start = read_all(log_path()).size();
  auto new_log = [&] { return read_all(log_path()).substr(std::min(log_start, read_all(log_path()).size())); };
  Running program;
  Window main = 0;
  ASSERT_TRUE(eventually([&] { return (main = x.find_main()) != 0 && x.viewable(main); })) << new_log();
  ASSERT_TRUE(eventually([&] { return new_log().find("page of overlay listens for events") != std::string::npos; }));

  x.close(main);  // the window manager's close
  ASSERT_TRUE(eventually([&] { return !x.viewable(main); }));

  // The three pages share one web process: ending it ends the main page's too.
  std::vector<pid_t> web;
  for (const auto& [pid, comm] : descendants(program.pid()))
    if (comm.rfind("WebKitWebProces", 0) == 0) web.push_back(pid);
  ASSERT_EQ(web.size(), 1u) << "expected one web process serving the pages";
  ASSERT_EQ(::kill(web[0], SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return new_log().find("web process of main ended") != std::string::npos; })) << new_log();
  ASSERT_TRUE(eventually([&] { return count_of(new_log(), "page of main listens for events") >= 2; }))
      << "the main page did not load again: " << new_log();
  // The reloaded page reads its settings and lays out its list meanwhile; the window stays hidden.
  EXPECT_TRUE(holds_for([&] { return !x.viewable(main); }, 4)) << "the reload showed the hidden main window";

  EXPECT_EQ(run_program_to_end(), 0);
  EXPECT_TRUE(eventually([&] { return x.viewable(main); })) << "a second launch did not show it";
  EXPECT_EQ(x.find_main(), main);
  program.stop();
}

// Saved hidden, the main window starts hidden (nothing shows it at start, not even once its
// page is ready), and a second launch shows it.
TEST_F(Program, AMainWindowSavedHiddenStartsHiddenUntilASecondLaunch) {
  XServer x;
  std::filesystem::create_directories(std::filesystem::path(state_path()).parent_path());
  {
    std::ofstream out(state_path(), std::ios::trunc);
    out << R"({"main":{"width":520,"height":600,"x":200,"y":150,"maximized":false,"visible":false,)"
           R"("decorated":true,"fullscreen":false}})";
  }
  size_t log_start = read_all(log_path()).size();
  auto new_log = [&] { return read_all(log_path()).substr(std::min(log_start, read_all(log_path()).size())); };
  Running program;
  ASSERT_TRUE(eventually([&] { return new_log().find("page of main listens for events") != std::string::npos; }))
      << new_log();
  Window main = x.find_main();
  ASSERT_NE(main, 0u);
  // Well past the time its page needs to lay out its list, and past the overlay's start.
  EXPECT_TRUE(holds_for([&] { return !x.viewable(main); }, 4)) << "the main window showed at start";
  EXPECT_TRUE(eventually([&] { return new_log().find("page of overlay listens for events") != std::string::npos; }));

  EXPECT_EQ(run_program_to_end(), 0);
  EXPECT_TRUE(eventually([&] { return x.viewable(main); })) << "a second launch did not show it";
  program.stop();
  std::filesystem::remove(state_path());
}

// Another client (a window tool, a script) destroys the main window: the program builds it
// again, hidden, with its page loaded afresh; a second launch shows it, still out of the taskbar.
TEST_F(Program, AMainWindowDestroyedByAnotherClientComesBackOnASecondLaunch) {
  XServer x;
  size_t log_start = read_all(log_path()).size();
  auto new_log = [&] { return read_all(log_path()).substr(std::min(log_start, read_all(log_path()).size())); };
  Running program;
  Window main = 0;
  ASSERT_TRUE(eventually([&] { return (main = x.find_main()) != 0 && x.viewable(main); })) << new_log();
  ASSERT_TRUE(eventually([&] { return new_log().find("page of overlay listens for events") != std::string::npos; }));
  XWindowAttributes before{};
  ASSERT_TRUE(XGetWindowAttributes(x.get(), main, &before));

  ASSERT_EQ(std::system(("xdotool windowclose " + std::to_string(main)).c_str()), 0);
  Window rebuilt = 0;
  ASSERT_TRUE(eventually([&] { return (rebuilt = x.find_main()) != 0 && rebuilt != main; }, 30))
      << "no new main window: " << new_log();
  EXPECT_NE(new_log().find("window main was destroyed by another client; building it again"), std::string::npos)
      << new_log();
  ASSERT_TRUE(eventually([&] { return count_of(new_log(), "page of main listens for events") >= 2; }))
      << "the main page did not load in the new window: " << new_log();
  EXPECT_TRUE(holds_for([&] { return !x.viewable(rebuilt); }, 3)) << "the new main window showed by itself";

  EXPECT_EQ(run_program_to_end(), 0);
  ASSERT_TRUE(eventually([&] { return x.viewable(rebuilt); })) << "a second launch did not show it: " << new_log();
  XWindowAttributes after{};
  ASSERT_TRUE(XGetWindowAttributes(x.get(), rebuilt, &after));
  EXPECT_EQ(std::make_pair(after.width, after.height), std::make_pair(before.width, before.height));
  auto state = [&] { return x.net_wm_state(rebuilt); };
  EXPECT_TRUE(eventually([&] {
    auto s = state();
    return std::find(s.begin(), s.end(), "_NET_WM_STATE_SKIP_TASKBAR") != s.end();
  }, 10));
  EXPECT_EQ(new_log().find("main window 'main' does not exist"), std::string::npos) << new_log();
  int status = 0;
  EXPECT_EQ(::waitpid(program.pid(), &status, WNOHANG), 0) << "the program ended";
}

// Idle connections to the guard's socket cannot keep a second launch waiting until it
// gives up and runs as a second full instance: it hands over and ends.
TEST_F(Program, IdleConnectionsCannotOutwaitTheSingleInstanceGuard) {
  XServer x;
  Running first;
  Window main = 0;
  ASSERT_TRUE(eventually([&] { return (main = x.find_main()) != 0 && x.viewable(main); })) << read_all(log_path());
  x.close(main);
  ASSERT_TRUE(eventually([&] { return !x.viewable(main); }));

  std::string socket_path = env("XDG_RUNTIME_DIR") + "/de.qelvani.tessaloop/instance.sock";
  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket_path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    idle.push_back(fd);
  }

  pid_t second = start_program();
  int status = 0;
  bool ended = eventually([&] { return ::waitpid(second, &status, WNOHANG) == second; }, 60);
  if (!ended) {
    ::kill(second, SIGKILL);
    ::waitpid(second, &status, 0);
  }
  ASSERT_TRUE(ended) << "the second launch ran on as a second instance";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(eventually([&] { return x.viewable(main); }));
  for (int fd : idle) ::close(fd);
  first.stop();
}

}  // namespace
