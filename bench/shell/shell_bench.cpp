// Figures of the window shell (printed, never judged):
//   shell_bench start  cold start to `main` shown with its page loaded, then the
//                      PSS of the program with its web processes at idle, with the
//                      three windows of the program open
//   shell_bench ipc    IPC round trips/s (JSON), MB/s of a raw-bytes answer and
//                      channel messages/s to a page
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "context/app_context.h"
#include "shell/application.h"
#include "shell/gtk/gtk_shell.h"
#include "test_pages.h"

using namespace tl;
using Clock = std::chrono::steady_clock;

namespace {

// Set during static initialisation, before main runs: the cold start figure takes in building the
// application, but not the loading of the program up to this point.
const auto kStart = Clock::now();

// PSS in kB of a process and all its descendants.
long pss_tree(pid_t root, int* processes) {
  // The parents are read in one pass over /proc, so the tree is a snapshot: a process started
  // after its entry would have been listed is not counted.
  std::map<pid_t, pid_t> parent;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      // atoi gives 0 for names that are not numbers, such as "self" or "meminfo", which drops
      // them.
      pid_t pid = atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string line;
      std::getline(stat, line);
      // The command name stands in parentheses and may hold spaces or a ")" itself, so the last
      // ")" is what ends it. From "12 (a) b) S 7 ..." the rest is "S 7 ...": state S, parent 7. A
      // process that has gone gives an empty line and is skipped.
      size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      std::string state;
      pid_t ppid = 0;
      rest >> state >> ppid;
      parent[pid] = ppid;
    }
    closedir(d);
  }
  std::set<pid_t> tree{root};
  // One pass is not enough, because the map is ordered by pid and a child can have a lower pid
  // than its parent. With root 10, 20 under 10 and 5 under 20, the first pass adds 20, the second
  // 5, and the third adds nothing and ends the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [pid, pp] : parent)
      if (tree.count(pp) && !tree.count(pid)) grew = tree.insert(pid).second || grew;
  }
  long total = 0;
  *processes = 0;
  for (pid_t pid : tree) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Pss:", 0) == 0) {
        // Only a line starting with "Pss:" counts, so "Pss_Anon:" and "SwapPss:" are not added
        // twice. atol skips the blanks and stops before "kB". A process whose file cannot be read
        // adds neither memory nor to the count.
        total += atol(line.c_str() + 4);
        ++*processes;
      }
  }
  return total;
}

int bench_start() {
  auto context = std::make_shared<const context::AppContext>(context::generated_context(context::embedded_page_table()));
  shell::ApplicationBuilder builder;
  // Each command is answered with null whatever its name, so no call from a page is left waiting
  // for a real backend.
  builder.command_handler([](shell::CommandCall call, shell::App&) {
    call.responder->resolve(nullptr);
    return true;
  });
  auto app = builder.build(context);
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 1;
  }
  auto& shell_app = static_cast<shell::gtk::GtkShellApp&>((*app)->app());
  auto main = shell_app.shell_window("main");
  // Both conditions are needed: a page can finish loading before its window is mapped, and the
  // other way round.
  bool ok = (*app)->run_until([&] {
    return main->page_loaded() && gtk_widget_get_mapped(main->widget());
  });
  // Taken before anything is printed or checked, so that output does not count towards the figure.
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - kStart).count();
  if (!ok) return std::fprintf(stderr, "main never loaded\n"), 1;
  std::printf("cold start to main shown with its page loaded: %.0f ms\n", ms);

  for (const char* label : {"overlay", "selection"}) {
    shell::WindowConfig c;
    c.label = label;
    c.url = std::string(label) + ".html";
    c.visible = false;
    c.width = 420;
    c.height = 480;
    if (!(*app)->app().create_window(c)) return 1;
  }
  (*app)->run_until([&] {
    return shell_app.shell_window("overlay")->page_loaded() && shell_app.shell_window("selection")->page_loaded();
  });
  // The loop keeps running for three more seconds, so that the work of loading has died down
  // before memory is read.
  auto idle_until = Clock::now() + std::chrono::seconds(3);
  (*app)->run_until([&] { return Clock::now() > idle_until; });
  int processes = 0;
  long kb = pss_tree(getpid(), &processes);
  std::printf("PSS at idle, three windows (%s web process%s): %.1f MB in %d processes\n",
              getenv("TL_SEPARATE_WEB_PROCESSES") ? "one" : "shared",
              getenv("TL_SEPARATE_WEB_PROCESSES") ? " each" : "", kb / 1024.0, processes);
  // _exit does not flush stdio, so without this the figures would be lost when stdout is a pipe or
  // a file.
  std::fflush(stdout);
  ::_exit(0);
}

// Each step awaits the one before, so the figures do not disturb each other. Channel messages are
// awaited through `finished`, apart from the answer to "stream", and `last` starts at -1 because
// the first n is 0: a gap, a repeat or a swap clears `ordered`. If a call throws, "report" is
// never sent.
const char* kHarness = R"JS(
export async function invoke(name, args) {
  const r = await fetch("ipc://localhost/" + encodeURIComponent(name), {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(args ?? {}) });
  if (!r.ok) throw await r.json();
  if ((r.headers.get("Content-Type") || "").startsWith("application/octet-stream")) return await r.arrayBuffer();
  return await r.json();
}
(async () => {
  const out = {};
  let t = performance.now();
  const n = 2000;
  for (let i = 0; i < n; i++) await invoke("echo", { i, text: "round trip" });
  out.roundTrips = n / ((performance.now() - t) / 1000);
  t = performance.now();
  let bytes = 0;
  for (let i = 0; i < 10; i++) bytes += (await invoke("bytes")).byteLength;
  out.mbPerSecond = bytes / 1e6 / ((performance.now() - t) / 1000);
  const total = 100000;
  let got = 0, last = -1, ordered = true;
  let done;
  const finished = new Promise((r) => (done = r));
  const id = window.__TL_IPC__.register((m) => {
    ordered = ordered && m.n === last + 1; last = m.n;
    if (++got === total) done();
  });
  t = performance.now();
  await invoke("stream", { onEvent: "__CHANNEL__:" + id, count: total });
  await finished;
  out.messagesPerSecond = total / ((performance.now() - t) / 1000);
  out.ordered = ordered;
  await invoke("report", out);
})();
)JS";

int bench_ipc() {
  testing::TestPages pages;
  pages.add("/index.html",
            "<!doctype html><html><head><meta charset=\"UTF-8\"><script type=\"module\" src=\"/assets/b.js\"></script>"
            "</head><body><div id=\"root\"></div></body></html>")
      .add("/assets/b.js", kHarness);
  auto context = std::make_shared<const context::AppContext>(context::generated_context(pages.table()));
  Json report;
  bool reported = false;
  // The page fetches this ten times: 167,772,160 bytes, divided by 1e6, so the rate is in MB and
  // not MiB.
  std::vector<uint8_t> blob(16 * 1024 * 1024, 0x5a);
  shell::ApplicationBuilder builder;
  builder.command_handler([&](shell::CommandCall call, shell::App&) {
    if (call.name == "echo") {
      call.responder->resolve(Json::parse(call.body));
    } else if (call.name == "bytes") {
      call.responder->resolve_bytes(blob);
    } else if (call.name == "stream") {
      Json args = Json::parse(call.body);
      auto channel = call.open_channel(args["onEvent"]);
      int count = args.value("count", 0);
      // Sending on its own thread lets the handler return at once. The thread holds copies of the
      // channel, the responder and the count, since `call` and `args` end with the handler; the
      // answer goes out after the last message.
      std::thread([channel = *channel, responder = call.responder, count] {
        for (int i = 0; i < count; ++i) channel->send(Json{{"n", i}});
        responder->resolve(nullptr);
      }).detach();
    } else if (call.name == "report") {
      report = Json::parse(call.body);
      // Set after the report is filled, because this flag is what ends the wait below.
      reported = true;
      call.responder->resolve(nullptr);
    } else {
      return false;
    }
    return true;
  });
  auto app = builder.build(context);
  if (!app) return std::fprintf(stderr, "%s\n", app.error().c_str()), 1;
  if (!(*app)->run_until([&] { return reported; }, std::chrono::seconds(300)))
    return std::fprintf(stderr, "no report\n"), 1;
  std::printf("IPC round trips (JSON, sequential): %.0f /s\n", report["roundTrips"].get<double>());
  std::printf("raw-bytes answer (16 MiB): %.0f MB/s\n", report["mbPerSecond"].get<double>());
  std::printf("channel messages to a page: %.0f /s (in order: %s)\n", report["messagesPerSecond"].get<double>(),
              report["ordered"].get<bool>() ? "yes" : "no");
  std::fflush(stdout);
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "";
  if (what == "start") return bench_start();
  if (what == "ipc") return bench_ipc();
  std::fprintf(stderr, "usage: shell_bench start|ipc\n");
  return 2;
}
