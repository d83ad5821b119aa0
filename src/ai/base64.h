// Standard Base64 (alphabet A-Z a-z 0-9 + /, "=" padding to a multiple of four,
// no line breaks). Plain functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tl::ai {

std::string base64_encode(const uint8_t* data, size_t size);
inline std::string base64_encode(const std::vector<uint8_t>& bytes) { return base64_encode(bytes.data(), bytes.size()); }

// Strict decoding: padding required, no other character, the spare low bits of
// the last symbol zero. The error describes the fault (and the offending byte and offset).
Result<std::vector<uint8_t>> base64_decode(std::string_view text);

}  // namespace tl::ai
