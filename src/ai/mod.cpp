/*
 * Carries one AI request from its preparation to its final channel message, and chooses the
 * service's base URL at start. prepare_and_run obtains the input and hands it to run_request,
 * which installs the run in AiState::active, lets do_work send the HTTP request and
 * read_answer_stream turn the streamed events into messages, then reports the outcome. The active
 * slot is how runs meet: a newer run replaces the sender in it and cancel_request takes it out,
 * and both end the older run as cancelled. Failures travel as AiError values or exceptions up to
 * run_request, which turns them into the error message.
 */
#include "ai/mod.h"

#include <curl/curl.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "ai/body.h"
#include "ai/client.h"
#include "ai/text.h"
#include "shell/log.h"
#include "util/format.h"
#include "util/timeline.h"
#include "util/outside_json.h"
#include "util/outside_text.h"

namespace tl::ai {

namespace {
constexpr const char* kTarget = "tessaloop_lib::ai";
using Clock = std::chrono::steady_clock;

struct Done {
  Answer answer;
};
// Kept apart from AiError because a cancelled run ends with its own message and is logged as
// information, not as a warning.
struct CancelledOutcome {};
using Outcome = std::variant<Done, AiError, CancelledOutcome>;

// The channel of one request to the page that asked. That page may go while the answer
// streams (another client destroyed its window, or the window loaded its page afresh), and
// then no later message can reach it: the first refused message is logged as any other,
// the request ends as cancelled (nobody reads its answer), and what it still sends is
// dropped without a line each.
class AskingPage final : public shell::Channel {
 public:
  AskingPage(shell::ChannelPtr page, CancelSender stop) : page_(std::move(page)), stop_(std::move(stop)) {}
  Status send(const Json& message) override {
    // Answers success once the page is gone, so send_event has nothing to log for the dropped
    // message.
    if (gone_) return {};
    return noted(page_->send(message));
  }
  Status send_text(const std::string& json_text) override {
    if (gone_) return {};
    return noted(page_->send_text(json_text));
  }
  bool gone() const override { return gone_; }

 private:
  Status noted(Status sent) {
    // A refused message alone does not end the run; only when the page is gone as well is the
    // run's own cancel signal fired. The failed status is still returned, so this first refusal
    // gets logged.
    if (!sent && page_->gone()) {
      gone_ = true;
      stop_.send();
    }
    return sent;
  }
  shell::ChannelPtr page_;
  CancelSender stop_;
  std::atomic<bool> gone_{false};
};

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.x.x.x: four decimal parts of at most three digits, each ≤ 255, the first 127.
  int parts = 0;
  size_t i = 0;
  // The bound includes host.size() so that a trailing dot yields one more, empty part: "127.0.0."
  // is refused there, and an empty host likewise.
  while (i <= host.size()) {
    size_t dot = host.find('.', i);
    std::string_view part = host.substr(i, dot == std::string_view::npos ? std::string_view::npos : dot - i);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      // At most three digits reach this point, so the value stays at or below 999 and cannot
      // overflow.
      value = value * 10 + (c - '0');
    }
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    i = dot + 1;
  }
  return parts == 4;
}

// The reading loop of a streamed answer.
Outcome read_answer_stream(net::Transfer& transfer, CancelReceiver& cancel, RequestTiming& timing,
                           const shell::ChannelPtr& channel) {
  SseParser parser;
  std::string text;
  std::vector<AnswerSource> sources;
  std::unordered_set<std::string> source_urls;
  // The answer's text and its sources (both go out with `done`) share one limit.
  size_t answer_bytes = 0;
  for (;;) {
    if (cancel.fired()) return CancelledOutcome{};
    auto chunk = transfer.next_chunk();
    // The signal is checked again after the blocking read and before the chunk is judged, because
    // a cancelled transfer may also surface as an error or an end, which must not be reported as a
    // failure.
    if (cancel.fired() || std::holds_alternative<net::Cancelled>(chunk)) return CancelledOutcome{};
    // A complete answer returns from the Completed branch below, so a body that ends here broke
    // off before its completion event.
    if (std::holds_alternative<net::EndOfBody>(chunk)) return AiError{AiErrorKind::Aborted, kAbortedMessage};
    if (auto* e = std::get_if<net::TransferError>(&chunk)) return network_error(*e);
    auto fed = parser.feed(std::get<std::string>(chunk));
    if (auto* fault = std::get_if<std::string>(&fed))
      return AiError{AiErrorKind::Api, "Antwort von OpenAI ist kein gültiges UTF-8: " + *fault};
    if (std::holds_alternative<SseTooLarge>(fed)) return AiError{AiErrorKind::Api, event_too_large_message()};
    for (const auto& ev : std::get<std::vector<SseEvent>>(fed)) {
      // One chunk can carry many events; checking between them keeps a cancelled run from sending
      // the rest of the chunk.
      if (cancel.fired()) return CancelledOutcome{};
      auto act = event_action(ev);
      if (auto* d = std::get_if<action::Delta>(&act)) {
        // Past the limit the run ends; the text sent so far stays with the page.
        if (d->text.size() > kAnswerLimitBytes - answer_bytes) return AiError{AiErrorKind::Api, answer_too_long_message()};
        // Both additions follow a check against the remaining room, so answer_bytes never passes
        // kAnswerLimitBytes and the subtraction cannot wrap. With a limit of 100 and 90 used, a
        // text of 10 bytes passes and one of 11 ends the run.
        answer_bytes += d->text.size();
        // Set by the first delta only; later ones leave it alone.
        if (!timing.first_text) timing.first_text = std::max(Clock::duration::zero(), Clock::now() - timing.start);
        send_event(channel, event::delta(d->text));
        text += d->text;
      } else if (std::holds_alternative<action::SearchStarted>(act)) {
        ++timing.web_searches;
        send_event(channel, event::web_search(true));
      } else if (std::holds_alternative<action::SearchDone>(act)) {
        send_event(channel, event::web_search(false));
      } else if (auto* s = std::get_if<action::Source>(&act)) {
        // A URL that was cited before is skipped without counting against the limit, and the title
        // that came with its first mention stays.
        if (!source_urls.count(s->source.url)) {
          size_t size = s->source.url.size() + (s->source.title ? s->source.title->size() : 0);
          if (size > kAnswerLimitBytes - answer_bytes) return AiError{AiErrorKind::Api, answer_too_long_message()};
          answer_bytes += size;
          // The URL is copied into the set before the next line moves the source away.
          source_urls.insert(s->source.url);
          sources.push_back(std::move(s->source));
        }
      } else if (std::holds_alternative<action::Completed>(act)) {
        // Returns at once, so events behind the completion in the same chunk are not looked at.
        auto finished = finish_answer(std::move(text), std::move(sources));
        if (auto* e = std::get_if<AiError>(&finished)) return *e;
        return Done{std::move(std::get<Answer>(finished))};
      } else if (auto* e = std::get_if<AiError>(&act)) {
        return *e;
      }
    }
  }
}

// Step 7: the work, raced against the cancel signal.
Outcome do_work(const AiRequest& request, const ApiKey& key, AiState& state, CancelReceiver& cancel,
                RequestTiming& timing, const shell::ChannelPtr& channel) {
  // Superseded or cancelled runs stop here before the body is built, and once more below before
  // anything goes to the network.
  if (cancel.fired()) return CancelledOutcome{};
  auto body = request_body(request);
  if (auto* e = std::get_if<AiError>(&body)) return *e;
  if (cancel.fired()) return CancelledOutcome{};

  auto http = with_bearer(new_request(net::Request::Method::Post, state.base_url + "/responses", state.no_proxy), key.key);
  http.headers.emplace_back("Content-Type", "application/json");
  http.body = std::move(std::get<std::string>(body));
  // Limits the whole transfer including the streamed answer, not just the wait for the head.
  http.total_timeout = state.ask_time_limit;
  timeline::mark("ai: request body built");
  std::shared_ptr<net::Transfer> transfer = state.client->start(std::move(http));
  // wait_head and next_chunk block, so checking the signal between them is not enough: the waker
  // cancels the transfer from the cancelling side and lets the blocked call return. It holds its
  // own reference to the transfer.
  cancel.set_waker([transfer] { transfer->cancel(); });
  // Removes the waker on every way out, exceptions included. Otherwise the cancel signal would
  // keep a reference to the finished transfer.
  struct ClearWaker {
    CancelReceiver& c;
    ~ClearWaker() { c.clear_waker(); }
  } clear{cancel};

  auto head = transfer->wait_head();
  timeline::mark("ai: response head");
  if (cancel.fired() || std::holds_alternative<net::Cancelled>(head)) return CancelledOutcome{};
  if (auto* e = std::get_if<net::TransferError>(&head)) return network_error(*e);
  uint16_t status = std::get<net::Head>(head).status;
  // Only a 2xx answer is read as an event stream; any other status has its body turned into an
  // error, for which the key's source is passed along.
  if (status >= 200 && status <= 299) return read_answer_stream(*transfer, cancel, timing, channel);
  auto failure = error_from_response(*transfer, status, key.source);
  if (cancel.fired() || std::holds_alternative<net::Cancelled>(failure)) return CancelledOutcome{};
  return std::get<AiError>(failure);
}

uint64_t whole_ms(Clock::duration d) {
  // A negative duration would turn into a huge number in the unsigned conversion. Fractions are
  // cut off: 830.9 ms gives 830.
  if (d.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

// Lets libcurl take the value apart, refuses parts that a base URL may not have, then judges
// scheme and host. The URL returned is the parser's own spelling, not the input text.
Result<BaseUrl> parse_base_url(std::string_view value) {
  CURLU* url = curl_url();
  if (!url) return err("the URL parser is not available");
  struct Free {
    CURLU* u;
    ~Free() { curl_url_cleanup(u); }
  } free_url{url};
  // A string_view need not end in a zero byte, which curl_url_set requires.
  std::string text(value);
  // Without flags libcurl guesses no scheme, so a value lacking one fails here.
  if (CURLUcode rc = curl_url_set(url, CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK)
    return err(curl_url_strerror(rc));
  // Gives nullopt for a part the URL does not have. libcurl allocates the text, so it is copied
  // and released with curl_free.
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* out = nullptr;
    if (curl_url_get(url, which, &out, 0) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  };
  if (part(CURLUPART_USER) || part(CURLUPART_PASSWORD) || part(CURLUPART_OPTIONS)) return err("it names a user or password");
  if (part(CURLUPART_QUERY)) return err("it has a query");
  if (part(CURLUPART_FRAGMENT)) return err("it has a fragment");
  auto scheme = part(CURLUPART_SCHEME).value_or("");
  auto host = part(CURLUPART_HOST).value_or("");
  bool no_proxy = false;
  if (scheme == "http") {
    if (!is_loopback_host(host)) return err("plain http is allowed only for localhost, 127.x.x.x or [::1]");
    // A loopback server is reached directly; a proxy would look for that address on its own
    // machine.
    no_proxy = true;
  } else if (scheme != "https") {
    return err("the scheme must be https");
  }
  // Trailing slashes are dropped because the paths are appended with their own: a path of "/v1//"
  // becomes "/v1", and do_work makes "/v1/responses" of it.
  auto whole = part(CURLUPART_URL);
  if (!whole) return err("the URL cannot be written back");
  while (!whole->empty() && whole->back() == '/') whole->pop_back();
  return BaseUrl{*whole, no_proxy};
}

std::shared_ptr<AiState> create_ai_state(net::ClientSettings settings) {
  std::shared_ptr<net::HttpClient> client;
  try {
    client = std::make_shared<net::HttpClient>(settings);
  } catch (const std::exception& e) {
    AiError error{AiErrorKind::Network, tl::format("HTTP-Client nicht verfügbar: {}", e.what())};
    std::fprintf(stderr, "HTTP client for the AI could not be created: %s\n", error.debug().c_str());
    std::abort();
  }
  // Stays in force when the variable is unset or refused; the default goes through a proxy if one
  // is configured, as no_proxy is false.
  BaseUrl base{kProviderBaseUrl, false};
  if (const char* env = std::getenv("OPENAI_BASE_URL")) {
    auto parsed = parse_base_url(env);
    if (parsed) {
      base = *parsed;
    } else {
      TL_WARN(kTarget, tl::format("OPENAI_BASE_URL ignored ({}); using {}", parsed.error(), kProviderBaseUrl));
    }
  }
  TL_INFO(kTarget, "ai service base url: " + base.url);
  return std::make_shared<AiState>(base.url, client, base.no_proxy);
}

// The total runs up to the moment of this call, so it is built when the outcome is logged. A run
// that sent no text shows "-" as its first text.
std::string timing_summary(const RequestTiming& timing) {
  std::string first = timing.first_text ? std::to_string(whole_ms(*timing.first_text)) + " ms" : "-";
  return tl::format("first text {}, total {} ms, web searches {}", first, whole_ms(Clock::now() - timing.start),
                    timing.web_searches);
}

namespace event {
// OrderedJson keeps the order of insertion, so the order of these assignments is the order on the
// wire; the same holds for the other messages.
OrderedJson started(uint64_t request_id, KeySource source, const std::string& model) {
  OrderedJson j = OrderedJson::object();
  j["type"] = "started";
  j["requestId"] = request_id;
  j["keySource"] = std::string(source_json_name(source));
  j["model"] = model;
  return j;
}
OrderedJson delta(const std::string& text) {
  OrderedJson j = OrderedJson::object();
  j["type"] = "delta";
  j["text"] = text;
  return j;
}
OrderedJson web_search(bool searching) {
  OrderedJson j = OrderedJson::object();
  j["type"] = "webSearch";
  j["searching"] = searching;
  return j;
}
OrderedJson done(const std::string& text, const std::vector<AnswerSource>& sources) {
  OrderedJson list = OrderedJson::array();
  for (const auto& s : sources) {
    OrderedJson o = OrderedJson::object();
    o["url"] = s.url;
    // A source without a title still carries the member, as null.
    o["title"] = s.title ? OrderedJson(*s.title) : OrderedJson(nullptr);
    list.push_back(std::move(o));
  }
  OrderedJson j = OrderedJson::object();
  j["type"] = "done";
  j["text"] = text;
  j["sources"] = std::move(list);
  return j;
}
OrderedJson error(const AiError& error) {
  OrderedJson j = OrderedJson::object();
  j["type"] = "error";
  j["error"] = error.to_json();
  return j;
}
OrderedJson cancelled() {
  OrderedJson j = OrderedJson::object();
  j["type"] = "cancelled";
  return j;
}
}  // namespace event

void send_event(const shell::ChannelPtr& channel, const OrderedJson& message) {
  // Starts as a failure, so a null channel ends in the log as "no channel".
  Status sent = err("no channel");
  try {
    sent = channel ? channel->send_text(message.dump(-1, ' ', false, Json::error_handler_t::replace)) : sent;
  } catch (const std::exception& e) {
    sent = err(e.what());
  }
  if (!sent) TL_ERROR(kTarget, "ai event could not reach the webview: " + sent.error());
}

// Every call takes an id and the active slot, even when the input is already a failure, so a
// failed preparation also supersedes the run before it. Each path leads to one of the three
// branches at the end, which sends the final message.
void run_request(RunInput input, AiState& state, const shell::ChannelPtr& asking) {
  // 1. The id.
  const uint64_t id = state.next_id.fetch_add(1);
  // 2. Install this run; a run that was there is superseded (its sender dropped fires its signal).
  CancelReceiver cancel;
  // The wrapper gets a sender of this run's own signal, so a vanished page stops this run and no
  // other. A null channel stays null.
  const shell::ChannelPtr channel = asking ? std::make_shared<AskingPage>(asking, cancel.sender()) : asking;
  {
    std::lock_guard lock(state.mutex);
    // Swapping under the lock leaves no moment at which two runs are active: if run 2 arrives
    // while run 1 streams, run 1 loses its sender and ends as cancelled.
    std::optional<ActiveRequest> old = std::exchange(state.active, ActiveRequest{id, std::make_unique<CancelSender>(cancel.sender())});
    if (old) {
      TL_INFO(kTarget, tl::format("ai request {} superseded by {}", old->id, id));
      old->cancel.reset();
    }
  }
  // 3. Timing.
  RequestTiming timing{Clock::now(), std::nullopt, 0};

  Outcome outcome = CancelledOutcome{};
  if (auto* failed = std::get_if<AiError>(&input)) {
    // 4. A failure before the request: no `started`.
    outcome = *failed;
  } else {
    auto& [request, key] = std::get<std::pair<AiRequest, ApiKey>>(input);
    // 5, 6.
    // The model's id came from the service's list: quoted like every outside text.
    TL_INFO(kTarget, tl::format("ai request {}: model {}, key from {}", id, tl::quoted_value(request.model), source_name(key.source)));
    // Goes out before the work starts, so the page knows the id it needs for cancelling before the
    // first delta arrives.
    send_event(channel, event::started(id, key.source, request.model));
    // 7.
    try {
      outcome = do_work(request, key, state, cancel, timing, channel);
    } catch (const std::exception& e) {
      outcome = AiError{AiErrorKind::Api, tl::format("Interner Fehler bei der KI-Anfrage: {}", exception_text(e))};
    } catch (...) {
      outcome = AiError{AiErrorKind::Api, "Interner Fehler bei der KI-Anfrage."};
    }
    // Closing the signal settles a race: a cancel that came in after the work had finished but
    // before this line still wins, and the finished answer or error is replaced by the cancelled
    // outcome.
    if (cancel.close()) outcome = CancelledOutcome{};
  }
  // Closes the signal for the path that failed before the request as well. The result is ignored
  // here, so that failure is reported even if a newer run has superseded it.
  cancel.close();
  // 8. Clear the slot if it still holds this run.
  {
    // Declared before the lock and therefore destroyed after it: the sender is dropped only once
    // the mutex is free.
    std::unique_ptr<CancelSender> mine;
    std::lock_guard lock(state.mutex);
    // The slot may already belong to a newer run: when run 1 ends after run 2 was installed, the
    // ids differ and run 2 stays cancellable.
    if (state.active && state.active->id == id) {
      mine = std::move(state.active->cancel);
      state.active.reset();
    }
  }
  // 9, 10.
  if (auto* e = std::get_if<AiError>(&outcome)) {
    // The page gets the whole message; the log quotes the service's text in it like every outside text.
    TL_WARN(kTarget, tl::format("ai request {} failed, {}: {}", id, timing_summary(timing), e->log_text()));
    send_event(channel, event::error(*e));
  } else if (std::holds_alternative<CancelledOutcome>(outcome)) {
    TL_INFO(kTarget, tl::format("ai request {} cancelled, {}", id, timing_summary(timing)));
    send_event(channel, event::cancelled());
  } else {
    auto& answer = std::get<Done>(outcome).answer;
    TL_INFO(kTarget, tl::format("ai request {} done, {} chars, {}", id, count_scalars(answer.text), timing_summary(timing)));
    send_event(channel, event::done(answer.text, answer.sources));
  }
}

// Only the run whose id is still in the slot can be stopped, so a late cancel for an older request
// cannot hit its successor. The slot is emptied as well, and a second call with the same id
// answers false.
bool cancel_request(AiState& state, uint64_t request_id) {
  std::unique_ptr<CancelSender> sender;
  {
    std::lock_guard lock(state.mutex);
    if (!state.active || state.active->id != request_id) return false;
    sender = std::move(state.active->cancel);
    state.active.reset();
    return sender->send();
  }
}

void prepare_and_run(const std::function<RunInput()>& prepare, AiState& state, const shell::ChannelPtr& channel) {
  // The general message stands ready for an exception that is not a std::exception; the empty
  // handler below leaves it in place.
  RunInput input = AiError{AiErrorKind::Api, "Interner Fehler bei der KI-Anfrage."};
  try {
    input = prepare();
  } catch (const std::exception& e) {
    input = AiError{AiErrorKind::Api, tl::format("Interner Fehler bei der KI-Anfrage: {}", exception_text(e))};
  } catch (...) {
  }
  // Reached after a failed preparation too, so the page gets its error message by the same path as
  // every other outcome.
  run_request(std::move(input), state, channel);
  // The request's picture, body and answer are freed by now: the free pages they leave inside
  // the threads' malloc arenas go back to the system instead of staying with the process.
  ::malloc_trim(0);
}

}  // namespace tl::ai
