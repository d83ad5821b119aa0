// A small program that takes the single-instance role in a folder and restarts
// itself once through process control, to show what a restart leaves behind.
//
//   restart_probe <folder> <status file> [words...]
//
// Lines appended to the status file: "<generation> <pid>" when it holds the role,
// "saved" before the restart, "fd-closed"/"fd-open" for a descriptor opened without
// close-on-exec before it, "handover <words>" for each later launch; a launch
// whose words hold "stop" ends the running probe.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "shell/services/process_control.h"
#include "shell/services/single_instance.h"

using namespace tl::shell::services;

static std::string g_status;

static void note(const std::string& line) {
  std::ofstream out(g_status, std::ios::app);
  out << line << "\n";
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string dir = argv[1];
  g_status = argv[2];
  HandOver mine{std::vector<std::string>(argv + 1, argv + argc), "/"};
  std::shared_ptr<SingleInstanceGuard> guard;
  auto outcome = SingleInstanceGuard::acquire(dir, mine, &guard);
  if (!outcome) {
    std::fprintf(stderr, "%s\n", outcome.error().c_str());
    return 2;
  }
  if (*outcome == SingleInstanceGuard::Outcome::HandedOver) return 0;

  const char* gen = std::getenv("TL_PROBE_GEN");
  std::string generation = gen ? gen : "1";
  note(generation + " " + std::to_string(::getpid()));
  // A file of its own, so that a descriptor the new image opens under the same number (the
  // sanitizer's runtime, the guard) is not taken for the one left open.
  const std::string held = g_status + ".held";
  if (generation == "1") {
    int fd = ::open(held.c_str(), O_RDONLY | O_CREAT, 0600);  // deliberately without O_CLOEXEC
    ::setenv("TL_PROBE_FD", std::to_string(fd).c_str(), 1);
    ::setenv("TL_PROBE_GEN", "2", 1);
    auto image = ProgramImage::current();
    if (!image) return 3;
    SystemProcessControl control(*image, {[] { note("saved"); }, [guard] { guard->release(); }, nullptr, nullptr});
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
