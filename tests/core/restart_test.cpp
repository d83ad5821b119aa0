// Restart through process control leaves exactly one instance: the same process,
// with the guard taken again, answering later launches; the new image gets the
// environment the program was started with.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <thread>

#include "core/process_tuning.h"
#include "temp_dir.h"

namespace {

// Variables the probe or the start reads or sets: a launch gets them from `user_env` only.
bool set_by_the_test(const std::string& entry) {
  for (const char* prefix : {"TL_PROBE_", "JSC_", "WEBKIT_", "GDK_GL=", "OPENAI_API_KEY=", "DESKTOP_STARTUP_ID="})
    if (entry.rfind(prefix, 0) == 0) return true;
  return false;
}

// Starts the probe with this process's environment and `user_env` as the user's own.
int run_probe(const std::vector<std::string>& args, bool wait, pid_t* child_out = nullptr,
              const std::vector<std::string>& user_env = {}) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (!set_by_the_test(*e)) env.emplace_back(*e);
  env.insert(env.end(), user_env.begin(), user_env.end());
  pid_t child = ::fork();
  if (child == 0) {
    std::vector<char*> argv, envp;
    std::string exe = TL_RESTART_PROBE;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(exe.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (child_out) *child_out = child;
  if (!wait) return 0;
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> lines_of(const std::string& path) {
  std::istringstream in(tl::testing::read_bytes(path));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Entries of a file the probe wrote, each ending in NUL, in order.
std::vector<std::string> entries_of(const std::string& path) {
  std::vector<std::string> out;
  std::string bytes = tl::testing::read_bytes(path);
  for (size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
    out.push_back(bytes.substr(start, end - start));
  std::sort(out.begin(), out.end());
  return out;
}

// The environment a desktop launcher gives: `env` and the id of its startup notification.
std::vector<std::string> with_startup_id(std::vector<std::string> env) {
  env.push_back("DESKTOP_STARTUP_ID=launcher-4242_TIME1234");
  return env;
}

bool has(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

bool wait_for_line(const std::string& path, const std::string& line) {
  for (int i = 0; i < 3000; ++i) {
    for (auto& l : lines_of(path))
      if (l == line) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Restart, ExecutesInPlaceWithDescriptorsClosedAndStaysTheOnlyInstance) {
  tl::testing::TempDir tmp;
  std::string dir = tmp / "run", status = tmp / "status";
  pid_t first = 0;
  run_probe({dir, status}, false, &first);
  ASSERT_TRUE(wait_for_line(status, "ready"));
  std::string pid = std::to_string(first);
  EXPECT_EQ(lines_of(status), (std::vector<std::string>{"1 " + pid, "saved", "2 " + pid, "fd-closed", "ready"}));

  // A later launch hands over to the restarted process and ends with status 0.
  EXPECT_EQ(run_probe({dir, status, "again"}, true), 0);
  EXPECT_TRUE(wait_for_line(status, "handover again"));
  EXPECT_EQ(run_probe({dir, status, "stop"}, true), 0);
  int code = -1;
  ASSERT_EQ(::waitpid(first, &code, 0), first);
  EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 0);
}

// What a start sets for the program itself (the engine's compositing switch and options, GL
// kept out) stays with that process. The restarted image gets the environment the program
// was started with: the user's own values in it, the API key put back, and it decides about
// compositing anew (a compositing manager started in the meantime makes the overlay
// see-through). The launcher's startup notification belongs to the first start alone (GTK
// completes it): the restarted image gets no DESKTOP_STARTUP_ID.
TEST(Restart, TheNewImageGetsTheEnvironmentTheProgramWasStartedWith) {
  using tl::core::OverlayCompositing;
  struct Case {
    const char* name;
    std::vector<std::string> user_env;  // besides the key and a variable of the user's own
    const char* compositors;            // whether one runs at the first and the second start
    tl::core::ProcessTuning first, second;
    std::vector<std::string> set_by_the_first_start;
  };
  const Case cases[] = {
      {"a compositing manager started after the first start", {"JSC_useDFGJIT=1"}, "01",
       {OverlayCompositing::NoCompositingManager, ""}, {OverlayCompositing::On, ""},
       {"WEBKIT_DISABLE_COMPOSITING_MODE=1", "GDK_GL=disable", "JSC_useFTLJIT=0"}},
      {"a compositing manager throughout", {}, "11", {OverlayCompositing::On, ""}, {OverlayCompositing::On, ""},
       {"WEBKIT_SKIA_ENABLE_CPU_RENDERING=1", "JSC_useDFGJIT=0", "JSC_numberOfGCMarkers=1"}},
      {"compositing switched off by the user", {"WEBKIT_DISABLE_COMPOSITING_MODE=1", "JSC_numberOfGCMarkers=2"}, "11",
       {OverlayCompositing::OffByUser, "1"}, {OverlayCompositing::OffByUser, "1"},
       {"GDK_GL=disable", "JSC_useConcurrentJIT=0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tl::testing::TempDir tmp;
    std::string dir = tmp / "run", status = tmp / "status";
    std::vector<std::string> user_env = {"OPENAI_API_KEY=sk-probe-key", "TL_PROBE_USER=kept",
                                         std::string("TL_PROBE_COMPOSITORS=") + c.compositors};
    user_env.insert(user_env.end(), c.user_env.begin(), c.user_env.end());
    pid_t first = 0;
    run_probe({dir, status}, false, &first, with_startup_id(user_env));
    ASSERT_TRUE(wait_for_line(status, "ready"));

    const auto started = entries_of(status + ".env1"), tuned = entries_of(status + ".tuned1");
    for (const auto& e : c.set_by_the_first_start) EXPECT_TRUE(has(tuned, e)) << "the first start did not set " << e;
    // The restarted image: the environment the first was started with, and what the restart
    // adds on purpose (its own markers, the key again).
    std::vector<std::string> restarted, added, lost;
    for (const auto& e : entries_of(status + ".env2"))
      if (e.rfind("TL_PROBE_GEN=", 0) != 0 && e.rfind("TL_PROBE_FD=", 0) != 0) restarted.push_back(e);
    std::set_difference(restarted.begin(), restarted.end(), started.begin(), started.end(), std::back_inserter(added));
    std::set_difference(started.begin(), started.end(), restarted.begin(), restarted.end(), std::back_inserter(lost));
    for (auto& e : lost) e.resize(e.find('='));  // names only: the values are this machine's
    EXPECT_EQ(added, std::vector<std::string>{}) << "not in the environment the program was started with";
    EXPECT_EQ(lost, std::vector<std::string>{"DESKTOP_STARTUP_ID"}) << "lost on the restart";
    for (const auto& e : user_env) EXPECT_TRUE(has(restarted, e)) << e << " did not reach the new image";
    EXPECT_EQ(tl::testing::read_bytes(status + ".drawing1"), tl::core::describe(c.first));
    EXPECT_EQ(tl::testing::read_bytes(status + ".drawing2"), tl::core::describe(c.second));

    EXPECT_EQ(run_probe({dir, status, "stop"}, true), 0);
    int code = -1;
    ASSERT_EQ(::waitpid(first, &code, 0), first);
    EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 0);
  }
}

}  // namespace
