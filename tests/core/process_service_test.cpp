#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "child_output.h"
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

// What a restart printed: the new image's output, or "refused: <error>" when it did not run.
std::string restarted_output(const std::function<void()>& restart) { return testing::child_output(restart); }

// The restarted image gets the environment the image was read with, not the one of the
// moment: what the program set for itself later stays behind. What start-up took out of the
// environment (the API key) goes back into it, and only there, over a same-named entry. An
// image that names no environment gets the one the program was started with; when none was
// kept, it is not executed at all (never with an empty environment).
TEST(ProcessControl, ARestartGivesTheImagesEnvironmentWithTheTakenVariablesBack) {
  const std::vector<std::string> read_at_start = {"TL_KEPT=kept", "TL_TAKEN=stale"};
  struct Case {
    const char* what;
    std::optional<std::vector<std::string>> environment;
    std::vector<std::string> restored_env;
    bool start_kept;  // the start kept its image: `read_at_start` with TL_TAKEN=start put back
    std::string out;
  };
  const Case cases[] = {
      {"an environment of its own", read_at_start, {"TL_TAKEN=back"}, false, "back|kept|unset"},
      {"none of its own: the start's", std::nullopt, {}, true, "start|kept|unset"},
      {"none of its own, and none kept at start", std::nullopt, {}, false,
       "refused: /bin/sh: no environment for the new image (none given, none kept at start)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = restarted_output([&c, &read_at_start] {
      if (c.start_kept)
        keep_start_environment(ProgramImage{.path = "/bin/sh", .environment = read_at_start, .restored_env = {"TL_TAKEN=start"}});
      ProgramImage image{.path = "/bin/sh",
                         .argv = {"sh", "-c", "printf '%s|%s|%s' \"$TL_TAKEN\" \"$TL_KEPT\" \"${TL_SET_LATER-unset}\""},
                         .environment = c.environment,
                         .restored_env = c.restored_env};
      ::setenv("TL_SET_LATER", "set", 1);
      Status failed = exec_image(image);
      std::printf("refused: %s", failed.error().c_str());
      std::fflush(stdout);
    });
    EXPECT_EQ(out, c.out);
  }
  EXPECT_EQ(std::getenv("TL_TAKEN"), nullptr);
  EXPECT_EQ(std::getenv("TL_SET_LATER"), nullptr);
}

}  // namespace
}  // namespace tl::shell::services
