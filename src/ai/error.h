// The one error value of the AI answers: a kind the pages act on and a whole
// German message they show unchanged. A plain value, safe to move between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/json.h"

namespace tl::ai {

enum class AiErrorKind : uint8_t {
  MissingKey,
  Keychain,
  Unauthorized,
  RateLimited,
  QuotaExceeded,
  ImageTooLarge,
  Network,
  Aborted,
  InvalidInput,
  Api,
};

// "MissingKey", "Keychain", ... (log lines).
std::string_view kind_name(AiErrorKind kind);
// "missingKey", "keychain", ... (JSON).
std::string_view kind_json_name(AiErrorKind kind);

struct AiError {
  AiErrorKind kind;
  std::string message;
  // Where `message` quotes the service's own text (byte offset and length; a length of 0:
  // it quotes none). Log lines quote that text shorter than the page shows it.
  size_t server_text_at = 0;
  size_t server_text_size = 0;

  // {"kind":…,"message":…} in that order.
  OrderedJson to_json() const;
  // The compact JSON text of to_json: the rejection value of a command.
  std::string into_invoke_error() const;
  // "Network: Keine Verbindung …".
  std::string display() const;
  // The display text as log lines write it: the service's text in it quoted at
  // kQuotedValueMaxChars (util/outside_text.h), the program's own words whole.
  std::string log_text() const;
  // AiError { kind: Network, message: "…" } with the message escaped.
  std::string debug() const;

  // Equal when the pages would see the same error.
  bool operator==(const AiError& other) const { return kind == other.kind && message == other.message; }
};

// An error whose message is the program's words `before`, the service's `server_text` and
// the program's words `after`.
AiError quoting_server(AiErrorKind kind, std::string before, std::string_view server_text, std::string_view after = {});

// The shared size limit of pictures: 20 MiB.
inline constexpr uint64_t kImageLimitBytes = 20971520;
inline constexpr int kImageLimitMb = 20;
// "Das Bild ist zu groß für die KI (Grenze 20 MB). Bitte einen kleineren Ausschnitt wählen."
std::string image_too_large_message();

}  // namespace tl::ai
