/*
 * Turns the raw bytes of a response stream into steps of an answer. SseParser::feed collects
 * chunks, cuts them into lines and returns finished events; event_action reads one event's JSON
 * and maps it to a StreamAction, with an AiError as one of the alternatives. finish_answer makes
 * the last check on the collected text. Only the parser keeps state between calls, so chunks must
 * reach the same parser in stream order.
 */
#include "ai/responses.h"

#include <algorithm>

#include "ai/client.h"
#include "ai/text.h"
#include "shell/log.h"
#include "util/format.h"
#include "util/outside_json.h"
#include "util/outside_text.h"

namespace tl::ai {

namespace {
constexpr const char* kTarget = "tessaloop_lib::ai::responses";

// The value at a member path, or null when a step is missing or not an object.
const Json* at_path(const Json& root, std::initializer_list<const char*> path) {
  // The result points into `root` and is valid only as long as that value lives unchanged.
  const Json* node = &root;
  for (const char* key : path) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(key);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

// A value of another type counts as missing, so callers have one case to handle for both.
std::optional<std::string> string_at(const Json& root, std::initializer_list<const char*> path) {
  const Json* v = at_path(root, path);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

AiError unexpected(std::string_view what, const std::string& data) {
  return AiError{AiErrorKind::Api, tl::format("Unerwartetes Ereignis von OpenAI ({}): {}", what, quoted_value(data))};
}

AiError unreadable(std::string_view reason) {
  return AiError{AiErrorKind::Api, tl::format("Unlesbare Antwort von OpenAI: {}", quoted_value(reason))};
}

// Whole mebibytes, as the messages print them ("4 MB").
size_t mebibytes(size_t bytes) { return bytes / (1024 * 1024); }
}  // namespace

std::string event_too_large_message() {
  return tl::format("Antwort von OpenAI enthält ein zu großes Ereignis (Grenze {} MB).", mebibytes(kEventDataLimitBytes));
}

std::string answer_too_long_message() {
  return tl::format("Die Antwort von OpenAI ist zu lang (Grenze {} MB) und wurde abgebrochen.", mebibytes(kAnswerLimitBytes));
}

std::variant<std::vector<SseEvent>, std::string, SseTooLarge> SseParser::feed(std::string_view chunk) {
  // Drops the buffered data and asks for the memory back, since a stream that broke the limit is
  // not read further.
  auto too_large = [this] {
    pending_.clear();
    pending_.shrink_to_fit();
    data_lines_.clear();
    data_size_ = 0;
    return SseTooLarge{};
  };
  // The bytes kept from the last chunk hold no line feed: the search goes on after them.
  size_t searched = pending_.size();
  pending_.append(chunk);
  std::vector<SseEvent> events;
  size_t start = 0;
  for (;;) {
    // `searched` matters for the first line only; after that `start` is ahead of it. With "dat"
    // kept and "a: x\n" arriving, the search begins at index 3, so a long line in many small
    // chunks is not scanned again each time.
    size_t lf = pending_.find('\n', std::max(start, searched));
    if (lf == std::string::npos) break;
    std::string_view line(pending_.data() + start, lf - start);
    start = lf + 1;
    // Accepts CRLF endings too. The carriage return is removed before the limit is applied, so it
    // does not count towards the line's size.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > limit_) return too_large();
    // Validation waits for the whole line because a chunk may end in the middle of a multi-byte
    // character.
    if (auto fault = utf8_error(line); !fault.empty()) {
      pending_.erase(0, start);
      return fault;
    }
    // A blank line closes the event. The name is reset even when there were no data lines, so it
    // cannot leak into the next event; in that case no event is produced. A bare "data:" line does
    // count and gives an event with empty data.
    if (line.empty()) {
      std::string name = std::move(event_name_);
      event_name_.clear();
      if (!data_lines_.empty()) {
        std::string data;
        for (size_t i = 0; i < data_lines_.size(); ++i) {
          if (i) data += '\n';
          data += data_lines_[i];
        }
        data_lines_.clear();
        data_size_ = 0;
        events.push_back({std::move(name), std::move(data)});
      }
      continue;
    }
    // Lines starting with a colon are comments in server-sent events.
    if (line.front() == ':') continue;
    // Without a colon the whole line is the field name and the value stays empty.
    std::string_view field = line, value;
    if (auto colon = line.find(':'); colon != std::string_view::npos) {
      field = line.substr(0, colon);
      value = line.substr(colon + 1);
      // Just one space is dropped: "data:  x" keeps " x".
      if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    }
    if (field == "event") {
      event_name_ = std::string(value);
    } else if (field == "data") {
      // Counts the joining line feed as well, so the sum equals the size of the joined data: "ab"
      // and "c" make 2 + 1 + 1 = 4 bytes, as in "ab\nc". The limit is tested before the value is
      // copied.
      data_size_ += (data_lines_.empty() ? 0 : 1) + value.size();
      if (data_size_ > limit_) return too_large();
      data_lines_.emplace_back(value);
    }
  }
  // Removing all consumed lines in one step avoids shifting the rest of the buffer for each line.
  // The events own copies, so nothing returned points into it.
  pending_.erase(0, start);
  if (pending_.size() > limit_) return too_large();  // an unfinished line already past the limit
  return events;
}

AiError stream_error(const std::optional<std::string>& code, const std::string& message) {
  // An absent code equals neither text, so it falls through to the quoted server message.
  if (code == "insufficient_quota") return AiError{AiErrorKind::QuotaExceeded, kQuotaMessage};
  if (code == "rate_limit_exceeded") return AiError{AiErrorKind::RateLimited, kRateLimitMessage};
  return quoting_server(AiErrorKind::Api, "OpenAI meldet einen Fehler: ", quoted_value(message, kServerMessageMaxChars));
}

// Annotations of other kinds, or without a type, are ignored, but a URL citation with a missing or
// blank URL is an error. The URL is kept as received; the title is trimmed, and a blank one
// becomes absent.
StreamAction citation_source(const Json& annotation, const std::string& data) {
  if (!annotation.is_object() || string_at(annotation, {"type"}) != "url_citation") return action::Ignore{};
  auto url = string_at(annotation, {"url"});
  if (!url || trim_unicode(*url).empty()) return unexpected("Zitat ohne URL", data);
  std::optional<std::string> title;
  if (auto t = string_at(annotation, {"title"})) {
    auto trimmed = trim_unicode(*t);
    if (!trimmed.empty()) title = std::string(trimmed);
  }
  return action::Source{{std::move(*url), std::move(title)}};
}

// The decision rests on the `type` inside the JSON; the event's own name is not consulted.
StreamAction event_action(const SseEvent& event) {
  auto read = read_json(event.data);
  if (!read) return unreadable(read.error().message);
  const Json& value = *read;
  auto type = string_at(value, {"type"});
  if (!value.is_object() || !type) return unexpected("ohne `type`", event.data);

  // This event carries code and message at its top level, while "response.failed" nests them under
  // response.error.
  if (*type == "error")
    return stream_error(string_at(value, {"code"}), string_at(value, {"message"}).value_or("Unbekannter Fehler im Antwortstrom."));
  if (*type == "response.failed")
    return stream_error(string_at(value, {"response", "error", "code"}),
                        string_at(value, {"response", "error", "message"}).value_or("Die Anfrage ist fehlgeschlagen."));
  if (*type == "response.completed") return action::Completed{};
  if (*type == "response.incomplete")
    return AiError{AiErrorKind::Api,
                   tl::format("Die Antwort ist unvollständig (Grund: {}).",
                              quoted_value(string_at(value, {"response", "incomplete_details", "reason"}).value_or("unbekannt")))};
  // Refusal text is passed on like answer text, so the reader sees why nothing else came.
  if (*type == "response.output_text.delta" || *type == "response.refusal.delta") {
    auto text = string_at(value, {"delta"});
    if (!text) return unexpected("Delta ohne Text", event.data);
    return action::Delta{std::move(*text)};
  }
  if (*type == "response.web_search_call.in_progress") return action::SearchStarted{};
  if (*type == "response.output_item.done") {
    if (string_at(value, {"item", "type"}) != "web_search_call") return action::Ignore{};
    const Json* status = at_path(value, {"item", "status"});
    // A search that did not complete is only logged and still yields SearchDone. The replace
    // handler keeps dump from throwing on invalid UTF-8.
    if (!(status && status->is_string() && status->get<std::string>() == "completed"))
      TL_WARN(kTarget, tl::format("web search call ended as {}",
                                  status ? quoted_value(status->dump(-1, ' ', false, Json::error_handler_t::replace)) : "null"));
    return action::SearchDone{};
  }
  if (*type == "response.output_text.annotation.added") {
    const Json* annotation = at_path(value, {"annotation"});
    // A missing annotation is passed as null, which citation_source answers with Ignore.
    return citation_source(annotation ? *annotation : Json(nullptr), event.data);
  }
  // Event types not handled above yield Ignore, not an error.
  return action::Ignore{};
}

std::variant<Answer, AiError> finish_answer(std::string text, std::vector<AnswerSource> sources) {
  // Trimming serves the test only; the answer keeps its outer white space.
  if (trim_unicode(text).empty()) return AiError{AiErrorKind::Api, "Die KI hat eine leere Antwort geliefert."};
  return Answer{std::move(text), std::move(sources)};
}

}  // namespace tl::ai
