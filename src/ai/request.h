// The prepared AI request and the picture check every picture passes before it
// goes to the service. Plain values and functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/error.h"

namespace tl::ai {

// One finished question-and-answer round about a capture.
struct Turn {
  std::optional<std::string> question;
  std::string answer;
  bool operator==(const Turn&) const = default;
};

// A picture that passed `check_image_for_ai`.
struct PreparedImage {
  std::vector<uint8_t> bytes;
  std::string mime;  // "image/png", "image/jpeg" or "image/webp"
};

struct AiRequest {
  std::string model;  // as the page sent it
  std::string reasoning_effort;
  std::string instructions;
  std::vector<Turn> history;  // oldest first
  std::optional<std::string> text;
  std::optional<PreparedImage> image;
  bool web_search = false;
};

// Size limit (20 MiB, inclusive) and format by the leading bytes: PNG, JPEG or WebP.
// Takes the bytes over; they are dropped on failure.
std::optional<AiError> check_image_for_ai(std::vector<uint8_t>&& bytes, PreparedImage& out);

}  // namespace tl::ai
