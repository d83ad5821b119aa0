// The Responses event stream: the line parser of server-sent events and what
// each event means for the answer. Plain values; one parser per request, used
// by one thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/error.h"
#include "util/json.h"

namespace tl::ai {

struct SseEvent {
  std::string name;
  std::string data;  // the data lines joined by line feeds
  bool operator==(const SseEvent&) const = default;
};

// One event's data, and one line of the stream, may hold at most this many bytes:
// room for an answer of kAnswerLimitBytes repeated in the final event.
inline constexpr size_t kEventDataLimitBytes = 4u * 1024 * 1024;
// One answer's text may hold at most this many bytes.
inline constexpr size_t kAnswerLimitBytes = 1024u * 1024;

// A line or an event's data past the parser's limit: the stream is not read further.
struct SseTooLarge {};

class SseParser {
 public:
  explicit SseParser(size_t limit = kEventDataLimitBytes) : limit_(limit) {}
  // The events this chunk completes, in order, or the UTF-8 decoding error of a line,
  // or SseTooLarge for a line (finished or not) or an event's data longer than the
  // limit; after an error none of this chunk's events counts. An unfinished line
  // waits for the next chunk.
  std::variant<std::vector<SseEvent>, std::string, SseTooLarge> feed(std::string_view chunk);

 private:
  size_t limit_;
  std::string pending_;
  std::string event_name_;
  std::vector<std::string> data_lines_;
  size_t data_size_ = 0;  // the data lines joined by line feeds
};

struct AnswerSource {
  std::string url;
  std::optional<std::string> title;
  bool operator==(const AnswerSource&) const = default;
};

namespace action {
struct Delta {
  std::string text;
};
struct SearchStarted {};
struct SearchDone {};
struct Source {
  AnswerSource source;
};
struct Completed {};
struct Ignore {};
}  // namespace action

using StreamAction = std::variant<action::Delta, action::SearchStarted, action::SearchDone, action::Source,
                                  action::Completed, action::Ignore, AiError>;

StreamAction event_action(const SseEvent& event);
AiError stream_error(const std::optional<std::string>& code, const std::string& message);
StreamAction citation_source(const Json& annotation, const std::string& data);

struct Answer {
  std::string text;
  std::vector<AnswerSource> sources;
};
std::variant<Answer, AiError> finish_answer(std::string text, std::vector<AnswerSource> sources);

// The fixed texts shared with the HTTP error mapping.
inline constexpr const char* kQuotaMessage =
    "Das OpenAI-Kontingent ist aufgebraucht (429). Bitte Abrechnung/Guthaben des Kontos prüfen.";
inline constexpr const char* kRateLimitMessage =
    "Zu viele Anfragen an OpenAI (429). Bitte kurz warten und erneut versuchen.";
inline constexpr const char* kAbortedMessage =
    "Die Verbindung zu OpenAI ist abgebrochen, bevor die Antwort vollständig war.";
// "Antwort von OpenAI enthält ein zu großes Ereignis (Grenze 4 MB)."
std::string event_too_large_message();
// "Die Antwort von OpenAI ist zu lang (Grenze 1 MB) und wurde abgebrochen."
std::string answer_too_long_message();

}  // namespace tl::ai
