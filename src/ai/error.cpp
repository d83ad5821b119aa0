#include "ai/error.h"

#include <cstdio>

#include "util/format.h"

namespace tl::ai {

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

std::string AiError::into_invoke_error() const { return to_json().dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string AiError::display() const { return std::string(kind_name(kind)) + ": " + message; }

std::string AiError::debug() const {
  std::string escaped;
  for (unsigned char c : message) {
    switch (c) {
      case '"': escaped += "\\\""; break;
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      case '\t': escaped += "\\t"; break;
      case '\0': escaped += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          escaped += buf;
        } else {
          escaped += static_cast<char>(c);
        }
    }
  }
  return tl::format("AiError {{ kind: {}, message: \"{}\" }}", kind_name(kind), escaped);
}

std::string image_too_large_message() {
  return tl::format("Das Bild ist zu groß für die KI (Grenze {} MB). Bitte einen kleineren Ausschnitt wählen.", kImageLimitMb);
}

}  // namespace tl::ai
