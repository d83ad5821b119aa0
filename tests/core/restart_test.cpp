// Restart through process control leaves exactly one instance: the same process,
// with the guard taken again, answering later launches.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "temp_dir.h"

namespace {

int run_probe(const std::vector<std::string>& args, bool wait, pid_t* child_out = nullptr) {
  pid_t child = ::fork();
  if (child == 0) {
    ::unsetenv("TL_PROBE_GEN");
    std::vector<char*> argv;
    std::string exe = TL_RESTART_PROBE;
    argv.push_back(exe.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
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

}  // namespace
