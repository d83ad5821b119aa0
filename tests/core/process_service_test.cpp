#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fake_app.h"
#include "recording_responder.h"
#include "shell/services/process_control.h"

namespace tl::shell::services {
namespace {

struct FakeControl : ProcessControl {
  void exit(int code) override { exits.push_back(code); }
  Status restart() override {
    ++restarts;
    return err("Neustart fehlgeschlagen: /x: No such file or directory");
  }
  std::vector<int> exits;
  int restarts = 0;
};

TEST(ProcessService, ExitTakesAnOptionalIntegerCodeAndAFailedRestartRejects) {
  testing::FakeApp app;
  auto control = std::make_shared<FakeControl>();
  ProcessService service(control);
  struct Case {
    const char* command;
    const char* body;
    bool rejected;
  };
  const Case cases[] = {
      {"exit", "{}", false},          {"exit", R"({"code":3})", false}, {"exit", R"({"code":-1})", false},
      {"exit", R"({"code":"3"})", true}, {"exit", R"({"code":1.5})", true}, {"exit", R"({"code":4294967296})", true},
      {"restart", "{}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.body);
    auto [call, r] = testing::make_call(std::string("plugin:process|") + c.command, c.body);
    ASSERT_TRUE(service.handle(c.command, call, app));
    EXPECT_EQ(r->rejected, c.rejected) << r->value;
  }
  EXPECT_EQ(control->exits, (std::vector<int>{0, 3, -1}));
  EXPECT_EQ(control->restarts, 1);
  auto [call, r] = testing::make_call("plugin:process|kill", "{}");
  EXPECT_FALSE(service.handle("kill", call, app));
}

// The restarted image gets the environment the image was read with, not the one of the
// moment: what the program set for itself later stays behind. What start-up took out of the
// environment (the API key) goes back into it, and only there, over a same-named entry.
TEST(ProcessControl, ARestartGivesTheImagesEnvironmentWithTheTakenVariablesBack) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ProgramImage image{.path = "/bin/sh",
                       .argv = {"sh", "-c", "printf '%s|%s|%s' \"$TL_TAKEN\" \"$TL_KEPT\" \"${TL_SET_LATER-unset}\""},
                       .environment = {"TL_KEPT=kept", "TL_TAKEN=stale"},
                       .restored_env = {"TL_TAKEN=back"}};
    ::setenv("TL_SET_LATER", "set", 1);
    (void)exec_image(image);
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(out, "back|kept|unset");
  EXPECT_EQ(std::getenv("TL_TAKEN"), nullptr);
}

}  // namespace
}  // namespace tl::shell::services
