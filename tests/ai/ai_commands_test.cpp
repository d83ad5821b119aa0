// The AI rows and the two asking rows of the capture, called through the
// program's command table as the bridge calls them: argument refusals, answers
// and rejections, the null answer only after the final channel message, the
// capture ask with its kept region and the follow-up rules.
#include <gtest/gtest.h>

#include "ai/commands.h"
#include "ai/mod.h"
#include "ai_test_support.h"
#include "capture/state.h"
#include "fake_app.h"
#include "fake_responder.h"
#include "core/command_table.h"
#include "shell/log.h"
#include "test_server.h"

namespace tl::ai {
namespace {

using namespace std::chrono_literals;
using tl::testing::EnvGuard;
using tl::testing::FakeResponder;
using tl::testing::RecordingChannel;

// Notes how many channel messages had arrived when the call was answered.
class OrderedResponder : public FakeResponder {
 public:
  // Shares the channel with the call under test, so it can look at the messages at the moment the
  // answer arrives.
  explicit OrderedResponder(std::shared_ptr<RecordingChannel> channel) : channel_(std::move(channel)) {}
  void resolve(const Json& value) override {
    // Counted before the value is passed on to the base class, so messages that arrive after the
    // answer cannot raise the number.
    messages_at_answer = channel_->messages().size();
    FakeResponder::resolve(value);
  }
  size_t messages_at_answer = 0;

 private:
  std::shared_ptr<RecordingChannel> channel_;
};

class AiCommandsTest : public ::testing::Test {
 protected:
  // One server serves the whole suite; SetUp() clears it before each test, so a test's log checks
  // see its own requests.
  static void SetUpTestSuite() { server_ = new tl::testing::AiTestServer(); }
  static void TearDownTestSuite() { delete server_; }

  void SetUp() override {
    // A fresh in-memory store for each test keeps keys from leaking between tests and leaves the
    // real keychain alone.
    store_ = std::make_shared<tl::testing::MemoryCredentialStore>();
    tl::testing::use_credential_store(store_);
    server_->clear();
    app_.states().manage(std::make_shared<capture::CaptureState>());
  }

  // One call through the table; waits for its answer.
  std::shared_ptr<FakeResponder> call(const std::string& name, const Json& args,
                                      std::shared_ptr<RecordingChannel> channel = nullptr) {
    return call_text(name, args.dump(), std::move(channel));
  }
  // The same with the body as the page sent it.
  std::shared_ptr<FakeResponder> call_text(const std::string& name, std::string body,
                                           std::shared_ptr<RecordingChannel> channel = nullptr) {
    // Only calls with a channel get the ordered responder; a test that casts the result to it must
    // have passed a channel.
    auto responder = channel ? std::make_shared<OrderedResponder>(channel) : std::make_shared<FakeResponder>();
    shell::CommandCall c;
    c.name = name;
    c.body = std::move(body);
    c.window_label = "overlay";
    c.responder = responder;
    // Stands in for the bridge's channel lookup. Only the prefix is checked, so "__CHANNEL__:1"
    // and "__CHANNEL__:2" both yield the recording channel. Without a channel even a well-formed
    // reference is an error.
    c.open_channel = [channel](const Json& v) -> Result<shell::ChannelPtr> {
      if (!v.is_string() || v.get<std::string>().rfind("__CHANNEL__:", 0) != 0) return err("not a channel");
      if (!channel) return err("no channel in this test");
      return shell::ChannelPtr(channel);
    };
    EXPECT_TRUE(core::invoke_handler(std::move(c), app_));
    // The command may answer later from another thread, hence the wait. EXPECT is used because
    // ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(responder->wait(120s)) << name;
    return responder;
  }

  // Call this before any AI row: it registers the state the rows work with. `fixture` becomes part
  // of the base URL and so picks the server's reply.
  void install_state(const std::string& fixture) {
    auto client = std::make_shared<net::HttpClient>(net::ClientSettings{5s, 5s});
    state_ = std::make_shared<AiState>(server_->base(fixture), client, true);
    app_.states().manage(state_);
  }

  capture::CaptureState& captures() { return app_.state<capture::CaptureState>(); }

  // Makes capture `id` the latest, a picture of w x h in a gradient.
  void capture_picture(uint32_t w, uint32_t h) {
    auto id = captures().begin_capture();
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(id);
    auto picture = std::make_shared<capture::RgbaPicture>(w, h);
    // The cast keeps the low eight bits, so the pattern wraps: byte 36 gets 252 and byte 37 gets
    // 259 - 256 = 3.
    for (size_t i = 0; i < picture->pixels.size(); ++i) picture->pixels[i] = static_cast<uint8_t>(i * 7);
    captures().store_picture(*id, picture, capture::MonitorBounds{0, 0, w, h});
    captures().captured(*id, capture::CaptureMode::Fullscreen);
  }

  // With no region given the member is still sent, as JSON null. A test that wants it absent has
  // to erase it.
  static Json ask_args(uint64_t capture_id, Json region = nullptr) {
    return Json{{"request", {{"captureId", capture_id}, {"region", region}, {"model", "gpt-5"}, {"reasoningEffort", "low"},
                             {"instructions", "Beschreibe."}, {"webSearch", false}}},
                {"onEvent", "__CHANNEL__:1"}};
  }
  // The first turn is not part of the arguments except through `history`; its picture has to come
  // from the region kept for `capture_id`.
  static Json follow_args(uint64_t capture_id, Json history, std::string question) {
    return Json{{"request", {{"captureId", capture_id}, {"model", "gpt-5"}, {"reasoningEffort", "low"}, {"instructions", "Beschreibe."},
                             {"webSearch", false}, {"history", history}, {"question", question}}},
                {"onEvent", "__CHANNEL__:1"}};
  }

  static tl::testing::AiTestServer* server_;
  std::shared_ptr<tl::testing::MemoryCredentialStore> store_;
  tl::testing::FakeApp app_;
  std::shared_ptr<AiState> state_;
};
tl::testing::AiTestServer* AiCommandsTest::server_ = nullptr;

TEST_F(AiCommandsTest, KeyAndCancelRowsAnswerAndReject) {
  install_state("plain");
  // Takes the variable away for the test, so a key in the developer's environment cannot change
  // the results. The guards in the inner blocks set it for their block alone.
  EnvGuard env("OPENAI_API_KEY", std::nullopt);
  auto none = call("ai_key_source", Json::object());
  EXPECT_EQ(none->kind(), FakeResponder::Kind::Rejection);
  EXPECT_EQ(none->text(), R"({"kind":"missingKey","message":"Kein OpenAI-API-Schlüssel hinterlegt. Bitte in den Einstellungen eingeben."})");
  // ai_set_key answers the source of the key in effect after storing; a set but blank
  // variable still wins, so it rejects with the variable's error (the key is stored).
  auto set = call("ai_set_key", Json{{"secret", " sk-1 "}});
  EXPECT_EQ(set->kind(), FakeResponder::Kind::Value);
  EXPECT_EQ(set->text(), "\"keychain\"");
  {
    EnvGuard with_key("OPENAI_API_KEY", "sk-env");
    EXPECT_EQ(call("ai_set_key", Json{{"secret", "sk-2"}})->text(), "\"environment\"");
  }
  {
    EnvGuard blank("OPENAI_API_KEY", "  ");
    auto rejected = call("ai_set_key", Json{{"secret", "sk-3"}});
    EXPECT_EQ(rejected->kind(), FakeResponder::Kind::Rejection);
    EXPECT_EQ(rejected->text(), R"({"kind":"missingKey","message":"Die Umgebungsvariable OPENAI_API_KEY ist gesetzt, aber leer."})");
    EXPECT_EQ(store_->item(kKeyService, kKeyAccount), "sk-3");
  }
  // Back to "keychain": the blank variable is gone with its block, and the key stored during the
  // rejected call is in effect. The unknown argument does no harm.
  EXPECT_EQ(call("ai_key_source", Json{{"ignored", 1}})->text(), "\"keychain\"");
  EXPECT_EQ(call("ai_set_key", Json{{"secret", "a b"}})->value()["kind"], "invalidInput");
  EXPECT_EQ(call("ai_set_key", Json::object())->kind(), FakeResponder::Kind::Rejection);  // missing secret
  EXPECT_EQ(call("ai_delete_key", Json::object())->text(), "null");
  // No request is running, which is an ordinary answer of false and not a rejection.
  EXPECT_EQ(call("ai_cancel", Json{{"requestId", 1}})->text(), "false");
  // The id has to be a non-negative integer: a numeric string, a float with a whole value, a
  // negative number and null are each refused, with the argument's name in the text.
  for (Json bad : {Json("1"), Json(1.0), Json(-1), Json(nullptr)}) {
    auto r = call("ai_cancel", Json{{"requestId", bad}});
    EXPECT_EQ(r->kind(), FakeResponder::Kind::Rejection) << bad;
    EXPECT_NE(r->text().find("requestId"), std::string::npos);
  }
}

TEST_F(AiCommandsTest, AskAnswersNullOnlyAfterTheFinalMessage) {
  install_state("plain");
  EnvGuard env("OPENAI_API_KEY", "test-key");
  auto channel = std::make_shared<RecordingChannel>();
  // Without onEvent the call is refused and no request id is used.
  auto refused = call("ai_ask", Json{{"request", {{"model", "gpt-5"}, {"reasoningEffort", "low"}, {"instructions", ""}, {"webSearch", false}}}});
  EXPECT_EQ(refused->kind(), FakeResponder::Kind::Rejection);
  auto missing = call("ai_ask", Json{{"request", {{"model", "gpt-5"}, {"reasoningEffort", "low"}, {"instructions", ""}}}, {"onEvent", "__CHANNEL__:1"}}, channel);
  // A request that lacks a field is rejected directly even though a channel was given; the channel
  // stays empty.
  EXPECT_NE(missing->text().find("missing field `webSearch`"), std::string::npos) << missing->text();
  EXPECT_TRUE(channel->messages().empty());

  auto r = call("ai_ask", Json{{"request", {{"model", "gpt-5"}, {"reasoningEffort", "low"}, {"instructions", ""}, {"webSearch", false}, {"text", "Hallo"}, {"imageBase64", nullptr}}},
                               {"onEvent", "__CHANNEL__:1"}},
                channel);
  EXPECT_EQ(r->text(), "null");
  // Five is the full count: started, three deltas and done. An answer sent before the final
  // message would have noted fewer.
  EXPECT_EQ(static_cast<OrderedResponder&>(*r).messages_at_answer, 5u);
  EXPECT_EQ(channel->types().front(), "started");
  // The first id is still free here, so the two refused calls above did not use one up.
  EXPECT_EQ(Json::parse(channel->messages()[0])["requestId"], 1);
  EXPECT_EQ(channel->types().back(), "done");
}

TEST_F(AiCommandsTest, ABodyTheJsonReaderRefusesIsAnArgumentRefusal) {
  install_state("plain");
  EnvGuard env("OPENAI_API_KEY", "test-key");
  auto channel = std::make_shared<RecordingChannel>();
  // 200000 levels are far beyond kMaxJsonDepth (512). The cases put them once as the request
  // itself and once inside one of its fields.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const std::pair<std::string, std::string> cases[] = {
      // Copying the request used to overflow the stack.
      {"ai_ask", "{\"request\":" + deep + ",\"onEvent\":\"__CHANNEL__:1\"}"},
      {"ai_ask", "{\"request\":{\"model\":" + deep + "},\"onEvent\":\"__CHANNEL__:1\"}"},
      // The library's range error used to reach the page as its raw text.
      {"ai_cancel", R"({"requestId":1e400})"},
  };
  // The bodies go in as raw text: building them as Json and dumping would recurse once per level
  // in the test itself, and 1e400 does not fit a double.
  for (const auto& [name, body] : cases) {
    auto r = call_text(name, body, channel);
    ASSERT_EQ(r->kind(), FakeResponder::Kind::Rejection) << name;
    EXPECT_NE(r->text().find("the argument object is no valid JSON (at byte "), std::string::npos) << r->text();
    EXPECT_EQ(r->text().find("json.exception"), std::string::npos) << r->text();
  }
  EXPECT_TRUE(channel->messages().empty());
  // The refusal comes before any work: no channel message and no request to the server.
  EXPECT_TRUE(server_->log().empty());
}

TEST_F(AiCommandsTest, OversizedBase64ReachesTheAiCheck) {
  install_state("plain");
  EnvGuard env("OPENAI_API_KEY", "test-key");
  auto channel = std::make_shared<RecordingChannel>();
  auto r = call("ai_ask", Json{{"request", {{"model", "gpt-5"}, {"reasoningEffort", "low"}, {"instructions", ""}, {"webSearch", false},
                                            {"imageBase64", std::string(27962028, 'A')}}},
                               {"onEvent", "__CHANNEL__:1"}},
                channel);
  EXPECT_EQ(r->text(), "null");
  // Unlike a malformed argument, a picture that is too large passes the argument reader and is
  // reported on the channel, as the sole message without a `started`. The command itself still
  // answers null.
  EXPECT_EQ(channel->messages(), std::vector<std::string>{
                                     R"({"type":"error","error":{"kind":"imageTooLarge","message":"Das Bild ist zu groß für die KI (Grenze 20 MB). Bitte einen kleineren Ausschnitt wählen."}})"});
  EXPECT_TRUE(server_->log().empty());
}

TEST_F(AiCommandsTest, ModelListThroughTheTable) {
  install_state("models");
  EnvGuard env("OPENAI_API_KEY", "test-key");
  auto r = call("ai_list_models", Json::object());
  EXPECT_EQ(r->kind(), FakeResponder::Kind::Ordered);
  // rfind with position 0 is a prefix test. It pins the first model and the order of its members,
  // and leaves the rest of the list open.
  EXPECT_EQ(r->text().rfind(R"([{"id":"o3","created":200,"snapshot":false},)", 0), 0u);
}

TEST_F(AiCommandsTest, CaptureAskKeepsTheRegionAndFollowUpsSendItWithTheFirstTurn) {
  install_state("plain");
  EnvGuard env("OPENAI_API_KEY", "test-key");
  capture_picture(40, 30);

  auto channel = std::make_shared<RecordingChannel>();
  // The first capture has id 1. The region ends at x = 30 and y = 15, inside the 40 x 30 picture.
  auto r = call("capture_ask", ask_args(1, Json{{"x", 10}, {"y", 5}, {"width", 20}, {"height", 10}}), channel);
  EXPECT_EQ(r->text(), "null");
  EXPECT_EQ(channel->types(), (std::vector<std::string>{"started", "delta", "delta", "delta", "done"}));
  auto body = Json::parse(server_->log().back()["body"].get<std::string>());
  auto url = body["input"][0]["content"][0]["image_url"].get<std::string>();
  // The Base64 form of the PNG signature, which shows that a real PNG was sent and not raw pixels.
  EXPECT_EQ(url.rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
  // The follow-ups below depend on this region: they send only a capture id, not a rectangle.
  ASSERT_TRUE(captures().find_sent_region(1));

  // A follow-up: picture once, with the first turn; the question trimmed after it.
  auto follow = std::make_shared<RecordingChannel>();
  call("capture_follow_up", follow_args(1, Json::array({Json{{"question", nullptr}, {"answer", "A"}}}), "  Und?  "), follow);
  EXPECT_EQ(follow->types().back(), "done");
  auto fbody = Json::parse(server_->log().back()["body"].get<std::string>());
  // Three entries: the first turn with the picture, the earlier answer and the new question. The
  // null question in the history adds no entry of its own.
  ASSERT_EQ(fbody["input"].size(), 3u);
  // The whole data URL equals that of the first ask, so the same region is sent again.
  EXPECT_EQ(fbody["input"][0]["content"][0]["image_url"], url);
  EXPECT_EQ(fbody["input"][1], Json({{"content", Json::array({Json{{"text", "A"}, {"type", "output_text"}}})}, {"role", "assistant"}}));
  EXPECT_EQ(fbody["input"][2]["content"], Json::array({Json{{"text", "Und?"}, {"type", "input_text"}}}));

  // The follow-up rules, in the order they are tested.
  Json nine = Json::array(), ten = Json::array();
  // Nine earlier turns plus the new question make ten, the most allowed; with ten earlier turns
  // the question would be the eleventh. Turns are given here as two-element arrays, where the
  // follow-up above used an object.
  for (int i = 0; i < 9; ++i) nine.push_back(Json::array({"F", "A"}));
  ten = nine;
  ten.push_back(Json::array({"F", "A"}));
  struct Case {
    uint64_t capture;
    Json history;
    std::string question;
    std::string final_type;
    std::string message;
  };
  // The third row breaks several rules at once: a blank question (U+3000 is a wide space), a full
  // history and an unknown capture. The blank question is the one reported, so it is tested first.
  // The last row has a valid question and a short history, which leaves only the missing region.
  const Case cases[] = {
      {1, nine, "Noch was?", "done", ""},
      {1, ten, "Noch was?", "error", "Höchstens 10 Fragen je Aufnahme. Für weitere neu aufnehmen."},
      {7, ten, " \u3000\n", "error", "Die Rückfrage ist leer."},
      {2, Json::array(), "Frage", "error", "Ausschnitt von Aufnahme 2 ist nicht mehr vorhanden (zuletzt gesendet: 1)"},
  };
  for (const auto& c : cases) {
    auto ch = std::make_shared<RecordingChannel>();
    call("capture_follow_up", follow_args(c.capture, c.history, c.question), ch);
    EXPECT_EQ(ch->types().back(), c.final_type) << c.question;
    if (!c.message.empty()) {
      EXPECT_EQ(ch->messages().size(), 1u);  // no `started`
      EXPECT_EQ(ch->last()["error"]["message"], c.message);
      EXPECT_EQ(ch->last()["error"]["kind"], "invalidInput");
    }
  }

  // A newer capture: asking about the old id fails with the capture text and keeps the region.
  capture_picture(40, 30);
  auto old = std::make_shared<RecordingChannel>();
  call("capture_ask", ask_args(1), old);
  EXPECT_EQ(old->messages(), std::vector<std::string>{
                                 R"x({"type":"error","error":{"kind":"invalidInput","message":"Aufnahme 1 ist nicht mehr vorhanden (aktuell: 2)"}})x"});
  auto empty = std::make_shared<RecordingChannel>();
  call("capture_ask", ask_args(2, Json{{"x", 0}, {"y", 0}, {"width", 0}, {"height", 5}}), empty);
  EXPECT_EQ(empty->last()["error"]["message"], "Leerer Bereich Rect { x: 0, y: 0, width: 0, height: 5 }");
  // Neither refused ask touched the kept region: it is replaced only once a new ask gets past its
  // checks.
  EXPECT_TRUE(captures().find_sent_region(1));

  // The whole capture of id 2 (region absent) replaces the kept region.
  auto whole = std::make_shared<RecordingChannel>();
  auto args = ask_args(2);
  // Removes the member entirely; ask_args() alone would have sent it as null.
  args["request"].erase("region");
  call("capture_ask", args, whole);
  EXPECT_EQ(whole->types().back(), "done");
  // One region is kept at a time, so follow-ups to capture 1 end here.
  EXPECT_FALSE(captures().find_sent_region(1));
  EXPECT_TRUE(captures().find_sent_region(2));
}

TEST_F(AiCommandsTest, MissingKeyComesFirstForBothCaptureCommands) {
  install_state("plain");
  EnvGuard env("OPENAI_API_KEY", std::nullopt);
  capture_picture(8, 8);
  // The follow-up also has a blank question and no sent region, each an error of its own; the
  // missing key must still be the one reported.
  for (auto [name, args] : {std::pair{"capture_ask", ask_args(1)}, std::pair{"capture_follow_up", follow_args(1, Json::array(), " ")}}) {
    auto ch = std::make_shared<RecordingChannel>();
    EXPECT_EQ(call(name, args, ch)->text(), "null");
    ASSERT_EQ(ch->messages().size(), 1u) << name;
    EXPECT_EQ(ch->last()["error"]["kind"], "missingKey");
  }
  // An ask that stops at the missing key must not leave a region behind, or a follow-up could
  // refer to a picture that was not sent.
  EXPECT_FALSE(captures().find_sent_region(1));
}

}  // namespace
}  // namespace tl::ai
