// Prints the AI figures; never fails on a number.
#include <chrono>
#include <cstdio>
#include <random>

#include "ai/body.h"
#include "ai/mod.h"
#include "ai/request.h"
#include "ai/responses.h"
#include "capture/region.h"
#include "shell/channel.h"
#include "test_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// A screenshot-like picture: flat areas, text-like stripes and some noise.
tl::capture::RgbaPicture screen_like(uint32_t w, uint32_t h) {
  tl::capture::RgbaPicture p(w, h);
  // The fixed seed gives the same picture on every run, so PNG sizes and times can be compared
  // between runs.
  std::mt19937 rng(7);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* px = p.pixels.data() + (size_t(y) * w + x) * 4;
      // Of every 42 rows the first 14 carry text, in four of five 7-pixel cells, and about a
      // quarter of the pixels there turn dark. The random draw stands last, so it is made just
      // inside those cells.
      bool text = (y / 14) % 3 == 0 && (x / 7) % 5 != 0 && (rng() % 4 == 0);
      // The background darkens by 10 every 200 columns: 230 at x = 0, 160 at x = 1567.
      uint8_t base = static_cast<uint8_t>(230 - (x / 200) * 10);
      px[0] = text ? 20 : base;
      px[1] = text ? 20 : static_cast<uint8_t>(base - 5);
      px[2] = text ? 30 : static_cast<uint8_t>(base - 10 + (rng() % 3));
      px[3] = 255;
    }
  return p;
}

// Counts what arrives through send_text; messages through send are accepted but not counted.
class CountingChannel : public tl::shell::Channel {
 public:
  tl::Status send(const tl::Json&) override { return {}; }
  tl::Status send_text(const std::string&) override {
    ++count;
    return {};
  }
  size_t count = 0;
};

}  // namespace

int main() {
  using namespace tl;
  // 1. Request body for a 1568 x 1018 region.
  auto png = capture::encode_png_rgb(screen_like(1568, 1018));
  if (!png) {
    std::printf("png encoding failed: %s\n", png.error().c_str());
    return 0;
  }
  ai::AiRequest request{"gpt-5", "low", "Beschreibe den Ausschnitt.", {}, std::nullopt, ai::PreparedImage{*png, "image/png"}, false};
  double best = 1e9;
  size_t size = 0;
  // The fastest of ten builds is kept, because other work on the machine can only lengthen a
  // build.
  for (int i = 0; i < 10; ++i) {
    auto t = Clock::now();
    auto body = ai::request_body(request);
    best = std::min(best, ms_since(t));
    size = std::get<std::string>(body).size();
  }
  std::printf("request body, 1568x1018 region: PNG %zu bytes, body %zu bytes, build %.2f ms (best of 10)\n", png->size(), size, best);

  // 2. Parser throughput: delta events in 16 KiB chunks, parsed and interpreted.
  std::string stream;
  for (int i = 0; stream.size() < 64u * 1024u * 1024u; ++i)
    stream += "event: response.output_text.delta\ndata: {\"type\":\"response.output_text.delta\",\"item_id\":\"msg_1\",\"delta\":\"Wort " +
              std::to_string(i) + " äöü \"}\n\n";
  auto t = Clock::now();
  ai::SseParser parser;
  size_t events = 0;
  // A chunk may end inside an event or between the two bytes of an umlaut, so one parser has to
  // live across all chunks. substr shortens the last one.
  for (size_t off = 0; off < stream.size(); off += 16384) {
    auto r = parser.feed(std::string_view(stream).substr(off, 16384));
    for (auto& ev : std::get<std::vector<ai::SseEvent>>(r)) {
      auto a = ai::event_action(ev);
      events += std::holds_alternative<ai::action::Delta>(a);
    }
  }
  double secs = ms_since(t) / 1000;
  std::printf("event stream: %.1f MB/s (%zu delta events, %.1f MB)\n", stream.size() / 1e6 / secs, events, stream.size() / 1e6);

  // 3. Deltas per second from the loopback server through a request run to a channel.
  testing::AiTestServer server;
  auto client = std::make_shared<net::HttpClient>();
  ai::AiState state(server.base("bench"), client, true);
  auto channel = std::make_shared<CountingChannel>();
  ai::AiRequest ask{"gpt-5", "low", "", {}, std::string("Hallo"), std::nullopt, false};
  // Server, client and channel exist before the clock restarts, so their setup stays out of the
  // figure.
  t = Clock::now();
  ai::run_request(std::make_pair(ask, ai::ApiKey{"bench-key", ai::KeySource::Environment}), state, channel);
  secs = ms_since(t) / 1000;
  // Two messages are taken off the rate as not being deltas but stay in the printed total: 1002
  // messages in 0.5 s give 2000 deltas/s.
  std::printf("deltas to a channel (native side of the bridge): %.0f deltas/s (%zu messages in %.2f s)\n", (channel->count - 2) / secs,
              channel->count, secs);
  return 0;
}
