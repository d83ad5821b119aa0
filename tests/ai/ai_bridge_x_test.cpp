// AI commands through the real bridge and web view: a page calls ai_ask with
// a channel, the loopback server answers, and the page sees the messages with
// their members in order; an oversized Base64 picture reaches the AI check.
#include <gtest/gtest.h>

#include <chrono>

#include "ai/mod.h"
#include "ai_test_support.h"
#include "core/command_table.h"
#include "test_server.h"
#include "x_fixture.h"

using tl::Json;
using tl::testing::ShellEnv;

namespace {

struct AiEnv {
  tl::testing::AiTestServer server;
  // Declared after the server because its base URL comes from it; the constructor relies on that
  // order.
  std::shared_ptr<tl::ai::AiState> state;
  AiEnv() {
    auto& env = ShellEnv::get();
    auto client = std::make_shared<tl::net::HttpClient>(tl::net::ClientSettings{std::chrono::seconds(5), std::chrono::seconds(10)});
    // One base URL for the process: the loopback server picks the fixture by the request's model.
    state = std::make_shared<tl::ai::AiState>(server.base("by-model"), client, true);
    env.app().states().manage(state);
    // Sends the page's commands through the program's own command table, so the tests cover the
    // same rows as the program.
    env.extra = [](tl::shell::CommandCall& call, tl::shell::App& app) { return tl::core::invoke_handler(call, app); };
    setenv("OPENAI_API_KEY", "test-key", 1);
  }
};

// Built on first use and never deleted, so the server and state outlast every test. Each test
// calls this before ask(), since the constructor registers the state and handler.
AiEnv& ai_env() {
  static AiEnv* e = new AiEnv();
  return *e;
}

// Messages are stringified on arrival so that member order can be compared as text. Beyond 50 only
// the first and last are reported, while `count` keeps the full number.
const char* kAskScript = R"JS((async () => {
  const messages = [];
  const id = window.__TL_IPC__.register((m) => messages.push(JSON.stringify(m)));
  const started = performance.now();
  let answer;
  try {
    answer = await tl.invoke("ai_ask", { request: REQUEST, onEvent: "__CHANNEL__:" + id });
  } catch (e) {
    answer = { rejected: e };
  }
  tl.report({ answer, messages: messages.length > 50 ? [messages[0], messages[messages.length - 1]] : messages,
              count: messages.length, ms: performance.now() - started });
})())JS";

Json ask(const std::string& request_js) {
  std::string script = kAskScript;
  // The request is pasted in as a JavaScript expression, not as JSON, so a test can write
  // `"A".repeat(n)` instead of sending the long text itself.
  script.replace(script.find("REQUEST"), 7, request_js);
  return ShellEnv::get().run_js("main", script);
}

}  // namespace

TEST(AiBridgeX, StreamedAnswerReachesThePageInOrder) {
  ai_env();
  Json r = ask(R"({ model: "plain", reasoningEffort: "low", instructions: "", webSearch: false, text: "Hallo" })");
  ASSERT_TRUE(r.is_object()) << r;
  // A rejected call would give an object with `rejected` here; null means the command resolved.
  EXPECT_TRUE(r["answer"].is_null()) << r;
  auto m = r["messages"];
  ASSERT_EQ(m.size(), 5u) << r;
  EXPECT_EQ(m[0], R"({"type":"started","requestId":1,"keySource":"environment","model":"plain"})");
  EXPECT_EQ(m[1], R"({"type":"delta","text":"Grüße aus "})");
  EXPECT_EQ(m[4], R"({"type":"done","text":"Grüße aus dem Test: \"zitiert\"\nZeile 2 – äöü","sources":[]})");
}

TEST(AiBridgeX, OversizedBase64ReachesTheAiCheck) {
  ai_env();
  // 27962028 Base64 characters decode to 27962028 / 4 * 3 = 20971521 bytes, one more than 20 *
  // 1024 * 1024.
  Json r = ask(R"({ model: "gpt-5", reasoningEffort: "low", instructions: "", webSearch: false, imageBase64: "A".repeat(27962028) })");
  ASSERT_TRUE(r.is_object()) << r;
  EXPECT_TRUE(r["answer"].is_null()) << r;
  ASSERT_EQ(r["messages"].size(), 1u) << r;
  EXPECT_EQ(r["messages"][0],
            R"({"type":"error","error":{"kind":"imageTooLarge","message":"Das Bild ist zu groß für die KI (Grenze 20 MB). Bitte einen kleineren Ausschnitt wählen."}})");
}

TEST(AiBridgeX, DeltasPerSecondToThePage) {
  ai_env();
  Json r = ask(R"({ model: "bench", reasoningEffort: "low", instructions: "", webSearch: false, text: "Hallo" })");
  ASSERT_TRUE(r.is_object()) << r;
  double count = r["count"].get<double>();
  double ms = r["ms"].get<double>();
  EXPECT_GE(count, 3);
  // Two messages, the opening and the closing one, are not counted as deltas. The time runs from
  // before the invoke, so it includes the wait for the first message.
  std::printf("deltas through the real bridge to the page: %.0f deltas/s (%.0f messages in %.0f ms)\n", (count - 2) / (ms / 1000), count, ms);
}
