// The AI request run: one request at a time (a newer one, or ai_cancel, ends the
// running one as cancelled), the streamed answer turned into channel messages,
// and exactly one final message per request.
//
// Threads: `run_request` blocks for the whole request and belongs on a thread
// of the blocking pool (never a command worker, never the main thread).
// `cancel_request` is safe from any thread (the command runs on the main thread).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ai/cancel.h"
#include "ai/error.h"
#include "ai/key.h"
#include "ai/request.h"
#include "ai/responses.h"
#include "net/http_client.h"
#include "shell/channel.h"

namespace tl::ai {

inline constexpr const char* kProviderBaseUrl = "https://api.openai.com/v1";
// One ask ends with the timeout error after this long, however busy its stream
// is (keep-alive comments or an endless answer); generous for long reasoning.
inline constexpr std::chrono::milliseconds kAskTimeLimit = std::chrono::minutes(10);

struct ActiveRequest {
  uint64_t id;
  std::unique_ptr<CancelSender> cancel;
};

struct AiState {
  AiState(std::string base_url, std::shared_ptr<net::HttpClient> client, bool no_proxy = false)
      : base_url(std::move(base_url)), client(std::move(client)), no_proxy(no_proxy) {}

  const std::string base_url;  // without a trailing slash
  const std::shared_ptr<net::HttpClient> client;
  const bool no_proxy;  // a plain-http loopback base URL: never through a proxy
  // The whole-request limit of the model list (tests shorten it).
  std::chrono::milliseconds model_list_timeout{15000};
  // The whole-request limit of one ask (tests shorten it).
  std::chrono::milliseconds ask_time_limit = kAskTimeLimit;
  std::atomic<uint64_t> next_id{1};
  std::mutex mutex;  // guards `active` only; never held across a send or a wait
  std::optional<ActiveRequest> active;
};

// The base URL judged: https, or http on exactly localhost, 127.x.x.x or [::1];
// never a user, password, query or fragment. The error is an English reason.
struct BaseUrl {
  std::string url;  // without a trailing slash
  bool no_proxy = false;
};
Result<BaseUrl> parse_base_url(std::string_view value);

// Builds the state at start: reads OPENAI_BASE_URL once (a refused value is
// ignored with one warning), logs the URL in use, builds the client. A client
// that cannot be built stops the program.
std::shared_ptr<AiState> create_ai_state(net::ClientSettings settings = {});

struct RequestTiming {
  std::chrono::steady_clock::time_point start;
  std::optional<std::chrono::nanoseconds> first_text;
  uint32_t web_searches = 0;
};
// "first text 830 ms, total 5120 ms, web searches 1".
std::string timing_summary(const RequestTiming& timing);

// What the run gets: the prepared request with its key, or the failure before it.
using RunInput = std::variant<std::pair<AiRequest, ApiKey>, AiError>;

// Runs one request to its final message on `channel`; returns after that message was handed over.
void run_request(RunInput input, AiState& state, const shell::ChannelPtr& channel);

// Prepares a request and runs it; a failure while preparing still ends as the run's error message.
void prepare_and_run(const std::function<RunInput()>& prepare, AiState& state, const shell::ChannelPtr& channel);

// Stops the active request when its id matches; true when the run still listened.
bool cancel_request(AiState& state, uint64_t request_id);

// The channel messages, compact JSON with the members in their fixed order.
namespace event {
OrderedJson started(uint64_t request_id, KeySource source, const std::string& model);
OrderedJson delta(const std::string& text);
OrderedJson web_search(bool searching);
OrderedJson done(const std::string& text, const std::vector<AnswerSource>& sources);
OrderedJson error(const AiError& error);
OrderedJson cancelled();
}  // namespace event

// Hands one message to the page; a failure is logged and otherwise ignored.
void send_event(const shell::ChannelPtr& channel, const OrderedJson& message);

}  // namespace tl::ai
