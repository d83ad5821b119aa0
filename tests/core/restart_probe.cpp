// A small program that starts the way the program does (core::start_process: the API key
// out of the environment, the program image, the process tuning), takes the single-instance
// role in a folder and restarts itself once through process control, to show what a restart
// leaves behind and what it hands on.
//
//   restart_probe <folder> <status file> [words...]
//
// TL_PROBE_COMPOSITORS: two characters, whether a compositing manager runs ("1") or not
// ("0") at the first and at the second start (default "11"; the screen is a stand-in).
//
// Lines appended to the status file: "<generation> <pid>" when it holds the role,
// "saved" before the restart, "fd-closed"/"fd-open" for a descriptor opened without
// close-on-exec before it, "handover <words>" for each later launch; a launch
// whose words hold "stop" ends the running probe. Files beside it, by the generation that
// holds the role: "<status>.env<generation>" the environment it was started with and
// "<status>.tuned<generation>" the one after its start (entries ending in NUL), and
// "<status>.drawing<generation>" the start's log line about compositing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "core/process_start.h"
#include "platform/fake_window_manager.h"
#include "shell/services/process_control.h"
#include "shell/services/single_instance.h"

using namespace tl::shell::services;

static std::string g_status;

static void note(const std::string& line) {
  std::ofstream out(g_status, std::ios::app);
  out << line << "\n";
}

static void write_beside(const std::string& suffix, const std::string& bytes) {
  std::ofstream out(g_status + suffix, std::ios::binary | std::ios::trunc);
  out << bytes;
}

static std::string environment_now() {
  std::string out;
  for (char** e = environ; e && *e; ++e) (out += *e) += '\0';
  return out;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string dir = argv[1];
  g_status = argv[2];
  const std::string started_with = environment_now();
  const char* gen = std::getenv("TL_PROBE_GEN");
  const std::string generation = gen ? gen : "1";
  const char* compositors_set = std::getenv("TL_PROBE_COMPOSITORS");
  const std::string compositors = compositors_set && std::strlen(compositors_set) == 2 ? compositors_set : "11";
  tl::platform::FakeWindowManager screen;
  screen.compositor = compositors[generation == "1" ? 0 : 1] == '1' ? tl::platform::CompositingManager::Runs
                                                                    : tl::platform::CompositingManager::NotRunning;
  auto start = tl::core::start_process(screen);
  if (!start) {
    std::fprintf(stderr, "%s\n", start.error().c_str());
    return 3;
  }
  const std::string tuned = environment_now();

  HandOver mine{std::vector<std::string>(argv + 1, argv + argc), "/"};
  std::shared_ptr<SingleInstanceGuard> guard;
  auto outcome = SingleInstanceGuard::acquire(dir, mine, &guard);
  if (!outcome) {
    std::fprintf(stderr, "%s\n", outcome.error().c_str());
    return 2;
  }
  if (*outcome == SingleInstanceGuard::Outcome::HandedOver) return 0;

  write_beside(".env" + generation, started_with);
  write_beside(".tuned" + generation, tuned);
  write_beside(".drawing" + generation, tl::core::describe(start->tuning));
  note(generation + " " + std::to_string(::getpid()));
  // A file of its own, so that a descriptor the new image opens under the same number (the
  // sanitizer's runtime, the guard) is not taken for the one left open.
  const std::string held = g_status + ".held";
  if (generation == "1") {
    int fd = ::open(held.c_str(), O_RDONLY | O_CREAT, 0600);  // deliberately without O_CLOEXEC
    // What the restart adds on purpose: the environment of the moment does not reach the new image.
    ProgramImage image = start->image;
    image.restored_env.push_back("TL_PROBE_FD=" + std::to_string(fd));
    image.restored_env.push_back("TL_PROBE_GEN=2");
    SystemProcessControl control(std::move(image), {[] { note("saved"); }, [guard] { guard->release(); }, nullptr, nullptr});
    auto failed = control.restart();
    std::fprintf(stderr, "%s\n", failed.error().c_str());
    return 3;
  }
  int fd = std::atoi(std::getenv("TL_PROBE_FD") ? std::getenv("TL_PROBE_FD") : "-1");
  struct stat open_file{}, file{};
  const bool still_open = ::fstat(fd, &open_file) == 0 && ::stat(held.c_str(), &file) == 0 &&
                          open_file.st_dev == file.st_dev && open_file.st_ino == file.st_ino;
  note(still_open ? "fd-open" : "fd-closed");
  guard->set_handler([](const HandOver& h) {
    std::string words;
    bool stop = false;
    for (size_t i = 2; i < h.args.size(); ++i) {
      words += " " + h.args[i];
      stop = stop || h.args[i] == "stop";
    }
    note("handover" + words);
    if (stop) ::_exit(0);
  });
  note("ready");
  std::this_thread::sleep_for(std::chrono::seconds(120));
  return 4;
}
