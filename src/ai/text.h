// UTF-8 helpers of the AI code: Unicode white-space trimming, validation,
// lossy decoding and counting of scalar values. Plain functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tl::ai {

// True for the characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);
// Removes White_Space characters from both ends (the text is taken as UTF-8;
// invalid bytes are never trimmed).
std::string_view trim_unicode(std::string_view text);

// Decodes the scalar value that starts at byte `i` into `out`; answers its length
// in bytes, or 0 when the bytes there are not valid UTF-8.
size_t decode_scalar(std::string_view text, size_t i, char32_t& out);

// Empty when the text is valid UTF-8, else a description of the first fault.
std::string utf8_error(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);
// Number of Unicode scalar values (the text must be valid UTF-8).
size_t count_scalars(std::string_view text);
// The first `n` scalar values of valid UTF-8.
std::string_view first_scalars(std::string_view text, size_t n);

}  // namespace tl::ai
