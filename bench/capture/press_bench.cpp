// Press → dimmed frozen picture on screen, measured from outside the program.
//
//   capture_press_bench <WxH> program <path to tessaloop> [runs]
//   capture_press_bench <WxH> flameshot [runs]
//
// Runs inside a private X server with a window manager (scripts/with-x.sh --wm).
// Each round paints the root in one of two colours (they alternate), presses the
// region shortcut Control+Shift+2 with XTest (for `flameshot gui`: starts it, the
// tool has no global shortcut of its own) and polls five points of the screen
// with XGetImage until all of them show the round's colour dimmed (every channel
// scaled by one factor between 0.2 and 0.85): the frozen picture under a dimming
// veil, which only the selection window can put there. Esc then ends the
// selection and the round waits until the root shows again.
//
// Also counted: polls that showed the *other* colour dimmed, i.e. a frame of the
// previous round's picture (must stay 0). A round that had any is printed on its own,
// when and with all of the program's marks of that round.
//
// The program is started with TL_TIMELINE: it marks each step of a press in its log
// (on the monotonic clock this process shares), and the breakdown is printed as
// medians from the press, beside the moment the picture was seen.
// TL_BENCH_KEEP=<folder> keeps the program's log there.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

struct Rgb {
  int r, g, b;
};
constexpr Rgb kColours[2] = {{240, 160, 80}, {80, 200, 240}};

Display* dpy = nullptr;
int width = 0, height = 0;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
void sleep_ms(int n) { std::this_thread::sleep_for(std::chrono::milliseconds(n)); }

void paint_root(Rgb c) {
  Window root = DefaultRootWindow(dpy);
  XSetWindowBackground(dpy, root, static_cast<unsigned long>(c.r) << 16 | c.g << 8 | c.b);
  XClearWindow(dpy, root);
  XSync(dpy, False);
}

Rgb pixel_at(int x, int y) {
  XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return {-1, -1, -1};
  unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return {int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)};
}

// `p` is `c` with every channel scaled by one factor in [0.2, 0.85].
bool dimmed(Rgb p, Rgb c) {
  double f[3] = {double(p.r) / c.r, double(p.g) / c.g, double(p.b) / c.b};
  double lo = std::min({f[0], f[1], f[2]}), hi = std::max({f[0], f[1], f[2]});
  return lo >= 0.2 && hi <= 0.85 && hi - lo <= 0.1;
}
bool same(Rgb p, Rgb c) { return std::abs(p.r - c.r) <= 2 && std::abs(p.g - c.g) <= 2 && std::abs(p.b - c.b) <= 2; }

std::vector<std::pair<int, int>> points() {
  // Clear of the corners (the overlay window), the top centre (the hint), the centre
  // (the pointer; flameshot's help text).
  return {{width * 3 / 10, height * 3 / 10}, {width * 7 / 10, height * 3 / 10}, {width * 3 / 10, height * 7 / 10},
          {width * 7 / 10, height * 7 / 10}, {width / 10, height / 2}};
}

enum class Seen { Nothing, Wanted, Stale };
Seen look(Rgb want, Rgb other) {
  bool all = true, stale = false;
  for (auto [x, y] : points()) {
    Rgb p = pixel_at(x, y);
    if (!dimmed(p, want)) all = false;
    if (dimmed(p, other)) stale = true;
  }
  return stale ? Seen::Stale : all ? Seen::Wanted : Seen::Nothing;
}

bool root_back(Rgb c, int limit_ms) {
  auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
  while (Clock::now() < end) {
    bool all = true;
    for (auto [x, y] : points()) all = all && same(pixel_at(x, y), c);
    if (all) return true;
    sleep_ms(5);
  }
  return false;
}

void key(KeySym sym, bool down) {
  XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), down ? True : False, CurrentTime);
}
void press_region_shortcut() {
  key(XK_Control_L, true);
  key(XK_Shift_L, true);
  key(XK_2, true);
  XFlush(dpy);
}
void release_region_shortcut() {
  key(XK_2, false);
  key(XK_Shift_L, false);
  key(XK_Control_L, false);
  XFlush(dpy);
}
void press_escape() {
  key(XK_Escape, true);
  key(XK_Escape, false);
  XFlush(dpy);
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& log, bool timeline = false) {
  pid_t pid = fork();
  if (pid == 0) {
    if (timeline) setenv("TL_TIMELINE", "1", 1);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    setpgid(0, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    sleep_ms(20);
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

bool log_has(const std::string& log, const std::string& text) {
  std::ifstream in(log);
  std::stringstream s;
  s << in.rdbuf();
  return s.str().find(text) != std::string::npos;
}

// One round: paint, trigger, poll until the dimmed frozen picture shows.
// Returns the milliseconds, or a negative number when it never showed.
struct Round {
  double ms = -1;
  int stale_polls = 0;
  double first_stale_ms = -1, last_stale_ms = -1;  // when the earlier picture was seen
  int64_t press_ns = 0;
};
template <class Trigger>
Round round(int index, Trigger trigger, int limit_ms) {
  Rgb want = kColours[index % 2], other = kColours[(index + 1) % 2];
  paint_root(want);
  sleep_ms(150);
  Round r;
  auto t0 = Clock::now();
  r.press_ns = monotonic_ns();
  trigger();
  auto end = t0 + std::chrono::milliseconds(limit_ms);
  while (Clock::now() < end) {
    Seen s = look(want, other);
    if (s == Seen::Stale) {
      ++r.stale_polls;
      r.last_stale_ms = ms(Clock::now() - t0);
      if (r.first_stale_ms < 0) r.first_stale_ms = r.last_stale_ms;
    }
    if (s == Seen::Wanted) {
      r.ms = ms(Clock::now() - t0);
      break;
    }
  }
  if (r.ms < 0) {
    std::fprintf(stderr, "round %d: not seen (wanted %d,%d,%d dimmed):", index, want.r, want.g, want.b);
    for (auto [x, y] : points()) {
      Rgb p = pixel_at(x, y);
      std::fprintf(stderr, " (%d,%d) %d,%d,%d", x, y, p.r, p.g, p.b);
    }
    std::fprintf(stderr, "\n");
  }
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void report(const char* what, const std::vector<Round>& rounds, const char* goal) {
  std::vector<double> times;
  int stale = 0, missed = 0;
  for (auto& r : rounds) {
    stale += r.stale_polls;
    if (r.ms >= 0) times.push_back(r.ms);
    else ++missed;
  }
  std::sort(times.begin(), times.end());
  std::printf("%dx%d %-44s median %7.1f ms  min %7.1f  max %7.1f  (%zu runs, %d missed, %d stale polls)  goal %s\n",
              width, height, what, median(times), times.empty() ? -1 : times.front(),
              times.empty() ? -1 : times.back(), times.size(), missed, stale, goal);
  std::fflush(stdout);
}

// Each round that showed an earlier picture, with every timeline mark of the program in the
// second after its press: what the program did while the stale frame was on screen.
void report_stale_rounds(const std::string& log, const std::vector<Round>& rounds) {
  for (size_t i = 0; i < rounds.size(); ++i) {
    const Round& r = rounds[i];
    if (r.stale_polls == 0) continue;
    std::printf("%dx%d   round %zu: earlier picture seen in %d polls, %.1f to %.1f ms after the press (new one at %.1f ms)\n",
                width, height, i + 1, r.stale_polls, r.first_stale_ms, r.last_stale_ms, r.ms);
    std::ifstream in(log);
    std::string line;
    const double press = double(r.press_ns) / 1e6;
    while (std::getline(in, line)) {
      if (line.rfind("timeline ", 0) != 0) continue;
      char* end = nullptr;
      const double at = std::strtod(line.c_str() + 9, &end);
      if (end && *end == ' ' && at >= press && at - press < 1000)
        std::printf("     %8.1f  %s\n", at - press, end + 1);
    }
  }
  std::fflush(stdout);
}

// The program's timeline marks ("timeline <monotonic ms> <what>" in its log), each
// laid beside the round whose press came last before it: medians in ms from the press
// of the marks that came within a second of it in most rounds.
void report_timeline(const std::string& log, const std::vector<Round>& rounds) {
  std::ifstream in(log);
  std::vector<std::string> order;
  std::map<std::string, std::vector<double>> stages;
  std::map<std::pair<const Round*, std::string>, bool> seen_in_round;
  std::string line;
  size_t counted = 0;
  for (auto& r : rounds) counted += r.ms >= 0;
  while (std::getline(in, line)) {
    if (line.rfind("timeline ", 0) != 0) continue;
    char* end = nullptr;
    const double at = std::strtod(line.c_str() + 9, &end);
    if (!end || *end != ' ') continue;
    const std::string what = end + 1;
    const Round* owner = nullptr;
    for (auto& r : rounds) {
      const double press = double(r.press_ns) / 1e6;
      if (r.ms >= 0 && press <= at && at - press < 1000) owner = &r;
    }
    if (!owner || seen_in_round[{owner, what}]) continue;  // the first of each mark after the press
    seen_in_round[{owner, what}] = true;
    if (!stages.count(what)) order.push_back(what);
    stages[what].push_back(at - double(owner->press_ns) / 1e6);
  }
  std::erase_if(order, [&](const std::string& what) { return stages[what].size() * 2 < counted; });
  if (order.empty()) {
    std::printf("%dx%d   (no timeline from the program)\n", width, height);
    return;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](const std::string& a, const std::string& b) { return median(stages[a]) < median(stages[b]); });
  std::vector<double> seen;
  for (auto& r : rounds)
    if (r.ms >= 0) seen.push_back(r.ms);
  std::printf("%dx%d   timeline, median ms after the press (%zu presses):\n", width, height, counted);
  bool screen_printed = false;
  for (auto& what : order) {
    if (!screen_printed && median(stages[what]) > median(seen)) {
      std::printf("  %8.1f  ** dimmed picture seen on screen (this benchmark) **\n", median(seen));
      screen_printed = true;
    }
    std::printf("  %8.1f  %s\n", median(stages[what]), what.c_str());
  }
  if (!screen_printed) std::printf("  %8.1f  ** dimmed picture seen on screen (this benchmark) **\n", median(seen));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s WxH program PATH [runs] | WxH flameshot [runs]\n", argv[0]);
    return 2;
  }
  std::string size = argv[1], mode = argv[2];
  dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  width = DisplayWidth(dpy, DefaultScreen(dpy));
  height = DisplayHeight(dpy, DefaultScreen(dpy));
  const char* tmp = std::getenv("TL_TEST_TMP");
  std::string dir = std::getenv("TL_BENCH_KEEP") ? std::getenv("TL_BENCH_KEEP") : tmp ? tmp : "/tmp";
  const char* goal = width > 1920 ? "<= 150 ms" : "<= 50 ms";
  XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, width / 2, height / 2);
  XSync(dpy, False);

  if (mode == "program") {
    if (argc < 4) return 2;
    int runs = argc > 4 ? std::atoi(argv[4]) : 15;
    std::string log = dir + "/press-bench-program.log";
    pid_t pid = spawn({argv[3]}, log, /*timeline=*/true);
    for (int i = 0; i < 600 && !log_has(log, "screen capture checked at start"); ++i) sleep_ms(100);
    // Right after start the selection page may not listen yet: press until one round shows.
    bool ready = false;
    for (int i = 0; i < 6 && !ready; ++i) {
      Round r = round(i, [] { press_region_shortcut(); }, 6000);
      release_region_shortcut();
      press_escape();
      ready = r.ms >= 0;
      root_back(kColours[i % 2], 6000);
      sleep_ms(ready ? 300 : 5200);  // a round that never showed ends by the watchdog after 5 s
    }
    if (!ready) {
      std::printf("%dx%d Control+Shift+2 -> dimmed frozen picture: the selection never showed (log %s)\n", width,
                  height, log.c_str());
      stop(pid);
      return 0;
    }
    std::vector<Round> rounds;
    for (int i = 0; i < runs; ++i) {
      Round r = round(i, [] { press_region_shortcut(); }, 5000);
      release_region_shortcut();
      rounds.push_back(r);
      press_escape();
      root_back(kColours[i % 2], 5000);
      sleep_ms(r.ms >= 0 ? 300 : 5200);
    }
    report("Control+Shift+2 -> dimmed frozen picture", rounds, goal);
    stop(pid);
    report_timeline(log, rounds);
    report_stale_rounds(log, rounds);
    return 0;
  }

  if (mode == "flameshot") {
    int runs = argc > 3 ? std::atoi(argv[3]) : 15;
    if (system("command -v flameshot >/dev/null 2>&1") != 0) {
      std::printf("%dx%d flameshot gui: not installed\n", width, height);
      return 0;
    }
    std::string log = dir + "/press-bench-flameshot.log";
    pid_t daemon = spawn({"flameshot"}, log);
    sleep_ms(3000);
    std::vector<Round> rounds;
    for (int i = 0; i < runs + 1; ++i) {  // the first round warms up
      pid_t gui = -1;
      Round r = round(i, [&] { gui = spawn({"flameshot", "gui"}, log); }, 8000);
      sleep_ms(100);
      press_escape();
      root_back(kColours[i % 2], 5000);
      if (gui > 0) {
        for (int k = 0; k < 100 && waitpid(gui, nullptr, WNOHANG) != gui; ++k) sleep_ms(20);
        stop(gui);
      }
      sleep_ms(300);
      if (i > 0) rounds.push_back(r);
    }
    report("flameshot gui -> dimmed frozen picture", rounds, "(comparison)");
    stop(daemon);
    return 0;
  }
  std::fprintf(stderr, "unknown mode %s (%s)\n", mode.c_str(), size.c_str());
  return 2;
}
