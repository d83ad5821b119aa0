/*
 * Writes an AI error as JSON for the pages or as text for the logs, where log_text cuts the
 * message at the byte range that quoting_server recorded while building it.
 */
#include "ai/error.h"

#include "util/format.h"
#include "util/outside_text.h"
#include "util/quoted.h"

namespace tl::ai {

// Indexes the table by the enumerator's value, so the names must keep the order of AiErrorKind:
// Network is 6 and picks names[6]. A new kind needs its entry at the same place here and in
// kind_json_name.
std::string_view kind_name(AiErrorKind kind) {
  static constexpr std::string_view names[] = {"MissingKey", "Keychain", "Unauthorized", "RateLimited", "QuotaExceeded",
                                               "ImageTooLarge", "Network", "Aborted", "InvalidInput", "Api"};
  return names[static_cast<size_t>(kind)];
}

std::string_view kind_json_name(AiErrorKind kind) {
  static constexpr std::string_view names[] = {"missingKey", "keychain", "unauthorized", "rateLimited", "quotaExceeded",
                                               "imageTooLarge", "network", "aborted", "invalidInput", "api"};
  return names[static_cast<size_t>(kind)];
}

OrderedJson AiError::to_json() const {
  OrderedJson j = OrderedJson::object();
  j["kind"] = std::string(kind_json_name(kind));
  j["message"] = message;
  return j;
}

// Invalid UTF-8 in the message becomes U+FFFD; with the strict default handler dump would throw.
std::string AiError::into_invoke_error() const { return to_json().dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string AiError::display() const { return std::string(kind_name(kind)) + ": " + message; }

std::string AiError::log_text() const {
  // A range that reaches past the message falls back to the plain text, since substr throws for a
  // start beyond the end.
  if (server_text_size == 0 || server_text_at + server_text_size > message.size()) return display();
  std::string_view whole(message);
  return std::string(kind_name(kind)) + ": " + std::string(whole.substr(0, server_text_at)) +
         quoted_value(whole.substr(server_text_at, server_text_size)) + std::string(whole.substr(server_text_at + server_text_size));
}

std::string AiError::debug() const {
  return tl::format("AiError {{ kind: {}, message: {} }}", kind_name(kind), debug_quoted(message));
}

AiError quoting_server(AiErrorKind kind, std::string before, std::string_view server_text, std::string_view after) {
  AiError error{kind, std::move(before)};
  // Taken before the service's text is appended: "Fehler: " followed by "busy" gives offset 8 and
  // length 4, both in bytes.
  error.server_text_at = error.message.size();
  error.server_text_size = server_text.size();
  error.message += server_text;
  error.message += after;
  return error;
}

std::string image_too_large_message() {
  return tl::format("Das Bild ist zu groß für die KI (Grenze {} MB). Bitte einen kleineren Ausschnitt wählen.", kImageLimitMb);
}

}  // namespace tl::ai
