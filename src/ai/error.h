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

  // {"kind":…,"message":…} in that order.
  OrderedJson to_json() const;
  // The compact JSON text of to_json: the rejection value of a command.
  std::string into_invoke_error() const;
  // "Network: Keine Verbindung …" (log lines).
  std::string display() const;
  // AiError { kind: Network, message: "…" } with the message escaped.
  std::string debug() const;

  bool operator==(const AiError&) const = default;
};

// The shared size limit of pictures: 20 MiB.
inline constexpr uint64_t kImageLimitBytes = 20971520;
inline constexpr int kImageLimitMb = 20;
// "Das Bild ist zu groß für die KI (Grenze 20 MB). Bitte einen kleineren Ausschnitt wählen."
std::string image_too_large_message();

}  // namespace tl::ai
