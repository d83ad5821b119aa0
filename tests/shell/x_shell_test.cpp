#include <gtest/gtest.h>

#include "x_fixture.h"

using tl::Json;
using tl::testing::ShellEnv;

TEST(ShellX, MainPageCallsCommands) {
  auto& env = ShellEnv::get();
  env.extra = [](tl::shell::CommandCall& call, tl::shell::App&) {
    if (call.name == "echo") {
      call.responder->resolve(Json::parse(call.body));
      return true;
    }
    return false;
  };
  Json r = env.run_js("main", R"JS((async () => {
    const echo = await tl.invoke("echo", { a: 1, text: "ä" });
    tl.report({ echo });
  })())JS");
  EXPECT_EQ(r["echo"], Json::parse(R"({"a":1,"text":"ä"})"));
}
