// The whole road under a real X server: a real capture of the display, then
// `capture_ask` through the program's command table with a recording channel,
// the loopback server answering, the full transcript checked; then a follow-up
// question about the same capture.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <thread>

#include "ai/base64.h"
#include "ai/mod.h"
#include "ai_test_support.h"
#include "capture/run.h"
#include "capture/state.h"
#include "fake_app.h"
#include "fake_responder.h"
#include "foreground/foreground.h"
#include "core/command_table.h"
#include "selection/state.h"
#include "test_server.h"

namespace tl {
namespace {

using namespace std::chrono_literals;
using testing::RecordingChannel;

// Width and height (and the first pixel) of a PNG.
struct PngInfo {
  // Zero width and height double as the failure value, so a picture that could not be decoded
  // fails the caller's size checks instead of needing a separate flag.
  uint32_t width = 0, height = 0;
  uint8_t r = 0, g = 0, b = 0;
};
// Decodes in the two steps of libpng's simplified API: the header first, which gives the size,
// then the pixels. If either step fails, the zeroed info goes back.
PngInfo read_png(const std::vector<uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  PngInfo info;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return info;
  // The format must be set before PNG_IMAGE_SIZE, which computes the buffer from it: 400 by 300 in
  // RGB needs 400 * 300 * 3 = 360000 bytes.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    // The size is copied only after the pixels decoded too, so a picture with a good header and
    // broken data still reports 0 by 0.
    info.width = image.width;
    info.height = image.height;
    info.r = pixels[0], info.g = pixels[1], info.b = pixels[2];
  }
  return info;
}

// The picture of the first user turn of a recorded request body.
std::vector<uint8_t> sent_picture(const Json& body) {
  auto url = body["input"][0]["content"][0]["image_url"].get<std::string>();
  const std::string prefix = "data:image/png;base64,";
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(url.rfind(prefix, 0), 0u);
  auto bytes = ai::base64_decode(url.substr(prefix.size()));
  return bytes ? *bytes : std::vector<uint8_t>{};
}

// Runs one command through the command table and waits up to 60 seconds for its answer. Both
// checks are non-fatal, so the responder is returned even after a timeout and the caller's own
// checks then run on it.
std::shared_ptr<testing::FakeResponder> call(shell::App& app, const std::string& name, const Json& args,
                                             std::shared_ptr<RecordingChannel> channel) {
  auto responder = std::make_shared<testing::FakeResponder>();
  shell::CommandCall c;
  c.name = name;
  c.body = args.dump();
  c.window_label = "overlay";
  c.responder = responder;
  // The channel argument is ignored: whatever "onEvent" names, the command gets this recording
  // channel. The lambda holds its own shared pointer, so the channel lives as long as the call
  // does.
  c.open_channel = [channel](const Json&) -> Result<shell::ChannelPtr> { return shell::ChannelPtr(channel); };
  EXPECT_TRUE(core::invoke_handler(std::move(c), app));
  EXPECT_TRUE(responder->wait(60s));
  return responder;
}

TEST(CaptureAskX, RealCaptureAskedAndFollowedUp) {
  testing::AiTestServer server;
  testing::EnvGuard key("OPENAI_API_KEY", "test-key");
  testing::FakeApp app;
  // The states are registered before the capture is triggered and before any command runs, because
  // both are handed nothing but the app.
  app.states().manage(std::make_shared<capture::CaptureState>());
  app.states().manage(std::make_shared<selection::SelectionState>());
  app.states().manage(std::make_shared<foreground::OverlayForeground>());
  auto client = std::make_shared<net::HttpClient>(net::ClientSettings{5s, 10s});
  app.states().manage(std::make_shared<ai::AiState>(server.base("plain"), client, true));

  std::thread press([&] { capture::trigger_capture(app, capture::CaptureMode::Fullscreen); });
  // Joining first means trigger_capture has returned before the events are searched below.
  press.join();
  // Zero stands for "no event seen"; the first capture of this fresh state is expected to have id
  // 1, so the check below catches a missing event as well as a wrong id.
  uint64_t capture_id = 0;
  for (auto& e : app.events())
    if (e.name == "capture://captured") capture_id = e.payload["captureId"].get<uint64_t>();
  ASSERT_EQ(capture_id, 1u) << "no capture://captured";

  auto channel = std::make_shared<RecordingChannel>();
  Json ask = {{"request", {{"captureId", capture_id}, {"region", {{"x", 100}, {"y", 50}, {"width", 400}, {"height", 300}}},
                           {"model", "gpt-5"}, {"reasoningEffort", "low"}, {"instructions", "Beschreibe."}, {"webSearch", false}}},
              {"onEvent", "__CHANNEL__:1"}};
  auto answer = call(app, "capture_ask", ask, channel);
  // The command itself answers only null; the text of the answer travels over the channel.
  EXPECT_EQ(answer->text(), "null");
  // Compared as exact strings, so the order of the JSON keys and the escaping count too. The text
  // of "done" must equal the three deltas joined together.
  EXPECT_EQ(channel->messages(),
            (std::vector<std::string>{R"({"type":"started","requestId":1,"keySource":"environment","model":"gpt-5"})",
                                      R"({"type":"delta","text":"Grüße aus "})", R"({"type":"delta","text":"dem Test: \"zitiert\"\n"})",
                                      R"({"type":"delta","text":"Zeile 2 – äöü"})",
                                      R"({"type":"done","text":"Grüße aus dem Test: \"zitiert\"\nZeile 2 – äöü","sources":[]})"}));
  auto log = server.log();
  // Fatal, because the next line indexes the first entry.
  ASSERT_EQ(log.size(), 1u);
  auto first = Json::parse(log[0]["body"].get<std::string>());
  auto picture = read_png(sent_picture(first));
  // The sent picture must have the size of the requested region, not that of the whole display.
  EXPECT_EQ(picture.width, 400u);
  EXPECT_EQ(picture.height, 300u);

  auto follow = std::make_shared<RecordingChannel>();
  // The first turn had no typed question, hence the null. Its answer is shorter than the one
  // streamed above.
  Json history = Json::array({Json{{"question", nullptr}, {"answer", "Grüße aus dem Test"}}});
  // No region is given here; the picture has to come from what was kept under the capture id.
  Json up = {{"request", {{"captureId", capture_id}, {"model", "gpt-5"}, {"reasoningEffort", "low"}, {"instructions", "Beschreibe."},
                          {"webSearch", false}, {"history", history}, {"question", "Welche Farbe?"}}},
             {"onEvent", "__CHANNEL__:2"}};
  EXPECT_EQ(call(app, "capture_follow_up", up, follow)->text(), "null");
  auto types = follow->types();
  EXPECT_EQ(types.front(), "started");
  EXPECT_EQ(Json::parse(follow->messages()[0])["requestId"], 2);
  EXPECT_EQ(types.back(), "done");
  // The server's log was not cleared, so it now holds both requests, oldest first.
  log = server.log();
  ASSERT_EQ(log.size(), 2u);
  auto second = Json::parse(log[1]["body"].get<std::string>());
  // Three turns: the picture, the earlier answer from the history, and the new question.
  ASSERT_EQ(second["input"].size(), 3u);
  // The size checks above already failed the test if the first picture was empty, so two
  // undecodable pictures cannot pass here as equal.
  EXPECT_EQ(sent_picture(second), sent_picture(first));  // the kept region, once, with the first turn
  EXPECT_EQ(second["input"][2]["content"], Json::array({Json{{"text", "Welche Farbe?"}, {"type", "input_text"}}}));
}

}  // namespace
}  // namespace tl
