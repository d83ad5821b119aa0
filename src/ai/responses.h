// The Responses event stream: the line parser of server-sent events and what
// each event means for the answer. Plain values; one parser per request, used
// by one thread.
#pragma once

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

class SseParser {
 public:
  // The events this chunk completes, in order, or the UTF-8 decoding error of a line
  // (then none of this chunk's events counts). An unfinished line waits for the next chunk.
  std::variant<std::vector<SseEvent>, std::string> feed(std::string_view chunk);

 private:
  std::string pending_;
  std::string event_name_;
  std::vector<std::string> data_lines_;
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

}  // namespace tl::ai
