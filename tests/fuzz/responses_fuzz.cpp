// The Responses event stream as the answer reader meets it: the bytes arrive in
// chunks of any size (the first byte picks the cut points), each completed event is
// interpreted, and what would go to the page is written as JSON.
//
// Invariants: a refusal is the reader's own German text; what goes to the page is
// valid UTF-8; cutting the stream elsewhere gives the same events.
#include "ai/responses.h"
#include "ai/text.h"
#include "fuzz_check.h"

using namespace tl;
using namespace tl::ai;

namespace {

// All events of `stream` fed in chunks of `step` bytes (0: at once), or the decoding error.
std::variant<std::vector<SseEvent>, std::string> parse_stream(std::string_view stream, size_t step) {
  SseParser parser;
  std::vector<SseEvent> all;
  size_t at = 0;
  do {
    size_t n = step == 0 ? stream.size() : std::min(step, stream.size() - at);
    auto fed = parser.feed(stream.substr(at, n));
    if (auto* fault = std::get_if<std::string>(&fed)) return *fault;
    for (auto& e : std::get<std::vector<SseEvent>>(fed)) all.push_back(std::move(e));
    at += n;
  } while (at < stream.size());
  return all;
}

void check_page_text(std::string_view text) {
  TL_FUZZ_CHECK(utf8_error(text).empty(), "text for the page is not UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tl::fuzz::begin_input(data, size);
  if (size == 0) return 0;
  size_t step = data[0] % 17;
  std::string_view stream = fuzz::as_text(data + 1, size - 1);

  auto whole = parse_stream(stream, 0);
  auto cut = parse_stream(stream, step);
  TL_FUZZ_CHECK(whole.index() == cut.index(), "chunking changed whether the stream is refused");
  if (auto* fault = std::get_if<std::string>(&cut)) {
    fuzz::check_refusal(*fault);
    return 0;
  }
  TL_FUZZ_CHECK(std::get<std::vector<SseEvent>>(whole) == std::get<std::vector<SseEvent>>(cut),
                "chunking changed the events");

  std::string text;
  std::vector<AnswerSource> sources;
  for (const auto& event : std::get<std::vector<SseEvent>>(cut)) {
    auto act = event_action(event);
    if (auto* d = std::get_if<action::Delta>(&act)) {
      check_page_text(d->text);
      text += d->text;
    } else if (auto* s = std::get_if<action::Source>(&act)) {
      check_page_text(s->source.url);
      if (s->source.title) check_page_text(*s->source.title);
      sources.push_back(s->source);
    } else if (auto* e = std::get_if<AiError>(&act)) {
      fuzz::check_refusal(e->message);
      TL_FUZZ_CHECK(!e->into_invoke_error().empty(), "an error without JSON");
      break;
    } else if (std::holds_alternative<action::Completed>(act)) {
      auto finished = finish_answer(text, sources);
      if (auto* e = std::get_if<AiError>(&finished)) fuzz::check_refusal(e->message);
      break;
    }
  }
  return 0;
}
